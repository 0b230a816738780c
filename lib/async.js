// The asynchronous calls: each runs in a worker of one shared pool, sized to
// the machine's cores and started on first use.
'use strict';

const os = require('node:os');
const path = require('node:path');
const native = require('./native');
const { WorkerPool } = require('./pool');
const { checkOptions } = require('./preview');
const { checkGlobeOptions } = require('./options');
const { packThreeMf } = require('./threemf');
const { packParams, packPicture, toBuffer, deserializeError } = require('./jobs');

let pool = null;

function sharedPool() {
  if (!pool) {
    const cores = typeof os.availableParallelism === 'function' ? os.availableParallelism() : os.cpus().length;
    pool = new WorkerPool(path.join(__dirname, 'worker.js'), { size: cores, workerData: { globePath: native.pathOf('globe') } });
  }
  return pool;
}

// When the module worked on the last jobs, as the workers saw it: the newest
// last, { kind, threadId, started, finished } in milliseconds since the
// epoch. Kept for diagnostics, and for the tests that show two jobs at once.
const recentJobs = [];
const RECENT = 32;

async function runInPool(kind, picture, params, options) {
  // Taken before the first await, while the caller is still on the stack.
  const callSite = new Error();
  const packed = packPicture(picture);
  const job = { kind, picture: packed.picture, params: packParams(params), options };
  const reply = await sharedPool().run(job, packed.transfer);
  recentJobs.push({ kind, threadId: reply.threadId, started: reply.started, finished: reply.finished });
  if (recentJobs.length > RECENT) recentJobs.shift();
  if (reply.error) throw deserializeError(reply.error, callSite);
  return reply.result;
}

// The options are checked before anything is posted, as the preview's are.
// A 3MF package is the model text made in the worker, zipped here.
async function generateGlobeAsync(picture, params, options) {
  const { mesh, file } = checkGlobeOptions(options);
  if (file.format === '3mf') {
    const model = toBuffer(await runInPool('model', picture, params, mesh));
    return packThreeMf(model, { slicerHints: file.slicerHints });
  }
  return toBuffer(await runInPool('globe', picture, params, mesh));
}

// The options are checked here, before anything is posted, so that a bad
// one is refused with the error the sync call gives (a function, say, is
// "must be a boolean", not a failure to clone it).
async function renderPreviewAsync(picture, params, options) {
  const checked = checkOptions(options);
  const { globe, band } = await runInPool('preview', picture, params, checked);
  return { globe: toBuffer(globe), band: toBuffer(band) };
}

module.exports = { generateGlobeAsync, renderPreviewAsync, sharedPool, recentJobs };
