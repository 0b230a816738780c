// quorvel-stl serve: which files it hands out and which paths it refuses,
// whom it answers, its upload limit, malformed requests, generations and
// previews through the pool, and the command that starts it.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn, execFile } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const http = require('node:http');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const api = require('..');
const { markModuleFailure } = require('../lib/module-failure');
const { sharedPool, recentJobs } = require('../lib/async');
const native = require('../lib/native');
const { startServer, staticRoutes, THREE_FILES } = require('../lib/serve');
const { packPicture, packParams, toBuffer, deserializeError } = require('../lib/jobs');
const { WorkerPool } = require('../lib/pool');
const { checkGlobeOptions } = require('../lib/options');
const { PARAMETERS, PREVIEW_OPTIONS } = require('../lib/defaults');
const { gradientPng } = require('./support/png');

const ROOT = path.join(__dirname, '..');
const BIN = path.join(ROOT, 'bin', 'quorvel-stl.js');
const BARRIER_WORKER = path.join(__dirname, 'support', 'pool-worker-barrier.js');
const WEB = path.join(ROOT, 'web');
// three's package root, found as the server finds it (its exports hide package.json).
const THREE = path.join(path.dirname(require.resolve('three')), '..');
const SAMPLE = fs.readFileSync(path.join(ROOT, 'samples', 'earth.jpg'));
const PICTURE = gradientPng(16, 8);
const TEXT = Buffer.from('hello, this is not a picture');
const PACKAGE_JSON = fs.readFileSync(path.join(ROOT, 'package.json'), 'utf8');

const moduleMessage = (fn) => {
  try {
    fn();
  } catch (err) {
    return err.message;
  }
  throw new Error('expected the module to fail');
};

// One request with the path sent exactly as given (no normalising of ".."
// or "%2e" on the way), and any headers, including a Host of our choice.
function request(port, { method = 'GET', path: urlPath = '/', headers = {}, body, chunks } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, method, path: urlPath, headers, agent: false }, (res) => {
      const parts = [];
      res.on('data', (c) => parts.push(c));
      res.on('end', () => {
        const data = Buffer.concat(parts);
        let json;
        if (/json/.test(res.headers['content-type'] || '')) json = JSON.parse(data.toString('utf8'));
        resolve({ status: res.statusCode, headers: res.headers, body: data, json });
      });
    });
    req.on('error', reject);
    if (chunks) {
      for (const c of chunks) req.write(c);
      req.end();
    } else {
      req.end(body);
    }
  });
}

// Bytes straight onto a socket, for requests http.request will not send.
// With keepOpen the socket stays open for writing, as while a body is still
// on its way, until the server closes it.
function rawRequest(port, text, { keepOpen = false } = {}) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1', () => (keepOpen ? socket.write(text) : socket.end(text)));
    let reply = '';
    socket.on('data', (c) => (reply += c));
    socket.on('end', () => resolve(reply));
    socket.on('error', reject);
    socket.setTimeout(10000, () => {
      socket.destroy();
      reject(new Error(`no answer within 10 s; got ${JSON.stringify(reply)}`));
    });
  });
}

const statusOf = (reply) => Number(/^HTTP\/1\.[01] (\d{3})/.exec(reply)?.[1]);

let server;
let port;
before(async () => {
  server = await startServer({ port: 0 });
  port = server.port;
});
after(() => server.close());

describe('static files', () => {
  test('the files served are web/, the size rules, the named fonts and the four three.js files the page imports, byte for byte', async () => {
    const routes = staticRoutes();
    const webFiles = fs.readdirSync(WEB, { recursive: true })
      .filter((rel) => fs.statSync(path.join(WEB, rel)).isFile())
      .map((rel) => rel.split(path.sep).join('/'));
    const FONTS = path.join(ROOT, 'fonts');
    const fontFiles = fs.readdirSync(FONTS).filter((name) => /\.(ttf|otf)$/.test(name));
    const expected = ['/', '/rules.js', ...webFiles.map((rel) => `/${rel}`), ...fontFiles.map((name) => `/fonts/${name}`), ...THREE_FILES.map((rel) => `/vendor/three/${rel}`)];
    assert.deepEqual([...routes.keys()].sort(), expected.sort());
    assert.deepEqual(THREE_FILES.slice().sort(), [
      'build/three.core.js', 'build/three.module.js',
      'examples/jsm/controls/OrbitControls.js', 'examples/jsm/loaders/STLLoader.js',
    ]);
    for (const [url, file] of routes) {
      const inWeb = file.startsWith(WEB + path.sep);
      const inThree = THREE_FILES.some((rel) => file === path.join(THREE, rel));
      const rules = url === '/rules.js' && file === path.join(ROOT, 'lib', 'rules.js');
      const font = file === path.join(FONTS, url.slice('/fonts/'.length));
      assert.ok(inWeb || inThree || rules || font, `${url} -> ${file}`);
      const res = await request(port, { path: url });
      assert.equal(res.status, 200, url);
      assert.ok(res.body.equals(fs.readFileSync(file)), url);
      const type = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.ttf': 'font/ttf', '.otf': 'font/otf' }[path.extname(file)];
      assert.equal(res.headers['content-type'].split(';')[0], type, url);
      assert.equal(res.headers['x-content-type-options'], 'nosniff');
    }
  });

  test('the page\'s import map points at served files, and its policy allows that one inline script', async () => {
    const res = await request(port, { path: '/' });
    const html = res.body.toString('utf8');
    const m = /<script type="importmap">([\s\S]*?)<\/script>/.exec(html);
    assert.ok(m, 'the page has an import map');
    const { imports } = JSON.parse(m[1]);
    const routes = staticRoutes();
    // The page's URLs are relative (it also works below a path of a static
    // host): each as the browser resolves it against the page at /.
    const at = (ref) => new URL(ref, 'http://localhost/').pathname;
    assert.ok(routes.has(at(imports.three)), imports.three);
    for (const addon of ['loaders/STLLoader.js', 'controls/OrbitControls.js']) {
      assert.ok(routes.has(at(imports['three/addons/'] + addon)), addon);
    }
    const hash = crypto.createHash('sha256').update(m[1]).digest('base64');
    const policy = res.headers['content-security-policy'];
    assert.match(policy, new RegExp(`script-src 'self' 'sha256-${hash.replace(/[+/]/g, '\\$&')}'`));
    assert.match(policy, /default-src 'none'/);
    assert.match(policy, /frame-ancestors 'none'/);
    for (const src of html.matchAll(/(?:src|href)="(?!data:)([^"]*)"/g)) assert.ok(routes.has(at(src[1])), src[1]);
  });

  test('HEAD gives the headers without the body', async () => {
    const res = await request(port, { method: 'HEAD', path: '/style.css' });
    assert.equal(res.status, 200);
    assert.equal(Number(res.headers['content-length']), fs.statSync(path.join(WEB, 'style.css')).size);
    assert.equal(res.body.length, 0);
  });

  const refused = [
    // Not on the list: 404, whatever is on disk there.
    ['/package.json', 404],
    ['/lib/serve.js', 404],
    ['/web/index.html', 404],
    ['/node_modules/three/build/three.module.js', 404],
    ['/vendor/three/build/three.cjs', 404],
    ['/vendor/three/package.json', 404],
    ['/vendor/three/examples/jsm/loaders/GLTFLoader.js', 404],
    ['/vendor/three/build/', 404],
    ['/vendor/', 404],
    ['//etc/passwd', 404],
    ['/%252e%252e/package.json', 404],
    // Climbing out, in every spelling: 400.
    ['/../package.json', 400],
    ['/vendor/three/../../package.json', 400],
    ['/%2e%2e/package.json', 400],
    ['/%2E%2E%2Fpackage.json', 400],
    ['/..%2f..%2fpackage.json', 400],
    ['/vendor/three/build/%2e%2e/%2e%2e/%2e%2e/package.json', 400],
    ['/..\\package.json', 400],
    ['/%5c..%5cpackage.json', 400],
    ['/./index.html', 400],
    ['/index.html%00.js', 400],
    ['/%zz', 400],
    [`http://127.0.0.1/package.json`, 400],
  ];
  for (const [urlPath, status] of refused) {
    test(`${JSON.stringify(urlPath)} is refused with ${status}`, async () => {
      const res = await request(port, { path: urlPath, headers: { Host: `127.0.0.1:${port}` } });
      assert.equal(res.status, status);
      assert.ok(!res.body.toString('utf8').includes(PACKAGE_JSON.slice(0, 60)));
      assert.doesNotMatch(res.body.toString('utf8'), /devDependencies|<html/);
    });
  }

  test('a file does not take POST', async () => {
    const res = await request(port, { method: 'POST', path: '/index.html', body: 'x' });
    assert.equal(res.status, 405);
    assert.equal(res.headers.allow, 'GET, HEAD');
  });
});

