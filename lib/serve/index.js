// quorvel-stl serve: the local web page. A small server on Node's own http
// module that hands out the page (web/) and the three.js files it uses, and
// runs generations and previews in the package's worker pool.
//
// It is meant for the machine it runs on: it binds 127.0.0.1 unless told
// otherwise, answers only to its own Host and Origin (guard.js, so another
// site can neither rebind a name to it nor post to it), caps uploads
// (api.js), serves a fixed list of files (static.js) and keeps every upload
// in memory only. cli.js is its command line.
'use strict';

const http = require('node:http');
const { HttpError, sendError } = require('./reply');
const { ownHostnames, checkCaller, requestPath, bracket, isWildcard } = require('./guard');
const { fileServer, staticRoutes, THREE_FILES } = require('./static');
const { apiRoutes, MB } = require('./api');

const DEFAULT_PORT = 8080;
const DEFAULT_HOST = '127.0.0.1';
const DEFAULT_MAX_UPLOAD_MB = 50;

function createHandler({ api, maxUploadBytes, names, port }) {
  const handlers = apiRoutes({ api, maxUploadBytes });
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
// a free one), maxUploadMB, api (the package's API; tests may hand in
// another). Resolves with { server, url, port, close() }.
async function startServer(options = {}) {
  const host = options.host ?? DEFAULT_HOST;
  const maxUploadBytes = Math.floor((options.maxUploadMB ?? DEFAULT_MAX_UPLOAD_MB) * MB);
  const api = options.api ?? require('../..');
  const names = ownHostnames(host);
  let listeningPort = 0;
  const handler = createHandler({ api, maxUploadBytes, names, port: () => listeningPort });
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

const DEFAULTS = { port: DEFAULT_PORT, host: DEFAULT_HOST, maxUploadMB: DEFAULT_MAX_UPLOAD_MB };

module.exports = { startServer, staticRoutes, THREE_FILES, DEFAULTS, main: (args) => require('./cli').main(args) };
