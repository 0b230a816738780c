#!/usr/bin/env node
// The command line's daily paths as whole processes, interleaved round by
// round so that every run sees the same machine: the sample as STL and 3MF
// at detail 1 and 4, and two stand-ins for a 24 MP phone photo
// (bench/phone_photo.js). Each figure is the median time and the largest
// peak RSS of its process (VmHWM, read as the process exits).
// node bench/cli_paths.js [ROUNDS] [--json] [--root DIR]: DIR is the
// checkout whose command line runs (this one by default), so that another
// can be measured in the same way.
'use strict';

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { makePhoto } = require('./phone_photo');

const args = process.argv.slice(2);
const rounds = Number(args.find((a) => /^\d+$/.test(a)) ?? 5);
const json = args.includes('--json');
const rootAt = args.indexOf('--root');
const root = path.resolve(rootAt >= 0 ? args[rootAt + 1] : path.join(__dirname, '..'));
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-cli-paths-'));
const sample = path.join(__dirname, '..', 'samples', 'earth.jpg');
const photos = { hard: path.join(work, 'phone-hard.jpg'), scene: path.join(work, 'phone-scene.jpg') };
makePhoto(photos.hard);
makePhoto(photos.scene, undefined, undefined, true);

// Preloaded into the measured process: its own peak, as it exits, on fd 3.
const peak = path.join(work, 'peak.js');
fs.writeFileSync(peak, "process.on('exit', () => { const m = /VmHWM:\\s+(\\d+)/.exec(require('fs').readFileSync('/proc/self/status', 'utf8')); require('fs').writeSync(3, m[1]); });\n");

const runs = [
  ['sample -o .stl', sample, 'globe.stl', []],
  ['sample -o .3mf', sample, 'globe.3mf', []],
  ['sample --detail 4 -o .stl', sample, 'globe4.stl', ['--detail', '4']],
  ['sample --detail 4 -o .3mf', sample, 'globe4.3mf', ['--detail', '4']],
  ['24 MP photo, hard case', photos.hard, 'hard.stl', []],
  ['24 MP photo, a scene', photos.scene, 'scene.stl', []],
];

function measure(run) {
  const { spawnSync } = require('node:child_process');
  const [, picture, output, extra] = run;
  const started = process.hrtime.bigint();
  const r = spawnSync(process.execPath, ['-r', peak, path.join(root, 'bin', 'quorvel-stl.js'), picture, '-o', path.join(work, output), ...extra],
    { stdio: ['ignore', 'ignore', 'inherit', 'pipe'], encoding: 'utf8' });
  const ms = Number(process.hrtime.bigint() - started) / 1e6;
  if (r.status !== 0) throw new Error(`${run[0]}: exit ${r.status}`);
  return { ms, peakMB: Number(r.output[3]) / 1024 };
}

const results = new Map(runs.map((r) => [r[0], { ms: [], peakMB: 0 }]));
for (const run of runs) measure(run);  // warm the file cache
for (let i = 0; i < rounds; i++) {
  for (const run of runs) {
    const { ms, peakMB } = measure(run);
    const r = results.get(run[0]);
    r.ms.push(ms);
    r.peakMB = Math.max(r.peakMB, peakMB);
  }
}
fs.rmSync(work, { recursive: true, force: true });
const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
const table = runs.map(([name]) => ({ name, ms: median(results.get(name).ms), peakMB: results.get(name).peakMB }));
const by = Object.fromEntries(table.map((r) => [r.name, r]));
const ratios = {
  threeMfDetail1: by['sample -o .3mf'].ms / by['sample -o .stl'].ms,
  threeMfDetail4: by['sample --detail 4 -o .3mf'].ms / by['sample --detail 4 -o .stl'].ms,
  photoHard: by['24 MP photo, hard case'].ms / by['sample -o .stl'].ms,
  photoScene: by['24 MP photo, a scene'].ms / by['sample -o .stl'].ms,
};
if (json) {
  process.stdout.write(`${JSON.stringify({ rounds, table, ratios })}\n`);
} else {
  console.log(`command line, whole processes, ${rounds} interleaved rounds (${root})`);
  for (const r of table) console.log(`  ${r.name.padEnd(28)} ${r.ms.toFixed(0).padStart(6)} ms  ${r.peakMB.toFixed(0).padStart(5)} MB`);
  for (const [k, v] of Object.entries(ratios)) console.log(`  ${k.padEnd(28)} ${v.toFixed(2)}`);
}