describe('only this server\'s own Host and Origin are answered', () => {
  // A server whose module only counts calls: a refused request must not
  // reach it.
  let counting;
  let calls = 0;
  before(async () => {
    const stl = Buffer.alloc(84);
    counting = await startServer({
      port: 0,
      api: { generateGlobeAsync: async () => (calls++, stl), renderPreviewAsync: async () => (calls++, { globe: stl, band: stl }) },
    });
  });
  after(() => counting.close());

  const cases = [
    { name: 'a foreign host name', host: (p) => `evil.example:${p}`, status: 403 },
    { name: 'a foreign host name without port', host: () => 'evil.example', status: 403 },
    { name: 'a name that only starts like this one', host: (p) => `localhost.evil.example:${p}`, status: 403 },
    { name: 'this address on another port', host: (p) => `127.0.0.1:${p === 65535 ? 1 : p + 1}`, status: 403 },
    { name: 'a foreign origin', origin: () => 'http://evil.example', status: 403 },
    { name: 'an opaque origin', origin: () => 'null', status: 403 },
    { name: 'this address by https', origin: (p) => `https://127.0.0.1:${p}`, status: 403 },
    { name: 'this address, another port', origin: (p) => `http://127.0.0.1:${p === 65535 ? 1 : p + 1}`, status: 403 },
    { name: 'a foreign origin spelled like this address', origin: (p) => `http://127.0.0.1.evil.example:${p}`, status: 403 },
    { name: 'the bound address', host: (p) => `127.0.0.1:${p}`, status: 200 },
    { name: 'localhost, any case, with its own origin', host: (p) => `LocalHost:${p}`, origin: (p) => `http://localhost:${p}`, status: 200 },
    { name: 'the address with the localhost origin', origin: (p) => `http://localhost:${p}`, status: 200 },
  ];
  for (const c of cases) {
    test(`${c.name}: ${c.status}`, async () => {
      const p = counting.port;
      const headers = { Host: c.host ? c.host(p) : `127.0.0.1:${p}` };
      if (c.origin) headers.Origin = c.origin(p);
      const before = calls;
      const page = await request(p, { path: '/', headers });
      const params = await request(p, { path: '/api/parameters', headers });
      const generate = await request(p, { method: 'POST', path: '/api/generate', headers, body: PICTURE });
      const preview = await request(p, { method: 'POST', path: '/api/preview', headers, body: PICTURE });
      assert.deepEqual([page.status, params.status, generate.status, preview.status], [c.status, c.status, c.status, c.status]);
      assert.equal(calls - before, c.status === 200 ? 2 : 0);
      if (c.status === 403) assert.match(generate.json.error, /^Refused: (Host|Origin) .* is not this server$/);
    });
  }

  test('a request with no Host at all is refused', async () => {
    assert.equal(statusOf(await rawRequest(counting.port, 'GET / HTTP/1.1\r\nConnection: close\r\n\r\n')), 400);
    assert.equal(statusOf(await rawRequest(counting.port, 'GET / HTTP/1.0\r\n\r\n')), 403);
  });
});

