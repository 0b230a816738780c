#!/usr/bin/env node
// A colour lamp against the one-filament globe, natively through the
// package: generateGlobe of the sample as a 3MF, at the package's defaults,
// with and without filaments (white and the three the package suggests for
// the picture), the median of several runs each, alternating, on the
// machine's threads as the module uses them. Target: the lamp at most 1.5
// times the one filament. With --preview, renderPreview the same way.
//
//   node bench/colour_bench.js [--runs N] [--detail D] [--preview]
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const os = require('node:os');

const root = path.resolve(__dirname, '..');
const api = require(root);
const sample = fs.readFileSync(path.join(root, 'samples', 'earth.jpg'));

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  return at > 0 ? Number(process.argv[at + 1]) : fallback;
}
const runs = option('--runs', 9);
const detail = option('--detail', 1);
const withPreview = process.argv.includes('--preview');

const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
function time(call) {
  const start = process.hrtime.bigint();
  const out = call();
  return { ms: Number(process.hrtime.bigint() - start) / 1e6, out };
}

const filaments = ['#ffffff', ...api.suggestFilaments(sample, 4).slice(1)];
const cases = [
  ['3MF', (lamp) => api.generateGlobe(sample, {}, { format: '3mf', detail, ...(lamp ? { filaments } : {}) })],
];
if (withPreview) {
  cases.push(['preview', (lamp) => api.renderPreview(sample, {}, { detail, ...(lamp ? { filaments } : {}) })]);
}

console.log(`node ${process.version}, ${os.cpus().length} cores (${os.cpus()[0].model}), detail ${detail}, ${runs} runs`);
console.log(`filaments: ${filaments.join(',')}`);
for (const [name, make] of cases) {
  for (let i = 0; i < 2; i++) {
    make(false);
    make(true);
  }
  const one = [];
  const lamp = [];
  let sizes = [0, 0];
  for (let i = 0; i < runs; i++) {
    const a = time(() => make(false));
    const b = time(() => make(true));
    one.push(a.ms);
    lamp.push(b.ms);
    const size = (x) => (Buffer.isBuffer(x) ? x.length : x.globe.length + x.band.length);
    sizes = [size(a.out), size(b.out)];
  }
  const [m1, m4] = [median(one), median(lamp)];
  console.log(`${name}: one filament ${m1.toFixed(1)} ms (${sizes[0]} bytes), 4 filaments ${m4.toFixed(1)} ms (${sizes[1]} bytes): ${(m4 / m1).toFixed(2)} times`);
}
