// The browser engine: the WebAssembly build of the core (engine/, npm run
// build:web) in workers of this page, so that no picture leaves the device.
// It asks of the engine what the package's API asks of the native module
// for the same request: the package's defaults under the page's options,
// the same checks first, the same 3MF entries; and it tells failures in the
// words the server gives (lib/serve/api.js).
//
// Two workers, each with an engine of its own: one for the quick calls (the
// picture's description, the band, the measures), one for generation. A
// globe of a high detail takes seconds; the band still follows every change
// meanwhile, and a new picture is described at once. Each worker keeps the
// chosen picture's bytes (sent once per file, not at every band), and a
// worker whose engine grew large is ended after its call, which gives its
// memory back (a WebAssembly memory never shrinks).
import { EngineError } from './errors.js';
import * as tables from './tables.js';

const WORKER_URL = new URL('worker.js', import.meta.url);
const WASM_URL = new URL('quorvel_engine.wasm', import.meta.url);
// The engine with text, for designs: fetched and compiled on first use.
const TEXT_WASM_URL = new URL('quorvel_text_engine.wasm', import.meta.url);
const MiB = 1024 * 1024;
// An engine's memory past this after a call: the worker is ended then, and
// the next call starts a fresh one (a few milliseconds with the compiled
// module).
const RETIRE_HEAP = 256 * MiB;

const rules = globalThis.quorvelRules || null;
// The page reads these words: fields named as its labels, as the server
// names them for it (lib/serve/api.js).
const PAGE_WORDS = { words: 'label' };

// Each detail level's measure in chromium (bench/web_engine.js --details,
// the sample at the default sizes): its triangles, its STL, and the most
// the page held at once for it, rounded up (the tab's renderer with the
// engines and the 3D view, the GPU process with the view's geometry, and
// the STL kept for download). A level is offered where the device has room.
const LEVELS = {
  1: { triangles: 0.6, stlMB: 29, peakGB: 0.7 },
  2: { triangles: 2.4, stlMB: 114, peakGB: 1.3 },
  3: { triangles: 5.4, stlMB: 257, peakGB: 2.1 },
  4: { triangles: 9.6, stlMB: 456, peakGB: 3.4 },
};

// The compiled engines, each fetched and compiled once for every worker.
const compiled = new Map();
function engineModule(url = WASM_URL) {
  if (!compiled.has(url)) {
    const compiling = (async () => {
      try {
        return await WebAssembly.compileStreaming(fetch(url));
      } catch (err) {
        // A host that serves .wasm under another type: compiled from the
        // bytes instead.
        if (!(err instanceof TypeError)) throw err;
        const res = await fetch(url);
        if (!res.ok) throw new Error(`${res.status} ${res.statusText} for ${url.pathname}`);
        return WebAssembly.compile(await res.arrayBuffer());
      }
    })();
    compiled.set(url, compiling);
    compiling.catch(() => compiled.delete(url));
  }
  return compiled.get(url);
}

// What a call is made from: a picture's File, sent once per worker, or a
// design ({ design: <JSON text>, files: { <name>: Blob | Promise<Blob> } }),
// sent with each call with the engine with text.
async function sourceOf(source) {
  if (source instanceof Blob) return { file: source };
  const files = {};
  for (const [name, blob] of Object.entries(source.files)) files[name] = await blob;
  return { design: { design: source.design, files }, textModule: await engineModule(TEXT_WASM_URL) };
}

// A file's number, for the workers to know whether they have its bytes.
const fileIds = new WeakMap();
let nextFileId = 1;
function fileId(file) {
  if (!fileIds.has(file)) fileIds.set(file, nextFileId++);
  return fileIds.get(file);
}

const abortError = () => new DOMException('The call was aborted', 'AbortError');

// What the page says when a worker stops or cannot start.
const STOPPED = ['The engine stopped: this browser ran out of memory for the globe',
  'Use a lower detail or a smaller picture, or close other tabs; the next try starts the engine afresh.'];