describe('upload limit', () => {
  let small;
  let limit;
  before(async () => {
    small = await startServer({ port: 0, maxUploadMB: 0.01 });
    limit = Math.floor(0.01 * 1024 * 1024);
  });
  after(() => small.close());

  test('the limit is --max-upload MB of 1,048,576 bytes, and the page is told it', async () => {
    assert.equal((await request(small.port, { path: '/api/parameters' })).json.maxUploadBytes, limit);
    assert.equal((await request(port, { path: '/api/parameters' })).json.maxUploadBytes, 50 * 1024 * 1024);
  });

  test('one byte over is refused with 413, declared or sent in chunks; the server goes on', async () => {
    const over = Buffer.alloc(limit + 1, 0x41);
    for (const route of ['/api/generate', '/api/preview', '/api/picture']) {
      const declared = await request(small.port, { method: 'POST', path: route, body: over });
      const chunked = await request(small.port, { method: 'POST', path: route, chunks: [over.subarray(0, 5000), over.subarray(5000)] });
      for (const res of [declared, chunked]) {
        assert.equal(res.status, 413, route);
        assert.match(res.json.error, /^The picture is larger than the limit of 0\.01 MB/);
      }
    }
    // Far over: answered from Content-Length alone, before any of the body.
    const head = `POST /api/generate HTTP/1.1\r\nHost: 127.0.0.1:${small.port}\r\nContent-Length: ${100 * limit}\r\n\r\n`;
    const reply = await rawRequest(small.port, head, { keepOpen: true });
    assert.equal(statusOf(reply), 413);
    assert.match(reply, /\r\nConnection: close\r\n/i);
    assert.equal((await request(small.port, { path: '/api/parameters' })).status, 200);
  });

  test('the upload reaches the module in one shared buffer, handed over without a copy', async () => {
    const seen = [];
    const stl = Buffer.alloc(84);
    const recording = await startServer({ port: 0, api: { generateGlobeAsync: async (picture) => (seen.push(picture), stl) } });
    try {
      const half = SAMPLE.length >> 1;
      // With Content-Length the buffer is made at that length; sent in
      // chunks it grows from 64 KiB.
      await request(recording.port, { method: 'POST', path: '/api/generate', body: SAMPLE });
      await request(recording.port, { method: 'POST', path: '/api/generate', chunks: [SAMPLE.subarray(0, half), SAMPLE.subarray(half)] });
      assert.equal(seen.length, 2);
      for (const picture of seen) {
        assert.ok(picture.buffer instanceof SharedArrayBuffer);
        assert.ok(picture.equals(SAMPLE));
        // What the pool posts is these very bytes, shared, not a copy.
        const packed = packPicture(picture);
        assert.equal(packed.picture, picture);
        assert.deepEqual(packed.transfer, []);
      }
      assert.equal(seen[0].buffer.byteLength, SAMPLE.length);
      assert.ok(seen[1].buffer.byteLength >= SAMPLE.length);
      // A caller's own bytes are copied: its buffer stays its own.
      assert.notEqual(packPicture(SAMPLE).picture.buffer, SAMPLE.buffer);
    } finally {
      await recording.close();
    }
  });

  test('exactly the limit reaches the module', async () => {
    const atLimit = Buffer.alloc(limit, 0x41);
    const res = await request(small.port, { method: 'POST', path: '/api/generate', body: atLimit });
    assert.equal(res.status, 422);
    assert.equal(res.json.error, moduleMessage(() => api.generateGlobe(atLimit)));
  });
});

describe('malformed requests get a status that says so', () => {
  const cases = [
    // An empty upload is an empty file: the module says so, as to the
    // command line.
    ['POST', '/api/generate', null, 422, /^Not a picture this module reads .*\. The file is empty: it holds no bytes$/],
    ['POST', '/api/preview', null, 422, /^Not a picture this module reads .*\. The file is empty: it holds no bytes$/],
    ['POST', '/api/generate?diameter=abc', PICTURE, 400, /^diameter must be a number in mm, got "abc"$/],
    ['POST', '/api/generate?diameter=', PICTURE, 400, /^diameter must be a number/],
    ['POST', '/api/generate?diameter=Infinity', PICTURE, 400, /^diameter must be a number/],
    ['POST', '/api/generate?flattenBottom=yes', PICTURE, 400, /^flattenBottom must be true or false, got "yes"$/],
    ['POST', '/api/generate?colour=red', PICTURE, 400, /^Unknown parameter "colour"; known: diameter, /],
    ['POST', '/api/generate?size=800', PICTURE, 400, /^Unknown parameter "size"/],
    ['POST', '/api/generate?diameter=80&diameter=90', PICTURE, 400, /^Parameter diameter is given more than once$/],
    ['POST', '/api/preview?transmission=2', PICTURE, 400, /^options\.transmission must be a number from 0 to 1/],
    ['POST', '/api/preview?size=10.5', PICTURE, 400, /^options\.size must be a whole number/],
    ['POST', '/api/preview?neckDown=1', PICTURE, 400, /^neckDown must be true or false/],
    ['POST', '/api/picture?side=0', PICTURE, 400, /^options\.side must be a whole number from 1 to 1024, not 0$/],
    ['POST', '/api/picture?side=big', PICTURE, 400, /^side must be a number in px, got "big"$/],
    ['POST', '/api/picture?orientation=up', PICTURE, 400, /^options\.orientation must be 'ignore' or 'apply', not 'up'$/],
    ['POST', '/api/picture?diameter=80', PICTURE, 400, /^Unknown parameter "diameter"; known: side, orientation$/],
    ['POST', '/api/picture', null, 415, /^The file is empty: it holds no bytes$/],
    ['GET', '/api/picture', null, 405, /^GET is not allowed here; use POST$/],
    ['GET', '/api/generate', null, 405, /^GET is not allowed here; use POST$/],
    ['POST', '/api/parameters', PICTURE, 405, /^POST is not allowed here/],
    ['GET', '/api/nothing', null, 404, /^No such call: \/api\/nothing$/],
  ];
  for (const [method, urlPath, body, status, message] of cases) {
    test(`${method} ${urlPath}${body ? '' : ' (no body)'}: ${status}`, async () => {
      const res = await request(port, { method, path: urlPath, body: body ?? undefined });
      assert.equal(res.status, status);
      assert.match(res.json.error, message);
    });
  }

  test('a request that is not HTTP gets 400', async () => {
    assert.equal(statusOf(await rawRequest(port, 'HELLO THERE\r\n\r\n')), 400);
  });

  test('the module\'s own failures come back as 422 with its message and what it means, and the server goes on', async () => {
    for (const urlPath of ['/api/generate', '/api/preview']) {
      const res = await request(port, { method: 'POST', path: urlPath, body: TEXT });
      assert.equal(res.status, 422);
      const message = moduleMessage(() => api.generateGlobe(TEXT));
      const { title, advice, field, code } = api.explainFailure(message, undefined, { words: 'label' });
      assert.deepEqual(res.json, { error: message, title, advice, field, code });
    }
    assert.equal((await request(port, { path: '/api/parameters' })).status, 200);
  });

  test('sizes the rules refuse get 400 before the upload is read, with every refusal', async () => {
    const cases = [
      ['/api/generate?thicknessMin=-1', 'thicknessMin', 0.05],
      ['/api/generate?cylinderOuter=90', 'cylinderOuter', 80 * Math.SQRT1_2],
      ['/api/preview?diameter=1e9', 'diameter', 1000],
      ['/api/preview?cylinderThickness=20&thicknessMin=3', 'cylinderThickness', 8.7],
      ['/api/dimensions?diameter=0', 'diameter', 0],
      ['/api/dimensions?diameter=10&cylinderOuter=40', 'diameter', 24.8],
    ];
    for (const [urlPath, field, bound] of cases) {
      const dimensions = urlPath.startsWith('/api/dimensions');
      const res = await request(port, dimensions ? { path: urlPath } : { method: 'POST', path: urlPath, body: PICTURE });
      assert.equal(res.status, 400, urlPath);
      const query = Object.fromEntries([...new URLSearchParams(urlPath.split('?')[1])].map(([k, v]) => [k, Number(v)]));
      // In the page's words: its fields' labels.
      const expected = api.checkSizes({ ...api.defaults, ...query }, { words: 'label' });
      assert.doesNotMatch(expected.errors[0].message, new RegExp(`\\b${field}\\b`));
      assert.deepEqual(res.json, { error: expected.errors[0].message, ...JSON.parse(JSON.stringify(expected)) }, urlPath);
      assert.equal(res.json.errors[0].field, field, urlPath);
      assert.ok(Math.abs(res.json.errors[0].bound - bound) < 1e-9, urlPath);
    }
    // An upload declared and never sent: the refusal does not wait for it.
    const head = `POST /api/generate?thicknessMin=-1 HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nContent-Length: 1000000\r\nConnection: close\r\n\r\n`;
    assert.equal(statusOf(await rawRequest(port, head, { keepOpen: true })), 400);
  });

  test('warnings come with a successful generation in X-Warnings, as JSON in ASCII', async () => {
    const res = await request(port, { method: 'POST', path: '/api/generate?thicknessMin=3&topHoleDiameter=2', body: PICTURE });
    assert.equal(res.status, 200);
    assert.match(res.headers['x-warnings'], /^[\x20-\x7e]+$/);
    const { warnings } = api.checkSizes({ ...api.defaults, thicknessMin: 3, topHoleDiameter: 2 }, { words: 'label' });
    assert.deepEqual(JSON.parse(res.headers['x-warnings']), warnings.map((w) => w.message));
    assert.equal(warnings.length, 2);
    const plain = await request(port, { method: 'POST', path: '/api/generate', body: PICTURE });
    assert.equal(plain.headers['x-warnings'], undefined);
  });
});

