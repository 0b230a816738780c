#!/usr/bin/env node
// Whole generateSTL calls as a script sees them: the median and spread of N
// calls in one process, and the peak RSS of a fresh process making one call
// against one that only loads the module.
'use strict';

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const picture = path.join(root, 'samples', 'earth.jpg');

function child(mode) {
  // A fresh process per figure, so nothing of earlier calls is counted.
  const script = `
    const { generateSTL } = require(${JSON.stringify(root)});
    const text = require('node:fs').readFileSync(${JSON.stringify(picture)}).toString('base64');
    if (${JSON.stringify(mode)} === 'call') generateSTL(text, 0, 0, {});
    // VmHWM belongs to this process image alone; getrusage's maxrss would
    // carry over the parent's peak across exec.
    const hwm = /VmHWM:\\s+(\\d+) kB/.exec(require('node:fs').readFileSync('/proc/self/status', 'utf8'));
    process.stdout.write(hwm[1]);
  `;
  return Number(execFileSync(process.execPath, ['-e', script], { encoding: 'utf8' })) / 1024;
}

function timeCalls(count) {
  const { generateSTL } = require(root);
  const text = fs.readFileSync(picture).toString('base64');
  generateSTL(text, 0, 0, {});  // warm-up
  const times = [];
  for (let i = 0; i < count; i++) {
    const start = process.hrtime.bigint();
    generateSTL(text, 0, 0, {});
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  times.sort((a, b) => a - b);
  const q = (p) => times[Math.min(times.length - 1, Math.floor(p * times.length))];
  return { median: q(0.5), p10: q(0.1), p90: q(0.9), min: times[0], max: times[times.length - 1] };
}

function main() {
  const count = Number(process.argv[2] || 20);
  const t = timeCalls(count);
  const loaded = Math.min(child('load'), child('load'), child('load'));
  const called = Math.min(child('call'), child('call'), child('call'));
  const rows = [
    [`generateSTL, median of ${count} calls`, `${t.median.toFixed(1)} ms`],
    ['generateSTL, p10 .. p90', `${t.p10.toFixed(1)} .. ${t.p90.toFixed(1)} ms`],
    ['generateSTL, min .. max', `${t.min.toFixed(1)} .. ${t.max.toFixed(1)} ms`],
    ['peak RSS, fresh process, module loaded', `${loaded.toFixed(1)} MiB`],
    ['peak RSS, fresh process, one call', `${called.toFixed(1)} MiB`],
    ['peak RSS added by one call', `${(called - loaded).toFixed(1)} MiB`],
  ];
  if (process.argv.includes('--json')) {
    process.stdout.write(JSON.stringify({ calls: t, loadedMiB: loaded, calledMiB: called }) + '\n');
  } else {
    for (const [k, v] of rows) console.log(`${k.padEnd(44)} ${v}`);
  }
}

main();