const NO_START = ['The engine could not start in this browser',
  'Reload the page; if it persists, the browser may not run WebAssembly in workers (any recent Chrome, Edge, Firefox or Safari does).'];
const FAULT = ['The page\'s engine failed',
  'This is a fault of quorvel-stl itself, not of the picture or the sizes: reload the page and try again, and if it persists, please report it with the message below.'];

// One engine in a worker: calls go to it one at a time, in order; a call
// aborted before it is sent is never sent.
class EngineWorker {
  constructor(name, cancelByEnding) {
    this.name = name;
    // Whether an aborted call in progress ends the worker (a generation,
    // whose work is then stopped) or runs out unheard (a quick call).
    this.cancelByEnding = cancelByEnding;
    this.worker = null;
    this.ready = null;
    this.pictureId = null;
    this.waiting = [];
    this.current = null;
    this.ids = 0;
  }

  start() {
    if (this.ready) return this.ready;
    const worker = new Worker(WORKER_URL, { name: `quorvel ${this.name}` });
    this.worker = worker;
    this.pictureId = null;
    worker.onmessage = (event) => this.answered(worker, event.data);
    worker.onerror = (event) => {
      event.preventDefault();
      this.died(worker, event.message || 'the worker stopped');
    };
    worker.onmessageerror = () => this.died(worker, 'a message of the worker could not be read');
    this.ready = new Promise((resolve, reject) => {
      this.starting = { resolve, reject };
    });
    engineModule().then((module) => {
      if (this.worker === worker) worker.postMessage({ id: 0, op: 'start', module });
    }, (err) => this.died(worker, `the engine could not be loaded: ${err.message}`));
    return this.ready;
  }

  // Ends the worker and its memory; the next call starts another.
  end() {
    if (this.worker) this.worker.terminate();
    this.worker = null;
    this.ready = null;
    this.pictureId = null;
  }

  died(worker, message) {
    if (worker !== this.worker) return;
    this.end();
    // Before its engine was up: the call waiting for it is told so.
    if (this.starting) {
      this.starting.reject(new EngineError(NO_START[0], NO_START[1], message));
      this.starting = null;
      return;
    }
    const current = this.current;
    this.current = null;
    if (current) current.reject(new EngineError(STOPPED[0], STOPPED[1], message));
    this.next();
  }

  call(op, args, { file = null, design = null, textModule = null, signal = null } = {}) {
    if (signal?.aborted) return Promise.reject(abortError());
    return new Promise((resolve, reject) => {
      const job = { op, args, file, design, textModule, signal, resolve, reject, queued: performance.now() };
      if (signal) {
        job.onAbort = () => this.aborted(job);
        signal.addEventListener('abort', job.onAbort, { once: true });
      }
      this.waiting.push(job);
      this.next();
    });
  }

  aborted(job) {
    job.reject(abortError());
    const at = this.waiting.indexOf(job);
    if (at >= 0) {
      this.waiting.splice(at, 1);
      return;
    }
    if (job !== this.current) return;
    // A generation is stopped with its worker; a quick call not yet sent
    // is dropped; one under way runs out, its answer unheard.
    if (this.cancelByEnding || job.id === undefined) {
      this.current = null;
      if (this.cancelByEnding) this.end();
      this.next();
    }
  }

  async next() {
    if (this.current || this.waiting.length === 0) return;
    const job = this.waiting.shift();
    this.current = job;
    try {
      await this.start();
    } catch (err) {
      if (this.current === job) {
        this.current = null;
        job.reject(err);
        this.next();
      }
      return;
    }
    if (this.current !== job) return;
    const message = { id: ++this.ids, op: job.op, args: job.args };
    if (job.design) Object.assign(message, { design: job.design, textModule: job.textModule });
    else if (job.textModule) message.textModule = job.textModule;
    if (job.file) {
      const id = fileId(job.file);
      if (this.pictureId !== id) message.picture = { id, file: job.file };
      message.pictureId = id;
      this.pictureId = id;
    }
    job.id = message.id;
    job.sent = performance.now();
    this.worker.postMessage(message);
  }

