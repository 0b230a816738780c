#!/usr/bin/env node
// Resident memory over many calls in one process: a success of each picture
// format in turn, with a failing call between successes. Prints the RSS
// after a warm-up and every CALLS / 10 calls, and the growth from the
// warm-up to the end. A measurement, not a test: it asserts nothing.
//   node --expose-gc scripts/leaks/rss.js [CALLS]   (default 1000)
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { generateSTL, nativePath } = require('../..');

const total = Number(process.argv[2] || 1000);
const seeds = path.join(__dirname, '..', '..', 'fuzz', 'seeds');
const text = (dir, name) => fs.readFileSync(path.join(seeds, dir, name)).toString('base64');
const successes = [
  text('picture_png', 'rgba.png'), text('picture_jpeg', 'baseline.jpg'), text('picture_gif', 'global.gif'),
  text('picture_tiff', 'tiled.tif'), text('picture_webp', 'lossy.webp'), text('picture_bmp', 'bits24.bmp'),
];
const failures = [
  () => generateSTL(successes[0].slice(0, 80), 1, 1, {}),  // a cut picture
  () => generateSTL('QQ==QQ==', 1, 1, {}),
  () => generateSTL(successes[1], 1, 1, { thicknessMax: 0 }),  // the edge report
];

const mb = (bytes) => (bytes / 2 ** 20).toFixed(1);
function call(i) {
  if (i % 2 === 0) {
    const stl = generateSTL(successes[(i / 2) % successes.length], 1, 1, {});
    if (stl.length !== 84 + 50 * stl.readUInt32LE(80)) throw new Error('broken STL');
  } else {
    try {
      failures[((i - 1) / 2) % failures.length]();
      throw new Error('a failing call succeeded');
    } catch (err) {
      if (err.message === 'a failing call succeeded') throw err;
    }
  }
}
function settle() {
  if (global.gc) global.gc();
}

console.log(`module ${nativePath}, ${total} calls${global.gc ? ', gc between samples' : ' (run with --expose-gc for steadier figures)'}`);
const warmup = 20;
for (let i = 0; i < warmup; i++) call(i);
settle();
console.log(`after ${warmup} warm-up calls: RSS ${mb(process.memoryUsage().rss)} MB`);
// Freed memory stays with the allocator for reuse, so single samples jump
// with the last call's size; the medians of the first and last tenth of the
// run show any drift.
const samples = [];
const started = Date.now();
for (let i = 0; i < total; i++) {
  call(warmup + i);
  if ((i + 1) % 10 === 0) {
    settle();
    samples.push(process.memoryUsage().rss);
  }
  if ((i + 1) % Math.max(1, Math.floor(total / 10)) === 0) {
    console.log(`after ${String(i + 1).padStart(5)} calls: RSS ${mb(samples[samples.length - 1])} MB, heap ${mb(process.memoryUsage().heapUsed)} MB`);
  }
}
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const tenth = Math.max(1, Math.floor(samples.length / 10));
const first = median(samples.slice(0, tenth));
const last = median(samples.slice(-tenth));
console.log(`RSS over ${total} calls: lowest ${mb(Math.min(...samples))} MB, highest ${mb(Math.max(...samples))} MB; ` +
  `median of the first tenth ${mb(first)} MB, of the last tenth ${mb(last)} MB (drift ${mb(last - first)} MB); ` +
  `${((Date.now() - started) / 1000).toFixed(0)} s`);
