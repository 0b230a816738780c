// The calls the page makes: the parameter table and the module's facts, the
// solid's measures for a set of params, a generation, a preview and the
// summary of a chosen picture. Jobs run through the package's API (its
// worker pool); the facts and measures come from quorvel_globe.node itself.
'use strict';

const native = require('../native');
const { PARAMETERS, PREVIEW_OPTIONS, GLOBE_OPTIONS, COLOUR_OPTIONS, DEFAULTS } = require('../defaults');
const { checkSizes, explainFailure, notAPictureWords } = require('../rules');
const { globeOptionsHere } = require('../options');
const { filamentFor } = require('../filament');
const { checkPictureOptions } = require('../describe');
const { parseNumber } = require('../cli-args');
const { handOver, release } = require('../jobs');
const { callModule, isModuleFailure } = require('../module-failure');
const { jobTiming } = require('../async');
const { HttpError, send, sendJson, onlyMethods } = require('./reply');
const { isJson, readDesignBody } = require('./design');

const MB = 1024 * 1024;

// The query string as params for the module: each key once, numbers as the
// command line takes them, booleans as true or false.
function readQuery(query, tables) {
  const known = new Map(tables.flat().map((p) => [p.name, p]));
  const out = tables.map(() => ({}));
  const seen = new Set();
  for (const [key, text] of new URLSearchParams(query)) {
    const p = known.get(key);
    if (!p) throw new HttpError(400, `Unknown parameter ${JSON.stringify(key)}; known: ${[...known.keys()].join(', ')}`);
    if (seen.has(key)) throw new HttpError(400, `Parameter ${key} is given more than once`);
    seen.add(key);
    let value;
    if (p.values) {
      value = text; // a word: the options' check knows the words
    } else if (p.type === 'string') {
      value = text; // a text the module reads (a colour lamp's list)
    } else if (p.type === 'boolean') {
      if (text !== 'true' && text !== 'false') throw new HttpError(400, `${key} must be true or false, got ${JSON.stringify(text)}`);
      value = text === 'true';
    } else {
      value = parseNumber(text);
      if (value === undefined) {
        throw new HttpError(400, `${key} must be a number${p.unit && p.unit !== 'share' ? ` in ${p.unit}` : ''}, got ${JSON.stringify(text)}`);
      }
    }
    out[tables.findIndex((t) => t.includes(p))][key] = value;
  }
  return out;
}

const formatMB = (bytes) => `${+(bytes / MB).toFixed(3)} MB`;

const tooLarge = (limit) => new HttpError(413, `The picture is larger than the limit of ${formatMB(limit)} (quorvel-stl serve --max-upload MB sets it)`);

// Where a body of unknown length starts; it doubles as it fills.
const FIRST_CAPACITY = 64 * 1024;

// The whole body in one buffer, refused with 413 as soon as it is known to
// be too large: from Content-Length before reading, or while reading one
// sent in chunks. The buffer is made at the declared length, or grows, and
// is a SharedArrayBuffer, so that the worker can read it where it lies.
function readBody(req, limit) {
  const declared = req.headers['content-length'];
  if (declared !== undefined && Number(declared) > limit) {
    return Promise.reject(tooLarge(limit));
  }
  return new Promise((resolve, reject) => {
    let bytes = new Uint8Array(new SharedArrayBuffer(declared !== undefined ? Number(declared) : Math.min(FIRST_CAPACITY, limit)));
    let size = 0;
    let settled = false;
    const fail = (err) => {
      if (settled) return;
      settled = true;
      bytes = null;
      reject(err);
    };
    req.on('data', (chunk) => {
      if (settled) return;
      const end = size + chunk.length;
      if (end > limit) return fail(tooLarge(limit));
      if (end > bytes.length) {
        const grown = new Uint8Array(new SharedArrayBuffer(Math.min(limit, Math.max(end, 2 * bytes.length))));
        grown.set(bytes.subarray(0, size));
        bytes = grown;
      }
      bytes.set(chunk, size);
      size = end;
    });
    req.on('end', () => {
      if (settled) return;
      settled = true;
      resolve(Buffer.from(bytes.buffer, 0, size));
    });
    req.on('error', fail);
    // A client that goes away mid-upload ends the request without 'end'.
    req.on('close', () => fail(new HttpError(400, 'The upload was cut off')));
  });
}

// The upload, handed over to the job: nothing here reads it again, so the
// worker gets these very bytes. An empty one goes too: the module says that
// the file is empty, in the words the command line and the pages use.
async function readPicture(req, limit) {
  return handOver(await readBody(req, limit));
}

