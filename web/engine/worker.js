// One WebAssembly engine in a worker of the page (web/engine/browser.js
// starts it): the core built for the browser, engine/quorvel_engine.js,
// called with the options the page's engine filled in. It keeps the chosen
// picture's bytes, so that each call names the picture instead of carrying
// it, and hands its results over by transfer.
'use strict';

importScripts('quorvel_engine.js');

let engine = null;
let memory = null; // the engine's WebAssembly.Memory, to tell its size
// The engine with text (FreeType and HarfBuzz), started on the first
// design: it makes the same bytes of a picture, but is twice the size.
let textEngine = null;
let textMemory = null;
let picture = { id: null, bytes: null };

// The engine from the module the page compiled once for all its workers.
async function start(module) {
  engine = await createQuorvelEngine({
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(module, imports).then((instance) => {
        memory = Object.values(instance.exports).find((value) => value instanceof WebAssembly.Memory) ?? null;
        receive(instance, module);
      });
      return {};
    },
  });
}

async function startText(module) {
  importScripts('quorvel_text_engine.js');
  textEngine = await createQuorvelTextEngine({
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(module, imports).then((instance) => {
        textMemory = Object.values(instance.exports).find((value) => value instanceof WebAssembly.Memory) ?? null;
        receive(instance, module);
      });
      return {};
    },
  });
}

// What the engine threw, told apart from what this worker's own code threw:
// known by where it was thrown, never by its words.
const fromEngine = new WeakSet();

// fn(), with what it throws marked as the engine's: fn must do nothing but
// call the engine. What the sink's writer threw through it is the sink's.
function callEngine(fn, sink = null) {
  try {
    return fn();
  } catch (err) {
    if (err !== null && typeof err === 'object' && !(sink && sink.threw(err))) fromEngine.add(err);
    throw err;
  }
}

// Where a generation's file goes as the engine writes it: for an STL, into
// one buffer of its exact size as soon as its header tells the triangle
// count; for a 3MF package, into a Blob of its pieces, each a Blob of its
// own (which copies the block out of the engine's memory). Either way the
// engine's memory never holds the whole file.
function fileSink(format) {
  const pieces = [];
  let size = 0;
  let whole = null; // the STL's one buffer, once its size is known
  let failure = null;
  const take = (chunk, length) => {
    const bytes = length === undefined ? chunk : chunk.subarray(0, length);
    if (format === '3mf') {
      pieces.push(new Blob([bytes]));
    } else if (whole) {
      if (size + bytes.length > whole.length) throw new Error('The STL is longer than its header says');
      whole.set(bytes, size);
    } else {
      pieces.push(bytes.slice());
      if (size + bytes.length >= 84) {
        const head = new Uint8Array(84);
        let at = 0;
        for (const piece of pieces) {
          head.set(piece.subarray(0, 84 - at), at);
          at += Math.min(piece.length, 84 - at);
          if (at === 84) break;
        }
        whole = new Uint8Array(84 + 50 * new DataView(head.buffer).getUint32(80, true));
        let to = 0;
        for (const piece of pieces) {
          whole.set(piece, to);
          to += piece.length;
        }
        pieces.length = 0;
      }
    }
    size += bytes.length;
  };
  const write = (chunk, length) => {
    try {
      take(chunk, length);
    } catch (err) {
      failure = err;
      throw err;
    }
  };
  const result = () => {
    if (format === '3mf') return new Blob(pieces, { type: 'model/3mf' });
    if (!whole || size !== whole.length) throw new Error(`The STL has ${size} bytes, not as its header says`);
    return whole;
  };
  const threw = (err) => err === failure;
  return { write, result, threw };
}

const encoder = new TextEncoder();

