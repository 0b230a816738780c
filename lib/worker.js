// One thread of the pool: runs one job per message and replies with the
// result, its buffers moved rather than copied, and when the module's work
// began and ended (milliseconds since the epoch, comparable across threads).
'use strict';

const { parentPort, workerData, threadId } = require('node:worker_threads');
const { performance } = require('node:perf_hooks');
const { runJob, serializeError } = require('./jobs');

const globe = require(workerData.globePath);
const now = () => performance.timeOrigin + performance.now();

parentPort.on('message', (job) => {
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
});
