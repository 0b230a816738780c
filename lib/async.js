// The asynchronous calls: each runs in a worker of one shared pool, sized to
// the machine's cores and started on first use.
'use strict';

const os = require('node:os');
const path = require('node:path');
const v8 = require('node:v8');
const { performance } = require('node:perf_hooks');
const native = require('./native');
const { WorkerPool } = require('./pool');
const { checkOptions } = require('./preview');
const { checkGlobeOptions, checkTarget } = require('./options');
const { checkPictureOptions } = require('./describe');
const { packParams, packPicture, toBuffer, deserializeError } = require('./jobs');

let pool = null;

// How many workers the shared pool has, or will have once started.
function poolSize() {
  return typeof os.availableParallelism === 'function' ? os.availableParallelism() : os.cpus().length;
}

// A pool of `size` workers running the package's jobs. The workers collect
// the pictures they were sent once idle, with the engine's gc. Its flag is
// the whole process's: it is set here, before any worker starts, and left
// set, since clearing it while another thread makes its context leaves that
// thread without gc. This thread's own context, made before, gets no gc.
function createPool(size) {
  v8.setFlagsFromString('--expose-gc');
  return new WorkerPool(path.join(__dirname, 'worker.js'), { size, workerData: { globePath: native.pathOf('globe') } });
}

function sharedPool() {
  if (!pool) pool = createPool(poolSize());
  return pool;
}

const now = () => performance.timeOrigin + performance.now();

// What each result of the async calls took: { moduleMs, queueMs }, the
// module's own time as its worker measured it and the wait before a worker
// began it. Kept beside the result rather than on it, so that the result is
// the plain Buffer (or pair of Buffers) the sync call gives.
const timings = new WeakMap();

function jobTiming(result) {
  return timings.get(result);
}

// When the module worked on the last jobs, as the workers saw it: the newest
// last, { kind, threadId, queued, started, finished } in milliseconds since
// the epoch (queued is when the job reached the pool). Kept for
// diagnostics, and for the tests that show two jobs at once.
const recentJobs = [];
const RECENT = 32;

async function runInPool(kind, picture, params, options) {
  // Taken before the first await, while the caller is still on the stack.
  const callSite = new Error();
  const packed = packPicture(picture);
  const job = { kind, picture: packed.picture, plan: packed.plan, params: packParams(params), options };
  const queued = now();
  const reply = await sharedPool().run(job, packed.transfer);
  recentJobs.push({ kind, threadId: reply.threadId, queued, started: reply.started, finished: reply.finished });
  if (recentJobs.length > RECENT) recentJobs.shift();
  if (reply.error) throw deserializeError(reply.error, callSite);
  // Both clocks count from the epoch; a worker that began at once may seem
  // to have begun a hair early.
  const timing = { moduleMs: reply.finished - reply.started, queueMs: Math.max(0, reply.started - queued) };
  return { result: reply.result, timing };
}

// The options and the sizes are checked before anything is posted, as the
// preview's are. The STL or the 3MF package comes back whole.
async function generateGlobeAsync(picture, params, options) {
  const { mesh, file } = checkGlobeOptions(options, params ?? null);
  const { result, timing } = await runInPool('globe', picture, params, { mesh, file });
  const bytes = toBuffer(result);
  timings.set(bytes, timing);
  return bytes;
}

// The same, written to `target` in the worker as it is made.
async function writeGlobeAsync(picture, target, params, options) {
  const { mesh, file } = checkGlobeOptions(options, params ?? null);
  const { result } = await runInPool('globe-file', picture, params, { mesh, file, target: checkTarget(target) });
  return result;
}

// The options are checked here, before anything is posted, so that a bad
// one is refused with the error the sync call gives (a function, say, is
// "must be a boolean", not a failure to clone it).
async function renderPreviewAsync(picture, params, options) {
  const checked = checkOptions(options, params ?? null);
  const { result, timing } = await runInPool('preview', picture, params, checked);
  const pictures = { globe: toBuffer(result.globe), band: toBuffer(result.band) };
  timings.set(pictures, timing);
  return pictures;
}

// The options are checked here too, before anything is posted.
async function describePictureAsync(picture, options) {
  const checked = checkPictureOptions(options);
  const { result, timing } = await runInPool('picture', picture, undefined, checked);
  const summary = { ...result, thumbnail: toBuffer(result.thumbnail) };
  timings.set(summary, timing);
  return summary;
}

// A colour lamp's questions, their options checked here as the sync
// calls check them.
async function suggestFilamentsAsync(picture, count, params, options) {
  const { mesh } = checkGlobeOptions(options, params ?? null);
  const { result } = await runInPool('suggest', picture, params, { mesh, count });
  return result;
}

async function checkColourAsync(picture, params, options) {
  const { mesh } = checkGlobeOptions(options, params ?? null);
  const { result } = await runInPool('colour', picture, params, { mesh });
  return result;
}

async function colourPlanAsync(picture, params, options) {
  const { mesh } = checkGlobeOptions(options, params ?? null);
  const { result } = await runInPool('colour-plan', picture, params, { mesh });
  return { ...result, zones: toBuffer(result.zones), clipped: toBuffer(result.clipped) };
}

module.exports = { suggestFilamentsAsync, checkColourAsync, colourPlanAsync, generateGlobeAsync, writeGlobeAsync, renderPreviewAsync, describePictureAsync, createPool, sharedPool, poolSize, jobTiming, recentJobs };