// The calls, each (args) => [value, transfer]. The engine's files come back
// as arrays of their own (copied out of its memory), fit for transfer.
const CALLS = {
  facts: () => [callEngine(() => engine.facts), []],
  dimensions: ({ params }) => [callEngine(() => engine.globeDimensions(params)), []],
  describe: ({ options }) => {
    const summary = callEngine(() => engine.describePicture(picture.bytes, options));
    return [summary, [summary.thumbnail.buffer]];
  },
  preview: ({ params, options }) => {
    const { globe, band } = callEngine(() => engine.renderPreview(picture.bytes, params, options));
    return [{ globe, band }, [globe.buffer, band.buffer]];
  },
  generate: ({ params, options }) => {
    const sink = fileSink('stl');
    callEngine(() => engine.generateGlobe(picture.bytes, params, options, sink.write), sink);
    const stl = sink.result();
    return [stl.buffer, [stl.buffer]];
  },
  // A colour lamp: the zip of one STL per filament, gathered as a 3MF is.
  zip: ({ params, options }) => {
    const sink = fileSink('3mf');
    callEngine(() => engine.generateFilamentZip(picture.bytes, params, options, sink.write), sink);
    return [sink.result(), []];
  },
  suggest: ({ count, params, options }) => [callEngine(() => engine.suggestFilaments(picture.bytes, params, options, count)), []],
  colourPlan: ({ params, options }) => {
    const plan = callEngine(() => engine.colourPlan(picture.bytes, params, options));
    return [plan, [...new Set([plan.zones.buffer, plan.clipped.buffer])]];
  },
  // A 3MF's design, read by the engine with text: the plain one has no
  // design reader.
  open: ({ bytes }) => {
    const { design, files } = callEngine(() => textEngine.readDesignFromPackage(bytes));
    return [{ design, files }, Object.values(files).map((f) => f.buffer)];
  },
  package: ({ params, options, entries, mark }) => {
    const sink = fileSink('3mf');
    // A colour lamp's filaments' colours where the entries hold the mark,
    // as the package names them: '#RRGGBB;...'.
    const colours = mark ? callEngine(() => engine.readFilaments(options.filaments)).map((f) => f.colour.toUpperCase()).join(';') : null;
    const files = entries.map(([name, text]) => [name, text === null ? null : encoder.encode(mark ? text.split(mark).join(colours) : text)]);
    callEngine(() => engine.generateGlobePackage(picture.bytes, params, options, files, sink.write), sink);
    return [sink.result(), []];
  },
};

// One call at a time, in the order posted: a picture is read before the
// call that names it.
let queue = Promise.resolve();
self.onmessage = (event) => {
  queue = queue.then(() => answer(event.data));
};

async function answer(message) {
  const { id, op } = message;
  const started = performance.now();
  try {
    if (op === 'start') {
      await start(message.module);
      self.postMessage({ id, ok: true, value: null, heap: heapSize() });
      return;
    }
    if (message.picture) {
      picture = { id: null, bytes: null };
      picture = { id: message.picture.id, bytes: new Uint8Array(await message.picture.file.arrayBuffer()) };
    }
    if (message.pictureId !== undefined && message.pictureId !== picture.id) throw new Error('quorvel-stl: the worker has another picture than the one asked for');
    // A design goes to the engine with text, in place of the picture, for
    // this call alone: the picture kept stays kept.
    const kept = [engine, picture];
    if (message.textModule && !textEngine) await startText(message.textModule);
    if (message.design) {
      const files = {};
      for (const [name, blob] of Object.entries(message.design.files)) files[name] = new Uint8Array(await blob.arrayBuffer());
      engine = textEngine;
      picture = { id: null, bytes: { design: message.design.design, files } };
    }
    const begun = performance.now();
    let value;
    let transfer;
    try {
      [value, transfer] = CALLS[op](message.args);
    } finally {
      [engine, picture] = kept;
    }
    const ms = performance.now() - begun;
    self.postMessage({ id, ok: true, value, ms, readMs: begun - started, heap: heapSize() }, transfer);
  } catch (err) {
    // A trap (out of bounds, unreachable) or an abort leaves the engine's
    // memory in doubt: the page ends this worker and starts another.
    const fatal = err instanceof WebAssembly.RuntimeError || /^Aborted\(/.test(String(err && err.message));
    const error = { name: err && err.name, message: String(err && err.message !== undefined ? err.message : err), code: err && err.code, engine: fromEngine.has(err) };
    self.postMessage({ id, ok: false, error, fatal, heap: heapSize() });
  }
}

const heapSize = () => (memory ? memory.buffer.byteLength : 0) + (textMemory ? textMemory.buffer.byteLength : 0);
