// The calls the page makes: the parameter table and the module's facts, the
// solid's measures for a set of params, a generation and a preview. Jobs run
// through the package's API (its worker pool); the facts and measures come
// from quorvel_globe.node itself.
'use strict';

const native = require('../native');
const { PARAMETERS, PREVIEW_OPTIONS, GLOBE_OPTIONS } = require('../defaults');
const { globeOptionsHere } = require('../options');
const { parseNumber } = require('../cli-args');
const { HttpError, send, sendJson, onlyMethods } = require('./reply');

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

// The whole body, refused with 413 as soon as it is known to be too large:
// from Content-Length before reading, or while reading one sent in chunks.
function readBody(req, limit) {
  const declared = req.headers['content-length'];
  if (declared !== undefined && Number(declared) > limit) {
    return Promise.reject(tooLarge(limit));
  }
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    let settled = false;
    const fail = (err) => {
      if (settled) return;
      settled = true;
      chunks.length = 0;
      reject(err);
    };
    req.on('data', (chunk) => {
      if (settled) return;
      size += chunk.length;
      if (size > limit) fail(tooLarge(limit));
      else chunks.push(chunk);
    });
    req.on('end', () => {
      if (settled) return;
      settled = true;
      resolve(Buffer.concat(chunks, size));
    });
    req.on('error', fail);
    // A client that goes away mid-upload ends the request without 'end'.
    req.on('close', () => fail(new HttpError(400, 'The upload was cut off')));
  });
}

async function readPicture(req, limit) {
  const body = await readBody(req, limit);
  if (body.length === 0) throw new HttpError(400, 'No picture in the request: send the picture file\'s bytes as the body');
  return body;
}

const elapsedMs = (started) => Number(process.hrtime.bigint() - started) / 1e6;

// Failures of the module come back with its own message; a RangeError is a
// preview option out of its range, which is the request's fault. The
// package's own troubles (a native module missing, a worker lost) name the
// package and are the server's.
function moduleError(err) {
  if (err instanceof HttpError) return err;
  if (err instanceof RangeError) return new HttpError(400, err.message);
  return new HttpError(/^quorvel-stl: /.test(err.message) ? 500 : 422, err.message);
}

// The globe options the preview takes too: those that shape the wall.
const WALL_OPTIONS = GLOBE_OPTIONS.filter((p) => p.scope === 'mesh');

// The handlers by URL path; each takes (req, res, query).
function apiRoutes({ api, maxUploadBytes }) {
  const globe = native.globe();
  const { tone, band, grid, preview } = globe.facts;

  return {
    // The tables the form is built from, the upload limit, and the module's
    // facts the page draws with (the glow's tone, the picture band's polar
    // angles, the shell grid, the preview's side limits).
    '/api/parameters': async (req, res) => {
      onlyMethods(req, 'GET', 'HEAD');
      sendJson(res, 200, {
        parameters: PARAMETERS,
        previewOptions: PREVIEW_OPTIONS,
        globeOptions: globeOptionsHere(),
        maxUploadBytes,
        facts: { tone, band, grid, preview },
      });
    },
    // The solid's measures for these params, as the module builds it.
    '/api/dimensions': async (req, res, query) => {
      onlyMethods(req, 'GET', 'HEAD');
      const [params] = readQuery(query, [PARAMETERS]);
      let dimensions;
      try {
        dimensions = globe.globeDimensions(params);
      } catch (err) {
        throw moduleError(err);
      }
      sendJson(res, 200, dimensions);
    },
    '/api/generate': async (req, res, query) => {
      onlyMethods(req, 'POST');
      const [params, options] = readQuery(query, [PARAMETERS, GLOBE_OPTIONS]);
      const picture = await readPicture(req, maxUploadBytes);
      const started = process.hrtime.bigint();
      const stl = await api.generateGlobeAsync(picture, params, options).catch((err) => {
        throw moduleError(err);
      });
      const threeMf = options.format === '3mf';
      send(res, 200, {
        'Content-Type': threeMf ? 'model/3mf' : 'model/stl',
        'Content-Disposition': `attachment; filename="globe.${threeMf ? '3mf' : 'stl'}"`,
        'Cache-Control': 'no-store',
        ...(threeMf ? {} : { 'X-Triangle-Count': String(stl.readUInt32LE(80)) }),
        'X-Generation-Ms': elapsedMs(started).toFixed(1),
      }, stl);
    },
    '/api/preview': async (req, res, query) => {
      onlyMethods(req, 'POST');
      const [params, options, wall] = readQuery(query, [PARAMETERS, PREVIEW_OPTIONS, WALL_OPTIONS]);
      const picture = await readPicture(req, maxUploadBytes);
      const started = process.hrtime.bigint();
      const { globe: view, band: strip } = await api.renderPreviewAsync(picture, params, { ...options, ...wall }).catch((err) => {
        throw moduleError(err);
      });
      sendJson(res, 200, { globe: view.toString('base64'), band: strip.toString('base64'), ms: +elapsedMs(started).toFixed(1) });
    },
  };
}

module.exports = { apiRoutes, MB };
