// Calls from worker threads: 8 workers making 50 calls each, at the same
// time, give byte for byte what the same calls give on the main thread,
// successes and failures alike.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const { generateSTL } = require('..');
const { gradientPng } = require('./support/png');

const SEEDS = path.join(__dirname, '..', 'fuzz', 'seeds');
const picture = (dir, name) => fs.readFileSync(path.join(SEEDS, dir, name)).toString('base64');

const PICTURES = [
  gradientPng(16, 8).toString('base64'),
  picture('picture_jpeg', 'baseline.jpg'),
  picture('picture_gif', 'interlaced.gif'),
  picture('picture_tiff', 'tiled.tif'),
  picture('picture_webp', 'lossy-alpha.webp'),
  picture('picture_bmp', 'rle8.bmp'),
];
const PARAMS = [{}, { flattenBottom: true }, { diameter: 60, thicknessMin: 1.2, xShift: 0.2 }];
// Each (picture, shape) pair, and failures of three kinds: base64, picture, shape.
const CASES = [
  ...PICTURES.flatMap((text) => PARAMS.map((params) => ({ text, params }))),
  { text: 'QQ==QQ==', params: {} },
  { text: PICTURES[0].slice(0, 60), params: {} },
  { text: PICTURES[1], params: { thicknessMax: 0 } },
];
const CALLS_PER_WORKER = 50;
const WORKERS = 8;

// What one call gives: the digest of its bytes, or its error message.
function outcome(text, params) {
  try {
    return 'stl ' + crypto.createHash('sha256').update(generateSTL(text, 1, 1, params)).digest('hex');
  } catch (err) {
    return 'error ' + err.message;
  }
}

// Worker w makes calls w, w + 1, ... through the case list.
const caseOf = (worker, call) => (worker * 5 + call) % CASES.length;

const WORKER_SOURCE = `
  const { parentPort, workerData } = require('node:worker_threads');
  const crypto = require('node:crypto');
  const { generateSTL } = require(workerData.module);
  const results = [];
  for (const { text, params } of workerData.calls) {
    try {
      results.push('stl ' + crypto.createHash('sha256').update(generateSTL(text, 1, 1, params)).digest('hex'));
    } catch (err) {
      results.push('error ' + err.message);
    }
  }
  parentPort.postMessage(results);
`;

function runWorker(calls) {
  return new Promise((resolve, reject) => {
    const worker = new Worker(WORKER_SOURCE, {
      eval: true,
      workerData: { module: path.join(__dirname, '..'), calls },
    });
    worker.once('message', resolve);
    worker.once('error', reject);
    worker.once('exit', (code) => {
      if (code !== 0) reject(new Error(`worker exited with ${code}`));
    });
  });
}

test(`${WORKERS} workers x ${CALLS_PER_WORKER} calls match the main thread`, { timeout: 600000 }, async () => {
  const expected = CASES.map(({ text, params }) => outcome(text, params));
  // Wine's imaging component lacks some of these formats (WebP, RLE BMP);
  // such a picture then fails alike on every thread. The PNG always reads.
  const readable = process.platform === 'win32' ? 1 : PICTURES.length;
  assert.ok(expected.filter((e) => e.startsWith('stl ')).length >= readable * PARAMS.length);
  assert.ok(expected.some((e) => e.startsWith('error Invalid base64 padding')));
  assert.ok(expected.some((e) => e.startsWith('error Generated non-manifold mesh')));

  const plans = [];
  for (let w = 0; w < WORKERS; w++) {
    const indices = Array.from({ length: CALLS_PER_WORKER }, (_, i) => caseOf(w, i));
    plans.push(indices);
  }
  const results = await Promise.all(plans.map((indices) => runWorker(indices.map((i) => CASES[i]))));
  for (let w = 0; w < WORKERS; w++) {
    assert.equal(results[w].length, CALLS_PER_WORKER);
    for (let i = 0; i < CALLS_PER_WORKER; i++) {
      const c = plans[w][i];
      if (results[w][i] !== expected[c]) {
        assert.fail(`worker ${w}, call ${i} (case ${c}): ${results[w][i].slice(0, 90)} instead of ${expected[c].slice(0, 90)}`);
      }
    }
  }
});
