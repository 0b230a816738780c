// The asynchronous calls: each runs in a worker of one shared pool, sized to
// the machine's cores and started on first use.
'use strict';

const os = require('node:os');
const path = require('node:path');
const { nativePath } = require('./native');
const { WorkerPool } = require('./pool');
const { packParams, packPicture, toBuffer, deserializeError } = require('./jobs');

const previewPath = path.join(__dirname, 'preview.js');

let pool = null;

function sharedPool() {
  if (!pool) {
    const cores = typeof os.availableParallelism === 'function' ? os.availableParallelism() : os.cpus().length;
    pool = new WorkerPool(path.join(__dirname, 'worker.js'), { size: cores, workerData: { nativePath, previewPath } });
  }
  return pool;
}

async function runInPool(kind, picture, params, options) {
  // Taken before the first await, while the caller is still on the stack.
  const callSite = new Error();
  const packed = packPicture(picture);
  const job = { kind, picture: packed.picture, params: packParams(params), options };
  const reply = await sharedPool().run(job, packed.transfer);
  if (reply.error) throw deserializeError(reply.error, callSite);
  return reply.result;
}

async function generateGlobeAsync(picture, params) {
  return toBuffer(await runInPool('globe', picture, params));
}

async function renderPreviewAsync(picture, params, options) {
  const { globe, band } = await runInPool('preview', picture, params, options);
  return { globe: toBuffer(globe), band: toBuffer(band) };
}

module.exports = { generateGlobeAsync, renderPreviewAsync, sharedPool, previewPath };
