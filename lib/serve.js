// quorvel-stl serve: the local web page. A small server on Node's own http
// module that hands out the page (web/) and the three.js files it uses, and
// runs generations and previews in the package's worker pool.
//
// It is meant for the machine it runs on: it binds 127.0.0.1 unless told
// otherwise, answers only to its own Host and Origin (so another site can
// neither rebind a name to it nor post to it), caps uploads, serves a fixed
// list of files and keeps every upload in memory only.
'use strict';

const crypto = require('node:crypto');
const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { parseArgs } = require('node:util');
const { PARAMETERS, PREVIEW_OPTIONS } = require('./defaults');

const NAME = 'quorvel-stl serve';
const EXIT = { ok: 0, usage: 2 };
const DEFAULT_PORT = 8080;
const DEFAULT_HOST = '127.0.0.1';
const DEFAULT_MAX_UPLOAD_MB = 50;
const MB = 1024 * 1024;

const root = path.join(__dirname, '..');
const webDir = path.join(root, 'web');
// three's package root; its "exports" hide package.json, so go up from the
// main entry (build/three.cjs).
const threeDir = path.join(path.dirname(require.resolve('three')), '..');
// The only pieces of three the page imports: the core and the two addons.
const THREE_FILES = [
  'build/three.module.js',
  'build/three.core.js',
  'examples/jsm/loaders/STLLoader.js',
  'examples/jsm/controls/OrbitControls.js',
];

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.ico': 'image/x-icon',
};

class HttpError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

// ---- static files -------------------------------------------------------

// Regular files below dir, as paths relative to it with "/" between parts.
// Dotfiles and symbolic links are left out: a link could lead anywhere.
function listFiles(dir, prefix = '') {
  const out = [];
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    if (entry.name.startsWith('.')) continue;
    const rel = prefix ? `${prefix}/${entry.name}` : entry.name;
    if (entry.isDirectory()) out.push(...listFiles(path.join(dir, entry.name), rel));
    else if (entry.isFile()) out.push(rel);
  }
  return out;
}

// Every URL path the server answers with a file, and that file. Requests are
// looked up here and nowhere else, so no part of a URL ever becomes part of
// a file system path.
function staticRoutes() {
  const routes = new Map();
  for (const rel of listFiles(webDir)) routes.set(`/${rel}`, path.join(webDir, rel));
  routes.set('/', path.join(webDir, 'index.html'));
  for (const rel of THREE_FILES) routes.set(`/vendor/three/${rel}`, path.join(threeDir, rel));
  return routes;
}

// The page's import map is an inline script; its hash lets the page's
// Content-Security-Policy allow it and no other inline script.
function pagePolicy() {
  const html = fs.readFileSync(path.join(webDir, 'index.html'), 'utf8');
  const m = /<script type="importmap">([\s\S]*?)<\/script>/.exec(html);
  const scripts = ["'self'"];
  if (m) scripts.push(`'sha256-${crypto.createHash('sha256').update(m[1], 'utf8').digest('base64')}'`);
  return [
    "default-src 'none'",
    `script-src ${scripts.join(' ')}`,
    "style-src 'self'",
    "img-src 'self' blob: data:",
    "connect-src 'self'",
    "base-uri 'none'",
    "form-action 'none'",
    "frame-ancestors 'none'",
  ].join('; ');
}

// The URL's path, decoded, or a 400 for anything that tries to climb out or
// hide a separator: "..", "." segments, backslashes (raw or %5c), NUL bytes
// and broken percent escapes.
function requestPath(url) {
  if (!url.startsWith('/')) throw new HttpError(400, 'Bad request path');
  const raw = url.split('?')[0];
  if (raw.includes('\\')) throw new HttpError(400, 'Bad request path');
  let decoded;
  try {
    decoded = decodeURIComponent(raw);
  } catch {
    throw new HttpError(400, 'Bad request path: broken percent escape');
  }
  if (decoded.includes('\\') || decoded.includes('\0') || decoded.split('/').some((s) => s === '..' || s === '.')) {
    throw new HttpError(400, 'Bad request path');
  }
  return decoded;
}

// ---- who may ask ----------------------------------------------------------

const bracket = (address) => (net.isIPv6(address) ? `[${address}]` : address);

const isLoopback = (address) => address === 'localhost' || address === '::1' || /^127\./.test(address);

const isWildcard = (address) => address === '0.0.0.0' || address === '::';