  answered(worker, data) {
    if (worker !== this.worker) return;
    if (data.id === 0) {
      const { resolve, reject } = this.starting;
      this.starting = null;
      if (data.ok) resolve();
      else {
        this.end();
        reject(new EngineError(NO_START[0], NO_START[1], data.error.message));
      }
      return;
    }
    const job = this.current;
    if (!job || job.id !== data.id) return;
    this.current = null;
    if (job.signal) job.signal.removeEventListener('abort', job.onAbort);
    if (data.fatal || data.heap > RETIRE_HEAP) this.end();
    // The picture it was sent may not have been read: sent again next time.
    else if (!data.ok) this.pictureId = null;
    if (data.ok) job.resolve({ value: data.value, ms: data.ms, queueMs: job.sent - job.queued + data.readMs, heap: data.heap });
    else job.reject(data.error);
    this.next();
  }
}

// The sizes with their defaults, checked by the rules first, as the server
// checks them before it reads the upload.
function checkSizes(params) {
  const sizes = { ...tables.sizeDefaults, ...params };
  if (rules) {
    const { errors } = rules.checkSizes(sizes, PAGE_WORDS);
    if (errors.length) throw new EngineError('These sizes are refused', errors.map((e) => e.message).join(' '), errors[0].message);
  }
  return sizes;
}

// The mesh options as the package hands them to the module: its defaults
// under the given ones (lib/options.js checkGlobeOptions).
const MESH = new Set(Object.keys(tables.meshDefaults));
const PREVIEW = new Set(tables.previewOptions.map((p) => p.name));
// The file's options, which never reach the module: format stl is what
// generate makes, package() takes the slicer hints apart.
const FILE = { format: 'stl', slicerHints: null };
// A colour lamp's options, which the core reads (its list text and the
// zones' least width), absent for one filament.
const COLOUR = new Set(['filaments', 'zoneWidth']);
function meshOptions(options, extra = new Set()) {
  const mesh = { ...tables.meshDefaults };
  for (const [key, value] of Object.entries(options ?? {})) {
    if (value === undefined || (key in FILE && (value === FILE[key] || extra.size === 0))) continue;
    if (key === 'limitInputPixels' || !(MESH.has(key) || COLOUR.has(key) || extra.has(key))) {
      throw new EngineError('The request was refused', 'The page asked for an option the engine does not know.', `Unknown option ${JSON.stringify(key)}`);
    }
    mesh[key] = value;
  }
  return mesh;
}

// A failure of a worker's call as the page tells it. What the engine threw
// (the worker marks it so, by where it was thrown) is explained by the
// rules, as lib/serve/api.js's moduleError explains the module's, a picture
// the engine will not read marked as the picture's fault; anything else
// was thrown by the page's or the worker's own code.
function engineError(err, sizes) {
  if (err instanceof EngineError || err?.name === 'AbortError') return err;
  const raw = String(err?.message ?? err);
  if (!err?.engine) return new EngineError(FAULT[0], FAULT[1], `${err?.name ?? 'Error'}: ${raw}`);
  if (!rules) return new EngineError('The module could not make this globe', '', raw);
  const { title, advice, code, picture } = rules.explainFailure(raw, sizes, PAGE_WORDS);
  return new EngineError(title, advice, raw, code, picture ? 'picture' : null);
}

