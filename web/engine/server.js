// The server engine: quorvel-stl serve's API (lib/serve/api.js), asked with
// fetch. Every request of the page, every status code and header it reads,
// is here; the page sees the engine of ./index.js and EngineErrors.
import { EngineError } from './errors.js';

// The sizes' rules (rules.js, loaded by the page): their plain words for a
// module failure. Absent, the server's own words still tell.
const rules = globalThis.quorvelRules || null;

// What the server's status says when the body has no better words.
const EXPLAIN = {
  400: ['The request was refused', 'The server could not use what the page sent.'],
  403: ['The server refused the request', 'It answers only pages it served itself.'],
  413: ['The picture is too large', 'The server takes pictures up to its upload limit (quorvel-stl serve --max-upload sets it).'],
  415: ['This file is not a picture quorvel-stl can read', 'Choose a PNG, JPEG, GIF, TIFF, WebP or BMP file.'],
  422: ['The module could not make this globe', ''],
  501: ['Not available', ''],
  503: ['The server is busy', 'Try again in a moment.'],
};

// The statuses of /api/picture that blame the file itself: 415 not a
// picture the module reads, 422 a damaged one, 413 too large.
const PICTURE_REFUSALS = new Set([413, 415, 422]);

// The status code a message carries, in hex, as the rules' explanation gives
// it; null without the rules.
const codeOf = (text) => (rules ? rules.explainFailure(text).code : null);

// A failed answer as an EngineError, in the best words its body has.
async function failure(res) {
  let body = null;
  try {
    body = await res.json();
  } catch {
    // Not JSON: the status says it all.
  }
  const raw = typeof body?.detail === 'string' ? body.detail
    : typeof body?.error === 'string' ? body.error : `${res.status} ${res.statusText}`;
  const [title, advice] = EXPLAIN[res.status] || ['Something went wrong on the server', ''];
  // The picture call's answer: its own plain words, the decoder's as detail.
  if (typeof body?.detail === 'string' && typeof body.error === 'string') {
    return new EngineError(body.error, advice, raw, codeOf(raw));
  }
  // The sizes the server refused: every rule's words.
  if (res.status === 400 && Array.isArray(body?.errors) && body.errors.length) {
    return new EngineError('These sizes are refused', body.errors.map((e) => e.message).join(' '), raw);
  }
  if (typeof body?.title === 'string') {
    return new EngineError(body.title, body.advice || '', body.raw || raw, body.code || codeOf(raw));
  }
  if ((res.status === 422 || res.status === 500) && rules) {
    const plain = rules.explainFailure(raw);
    return new EngineError(plain.title, plain.advice, plain.raw, plain.code);
  }
  return new EngineError(title, advice, raw, codeOf(raw));
}

// The API's URLs are relative to the page, so that it works below any path.
async function call(path, query, init) {
  const search = query ? `?${new URLSearchParams(query)}` : '';
  try {
    return await fetch(`${path}${search}`, init);
  } catch (err) {
    if (err.name === 'AbortError') throw err;
    throw new EngineError('The server could not be reached', 'Is quorvel-stl serve still running?', err.message);
  }
}

// A call whose answer must be a success.
async function ok(path, query, init) {
  const res = await call(path, query, init);
  if (!res.ok) throw await failure(res);
  return res;
}

// A POST of the picture's bytes, or of a design: its JSON text and its
// files in base64, under the type lib/serve/design.js reads.
const DESIGN_TYPE = 'application/vnd.quorvel.design+json';
async function posting(source, signal) {
  if (source instanceof Blob) return { method: 'POST', body: source, signal };
  const files = {};
  for (const [name, blob] of Object.entries(source.files)) files[name] = await base64Of(await blob);
  const body = new Blob([JSON.stringify({ design: source.design, files })], { type: DESIGN_TYPE });
  return { method: 'POST', body, headers: { 'Content-Type': DESIGN_TYPE }, signal };
}

// A Blob's bytes in base64, by the browser's own encoder.
function base64Of(blob) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result.slice(reader.result.indexOf(',') + 1));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(blob);
  });
}

// Bytes the server sends as base64 in its JSON, as a Blob.
function bytesOf(base64, type = '') {
  const text = atob(base64);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return new Blob([bytes], { type });
}
const pngOf = (base64) => bytesOf(base64, 'image/png');

