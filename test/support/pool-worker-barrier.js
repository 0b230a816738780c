// A pool worker that runs the package's jobs (lib/jobs.js runJob, with
// quorvel_globe.node) only once `parties` jobs have reached the pool's
// workers: workerData.barrier is a SharedArrayBuffer of one Int32 counting
// the jobs that arrived. A job that waits longer than waitMs is answered
// with an error saying so, so that a pool running jobs one after another
// fails its test rather than hanging it.
'use strict';

const { parentPort, workerData } = require('node:worker_threads');
const { performance } = require('node:perf_hooks');
const { runJob, serializeError } = require('../../lib/jobs');

const globe = require(workerData.globePath);
const { barrier, parties, waitMs } = workerData;
const arrived = new Int32Array(barrier);

function awaitOthers() {
  let count = Atomics.add(arrived, 0, 1) + 1;
  Atomics.notify(arrived, 0);
  const deadline = performance.now() + waitMs;
  while (count < parties) {
    const left = deadline - performance.now();
    if (left <= 0 || Atomics.wait(arrived, 0, count, left) === 'timed-out') {
      throw new Error(`only ${Atomics.load(arrived, 0)} of ${parties} jobs reached the workers within ${waitMs} ms: they were not run at once`);
    }
    count = Atomics.load(arrived, 0);
  }
}

parentPort.on('message', (job) => {
  const transfer = [];
  let reply;
  try {
    awaitOthers();
    reply = { result: runJob(job, transfer, globe) };
  } catch (err) {
    reply = { error: serializeError(err) };
  }
  parentPort.postMessage(reply, transfer);
});