// The same for the picture's description, in the words of lib/serve/api.js's
// pictureError: not a picture, more pixels than taken, or damaged. An
// option the engine refused (a TypeError or a RangeError) is the request's,
// not the picture's.
function pictureError(err) {
  if (err instanceof EngineError || err?.name === 'AbortError' || !err?.engine || ['TypeError', 'RangeError'].includes(err.name)) return engineError(err);
  const raw = String(err.message);
  const code = rules ? rules.explainFailure(raw).code : null;
  if (err.code === 'ERR_NOT_A_PICTURE' || /^Not a picture\b/.test(raw)) {
    const words = rules ? rules.notAPictureWords(raw) : 'The file is not a picture quorvel-stl can read';
    return new EngineError(words, '', raw, code, 'picture');
  }
  // Refused for what it is, in the rules' words (the pixel limit's).
  const plain = rules ? rules.explainFailure(raw) : null;
  if (plain?.refusal) return new EngineError(plain.title, plain.advice, raw, code, 'picture');
  if (/\(limitInputPixels\)$/.test(raw)) {
    return new EngineError('The picture has more pixels than quorvel-stl takes', 'Scale the picture down (a few thousand pixels across is plenty) and try again.', raw, code, 'picture');
  }
  return new EngineError('The picture is damaged: quorvel-stl cannot decode it', '', raw, code, 'picture');
}

// The detail levels this device has no room for, each with why. The
// device's memory is navigator.deviceMemory (chromium's, in GB, rounded
// down to a power of two); a tab may take about half of it before the
// browser ends it. A browser that does not tell is offered every level: the engine's
// memory alone stays within its 4 GB at detail 4.
function unavailableDetails() {
  const device = navigator.deviceMemory;
  const detail = {};
  if (typeof device !== 'number' || !(device > 0)) return detail;
  for (const [level, { triangles, stlMB, peakGB }] of Object.entries(LEVELS)) {
    if (peakGB > device / 2) {
      detail[level] = `needs about ${peakGB} GB of memory in the browser for its ${triangles} million triangles (a ${stlMB} MB STL), more than this device (${device} GB) can spare for one tab: choose a lower detail here, or make this one with quorvel-stl on a computer.`;
    }
  }
  return detail;
}

// Registers the service worker that keeps the build for offline use; the
// page works without it (a file:// page, a browser without them).
function keepOffline() {
  if (!('serviceWorker' in navigator) || !/^https?:$/.test(location.protocol)) return;
  navigator.serviceWorker.register(new URL('../sw.js', import.meta.url)).catch(() => {});
}