export async function connect() {
  const info = await (await ok('api/parameters')).json();
  return {
    kind: 'server',
    parameters: info.parameters,
    previewOptions: info.previewOptions,
    globeOptions: info.globeOptions,
    maxUploadBytes: info.maxUploadBytes,
    facts: info.facts,
    // The server offers every value of its tables.
    unavailable: {},

    // The module's description of the file, its thumbnail turned as
    // orientation says; null from a server without that call.
    async describe(file, { side, orientation }) {
      const res = await call('api/picture', { side, orientation }, await posting(file));
      if (res.status === 404 || res.status === 405) return null;
      if (!res.ok) {
        const err = await failure(res);
        if (PICTURE_REFUSALS.has(res.status)) {
          err.refusal = 'picture';
          // The server's words for a file that is no picture already say
          // what to choose instead.
          if (res.status === 415) err.advice = '';
        }
        throw err;
      }
      const picture = await res.json();
      return { ...picture, thumbnail: pngOf(picture.thumbnail) };
    },

    // The solid's measures for these params, as the module builds it.
    async dimensions(params) {
      return (await ok('api/dimensions', params)).json();
    },

    async preview(file, params, options, signal) {
      const res = await ok('api/preview', { ...params, ...options }, await posting(file, signal));
      const { globe, band, ms } = await res.json();
      return { globe: pngOf(globe), band: pngOf(band), ms };
    },

    async generate(file, params, options, signal) {
      // A colour lamp comes as the zip of one STL per filament, its
      // triangles counted from the pieces.
      if (options.filaments) {
        const res = await ok('api/generate', { ...params, ...options, format: 'zip' }, await posting(file, signal));
        return {
          zip: await res.arrayBuffer(),
          moduleMs: Number(res.headers.get('X-Generation-Ms')),
          queueMs: Number(res.headers.get('X-Queue-Ms')),
        };
      }
      const res = await ok('api/generate', { ...params, ...options }, await posting(file, signal));
      return {
        triangles: Number(res.headers.get('X-Triangle-Count')),
        // The module's own time, and how long the job waited for a worker.
        moduleMs: Number(res.headers.get('X-Generation-Ms')),
        queueMs: Number(res.headers.get('X-Queue-Ms')),
        stl: await res.arrayBuffer(),
      };
    },

    // The design a 3MF package carries: { design: <JSON text>, files:
    // { <name>: Blob } }.
    async openPackage(file) {
      const res = await call('api/open', null, { method: 'POST', body: file });
      // A package the core will not read (no design in it, not a zip): its
      // sentence is the whole answer.
      if (res.status === 422) {
        const raw = String((await res.json().catch(() => null))?.error ?? `${res.status} ${res.statusText}`);
        throw new EngineError(raw, '', raw);
      }
      if (!res.ok) throw await failure(res);
      const { design, files } = await res.json();
      return { design, files: Object.fromEntries(Object.entries(files).map(([name, text]) => [name, bytesOf(text)])) };
    },

    // count filaments suggested for the picture as the lamp lays it:
    // ['#rrggbb', ...], the first the base.
    async suggestFilaments(file, count, params, options, signal) {
      const res = await ok('api/suggest-filaments', { count, ...params, ...options }, await posting(file, signal));
      return (await res.json()).filaments;
    },

    // The colour lamp's zone map and report: { segments, bandRings, zones,
    // clipped (Uint8Arrays, a band grid point each, the top ring first),
    // report: { zones, boundaryCells, clippedCells, filaments: [{ colour,
    // transmission, volume, grams }] }, filaments: the list as read }.
    async colourPlan(file, params, options, signal) {
      const res = await ok('api/colour-plan', { ...params, ...options }, await posting(file, signal));
      const plan = await res.json();
      const bytes = async (base64) => new Uint8Array(await bytesOf(base64).arrayBuffer());
      return { ...plan, zones: await bytes(plan.zones), clipped: await bytes(plan.clipped) };
    },

    // The 3MF package of the same globe; slicerHints 'prusa' or null.
    async package(file, params, options, slicerHints, signal) {
      const query = { ...params, ...options, format: '3mf' };
      if (slicerHints) query.slicerHints = slicerHints;
      const res = await ok('api/generate', query, await posting(file, signal));
      return new Blob([await res.arrayBuffer()], { type: 'model/3mf' });
    },
  };
}