// The host names under which this server may be reached: the address it is
// bound to and, for loopback or all addresses, the names of this machine.
function ownHostnames(host) {
  const names = new Set([bracket(host).toLowerCase()]);
  if (isLoopback(host) || isWildcard(host)) {
    for (const name of ['localhost', '127.0.0.1', '[::1]']) names.add(name);
  }
  if (isWildcard(host)) {
    names.add(os.hostname().toLowerCase());
    for (const list of Object.values(os.networkInterfaces())) {
      for (const { address } of list || []) names.add(bracket(address.split('%')[0]).toLowerCase());
    }
  }
  return names;
}

// "name:port" -> { hostname, port }, or null when it does not parse.
function splitHost(value) {
  const m = /^(\[[0-9a-f:.]+\]|[^:[\]]+)(?::(\d{1,5}))?$/i.exec(value);
  if (!m) return null;
  return { hostname: m[1].toLowerCase().replace(/\.$/, ''), port: m[2] === undefined ? 80 : Number(m[2]) };
}

function checkCaller(req, names, port) {
  const host = splitHost(req.headers.host || '');
  if (!host || !names.has(host.hostname) || host.port !== port) {
    throw new HttpError(403, `Refused: Host ${JSON.stringify(req.headers.host || '')} is not this server`);
  }
  const origin = req.headers.origin;
  if (origin === undefined) return;
  let parsed = null;
  try {
    parsed = new URL(origin);
  } catch {
    // An opaque origin ("null") or junk: refused below.
  }
  const ok = parsed && parsed.protocol === 'http:' && parsed.origin === origin &&
    names.has(parsed.hostname.toLowerCase()) && Number(parsed.port || 80) === port;
  if (!ok) throw new HttpError(403, `Refused: Origin ${JSON.stringify(origin)} is not this server`);
}

// ---- requests -------------------------------------------------------------

const NUMBER = /^[+-]?(?:\d+(?:\.\d*)?|\.\d+)(?:e[+-]?\d+)?$/i;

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
    if (p.type === 'boolean') {
      if (text !== 'true' && text !== 'false') throw new HttpError(400, `${key} must be true or false, got ${JSON.stringify(text)}`);
      value = text === 'true';
    } else {
      if (!NUMBER.test(text) || !Number.isFinite(Number(text))) {
        throw new HttpError(400, `${key} must be a number${p.unit && p.unit !== 'share' ? ` in ${p.unit}` : ''}, got ${JSON.stringify(text)}`);
      }
      value = Number(text);
    }
    out[tables.findIndex((t) => t.includes(p))][key] = value;
  }
  return out;
}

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

const formatMB = (bytes) => `${+(bytes / MB).toFixed(3)} MB`;

const tooLarge = (limit) => new HttpError(413, `The picture is larger than the limit of ${formatMB(limit)} (quorvel-stl serve --max-upload MB sets it)`);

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

const COMMON_HEADERS = {
  'X-Content-Type-Options': 'nosniff',
  'Referrer-Policy': 'no-referrer',
  'Cross-Origin-Resource-Policy': 'same-origin',
  'Cross-Origin-Opener-Policy': 'same-origin',
};

function send(res, status, headers, body) {
  res.writeHead(status, { ...COMMON_HEADERS, ...headers, 'Content-Length': body ? body.length : 0 });
  res.end(res.req.method === 'HEAD' ? undefined : body);
}

function sendJson(res, status, value, headers = {}) {
  const body = Buffer.from(JSON.stringify(value));
  send(res, status, { 'Content-Type': 'application/json; charset=utf-8', 'Cache-Control': 'no-store', ...headers }, body);
}

function sendError(res, err, isApi) {
  const headers = {};
  // A refused upload may still be arriving: close the connection after the
  // answer instead of reading the rest.
  if (err.status === 413) headers.Connection = 'close';
  if (err.allow) headers.Allow = err.allow;
  if (isApi) {
    sendJson(res, err.status, { error: err.message }, headers);
  } else {
    send(res, err.status, { 'Content-Type': 'text/plain; charset=utf-8', ...headers }, Buffer.from(`${err.message}\n`));
  }
}

function onlyMethods(req, ...methods) {
  if (!methods.includes(req.method)) {
    throw Object.assign(new HttpError(405, `${req.method} is not allowed here; use ${methods.join(' or ')}`), { allow: methods.join(', ') });
  }
}