export async function connect() {
  const quick = new EngineWorker('band', false);
  const heavy = new EngineWorker('globe', true);
  keepOffline();
  let facts;
  try {
    facts = (await quick.call('facts', {})).value;
  } catch (err) {
    throw err instanceof EngineError ? err : engineError(err);
  }
  // The heavy worker's engine is made now, so that the first Generate does
  // not wait for it.
  heavy.start().catch(() => {});
  const { tone, band, grid, preview } = facts;

  return {
    kind: 'browser',
    parameters: tables.parameters,
    previewOptions: tables.previewOptions,
    globeOptions: tables.globeOptions,
    // The file stays on the device: any size the engine can read.
    maxUploadBytes: Infinity,
    facts: { tone, band, grid, preview },
    unavailable: { detail: unavailableDetails() },

    // The engine's description of the file, under the package's pixel
    // limit, as lib/describe.js asks the module.
    async describe(file, { side, orientation } = {}) {
      const options = {
        side: side ?? facts.picture.defaultSide,
        orientation: orientation ?? tables.meshDefaults.orientation,
        limitInputPixels: tables.meshDefaults.limitInputPixels,
      };
      try {
        const { value } = await quick.call('describe', { options }, { file });
        const { format, width, height, orientation: turn, hasAlpha, thumbnail } = value;
        return { format, width, height, orientation: turn, hasAlpha, thumbnail: new Blob([thumbnail], { type: 'image/png' }) };
      } catch (err) {
        throw pictureError(err);
      }
    },

    async dimensions(params) {
      const sizes = checkSizes(params);
      try {
        return (await quick.call('dimensions', { params })).value;
      } catch (err) {
        throw engineError(err, sizes);
      }
    },

    // The preview's options and the wall's, the package's mesh defaults
    // under them (lib/options.js checkPreviewOptions).
    async preview(file, params, options, signal) {
      const sizes = checkSizes(params);
      const checked = meshOptions(options, PREVIEW);
      try {
        const { value, ms } = await quick.call('preview', { params, options: checked }, { ...await sourceOf(file), signal });
        return { globe: new Blob([value.globe], { type: 'image/png' }), band: new Blob([value.band], { type: 'image/png' }), ms };
      } catch (err) {
        throw engineError(err, sizes);
      }
    },

    async generate(file, params, options, signal) {
      const sizes = checkSizes(params);
      const mesh = meshOptions(options);
      // A colour lamp: the zip of one STL per filament.
      if (mesh.filaments) {
        try {
          const { value: zip, ms, queueMs } = await heavy.call('zip', { params, options: mesh }, { ...await sourceOf(file), signal });
          return { zip: await zip.arrayBuffer(), moduleMs: ms, queueMs };
        } catch (err) {
          throw engineError(err, sizes);
        }
      }
      try {
        const { value: stl, ms, queueMs } = await heavy.call('generate', { params, options: mesh }, { ...await sourceOf(file), signal });
        return { stl, triangles: new DataView(stl).getUint32(80, true), moduleMs: ms, queueMs };
      } catch (err) {
        throw engineError(err, sizes);
      }
    },

    // count filaments suggested for the picture as the lamp lays it:
    // ['#rrggbb', ...], the first the base.
    async suggestFilaments(file, count, params, options, signal) {
      const sizes = checkSizes(params);
      const mesh = meshOptions(options);
      try {
        const { value } = await quick.call('suggest', { count, params, options: mesh }, { ...await sourceOf(file), signal });
        return value.filaments.map((f) => f.colour);
      } catch (err) {
        throw engineError(err, sizes);
      }
    },

    // The colour lamp's zone map and report, as the server's
    // /api/colour-plan gives them.
    async colourPlan(file, params, options, signal) {
      const sizes = checkSizes(params);
      const mesh = meshOptions(options);
      try {
        const { value } = await quick.call('colourPlan', { params, options: mesh }, { ...await sourceOf(file), signal });
        // Each filament's grams, as the package gives them (lib/filament.js).
        for (const f of value.report.filaments) f.grams ??= (f.volume / 1000) * tables.plaDensity;
        return value;
      } catch (err) {
        throw engineError(err, sizes);
      }
    },

    // The design a 3MF package carries, read by the core in the engine with
    // text (as the command line reads it): { design: <JSON text>, files:
    // { <name>: Blob } }. A package without one is refused in the core's
    // words, as the server refuses it.
    async openPackage(file) {
      const textModule = await engineModule(TEXT_WASM_URL);
      let value;
      try {
        ({ value } = await quick.call('open', { bytes: new Uint8Array(await file.arrayBuffer()) }, { textModule }));
      } catch (err) {
        // The core's sentence is the whole answer (no design in it, not a
        // zip), as the serve page tells it.
        if (err?.engine && err.name !== 'TypeError') throw new EngineError(String(err.message), '', String(err.message));
        throw engineError(err);
      }
      return { design: value.design, files: Object.fromEntries(Object.entries(value.files).map(([name, bytes]) => [name, new Blob([bytes])])) };
    },

    // The 3MF package of the same globe, with the entries lib/threemf.js
    // gives the module for these slicer hints.
    async package(file, params, options, slicerHints, signal) {
      const sizes = checkSizes(params);
      const mesh = meshOptions(options);
      // A colour lamp's entries name its filaments' colours: the worker puts
      // them in, as the engine reads the list.
      const colour = !!mesh.filaments;
      const entries = (colour ? tables.colourPackageEntries : tables.packageEntries)[String(slicerHints ?? null)];
      if (!entries) throw new EngineError('The request was refused', 'The page asked for slicer settings the engine does not know.', `Unknown slicer hints ${JSON.stringify(slicerHints)}`);
      try {
        return (await heavy.call('package', { params, options: mesh, entries, mark: colour ? tables.colourMark : null }, { ...await sourceOf(file), signal })).value;
      } catch (err) {
        throw engineError(err, sizes);
      }
    },
  };
}