// Seconds a refused client is told to wait: about one job's time.
const RETRY_AFTER_S = 1;

// The jobs admitted at once, running or waiting for a worker: beyond the
// limit a job is refused with 503 before its upload is read. A job holds
// its place until the module is done with it and its answer has gone (or
// its client has), so neither pictures nor results pile up.
function jobSlots(limit) {
  let taken = 0;
  return {
    get taken() {
      return taken;
    },
    take(res) {
      if (taken >= limit) {
        throw Object.assign(new HttpError(503, `The server is busy: ${limit} jobs are running or waiting; try again shortly (quorvel-stl serve --queue N admits more)`), { retryAfter: RETRY_AFTER_S });
      }
      taken++;
      let holds = 2;
      const release = () => {
        if (--holds === 0) taken--;
      };
      res.once('close', release);
      let done = false;
      return () => {
        if (!done) {
          done = true;
          release();
        }
      };
    },
  };
}

// The module's own time, as its worker measured it, and the wait before a
// worker took the job; absent for an API that does not tell them.
function timingHeaders(result) {
  const timing = jobTiming(result);
  if (!timing) return {};
  return { 'X-Generation-Ms': timing.moduleMs.toFixed(1), 'X-Queue-Ms': timing.queueMs.toFixed(1) };
}

// Reads the picture, or a design (a JSON body, design.js) where designs
// are taken, and runs the job in one of the slots.
async function runJob(req, res, slots, limit, job, params, { designs = false } = {}) {
  const declared = req.headers['content-length'];
  if (declared !== undefined && Number(declared) > limit) throw tooLarge(limit);
  const design = isJson(req);
  if (design && !designs) throw new HttpError(415, 'This call takes a picture\'s bytes, not a design');
  const done = slots.take(res);
  try {
    const picture = design ? readDesignBody(await readBody(req, limit)) : await readPicture(req, limit);
    return await job(picture).catch((err) => {
      throw moduleError(err, params);
    });
  } finally {
    done();
  }
}

// What a fault of the package's own code (a worker that could not start, a
// bug of ours) means: the request was sound, and the picture is not to blame.
const SERVER_FAULT = {
  title: 'The server failed',
  advice: 'This is a fault of quorvel-stl itself, not of the picture or the sizes: try again, and if it persists, please report it with the message below.',
  field: null,
  code: null,
};

// The page is who reads the server's words: fields named as its labels.
const PAGE_WORDS = { words: 'label' };

// Failures of the module come back as 422 with its own message, and what it
// means and what to do beside it; a RangeError is an option or a size out of
// its range, which is the request's fault. Anything else was thrown by the
// package's own code, and is the server's (500).
function moduleError(err, params) {
  if (err instanceof HttpError) return err;
  if (err instanceof RangeError) return new HttpError(400, err.message);
  if (!isModuleFailure(err)) return Object.assign(new HttpError(500, String(err && err.message)), { details: SERVER_FAULT });
  const { title, advice, field, code } = explainFailure(err.message, params && { ...DEFAULTS, ...params }, PAGE_WORDS);
  return Object.assign(new HttpError(422, err.message), { details: { title, advice, field, code } });
}

// The sizes refused with 400 before the upload is read: every refusal and
// the warnings beside the first, naming the fields by the page's labels.
// Returns the warnings of sizes it takes.
function checkShape(params) {
  const { errors, warnings } = checkSizes({ ...DEFAULTS, ...params }, PAGE_WORDS);
  if (errors.length) {
    throw Object.assign(new HttpError(400, errors[0].message), { details: { errors, warnings } });
  }
  return warnings;
}

