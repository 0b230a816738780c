// The files the server hands out: web/, the size rules (lib/rules.js) and
// the few three.js files the page imports, from a fixed list made at start; the page's security policy.
'use strict';

const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { HttpError, send, onlyMethods } = require('./reply');

const root = path.join(__dirname, '..', '..');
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
  '.ttf': 'font/ttf',
  '.otf': 'font/otf',
};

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
  // The named fonts the package hands the core, for the page to show each
  // in its face and to hand the same bytes to its own engine.
  const fontsDir = path.join(root, 'fonts');
  if (fs.existsSync(fontsDir)) {
    for (const rel of listFiles(fontsDir)) if (/\.(ttf|otf)$/.test(rel)) routes.set(`/fonts/${rel}`, path.join(fontsDir, rel));
  }
  // The size rules the API checks, for the page to check the same way.
  routes.set('/rules.js', path.join(root, 'lib', 'rules.js'));
  return routes;
}

// The page's import map is an inline script; its hash lets the page's
// Content-Security-Policy allow it and no other inline script. html: the
// page's text (web/index.html by default). The static page (scripts/web/page.js)
// sets the policy in a <meta> element, with what its browser engine needs
// beside: compiling WebAssembly, its workers and service worker from its own
// files; frame-ancestors, which a <meta> policy may not carry, stays the
// server's.
function pagePolicy(html = fs.readFileSync(path.join(webDir, 'index.html'), 'utf8'), { meta = false } = {}) {
  const m = /<script type="importmap">([\s\S]*?)<\/script>/.exec(html);
  const scripts = ["'self'"];
  if (m) scripts.push(`'sha256-${crypto.createHash('sha256').update(m[1], 'utf8').digest('base64')}'`);
  if (meta) scripts.push("'wasm-unsafe-eval'");
  return [
    "default-src 'none'",
    `script-src ${scripts.join(' ')}`,
    ...(meta ? ["worker-src 'self'"] : []),
    "style-src 'self'",
    "img-src 'self' blob: data:",
    "connect-src 'self'",
    "base-uri 'none'",
    "form-action 'none'",
    ...(meta ? [] : ["frame-ancestors 'none'"]),
  ].join('; ');
}

// serveFile(req, res, pathname): the file on the list, read once and kept.
function fileServer() {
  const routes = staticRoutes();
  const policy = pagePolicy();
  const files = new Map(); // URL path -> bytes
  return async function serveFile(req, res, pathname) {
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
  };
}

module.exports = { fileServer, staticRoutes, listFiles, pagePolicy, THREE_FILES };
