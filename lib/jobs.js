// What crosses between the calling thread and a pool worker: the picture, a
// snapshot of the params, the result buffers and errors. The snapshot is
// taken so that the native reader sees in the worker what it would have
// seen in the caller, and so fails with the same first message.
'use strict';

const { MessageChannel } = require('node:worker_threads');
const { PARAMETERS } = require('./defaults');
const { readPicture, isBytes, pictureTypeError } = require('./picture');
const { callModule, isModuleFailure, markModuleFailure } = require('./module-failure');
const { globeFile, writeGlobeFile } = require('./globe-file');
const colour = require('./colour');
const { isDesign, isLoadedDesign, planOfLoaded, planDesign, loadDesign } = require('./design');

const KEYS = PARAMETERS.map((p) => p.name);

// Reads the ten keys the way the native reader does: presence by `in` (a
// failing query counts as absent), then the value. Only numbers and booleans
// travel as they are; any other value is refused by the native reader with
// the same message whatever it is, so null stands in for it. A getter that
// throws is remembered and thrown again in the worker.
function packParams(params) {
  const values = {};
  const throwing = [];
  if (params === null || params === undefined) return { values, throwing };
  const target = Object(params);
  for (const key of KEYS) {
    let present = false;
    try {
      present = key in target;
    } catch {
      present = false;
    }
    if (!present) continue;
    let value;
    try {
      value = target[key];
    } catch {
      throwing.push(key);
      continue;
    }
    values[key] = typeof value === 'number' || typeof value === 'boolean' ? value : null;
  }
  return { values, throwing };
}

function unpackParams({ values, throwing }) {
  const params = { ...values };
  for (const key of throwing) {
    Object.defineProperty(params, key, {
      enumerable: true,
      get() {
        throw new Error(`${key} could not be read`);
      },
    });
  }
  return params;
}

// Pictures the caller has handed over for good (handOver): their bytes go to
// the worker as they are. The server's uploads are such pictures.
const handedOver = new WeakSet();

// Marks bytes the caller will neither read nor change again, held in a
// SharedArrayBuffer, so that the job uses them without a copy. Returns them.
function handOver(bytes) {
  if (!isBytes(bytes) || !(bytes.buffer instanceof SharedArrayBuffer)) {
    throw new TypeError('only bytes in a SharedArrayBuffer can be handed over');
  }
  handedOver.add(bytes);
  return bytes;
}

// A path stays a path (the worker reads the file). Bytes travel in a
// SharedArrayBuffer rather than a moved ArrayBuffer: sharing copies nothing
// either, and the bytes stay here, so that a job whose worker was lost
// before it took the job can be sent again. The caller's own bytes are
// copied once, since its buffer must stay usable and unchanged; handed-over
// bytes are shared as they are.
// A design travels as its plan: its JSON text, its bytes shared as a
// picture's are, its paths and named fonts to be read by the worker.
function packPicture(picture) {
  if (isDesign(picture) || isLoadedDesign(picture)) {
    const plan = isDesign(picture) ? planDesign(picture) : planOfLoaded(picture);
    for (const source of Object.values(plan.sources)) if (source.bytes) source.bytes = shareBytes(source.bytes);
    return { picture: null, plan, transfer: [] };
  }
  return { picture: shareBytes(picture), transfer: [] };
}

function shareBytes(picture) {
  if (typeof picture === 'string') return picture;
  if (!isBytes(picture)) throw pictureTypeError(picture);
  if (handedOver.has(picture)) {
    handedOver.delete(picture);
    return picture;
  }
  const copy = new Uint8Array(new SharedArrayBuffer(picture.byteLength));
  copy.set(picture);
  return copy;
}

// The module's Buffers (napi_create_buffer) each own their whole
// ArrayBuffer, which moves to the caller without a copy.
function addTransfer(buf, transfer) {
  transfer.push(buf.buffer);
  return buf;
}

// Frees the memory of a result nothing will read again, now rather than at
// the thread's next garbage collection, which an idle server may not have
// for a long while: its ArrayBuffer moves into a message that is never
// delivered. Only bytes that own their whole, unshared ArrayBuffer (as the
// module's results do) are released; others are left to the collector.
function release(bytes) {
  const ab = bytes && bytes.buffer;
  if (!(ab instanceof ArrayBuffer) || bytes.byteOffset !== 0 || bytes.byteLength !== ab.byteLength || ab.byteLength === 0) return false;
  const { port1, port2 } = new MessageChannel();
  port1.postMessage(null, [ab]);
  port1.close();
  port2.close();
  return true;
}

function toBuffer(u8) {
  return Buffer.isBuffer(u8) ? u8 : Buffer.from(u8.buffer, u8.byteOffset, u8.byteLength);
}

// Runs one job inside a worker with quorvel_globe.node; `transfer` collects
// what the reply moves. The preview's options were checked by the caller.
function runJob({ kind, picture, plan, params, options }, transfer, globe) {
  const input = plan ? loadDesign(plan) : readPicture(picture);
  // The globe's file, STL or 3MF; its options too were checked by the caller.
  if (kind === 'globe') {
    return addTransfer(globeFile(globe, input, unpackParams(params), options.mesh, options.file), transfer);
  }
  // The same, written to options.target as it is made.
  if (kind === 'globe-file') {
    return writeGlobeFile(globe, input, unpackParams(params), options.mesh, options.file, options.target);
  }
  // The picture's summary: its options were checked by the caller.
  if (kind === 'picture') {
    const summary = callModule(() => globe.describePicture(input, options));
    addTransfer(summary.thumbnail, transfer);
    return summary;
  }
  if (kind === 'preview') {
    const result = callModule(() => globe.renderPreview(input, unpackParams(params), options));
    return { globe: addTransfer(result.globe, transfer), band: addTransfer(result.band, transfer) };
  }
  // A colour lamp's questions: their options too were checked by the caller.
  if (kind === 'suggest') return colour.suggest(globe, input, unpackParams(params), options.mesh, options.count);
  if (kind === 'colour') return colour.report(globe, input, unpackParams(params), options.mesh);
  if (kind === 'colour-plan') {
    const made = colour.plan(globe, input, unpackParams(params), options.mesh);
    addTransfer(made.zones, transfer);
    addTransfer(made.clipped, transfer);
    return made;
  }
  throw new Error(`unknown job ${kind}`);
}

const ERROR_FIELDS = ['code', 'errno', 'syscall', 'path'];
const ERROR_TYPES = { Error, TypeError, RangeError, SyntaxError, ReferenceError };

// Whether the module threw it travels too: the caller's copy is its own.
function serializeError(err) {
  const fromModule = isModuleFailure(err);
  if (!(err instanceof Error)) return { name: 'Error', message: String(err), fields: {}, fromModule };
  const fields = {};
  for (const key of ERROR_FIELDS) if (Object.hasOwn(err, key)) fields[key] = err[key];
  return { name: err.name, message: err.message, fields, fromModule };
}

// The same class, message and fields as in the worker, with the caller's
// stack, which is the one that helps.
function deserializeError({ name, message, fields, fromModule }, callSite) {
  const Type = Object.hasOwn(ERROR_TYPES, name) ? ERROR_TYPES[name] : Error;
  const err = new Type(message);
  Object.assign(err, fields);
  if (callSite && callSite.stack) {
    err.stack = `${name}: ${message}\n${callSite.stack.split('\n').slice(1).join('\n')}`;
  }
  return fromModule ? markModuleFailure(err) : err;
}

module.exports = { packParams, unpackParams, packPicture, handOver, release, runJob, toBuffer, serializeError, deserializeError };