// Warnings for a header: a JSON array of their messages, ASCII only.
function warningsHeader(warnings) {
  if (!warnings.length) return {};
  const text = JSON.stringify(warnings.map((w) => w.message)).replace(/[^\x20-\x7e]/g, (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`);
  return { 'X-Warnings': text };
}

// The globe options a request may set: the pixel limit is the server's
// (quorvel-stl serve --limit-input-pixels), or any client could lift it.
const serverOnly = (p) => p.name === 'limitInputPixels';
// A colour lamp's filaments and zone width go with them.
const REQUEST_OPTIONS = [...GLOBE_OPTIONS.filter((p) => !serverOnly(p)), ...COLOUR_OPTIONS];
// The globe options the preview takes too: those that shape the wall.
const WALL_OPTIONS = REQUEST_OPTIONS.filter((p) => p.scope === 'mesh');

// The query of /api/picture, in the shape of the tables readQuery takes.
const PICTURE_QUERY = [
  { name: 'side', type: 'number', unit: 'px' },
  { name: 'orientation', type: 'string', values: ['ignore', 'apply'] },
];

// A picture the module will not read, told apart for the page: 415 when its
// first bytes are no format the module knows, 422 when it is one of them
// but damaged, or larger than the server's pixel limit. The module's own
// words go along as the detail.
function pictureError(err) {
  if (err instanceof HttpError || err instanceof RangeError || !isModuleFailure(err)) throw err;
  if (err.code === 'ERR_NOT_A_PICTURE') {
    throw Object.assign(new HttpError(415, notAPictureWords(err.message)), { detail: err.message });
  }
  if (/\(limitInputPixels\)$/.test(err.message)) {
    throw Object.assign(new HttpError(422, 'The picture has more pixels than this server takes (quorvel-stl serve --limit-input-pixels sets the limit)'), { detail: err.message });
  }
  throw Object.assign(new HttpError(422, 'The picture is damaged: quorvel-stl cannot decode it'), { detail: err.message });
}

// What each format is sent as: a colour lamp's zip holds one STL per
// filament.
const FILE_TYPES = { stl: 'model/stl', '3mf': 'model/3mf', zip: 'application/zip' };

// The query of /api/suggest-filaments beside the sizes and the wall's
// options: how many filaments to suggest.
const SUGGEST_QUERY = [{ name: 'count', type: 'number', unit: null }];

// The package's call of this name, its pool's where it has one; null in a
// build without the colour lamp.
function colourCall(api, name) {
  const call = api[`${name}Async`] ?? api[name];
  return typeof call === 'function' ? call.bind(api) : null;
}

const NO_COLOUR = 'This build of quorvel-stl has no colour lamp (filaments)';

// The handlers by URL path; each takes (req, res, query).
function apiRoutes({ api, maxUploadBytes, limitInputPixels, slots }) {
  const globe = native.globe();
  const { tone, band, grid, preview } = globe.facts;
  // Whether the module composes designs (text and layers).
  const design = globe.facts.design === true;

  return {
    // The tables the form is built from, the upload limit, and the module's
    // facts the page draws with (the glow's tone, the picture band's polar
    // angles, the shell grid, the preview's side limits).
    '/api/parameters': async (req, res) => {
      onlyMethods(req, 'GET', 'HEAD');
      sendJson(res, 200, {
        parameters: PARAMETERS,
        previewOptions: PREVIEW_OPTIONS,
        globeOptions: globeOptionsHere().filter((p) => !serverOnly(p)),
        maxUploadBytes,
        facts: { tone, band, grid, preview, design },
      });
    },
    // The solid's measures for these params, as the module builds it.
    '/api/dimensions': async (req, res, query) => {
      onlyMethods(req, 'GET', 'HEAD');
      const [params] = readQuery(query, [PARAMETERS]);
      const warnings = checkShape(params);
      let dimensions;
      try {
        dimensions = callModule(() => globe.globeDimensions(params));
      } catch (err) {
        throw moduleError(err, params);
      }
      sendJson(res, 200, dimensions, warningsHeader(warnings));
    },
    '/api/generate': async (req, res, query) => {
      onlyMethods(req, 'POST');
      const [params, options] = readQuery(query, [PARAMETERS, REQUEST_OPTIONS]);
      const warnings = checkShape(params);
      const stl = await runJob(req, res, slots, maxUploadBytes,
        (picture) => api.generateGlobeAsync(picture, params, { ...options, limitInputPixels }), params, { designs: true });
      const format = options.format ?? 'stl';
      // Tens of MB the server has no more use for once they are sent (the
      // package's own result: another API's may be handed out again).
      if (jobTiming(stl)) res.once('finish', () => release(stl));
      send(res, 200, {
        'Content-Type': FILE_TYPES[format] ?? 'application/octet-stream',
        'Content-Disposition': `attachment; filename="globe.${format}"`,
        'Cache-Control': 'no-store',
        ...(format === 'stl' ? { 'X-Triangle-Count': String(stl.readUInt32LE(80)) } : {}),
        ...timingHeaders(stl),
        ...warningsHeader(warnings),
      }, stl);
    },
    '/api/preview': async (req, res, query) => {
      onlyMethods(req, 'POST');
      const [params, options, wall] = readQuery(query, [PARAMETERS, PREVIEW_OPTIONS, WALL_OPTIONS]);
      const warnings = checkShape(params);
      const pictures = await runJob(req, res, slots, maxUploadBytes,
        (picture) => api.renderPreviewAsync(picture, params, { ...options, ...wall, limitInputPixels }), params, { designs: true });
      const timing = jobTiming(pictures);
      sendJson(res, 200, {
        globe: pictures.globe.toString('base64'),
        band: pictures.band.toString('base64'),
        ms: timing ? +timing.moduleMs.toFixed(1) : null,
        queueMs: timing ? +timing.queueMs.toFixed(1) : null,
      }, { ...timingHeaders(pictures), ...warningsHeader(warnings) });
    },
    // count filaments suggested for the picture (or design) as the lamp
    // lays it, mapped onto the filaments given: { filaments: ['#rrggbb'] }.
    '/api/suggest-filaments': async (req, res, query) => {
      onlyMethods(req, 'POST');
      const suggest = colourCall(api, 'suggestFilaments');
      if (!suggest) throw new HttpError(501, NO_COLOUR);
      const [params, { count }, wall] = readQuery(query, [PARAMETERS, SUGGEST_QUERY, WALL_OPTIONS]);
      if (count === undefined) throw new HttpError(400, 'count is missing: how many filaments to suggest, 2 to 8');
      const warnings = checkShape(params);
      const filaments = await runJob(req, res, slots, maxUploadBytes,
        async (picture) => suggest(picture, count, params, { ...wall, limitInputPixels }), params, { designs: true });
      sendJson(res, 200, { filaments }, warningsHeader(warnings));
    },
    // The colour lamp's zone map for the page to draw over the band: each
    // band grid point's filament and whether its filament cannot light it
    // as the picture asks (base64 bytes, the top ring first, segment 0
    // first), with the zones' report and the filaments as read.
    '/api/colour-plan': async (req, res, query) => {
      onlyMethods(req, 'POST');
      const plan = colourCall(api, 'colourPlan');
      if (!plan) throw new HttpError(501, NO_COLOUR);
      const [params, wall] = readQuery(query, [PARAMETERS, WALL_OPTIONS]);
      const warnings = checkShape(params);
      const made = await runJob(req, res, slots, maxUploadBytes,
        async (picture) => plan(picture, params, { ...wall, limitInputPixels }), params, { designs: true });
      for (const f of made.report.filaments) f.grams ??= filamentFor(f.volume).grams;
      const base64 = (bytes) => Buffer.from(bytes.buffer, bytes.byteOffset, bytes.byteLength).toString('base64');
      sendJson(res, 200, {
        segments: made.segments,
        bandRings: made.bandRings,
        zones: base64(made.zones),
        clipped: base64(made.clipped),
        report: made.report,
        filaments: made.filaments,
      }, warningsHeader(warnings));
    },
    // The design a 3MF package carries, read by the core as the command
    // line reads it: its JSON text and its files in base64, for the page to
    // edit again. A package without one, or one the core will not read, is
    // refused (422) in the core's words.
    '/api/open': async (req, res) => {
      onlyMethods(req, 'POST');
      if (!design) throw Object.assign(new HttpError(501, 'This build of quorvel-stl has no design support (text and layers): a 3MF\'s design cannot be read here'), {});
      const done = slots.take(res);
      let carried;
      try {
        const bytes = await readBody(req, maxUploadBytes);
        try {
          carried = globe.readDesignFromPackage(bytes);
        } catch (err) {
          if (err instanceof TypeError) throw new HttpError(400, err.message);
          throw new HttpError(422, err.message);
        }
      } finally {
        done();
      }
      const files = {};
      for (const [name, bytes] of Object.entries(carried.files)) files[name] = Buffer.from(bytes).toString('base64');
      sendJson(res, 200, { design: carried.design, files });
    },
    // The module's view of a picture as soon as it is chosen: format, size,
    // EXIF orientation, transparency and a PNG thumbnail (base64), under the
    // server's pixel limit, as a generation would be. The options are
    // checked before the upload is read.
    '/api/picture': async (req, res, query) => {
      onlyMethods(req, 'POST');
      const [options] = readQuery(query, [PICTURE_QUERY]);
      try {
        checkPictureOptions(options);
      } catch (err) {
        throw new HttpError(400, err.message);
      }
      let summary;
      try {
        summary = await runJob(req, res, slots, maxUploadBytes,
          (picture) => api.describePictureAsync(picture, { ...options, limitInputPixels }).catch(pictureError));
      } catch (err) {
        if (err instanceof HttpError && err.detail !== undefined) {
          sendJson(res, err.status, { error: err.message, detail: err.detail });
          return;
        }
        throw err;
      }
      const { format, width, height, orientation, hasAlpha, thumbnail } = summary;
      sendJson(res, 200, { format, width, height, orientation, thumbnail: thumbnail.toString('base64'), hasAlpha }, timingHeaders(summary));
    },
  };
}

module.exports = { apiRoutes, jobSlots, MB };
