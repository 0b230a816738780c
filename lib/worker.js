// One thread of the pool: runs one job per message and replies with the
// result, its buffers moved rather than copied.
'use strict';

const { parentPort, workerData } = require('node:worker_threads');
const { runJob, serializeError } = require('./jobs');

const native = require(workerData.nativePath);
let previewModule;
const preview = () => (previewModule ??= require(workerData.previewPath));

parentPort.on('message', (job) => {
  const transfer = [];
  let reply;
  try {
    reply = { result: runJob(job, transfer, { native, preview }) };
  } catch (err) {
    reply = { error: serializeError(err) };
  }
  try {
    parentPort.postMessage(reply, transfer);
  } catch {
    // Some buffers cannot be moved (external memory): send a copy.
    parentPort.postMessage(reply);
  }
});