describe('generating', () => {
  test('the parameter table is served as it stands', async () => {
    const res = await request(port, { path: '/api/parameters' });
    assert.equal(res.headers['cache-control'], 'no-store');
    assert.deepEqual(res.json.parameters, JSON.parse(JSON.stringify(PARAMETERS)));
    assert.deepEqual(res.json.previewOptions, JSON.parse(JSON.stringify(PREVIEW_OPTIONS)));
  });

  test('the module\'s facts come with the table, from quorvel_globe.node', async () => {
    const { facts } = (await request(port, { path: '/api/parameters' })).json;
    const own = native.globe().facts;
    assert.deepEqual(facts, { tone: own.tone, band: own.band, grid: own.grid, preview: own.preview, design: own.design === true });
    // What the page's shader and the preview share.
    assert.equal(facts.tone.bulb.length, 3);
    assert.ok(facts.tone.whiteExposure > 0);
    assert.ok(facts.band.top < facts.band.bottom);
  });

  test('/api/dimensions gives the module\'s measures for the query\'s params', async () => {
    const cases = [
      ['', {}],
      ['?diameter=100&cylinderOuter=30&ledgeOuter=34&cylinderHeight=7.5&thicknessMax=3', { diameter: 100, cylinderOuter: 30, ledgeOuter: 34, cylinderHeight: 7.5, thicknessMax: 3 }],
    ];
    for (const [query, params] of cases) {
      const res = await request(port, { path: `/api/dimensions${query}` });
      assert.equal(res.status, 200, query);
      assert.deepEqual(res.json, JSON.parse(JSON.stringify(native.globe().globeDimensions(params))), query);
      assert.deepEqual(Object.keys(res.json), ['shellRadius', 'neckRadius', 'boreRadius', 'ledgeRadius', 'neckTopZ', 'neckBottomZ', 'ledgeBottomZ', 'boreDiameter', 'boreDepth']);
    }
    const defaults = (await request(port, { path: '/api/dimensions' })).json;
    assert.equal(defaults.shellRadius, 40);
    assert.ok(Math.abs(defaults.neckTopZ + Math.sqrt(40 * 40 - 8.7 * 8.7)) < 1e-12, String(defaults.neckTopZ));
    const refused = [
      ['GET', '/api/dimensions?diameter=big', 400, /^diameter must be a number in mm, got "big"$/],
      ['GET', '/api/dimensions?transmission=0.5', 400, /^Unknown parameter "transmission"/],
      ['POST', '/api/dimensions', 405, /^POST is not allowed here; use GET or HEAD$/],
    ];
    for (const [method, urlPath, status, message] of refused) {
      const res = await request(port, { method, path: urlPath, body: method === 'POST' ? PICTURE : undefined });
      assert.equal(res.status, status, urlPath);
      assert.match(res.json.error, message);
    }
  });

  // generateGlobeAsync for STL files, its jobs run in `pool` rather than the
  // package's shared one.
  const inPool = (pool) => async (picture, params, options) => {
    const { mesh, file } = checkGlobeOptions(options, params ?? null);
    const packed = packPicture(picture);
    const reply = await pool.run({ kind: 'globe', picture: packed.picture, params: packParams(params), options: { mesh, file } }, packed.transfer);
    if (reply.error) throw deserializeError(reply.error);
    return toBuffer(reply.result);
  };

  // The package's generation in a pool of two barrier workers: each job
  // waits there until both have reached a worker. The server must hand both
  // requests to the pool before either is answered, and the pool must run
  // them at once; run one after another, the first gives up and fails.
  test('two generations at once both succeed, each with its own params and the module\'s bytes', async () => {
    const jobs = [
      { query: '', params: {}, triangles: 604800 },
      { query: '?flattenBottom=true&xShift=-0.25', params: { flattenBottom: true, xShift: -0.25 }, triangles: 595200 },
    ];
    const barrier = new SharedArrayBuffer(4);
    const pool = new WorkerPool(BARRIER_WORKER, {
      size: 2,
      workerData: { globePath: native.pathOf('globe'), barrier, parties: jobs.length, waitMs: 20000 },
    });
    const both = await startServer({ port: 0, api: { generateGlobeAsync: inPool(pool) } });
    try {
      const replies = await Promise.all(jobs.map((j) => request(both.port, { method: 'POST', path: `/api/generate${j.query}`, body: SAMPLE })));
      for (const [i, res] of replies.entries()) {
        assert.equal(res.status, 200, `job ${i}: ${res.json && res.json.error}`);
        assert.equal(res.headers['content-type'], 'model/stl');
        assert.equal(Number(res.headers['x-triangle-count']), jobs[i].triangles);
        assert.equal(res.body.length, 84 + 50 * jobs[i].triangles);
        assert.ok(res.body.equals(api.generateGlobe(SAMPLE, jobs[i].params)), `job ${i} differs from generateGlobe`);
      }
      assert.equal(Atomics.load(new Int32Array(barrier), 0), jobs.length);
      assert.equal(pool.started, 2);
    } finally {
      await both.close();
      await Promise.all(pool.workers.map((w) => w.terminate()));
    }
  });

  test('X-Generation-Ms is the module\'s own time, measured in its worker; X-Queue-Ms the wait for a worker', async () => {
    const started = performance.now();
    const res = await request(port, { method: 'POST', path: '/api/generate?diameter=70', body: PICTURE });
    const elapsed = performance.now() - started;
    assert.equal(res.status, 200);
    const job = recentJobs.at(-1);
    assert.equal(res.headers['x-generation-ms'], (job.finished - job.started).toFixed(1));
    assert.equal(res.headers['x-queue-ms'], Math.max(0, job.started - job.queued).toFixed(1));
    assert.ok(Number(res.headers['x-generation-ms']) + Number(res.headers['x-queue-ms']) <= elapsed);

    const preview = await request(port, { method: 'POST', path: '/api/preview?size=64', body: PICTURE });
    const shown = recentJobs.at(-1);
    assert.equal(shown.kind, 'preview');
    assert.equal(preview.headers['x-generation-ms'], (shown.finished - shown.started).toFixed(1));
    assert.equal(preview.json.ms, Number(preview.headers['x-generation-ms']));
    assert.equal(preview.json.queueMs, Number(preview.headers['x-queue-ms']));
  });

  test('the package\'s own failures are the server\'s (500), the module\'s are the request\'s (422), told by where they were thrown', async () => {
    const failing = await startServer({
      port: 0,
      api: {
        generateGlobeAsync: async () => {
          throw new Error('quorvel-stl: a worker thread stopped unexpectedly (exit code 1)');
        },
        // A fault of ours whose words do not name the package.
        describePictureAsync: async () => {
          throw new ReferenceError('gc is not defined');
        },
        renderPreviewAsync: async () => {
          throw markModuleFailure(new Error('Unsupported picture'));
        },
      },
    });
    try {
      const serverFault = { title: 'The server failed', field: null, code: null };
      for (const [urlPath, message] of [
        ['/api/generate', 'quorvel-stl: a worker thread stopped unexpectedly (exit code 1)'],
        ['/api/picture', 'gc is not defined'],
      ]) {
        const res = await request(failing.port, { method: 'POST', path: urlPath, body: PICTURE });
        assert.equal(res.status, 500, urlPath);
        assert.deepEqual({ ...res.json, advice: undefined }, { error: message, ...serverFault, advice: undefined }, urlPath);
        assert.match(res.json.advice, /not of the picture or the sizes/);
      }
      const preview = await request(failing.port, { method: 'POST', path: '/api/preview', body: PICTURE });
      assert.deepEqual([preview.status, preview.json.error, preview.json.title], [422, 'Unsupported picture', 'The module failed']);
    } finally {
      await failing.close();
    }
  });

  test('the preview comes back as two PNG files, as renderPreview makes them', async () => {
    const res = await request(port, { method: 'POST', path: '/api/preview?bandWidth=400&size=64&transmission=0.4&diameter=90', body: PICTURE });
    assert.equal(res.status, 200, res.json && res.json.error);
    const expected = api.renderPreview(PICTURE, { diameter: 90 }, { bandWidth: 400, size: 64, transmission: 0.4 });
    const globe = Buffer.from(res.json.globe, 'base64');
    const band = Buffer.from(res.json.band, 'base64');
    assert.ok(globe.equals(expected.globe));
    assert.ok(band.equals(expected.band));
    assert.deepEqual([band.readUInt32BE(16), band.readUInt32BE(20)], [400, 100]);
    assert.deepEqual([globe.readUInt32BE(16), globe.readUInt32BE(20)], [64, 64]);
  });
});

