// The server's memory over many generations in a row, made as the page makes
// them (scripts/soak.js): it must level off, not grow with every one, and
// fall back once the server rests. The upload is samples/earth.jpg with
// 8 MiB of nothing after its end: the globe is the same, but an upload kept
// past its job shows at once (each generation sends it twice).
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { soak } = require('../scripts/soak');

const MiB = 1024 * 1024;
const BOUND = 64 * MiB;
const PICTURE = Buffer.concat([fs.readFileSync(path.join(__dirname, '..', 'samples', 'earth.jpg')), Buffer.alloc(8 * MiB)]);
// How long the server may take to give memory back once it rests: far
// longer than its workers wait before they do (lib/worker.js), so that
// only a server that keeps the memory runs into it.
const REST_DEADLINE_MS = 30000;
// What the server must give back at rest, at the least.
const FALL = 32 * MiB;

// The sanitizer build's allocator keeps freed memory on purpose, and the
// resident size is read from /proc.
const SKIP = (process.platform !== 'linux' && 'reads /proc') ||
  (/asan/.test(process.env.LD_PRELOAD || '') && 'the sanitizers keep freed memory');
// Freed memory goes back to the system where the C library allows it.
const GLIBC = process.platform === 'linux' && Boolean(process.report.getReport().header.glibcVersionRuntime);

test('thirty generations in a row: memory levels off by the tenth and falls back at rest', { skip: SKIP, timeout: 300000 }, async () => {
  // At rest the memory falls from where the last generation left it, back
  // to near where the first did: read until it has, or the deadline.
  const fellBack = (resident, rss) => rss.at(-1) - resident >= FALL && resident - rss[0] <= BOUND;
  const { rss, rested } = await soak({ count: 30, picture: PICTURE, ...(GLIBC && { restMs: REST_DEADLINE_MS, restUntil: fellBack }) });
  const mib = (bytes) => `${(bytes / MiB).toFixed(1)} MiB`;
  const [first, tenth, last] = [rss[0], rss[9], rss[29]];
  assert.ok(last - tenth <= BOUND, `grew from ${mib(tenth)} after the 10th to ${mib(last)} after the 30th`);
  if (GLIBC) {
    const seen = `${mib(rested)} after ${REST_DEADLINE_MS / 1000} s at rest, against ${mib(last)} after the last generation and ${mib(first)} after the first`;
    assert.ok(last - rested >= FALL, `fell by less than ${mib(FALL)}: ${seen}`);
    assert.ok(rested - first <= BOUND, `not back within ${mib(BOUND)} of the first: ${seen}`);
  }
});

// Only bytes that own their whole ArrayBuffer are freed after sending; a
// slice of Node's shared pool or of a SharedArrayBuffer is somebody else's.
test('release frees only bytes that own their whole buffer', () => {
  const { release } = require('../lib/jobs');
  const whole = Buffer.alloc(1024, 1);
  const neighbour = Buffer.from('left alone');
  const slice = Buffer.from('a slice of the pool');
  const shared = Buffer.from(new SharedArrayBuffer(64));
  const part = Buffer.alloc(1024).subarray(16);
  const cases = [
    ['a Buffer of its own', whole, true, 0],
    ['a slice of the pool', slice, false, slice.length],
    ['part of a Buffer', part, false, 1008],
    ['bytes in a SharedArrayBuffer', shared, false, 64],
    ['not bytes', 'text', false, 4],
  ];
  for (const [name, bytes, released, after] of cases) {
    assert.equal(release(bytes), released, name);
    assert.equal(bytes.length, after, name);
  }
  assert.equal(neighbour.toString(), 'left alone');
});
