// One thread of the pool: runs one job per message and replies with the
// result, its buffers moved rather than copied, and when the module's work
// began and ended (milliseconds since the epoch, comparable across threads).
'use strict';

const { parentPort, workerData, threadId } = require('node:worker_threads');
const { performance } = require('node:perf_hooks');
const { runJob, serializeError } = require('./jobs');

const globe = require(workerData.globePath);
const now = () => performance.timeOrigin + performance.now();

// Pictures come in SharedArrayBuffers, and their memory is freed only once
// every thread that saw one has collected its handle. V8 counts no shared
// bytes as pressure, and a worker waiting for work allocates nothing, so
// left alone this thread would keep every picture it was ever sent (the
// server grew by twice the upload's size per generation). So the thread
// collects once it has been idle a moment, and, under steady work, before a
// job once the pictures of its past jobs add up. A collection of this small
// heap takes a few milliseconds. The freed pages of the module's working
// arrays go back to the system only after a longer rest, since the next job
// pays for them again in page faults.
const COLLECT_IDLE_MS = 100;
const COLLECT_HELD_BYTES = 16 * 1024 * 1024;
const RELEASE_IDLE_MS = 2000;

// The pool's owner turns on the engine's --expose-gc before it starts any
// worker and never turns it off (turning it off raced with other threads
// still making their contexts), so every worker's context has gc. One
// without it would keep every picture it is sent, which shows only as a
// server that grows: such a worker refuses to start instead, and the
// pool's tasks fail with its error.
if (typeof globalThis.gc !== 'function') {
  throw new Error('quorvel-stl: a worker thread of the pool has no gc, so it could never let go of the pictures it is sent ' +
    '(the engine\'s --expose-gc flag was off when the worker started)');
}
const collectGarbage = globalThis.gc;

let heldBytes = 0;
let restTimer = null;

function collect() {
  collectGarbage();
  heldBytes = 0;
}

function rest(stage) {
  restTimer = null;
  if (stage === 'collect') {
    collect();
    restTimer = setTimeout(rest, RELEASE_IDLE_MS - COLLECT_IDLE_MS, 'release').unref();
  } else if (typeof globe.releaseFreedMemory === 'function') {
    globe.releaseFreedMemory();
  }
}

const pictureBytes = (job) => {
  if (!job) return 0;
  if (job.plan) return Object.values(job.plan.sources).reduce((sum, source) => sum + (source.bytes ? source.bytes.byteLength : 0), 0);
  return job.picture && typeof job.picture === 'object' ? job.picture.byteLength : 0;
};

parentPort.on('message', (job) => {
  clearTimeout(restTimer);
  restTimer = null;
  // The past jobs' pictures are unreachable here; this one's is held.
  if (heldBytes >= COLLECT_HELD_BYTES) collect();
  heldBytes += pictureBytes(job);
  const transfer = [];
  const started = now();
  let reply;
  try {
    reply = { result: runJob(job, transfer, globe) };
  } catch (err) {
    reply = { error: serializeError(err) };
  }
  reply.threadId = threadId;
  reply.started = started;
  reply.finished = now();
  parentPort.postMessage(reply, transfer);
  restTimer = setTimeout(rest, COLLECT_IDLE_MS, 'collect').unref();
});