function createHandler({ api, maxUploadBytes, routes, policy, names, port }) {
  const previewAvailable = typeof api.renderPreviewAsync === 'function';
  const files = new Map(); // URL path -> bytes, read once

  const handlers = {
    '/api/parameters': async (req, res) => {
      onlyMethods(req, 'GET', 'HEAD');
      sendJson(res, 200, { parameters: PARAMETERS, previewOptions: PREVIEW_OPTIONS, maxUploadBytes, preview: previewAvailable });
    },
    '/api/generate': async (req, res, query) => {
      onlyMethods(req, 'POST');
      const [params] = readQuery(query, [PARAMETERS]);
      const picture = await readPicture(req, maxUploadBytes);
      const started = process.hrtime.bigint();
      const stl = await api.generateGlobeAsync(picture, params).catch((err) => {
        throw moduleError(err);
      });
      send(res, 200, {
        'Content-Type': 'model/stl',
        'Content-Disposition': 'attachment; filename="globe.stl"',
        'Cache-Control': 'no-store',
        'X-Triangle-Count': String(stl.readUInt32LE(80)),
        'X-Generation-Ms': elapsedMs(started).toFixed(1),
      }, stl);
    },
    '/api/preview': async (req, res, query) => {
      onlyMethods(req, 'POST');
      const [params, options] = readQuery(query, [PARAMETERS, PREVIEW_OPTIONS]);
      const picture = await readPicture(req, maxUploadBytes);
      if (!previewAvailable) throw new HttpError(501, 'The backlit preview is not part of this build');
      const started = process.hrtime.bigint();
      const { globe, band } = await api.renderPreviewAsync(picture, params, options).catch((err) => {
        throw moduleError(err);
      });
      sendJson(res, 200, { globe: globe.toString('base64'), band: band.toString('base64'), ms: +elapsedMs(started).toFixed(1) });
    },
  };

  async function serveFile(req, res, pathname) {
    const file = routes.get(pathname);
    if (!file) throw new HttpError(404, 'Not found');
    onlyMethods(req, 'GET', 'HEAD');
    let bytes = files.get(pathname);
    if (!bytes) {
      bytes = await fs.promises.readFile(file);
      files.set(pathname, bytes);
    }
    const type = TYPES[path.extname(file)] || 'application/octet-stream';
    const headers = { 'Content-Type': type, 'Cache-Control': 'no-cache' };
    if (type.startsWith('text/html')) headers['Content-Security-Policy'] = policy;
    send(res, 200, headers, bytes);
  }

  return async function handle(req, res) {
    // Calls answer in JSON, from the first refusal on.
    const isApi = req.url.startsWith('/api/');
    try {
      checkCaller(req, names, port());
      const pathname = requestPath(req.url);
      const query = req.url.includes('?') ? req.url.slice(req.url.indexOf('?') + 1) : '';
      const handler = Object.hasOwn(handlers, pathname) ? handlers[pathname] : null;
      if (handler) await handler(req, res, query);
      else if (pathname.startsWith('/api/')) throw new HttpError(404, `No such call: ${pathname}`);
      else await serveFile(req, res, pathname);
    } catch (err) {
      const httpError = err instanceof HttpError ? err : new HttpError(500, `Internal error: ${err.message}`);
      if (res.headersSent) res.destroy();
      else sendError(res, httpError, isApi);
    }
  };
}

// Starts the server; resolves once it listens. options: host, port (0 picks
// a free one), maxUploadMB, api (the package's API; tests may hand in
// another). Resolves with { server, url, port, close() }.
async function startServer(options = {}) {
  const host = options.host ?? DEFAULT_HOST;
  const maxUploadBytes = Math.floor((options.maxUploadMB ?? DEFAULT_MAX_UPLOAD_MB) * MB);
  const api = options.api ?? require('..');
  const names = ownHostnames(host);
  let listeningPort = 0;
  const handler = createHandler({
    api, maxUploadBytes, routes: staticRoutes(), policy: pagePolicy(), names, port: () => listeningPort,
  });
  const server = http.createServer(handler);
  // A request that does not parse as HTTP gets a plain 400, not a reset.
  server.on('clientError', (err, socket) => {
    if (socket.writable && !socket.writableEnded) {
      socket.end('HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\nMalformed request\n');
    } else {
      socket.destroy();
    }
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(options.port ?? DEFAULT_PORT, host, () => {
      server.off('error', reject);
      resolve();
    });
  });
  listeningPort = server.address().port;
  const shown = isWildcard(host) ? 'localhost' : bracket(host);
  return {
    server,
    port: listeningPort,
    url: `http://${shown}:${listeningPort}/`,
    close() {
      return new Promise((resolve) => {
        server.close(() => resolve());
        server.closeAllConnections();
      });
    },
  };
}

