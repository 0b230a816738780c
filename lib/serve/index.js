// quorvel-stl serve: the local web page. A small server on Node's own http
// module that hands out the page (web/) and the three.js files it uses, and
// runs generations and previews in the package's worker pool.
//
// It is meant for the machine it runs on: it binds 127.0.0.1 unless told
// otherwise, answers only to its own Host and Origin (guard.js, so another
// site can neither rebind a name to it nor post to it), caps uploads
// (api.js), serves a fixed list of files (static.js) and keeps every upload
// in memory only, and admits only so many jobs at once (the rest get 503),
// so that a burst of requests cannot exhaust its memory. cli.js is its
// command line, which depends on this file and not the other way round.
'use strict';

const http = require('node:http');
const { HttpError, sendError } = require('./reply');
const { ownHostnames, checkCaller, requestPath, bracket, isWildcard } = require('./guard');
const { fileServer, staticRoutes, THREE_FILES } = require('./static');
const { apiRoutes, jobSlots, MB } = require('./api');
const { poolSize } = require('../async');
const { GLOBE_DEFAULTS } = require('../defaults');

const DEFAULT_PORT = 8080;
const DEFAULT_HOST = '127.0.0.1';
const DEFAULT_MAX_UPLOAD_MB = 50;
// Jobs running or waiting at once: enough to keep every worker busy with
// one job waiting behind each.
const defaultQueue = () => 2 * poolSize();

function createHandler({ api, maxUploadBytes, limitInputPixels, names, port, slots }) {
  const handlers = apiRoutes({ api, maxUploadBytes, limitInputPixels, slots });
  const serveFile = fileServer();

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
// a free one), maxUploadMB, queue (jobs running or waiting at once; by
// default twice the worker pool's size), limitInputPixels (the largest
// picture, in declared pixels, of any request; 0 for none), api (the package's API; tests may
// hand in another). Resolves with { server, url, port, queue, jobs, close() }.
async function startServer(options = {}) {
  const host = options.host ?? DEFAULT_HOST;
  const maxUploadBytes = Math.floor((options.maxUploadMB ?? DEFAULT_MAX_UPLOAD_MB) * MB);
  const queue = options.queue ?? defaultQueue();
  if (!Number.isSafeInteger(queue) || queue < 1) {
    throw new RangeError(`options.queue must be a whole number of jobs from 1 up, got ${String(options.queue)}`);
  }
  const limitInputPixels = options.limitInputPixels ?? GLOBE_DEFAULTS.limitInputPixels;
  if (!Number.isSafeInteger(limitInputPixels) || limitInputPixels < 0) {
    throw new RangeError(`options.limitInputPixels must be a whole number of pixels from 0 up, got ${String(options.limitInputPixels)}`);
  }
  const slots = jobSlots(queue);
  const api = options.api ?? require('../..');
  const names = ownHostnames(host);
  let listeningPort = 0;
  const handler = createHandler({ api, maxUploadBytes, limitInputPixels, names, port: () => listeningPort, slots });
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
    queue,
    // Jobs admitted and not yet done with, for tests and diagnostics.
    get jobs() {
      return slots.taken;
    },
    url: `http://${shown}:${listeningPort}/`,
    close() {
      return new Promise((resolve) => {
        server.close(() => resolve());
        server.closeAllConnections();
      });
    },
  };
}

const DEFAULTS = {
  port: DEFAULT_PORT,
  host: DEFAULT_HOST,
  maxUploadMB: DEFAULT_MAX_UPLOAD_MB,
  limitInputPixels: GLOBE_DEFAULTS.limitInputPixels,
  get queue() {
    return defaultQueue();
  },
};

module.exports = { startServer, staticRoutes, THREE_FILES, DEFAULTS };
