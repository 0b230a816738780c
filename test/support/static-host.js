// A host of the static page's files (dist/web) and nothing else, below
// `base`, as any static web server would serve them: what the pages' tests
// open the offline page from, and the benchmarks too.
'use strict';

const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm', '.json': 'application/json' };

function staticHost(dist, base = '/') {
  const list = (dir, prefix = '') => fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const rel = prefix ? `${prefix}/${e.name}` : e.name;
    return e.isDirectory() ? list(path.join(dir, e.name), rel) : [rel];
  });
  const files = new Map(list(dist).map((rel) => [`${base}${rel}`, path.join(dist, rel)]));
  files.set(base, path.join(dist, 'index.html'));
  const host = http.createServer((req, res) => {
    const file = files.get(new URL(req.url, 'http://host').pathname);
    if (!file) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream', 'Cache-Control': 'no-cache' });
    res.end(fs.readFileSync(file));
  });
  return new Promise((resolve) => host.listen(0, '127.0.0.1', () => resolve({
    url: `http://127.0.0.1:${host.address().port}${base}`,
    close: () => new Promise((done) => {
      host.close(done);
      host.closeAllConnections();
    }),
  })));
}

module.exports = { staticHost };