// ---- command line -----------------------------------------------------------

function helpText() {
  const row = (flags, text) => `  ${flags.padEnd(20)} ${text}`;
  return [
    `Usage: ${NAME} [--port N] [--host ADDRESS] [--max-upload MB]`,
    '',
    'Starts a local web page: drop a picture, tune the globe, see it lit from',
    'inside in 3D and download the STL. Nothing is written to disk; the browser',
    'saves the downloads. The server answers only requests addressed to itself.',
    '',
    row('--port N', `port to listen on (default: ${DEFAULT_PORT}; 0 picks a free one)`),
    row('--host ADDRESS', `address to listen on (default: ${DEFAULT_HOST}, this machine only)`),
    row('--max-upload MB', `largest picture accepted, in MB of 1,048,576 bytes (default: ${DEFAULT_MAX_UPLOAD_MB})`),
    row('-h, --help', 'print this help'),
    '',
  ].join('\n');
}

class UsageError extends Error {}

function parseCommandLine(args) {
  let values;
  try {
    ({ values } = parseArgs({
      args,
      options: {
        port: { type: 'string' },
        host: { type: 'string' },
        'max-upload': { type: 'string' },
        help: { type: 'boolean', short: 'h' },
      },
      strict: true,
      allowPositionals: false,
    }));
  } catch (err) {
    const flag = /'(?:-\w, )?(--?[\w-]+)/.exec(err.message);
    if (err.code === 'ERR_PARSE_ARGS_UNKNOWN_OPTION' && flag) throw new UsageError(`unknown option ${flag[1]}`);
    if (err.code === 'ERR_PARSE_ARGS_INVALID_OPTION_VALUE' && flag) throw new UsageError(`option ${flag[1]} needs a value`);
    if (err.code === 'ERR_PARSE_ARGS_UNEXPECTED_POSITIONAL') throw new UsageError(err.message.split('\n')[0].replace(/\. .*$/, ''));
    throw new UsageError(err.message.split('\n')[0]);
  }
  const options = { help: values.help === true };
  if (values.port !== undefined) {
    if (!/^\d{1,5}$/.test(values.port) || Number(values.port) > 65535) {
      throw new UsageError(`--port expects a whole number from 0 to 65535, got ${JSON.stringify(values.port)}`);
    }
    options.port = Number(values.port);
  }
  if (values.host !== undefined) {
    if (values.host === '') throw new UsageError('--host expects an address, got ""');
    options.host = values.host;
  }
  if (values['max-upload'] !== undefined) {
    const text = values['max-upload'];
    if (!NUMBER.test(text) || !(Number(text) > 0) || !Number.isFinite(Number(text))) {
      throw new UsageError(`--max-upload expects a number of MB above 0, got ${JSON.stringify(text)}`);
    }
    options.maxUploadMB = Number(text);
  }
  return options;
}

const LISTEN_ERRORS = {
  EADDRINUSE: 'the port is already in use; choose another with --port',
  EACCES: 'this user may not use that port; choose one above 1023 with --port',
  EADDRNOTAVAIL: 'the address is not one of this machine\'s',
  ENOTFOUND: 'the host name is not known',
};

// Resolves with the exit code once the server has stopped; until then it
// serves. The command line's own signal handling ends the process on Ctrl-C.
async function main(args) {
  let options;
  try {
    options = parseCommandLine(args);
  } catch (err) {
    if (!(err instanceof UsageError)) throw err;
    process.stderr.write(`${NAME}: ${err.message} (see ${NAME} --help)\n`);
    return EXIT.usage;
  }
  if (options.help) {
    process.stdout.write(helpText());
    return EXIT.ok;
  }
  let running;
  try {
    running = await startServer(options);
  } catch (err) {
    const why = LISTEN_ERRORS[err.code];
    if (!why) throw err;
    const where = `${bracket(options.host ?? DEFAULT_HOST)}:${options.port ?? DEFAULT_PORT}`;
    process.stderr.write(`${NAME}: cannot listen on ${where}: ${why} (${err.code})\n`);
    return EXIT.usage;
  }
  process.stdout.write(`${NAME}: the page is at ${running.url} (Ctrl-C stops the server)\n`);
  await new Promise((resolve) => running.server.on('close', resolve));
  return EXIT.ok;
}

module.exports = { main, startServer, staticRoutes, THREE_FILES };