describe('designs', () => {
  const TYPE = 'application/vnd.quorvel.design+json';
  const post = (port, call, body) => request(port, {
    method: 'POST', path: call, headers: { 'Content-Type': TYPE }, body: Buffer.from(JSON.stringify(body)),
  });
  const dog = Buffer.from('dog bytes');
  const design = JSON.stringify({
    background: { picture: 'background.jpg', fit: 'fill' },
    layers: [{ picture: 'picture-1.png', turn: 90 }, { text: 'Anna 2027', font: 'sans' }],
  });
  const files = { 'background.jpg': SAMPLE.toString('base64'), 'picture-1.png': dog.toString('base64'), sans: Buffer.from('font').toString('base64') };

  test('a design posted as JSON reaches the package as the module takes it: its text as sent and the bytes sent under each name', async () => {
    const seen = [];
    const stl = Buffer.alloc(84);
    const recording = await startServer({ port: 0, api: {
      generateGlobeAsync: async (picture) => (seen.push(picture), stl),
      renderPreviewAsync: async (picture) => (seen.push(picture), { globe: stl, band: stl }),
    } });
    try {
      for (const call of ['/api/generate', '/api/preview']) {
        assert.equal((await post(recording.port, call, { design, files })).status, 200, call);
      }
      assert.equal(seen.length, 2);
      for (const got of seen) {
        assert.equal(got.design, design);
        assert.deepEqual(Object.keys(got.files).sort(), ['background.jpg', 'picture-1.png', 'sans']);
        assert.ok(got.files['background.jpg'].equals(SAMPLE));
        assert.ok(got.files['picture-1.png'].equals(dog));
      }
    } finally {
      await recording.close();
    }
  });

  test('a design is refused when it is not JSON, is too large, or goes to a call that takes a picture, before any work; a name it does not carry is never looked for on the server', async () => {
    let calls = 0;
    const guarded = await startServer({ port: 0, maxUploadMB: 0.5, api: {
      generateGlobeAsync: async () => (calls++, Buffer.alloc(84)),
      describePictureAsync: async () => calls++,
    } });
    try {
      const cases = [
        ['/api/generate', { files: {} }, 400, /must have "design"/],
        ['/api/generate', { design: '{}', files: { a: 5 } }, 400, /file "a" must be its bytes in base64/],
        ['/api/generate', { design: '{}', files: { a: 'not base64!' } }, 400, /file "a" must be its bytes in base64/],
        ['/api/generate', { design: '{}', files: { big: Buffer.alloc(600 * 1024).toString('base64') } }, 413, /larger than the limit/],
        ['/api/picture', { design: '{}', files: {} }, 415, /takes a picture's bytes, not a design/],
      ];
      for (const [call, body, status, words] of cases) {
        const res = await post(guarded.port, call, body);
        assert.equal(res.status, status, JSON.stringify(body).slice(0, 80));
        assert.match(res.json.error, words);
      }
      const broken = await request(guarded.port, { method: 'POST', path: '/api/generate', headers: { 'Content-Type': TYPE }, body: Buffer.from('{"design":') });
      assert.equal(broken.status, 400);
      assert.match(broken.json.error, /^The design request is not JSON/);
      assert.equal(calls, 0);
    } finally {
      await guarded.close();
    }
    // A path for a name: the module is told it was not given, and nothing
    // on this machine is read.
    const res = await post(port, '/api/generate', { design: JSON.stringify({ layers: [{ picture: '/etc/passwd' }] }), files: {} });
    assert.equal(res.status, 422);
    // A source build without FreeType or HarfBuzz refuses every design, as
    // plainly; the Windows build has them, as the prebuilt module does.
    assert.match(res.json.error, native.globe().facts.design === true || process.platform === 'win32'
      ? /design\.layers\[0\]\.picture: the picture '\/etc\/passwd' was not given/
      : /has no design support/);
  });
});

describe('opening a 3MF', { skip: native.globe().facts.design !== true && 'quorvel_globe.node here has no design support' }, () => {
  test('/api/open gives the design a 3MF carries, its files in base64; a package without one is refused in the core\'s words', async () => {
    const dog = (await api.renderPreviewAsync(SAMPLE, {}, { size: 16 })).band;
    const design = { background: { picture: SAMPLE }, layers: [{ picture: dog, turn: 90 }, { text: 'Anna 2027', size: 8 }] };
    const lamp = await api.generateGlobeAsync(design, {}, { format: '3mf' });
    const res = await request(port, { method: 'POST', path: '/api/open', body: lamp });
    assert.equal(res.status, 200);
    const carried = native.globe().readDesignFromPackage(lamp);
    assert.equal(res.json.design, carried.design);
    assert.deepEqual(Object.keys(res.json.files).sort(), Object.keys(carried.files).sort());
    for (const [name, bytes] of Object.entries(carried.files)) assert.ok(Buffer.from(res.json.files[name], 'base64').equals(Buffer.from(bytes)), name);
    const cases = [
      [await api.generateGlobeAsync(SAMPLE, {}, { format: '3mf' }), /^This 3MF carries no design/],
      [Buffer.from('not a zip'), /^This 3MF's design cannot be read: it is not a zip/],
    ];
    for (const [body, words] of cases) {
      const refused = await request(port, { method: 'POST', path: '/api/open', body });
      assert.equal(refused.status, 422);
      assert.match(refused.json.error, words);
    }
    assert.equal((await request(port, { path: '/api/open' })).status, 405);
  });
});

describe('picture summary', () => {
  const post = (query, body) => request(port, { method: 'POST', path: `/api/picture${query}`, body });

  test('a picture gives the module\'s summary, its thumbnail as base64 PNG', async () => {
    for (const [query, options] of [['', {}], ['?side=40', { side: 40 }], ['?side=7&orientation=ignore', { side: 7, orientation: 'ignore' }]]) {
      const res = await post(query, SAMPLE);
      assert.equal(res.status, 200, res.json && res.json.error);
      const expected = api.describePicture(SAMPLE, options);
      assert.deepEqual(res.json, { ...expected, thumbnail: expected.thumbnail.toString('base64') }, query);
    }
    assert.ok(Number((await post('', PICTURE)).headers['x-generation-ms']) >= 0);
  });

  test('what is no picture gets 415 from its first bytes, a damaged one 422; each with the module\'s words', async () => {
    const notPicture = await post('', TEXT);
    assert.equal(notPicture.status, 415);
    assert.match(notPicture.json.error, /^The file is not a picture quorvel-stl can read/);
    assert.equal(notPicture.json.detail, moduleMessage(() => api.describePicture(TEXT)));
    const cut = PICTURE.subarray(0, 40);
    const damaged = await post('', cut);
    assert.equal(damaged.status, 422);
    assert.match(damaged.json.error, /^The picture is damaged/);
    assert.equal(damaged.json.detail, moduleMessage(() => api.describePicture(cut)));
    assert.notEqual(damaged.json.detail, notPicture.json.detail);
    assert.equal((await post('', PICTURE)).status, 200);
  });

  test('a HEIC photo or an AVIF picture gets 415 saying what it is and what to do; a video, the plain words', async () => {
    const { HEIC, AVIF, ftyp } = require('./support/isobmff');
    const cases = [
      [HEIC, 'HEIC photos are not read yet: export it as JPEG, or set the camera to Most Compatible'],
      [AVIF, 'AVIF pictures are not read yet: export it as JPEG or PNG'],
      [ftyp('isom', ['iso2', 'mp41']), /^The file is not a picture quorvel-stl can read: choose a PNG/],
    ];
    for (const [bytes, error] of cases) {
      const res = await post('', bytes);
      assert.equal(res.status, 415);
      if (typeof error === 'string') assert.equal(res.json.error, error);
      else assert.match(res.json.error, error);
      assert.equal(res.json.detail, moduleMessage(() => api.describePicture(bytes)));
    }
  });

  test('a picture over the server\'s pixel limit gets 422 saying so; a request cannot lift the limit', async () => {
    const strict = await startServer({ port: 0, limitInputPixels: 100 });
    try {
      const res = await request(strict.port, { method: 'POST', path: '/api/picture', body: PICTURE });
      assert.equal(res.status, 422);
      assert.match(res.json.error, /^The picture has more pixels than this server takes/);
      assert.equal(res.json.detail, moduleMessage(() => api.describePicture(PICTURE, { limitInputPixels: 100 })));
      const lifted = await request(strict.port, { method: 'POST', path: '/api/picture?limitInputPixels=0', body: PICTURE });
      assert.equal(lifted.status, 400);
      assert.match(lifted.json.error, /^Unknown parameter "limitInputPixels"/);
    } finally {
      await strict.close();
    }
  });

  test('the upload reaches the module handed over, with the query\'s options', async () => {
    const seen = [];
    const recording = await startServer({ port: 0, api: { describePictureAsync: async (picture, options) => {
      seen.push({ picture, options });
      return { format: 'png', width: 1, height: 1, orientation: 1, hasAlpha: false, thumbnail: Buffer.from('x') };
    } } });
    try {
      const res = await request(recording.port, { method: 'POST', path: '/api/picture?side=12&orientation=ignore', body: SAMPLE });
      assert.equal(res.status, 200);
      assert.equal(res.json.thumbnail, 'eA==');
      assert.equal(seen.length, 1);
      assert.deepEqual(seen[0].options, { side: 12, orientation: 'ignore', limitInputPixels: api.globeDefaults.limitInputPixels });
      assert.ok(seen[0].picture.buffer instanceof SharedArrayBuffer && seen[0].picture.equals(SAMPLE));
      assert.equal(packPicture(seen[0].picture).picture, seen[0].picture);
    } finally {
      await recording.close();
    }
  });
});

describe('shedding load', () => {
  // An API whose jobs wait until let go, and fail for a picture that says
  // "fail": what reaches it, and when, is up to the test.
  function heldApi() {
    const calls = [];
    const waiting = [];
    const stl = Buffer.alloc(84);
    const job = async (kind, picture) => {
      calls.push({ kind, picture });
      if (picture.toString() === 'fail') throw markModuleFailure(new Error('Unsupported picture'));
      if (picture.toString() === 'wait') await new Promise((resolve) => waiting.push(resolve));
      if (kind === 'picture') return { format: 'png', width: 1, height: 1, orientation: 1, hasAlpha: false, thumbnail: stl };
      return kind === 'globe' ? stl : { globe: stl, band: stl };
    };
    return {
      calls,
      letGo: () => waiting.splice(0).forEach((resolve) => resolve()),
      api: {
        generateGlobeAsync: (picture) => job('globe', picture),
        renderPreviewAsync: (picture) => job('preview', picture),
        describePictureAsync: (picture) => job('picture', picture),
      },
    };
  }

  // Polls `condition` (which may return a promise) for up to 5 s.
  async function until(condition, what) {
    for (let i = 0; i < 500 && !(await condition()); i++) await new Promise((resolve) => setTimeout(resolve, 10));
    assert.ok(await condition(), what);
  }

  // Sockets the http server still holds open.
  const connections = (httpServer) => new Promise((resolve, reject) => httpServer.getConnections((err, n) => (err ? reject(err) : resolve(n))));

  const WAIT = Buffer.from('wait');

  test('by default twice the pool\'s workers are admitted; --queue must be a whole number from 1', async () => {
    assert.equal(server.queue, 2 * sharedPool().size);
    for (const queue of [0, -1, 1.5, NaN, '4']) {
      await assert.rejects(startServer({ port: 0, queue }), { name: 'RangeError', message: /^options\.queue must be a whole number of jobs from 1 up/ });
    }
  });

  test('beyond the limit, generations and previews get 503 with Retry-After and never reach the module', async () => {
    const held = heldApi();
    const busy = await startServer({ port: 0, queue: 2, api: held.api });
    try {
      const first = [
        request(busy.port, { method: 'POST', path: '/api/generate', body: WAIT }),
        request(busy.port, { method: 'POST', path: '/api/preview', body: WAIT }),
      ];
      await until(() => held.calls.length === 2, 'both jobs reached the module');
      for (const route of ['/api/generate', '/api/preview', '/api/picture']) {
        const res = await request(busy.port, { method: 'POST', path: route, body: SAMPLE });
        assert.equal(res.status, 503, route);
        assert.equal(res.headers['retry-after'], '1');
        assert.match(res.json.error, /^The server is busy: 2 jobs are running or waiting; try again shortly/);
      }
      // What is not a job is answered as ever, and a bad request is told so.
      assert.equal((await request(busy.port, { path: '/api/parameters' })).status, 200);
      assert.equal((await request(busy.port, { method: 'POST', path: '/api/generate?diameter=x', body: SAMPLE })).status, 400);
      assert.equal(held.calls.length, 2);
      held.letGo();
      assert.deepEqual((await Promise.all(first)).map((r) => r.status), [200, 200]);
      await until(() => busy.jobs === 0, 'the places came back');
      assert.equal((await request(busy.port, { method: 'POST', path: '/api/generate', body: PICTURE })).status, 200);
      assert.equal(held.calls.length, 3);
    } finally {
      await busy.close();
    }
  });

  test('a job gives its place back however it ends', async () => {
    const held = heldApi();
    const one = await startServer({ port: 0, queue: 1, api: held.api, maxUploadMB: 0.01 });
    const post = (body) => request(one.port, { method: 'POST', path: '/api/generate', body });
    const free = (what) => until(() => one.jobs === 0, `the place came back after ${what}`);
    try {
      assert.equal((await post(Buffer.alloc(20000))).status, 413);
      await free('an upload over the limit');
      assert.equal((await post(Buffer.from('fail'))).status, 422);
      await free('a failure of the module');
      // An upload cut off half way.
      const socket = net.connect(one.port, '127.0.0.1');
      await new Promise((resolve) => socket.once('connect', resolve));
      socket.write(`POST /api/generate HTTP/1.1\r\nHost: 127.0.0.1:${one.port}\r\nContent-Length: 1000\r\n\r\nhalf`);
      await until(() => one.jobs === 1, 'the upload was admitted');
      socket.destroy();
      await free('an upload cut off');
      // A client that leaves while its job runs: the place is held until
      // the module is done, since the job still takes a worker.
      const leaving = http.request({ host: '127.0.0.1', port: one.port, method: 'POST', path: '/api/generate', agent: false });
      leaving.on('error', () => {});
      leaving.end(WAIT);
      await until(() => held.calls.length === 2, 'the job reached the module');
      leaving.destroy();
      await until(async () => (await connections(one.server)) === 0, 'the server saw the client leave');
      assert.equal((await post(PICTURE)).status, 503, 'the job still runs');
      held.letGo();
      await free('a client that left');
      assert.equal((await post(PICTURE)).status, 200);
    } finally {
      await one.close();
    }
  });
});

describe('quorvel-stl serve', () => {
  const tempDirs = [];
  after(() => tempDirs.forEach((d) => fs.rmSync(d, { recursive: true, force: true })));

  function run(args) {
    return new Promise((resolve) => {
      execFile(process.execPath, [BIN, 'serve', ...args], { encoding: 'utf8', timeout: 30000 }, (err, stdout, stderr) => {
        resolve({ code: err ? err.code : 0, stdout, stderr });
      });
    });
  }

  test('prints its address, serves the page and a globe, writes nothing, stops on Ctrl-C', async () => {
    const cwd = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-serve-'));
    const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-serve-tmp-'));
    tempDirs.push(cwd, tmp);
    const child = spawn(process.execPath, [BIN, 'serve', '--port', '0'], { cwd, env: { ...process.env, TMPDIR: tmp } });
    let stdout = '';
    let stderr = '';
    child.stderr.on('data', (c) => (stderr += c));
    const line = await new Promise((resolve, reject) => {
      child.stdout.on('data', (c) => {
        stdout += c;
        if (stdout.includes('\n')) resolve(stdout.split('\n')[0]);
      });
      child.on('exit', (code) => reject(new Error(`exited with ${code}: ${stderr}`)));
    });
    const m = /^quorvel-stl serve: the page is at http:\/\/127\.0\.0\.1:(\d+)\/ \(Ctrl-C stops the server\)$/.exec(line);
    assert.ok(m, line);
    const childPort = Number(m[1]);
    assert.ok(childPort > 0);
    assert.match((await request(childPort, { path: '/' })).body.toString('utf8'), /<script type="importmap">/);
    const res = await request(childPort, { method: 'POST', path: '/api/generate', body: PICTURE });
    assert.equal(res.status, 200);
    assert.deepEqual(fs.readdirSync(cwd), []);
    assert.deepEqual(fs.readdirSync(tmp), []);
    const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
    child.kill('SIGINT');
    // Windows has no signal to handle: the process is ended from outside.
    assert.deepEqual(await exited, process.platform === 'win32' ? { code: null, signal: 'SIGINT' } : { code: 130, signal: null });
    assert.equal(stderr, '');
    assert.equal(stdout, `${line}\n`);
  });

  const usage = [
    [['--port', 'abc'], /^quorvel-stl serve: --port expects a whole number from 0 to 65535, got "abc" \(see quorvel-stl serve --help\)\n$/],
    [['--port', '65536'], /^quorvel-stl serve: --port expects a whole number from 0 to 65535, got "65536"/],
    [['--port', '-1'], /^quorvel-stl serve: /],
    [['--max-upload', '0'], /^quorvel-stl serve: --max-upload expects a number of MB above 0, got "0"/],
    [['--max-upload', 'lots'], /^quorvel-stl serve: --max-upload expects a number of MB above 0, got "lots"/],
    [['--host', ''], /^quorvel-stl serve: --host expects an address/],
    [['--queue', '0'], /^quorvel-stl serve: --queue expects a whole number of jobs from 1 up, got "0" \(see quorvel-stl serve --help\)\n$/],
    [['--queue', '2.5'], /^quorvel-stl serve: --queue expects a whole number of jobs from 1 up, got "2\.5"/],
    [['--queue', 'many'], /^quorvel-stl serve: --queue expects a whole number of jobs from 1 up, got "many"/],
    [['--bogus'], /^quorvel-stl serve: unknown option --bogus \(see quorvel-stl serve --help\)\n$/],
    [['--port'], /^quorvel-stl serve: option --port needs a value/],
    [['picture.png'], /^quorvel-stl serve: /],
  ];
  for (const [args, message] of usage) {
    test(`serve ${args.join(' ')}: usage error, exit 2`, async () => {
      const { code, stdout, stderr } = await run(args);
      assert.equal(code, 2);
      assert.equal(stdout, '');
      assert.match(stderr, message);
      assert.equal(stderr.split('\n').length, 2, 'one line');
    });
  }

  test('a port in use: one line saying so, exit 2', async () => {
    const { code, stderr } = await run(['--port', String(port)]);
    assert.equal(code, 2);
    assert.equal(stderr, `quorvel-stl serve: cannot listen on 127.0.0.1:${port}: the port is already in use; choose another with --port (EADDRINUSE)\n`);
  });

  test('--help describes every option', async () => {
    const { code, stdout, stderr } = await run(['--help']);
    assert.equal(code, 0);
    assert.equal(stderr, '');
    assert.match(stdout, /^Usage: quorvel-stl serve \[--port N\] \[--host ADDRESS\] \[--max-upload MB\] \[--queue N\] \[--limit-input-pixels N\]\n/);
    for (const option of ['--port N', '--host ADDRESS', '--max-upload MB', '--queue N', '--limit-input-pixels N', '-h, --help']) assert.ok(stdout.includes(option), option);
    assert.match(stdout, /default: 268402689, 16383 squared/);
    assert.match(stdout, /default: 8080; 0 picks a free one/);
    assert.match(stdout, /default: 127\.0\.0\.1/);
    assert.match(stdout, /default: 50\)/);
    assert.match(stdout, new RegExp(`more get 503 \\(default: ${2 * sharedPool().size},`));
  });
});
