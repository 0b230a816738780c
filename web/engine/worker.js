// One WebAssembly engine in a worker of the page (web/engine/browser.js
// starts it): the core built for the browser, engine/quorvel_engine.js,
// called with the options the page's engine filled in. It keeps the chosen
// picture's bytes, so that each call names the picture instead of carrying
// it, and hands its results over by transfer.
'use strict';

importScripts('quorvel_engine.js');

let engine = null;
let memory = null; // the engine's WebAssembly.Memory, to tell its size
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

// Where a generation's file goes as the engine writes it: for an STL, into
// one buffer of its exact size as soon as its header tells the triangle
// count; for a 3MF package, into a Blob of its pieces. Either way the
// engine's memory never holds the whole file.
function fileSink(format) {
  const pieces = [];
  let size = 0;
  let whole = null; // the STL's one buffer, once its size is known
  const write = (chunk, length) => {
    const bytes = length === undefined ? chunk : chunk.subarray(0, length);
    if (whole) {
      if (size + bytes.length > whole.length) throw new Error('The STL is longer than its header says');
      whole.set(bytes, size);
    } else {
      pieces.push(bytes.slice());
      if (format === 'stl' && size + bytes.length >= 84) {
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
  const result = () => {
    if (format === '3mf') return new Blob(pieces, { type: 'model/3mf' });
    if (!whole || size !== whole.length) throw new Error(`The STL has ${size} bytes, not as its header says`);
    return whole;
  };
  // Whether the engine wrote through the sink (rather than returning the
  // file whole).
  const written = () => size > 0;
  return { write, result, written };
}

const encoder = new TextEncoder();

// Bytes of their own, to transfer: a view into the engine's memory is
// copied out (that memory cannot be handed over).
const own = (bytes) => (memory && bytes.buffer === memory.buffer ? bytes.slice() : bytes);

// The calls, each (args) => [value, transfer].
const CALLS = {
  facts: () => [engine.facts, []],
  dimensions: ({ params }) => [engine.globeDimensions(params), []],
  describe: ({ options }) => {
    const summary = engine.describePicture(picture.bytes, options);
    const thumbnail = own(summary.thumbnail);
    return [{ ...summary, thumbnail }, [thumbnail.buffer]];
  },
  preview: ({ params, options }) => {
    const views = engine.renderPreview(picture.bytes, params, options);
    const globe = own(views.globe);
    const band = own(views.band);
    return [{ globe, band }, [globe.buffer, band.buffer]];
  },
  generate: ({ params, options }) => {
    const sink = fileSink('stl');
    const returned = engine.generateGlobe(picture.bytes, params, options, sink.write);
    const stl = sink.written() ? sink.result() : own(returned);
    return [stl.buffer, [stl.buffer]];
  },
  package: ({ params, options, entries }) => {
    const sink = fileSink('3mf');
    const files = entries.map(([name, text]) => [name, text === null ? null : encoder.encode(text)]);
    const returned = engine.generateGlobePackage(picture.bytes, params, options, files, sink.write);
    return [sink.written() ? sink.result() : new Blob([returned], { type: 'model/3mf' }), []];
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
    const begun = performance.now();
    const [value, transfer] = CALLS[op](message.args);
    const ms = performance.now() - begun;
    self.postMessage({ id, ok: true, value, ms, readMs: begun - started, heap: heapSize() }, transfer);
  } catch (err) {
    // A trap (out of bounds, unreachable) or an abort leaves the engine's
    // memory in doubt: the page ends this worker and starts another.
    const fatal = err instanceof WebAssembly.RuntimeError || /^Aborted\(/.test(String(err && err.message));
    self.postMessage({ id, ok: false, error: { name: err && err.name, message: String(err && err.message !== undefined ? err.message : err), code: err && err.code }, fatal, heap: heapSize() });
  }
}

const heapSize = () => (memory ? memory.buffer.byteLength : 0);
