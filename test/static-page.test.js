// The static page (dist/web/, npm run build:web) in Debian's chromium, from
// a plain file server below a sub-path: the sample and a small PNG become
// the native package's own STL and 3MF in the page, the host is asked for
// nothing but the build's files (no picture leaves the device), and after
// one visit the page works with the host gone. Its failures read as the
// server's do.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const zlib = require('node:zlib');
const { rgbaPng, gradientPng } = require('./support/png');
const isobmff = require('./support/isobmff');
const { wheelPanelToEnd, pageFits } = require('./support/panel-scroll');
const { zipEntries } = require('./support/zip');

const ROOT = path.join(__dirname, '..');
const DIST = path.join(ROOT, 'dist', 'web');
const SAMPLE = path.join(ROOT, 'samples', 'earth.jpg');
const BASE = '/some/folder/';
const TIMEOUT = 240000;

const { CHROMIUM, launchChromium } = require('./support/chromium');
const SKIP = process.platform === 'win32' || !fs.existsSync(CHROMIUM) ? 'needs Debian\'s chromium (apt-get install -y chromium)'
  : !fs.existsSync(path.join(DIST, 'index.html')) ? 'no static page in dist/web/ (npm run build:web makes it)'
    : !fs.existsSync(path.join(ROOT, 'build-web', 'quorvel_engine.wasm')) ? 'no wasm engine in build-web/ (npm run build:web makes it)'
      : false;

// Regular files below dir, relative, with "/" between parts.
function listFiles(dir, prefix = '') {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const rel = prefix ? `${prefix}/${entry.name}` : entry.name;
    return entry.isDirectory() ? listFiles(path.join(dir, entry.name), rel) : [rel];
  });
}

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm', '.json': 'application/json' };

// A host that has files and nothing else: GET and HEAD of dist/web below
// BASE, every request written down with the length of its body.
function fileServer() {
  const files = new Map(listFiles(DIST).map((rel) => [`${BASE}${rel}`, path.join(DIST, rel)]));
  files.set(BASE, path.join(DIST, 'index.html'));
  const requests = [];
  const server = http.createServer((req, res) => {
    let length = 0;
    req.on('data', (chunk) => {
      length += chunk.length;
    });
    req.on('end', () => {
      const pathname = new URL(req.url, 'http://host').pathname;
      requests.push({ method: req.method, path: req.url, pathname, length });
      const file = files.get(pathname);
      if (!file || !['GET', 'HEAD'].includes(req.method)) {
        res.writeHead(file ? 405 : 404).end();
        return;
      }
      const bytes = fs.readFileSync(file);
      res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream', 'Content-Length': bytes.length, 'Cache-Control': 'no-cache' });
      res.end(req.method === 'HEAD' ? undefined : bytes);
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => {
    resolve({
      server,
      requests,
      files,
      url: `http://127.0.0.1:${server.address().port}${BASE}`,
      close: () => new Promise((done) => {
        server.close(done);
        server.closeAllConnections();
      }),
    });
  }));
}


function sameEntries(actual, expected) {
  const a = zipEntries(actual);
  const e = zipEntries(expected);
  assert.deepEqual([...a.keys()], [...e.keys()], 'the 3MF package\'s entries');
  for (const [name, bytes] of e) assert.ok(a.get(name).equals(bytes), `the 3MF entry ${name} differs from the package's`);
}

let api;
let browser;
let host;
before(async () => {
  if (SKIP) return;
  api = require('..');
  host = await fileServer();
  browser = await launchChromium();
});
after(async () => {
  if (browser) await browser.close();
  if (host) await host.close();
});

// A fresh profile on the page, every request it makes written down.
async function openPage(init = null, viewport = { width: 1400, height: 1000 }) {
  const context = await browser.newContext({ acceptDownloads: true, viewport });
  const asked = [];
  context.on('request', (req) => asked.push({ url: req.url(), method: req.method(), body: req.postDataBuffer() }));
  const page = await context.newPage();
  if (init) await page.addInitScript(init);
  const problems = [];
  page.on('pageerror', (err) => problems.push(err.message));
  // What the page's security policy refused, told by the page itself and
  // by the browser's console.
  await context.addInitScript(() => document.addEventListener('securitypolicyviolation',
    (event) => console.error(`securitypolicyviolation: ${event.violatedDirective} ${event.blockedURI}`)));
  page.on('console', (message) => {
    if (/securitypolicyviolation|Content Security Policy/i.test(message.text())) problems.push(message.text());
  });
  await page.goto(host.url);
  await page.waitForSelector('body[data-loaded="true"]', { timeout: TIMEOUT });
  return { context, page, asked, problems };
}

// Generate with the page's current settings; then the download of the
// chosen format, as bytes.
async function generate(page) {
  const before = await page.evaluate(() => window.quorvel.generations);
  await page.waitForSelector('#generate:enabled', { timeout: TIMEOUT });
  await page.click('#generate');
  await page.waitForFunction((n) => document.body.dataset.state === 'error' || (document.body.dataset.state === 'ready' && window.quorvel.generations > n),
    before, { timeout: TIMEOUT });
  assert.equal(await page.evaluate(() => document.body.dataset.state), 'ready', await page.textContent('#error'));
}

async function download(page, label) {
  await page.waitForFunction((text) => document.body.dataset.download === 'ready' && document.getElementById('download').textContent === text,
    label, { timeout: TIMEOUT });
  const [file] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
  return fs.readFileSync(await file.path());
}

// Every request the host got, and every one the page made, is a GET of a
// file of the build, with no body and no query.
function onlyFiles(requests, asked) {
  assert.ok(requests.length > 0);
  for (const r of requests) {
    assert.equal(r.method, 'GET', JSON.stringify(r));
    assert.equal(r.length, 0, JSON.stringify(r));
    assert.equal(r.path, r.pathname, `a query: ${r.path}`);
    assert.ok(host.files.has(r.pathname), `not a file of the build: ${r.path}`);
  }
  for (const r of asked) {
    const url = new URL(r.url);
    if (url.protocol === 'blob:' || url.protocol === 'data:') continue;
    assert.equal(`${url.origin}${url.pathname}`.startsWith(new URL(host.url).origin + BASE), true, r.url);
    assert.equal(r.method, 'GET', r.url);
    assert.equal(r.body, null, `a body sent to ${r.url}`);
    assert.equal(url.search, '', r.url);
    assert.ok(host.files.has(url.pathname), `not a file of the build: ${r.url}`);
  }
}

test('the static page makes the package\'s own STL and 3MF in the browser, and asks the host for its files alone', { timeout: TIMEOUT, skip: SKIP }, async () => {
  host.requests.length = 0;
  const { context, page, asked, problems } = await openPage();
  assert.equal(await page.getAttribute('meta[name="quorvel-engine"]', 'content'), 'browser');
  // The server's policy, set by the page itself, with the browser engine's
  // needs beside: no inline script but the import map, no eval.
  const policy = await page.getAttribute('meta[http-equiv="Content-Security-Policy"]', 'content');
  assert.equal(policy, require('../lib/serve/static').pagePolicy(fs.readFileSync(path.join(DIST, 'index.html'), 'utf8'), { meta: true }));
  assert.match(policy, /^default-src 'none'; script-src 'self' 'sha256-[^']+' 'wasm-unsafe-eval'; worker-src 'self';/);

  // Files the engine cannot read are refused when chosen, in the server's
  // words; a phone's photo and an AVIF said for what they are, with what to
  // do.
  for (const [name, buffer, refused] of [['notes.txt', Buffer.from('hello, this is not a picture'), /not a picture quorvel-stl can read/],
    ['cut.jpg', fs.readFileSync(SAMPLE).subarray(0, 600), /damaged/],
    ['IMG_0001.HEIC', isobmff.HEIC, /^IMG_0001\.HEIC: HEIC photos are not read yet: export it as JPEG, or set the camera to Most Compatible$/],
    ['export.avif', isobmff.AVIF, /^export\.avif: AVIF pictures are not read yet: export it as JPEG or PNG$/]]) {
    await page.setInputFiles('#file', { name, mimeType: 'application/octet-stream', buffer });
    await page.waitForSelector('#file-problem:not([hidden])', { timeout: TIMEOUT });
    assert.match(await page.textContent('#file-problem'), refused, name);
    assert.equal(await page.isDisabled('#generate'), true, name);
  }

  // The sample at the page's defaults: the package's STL, then its 3MF
  // package with the slicer's settings, entry for entry.
  await page.setInputFiles('#file', SAMPLE);
  await generate(page);
  const stl = await download(page, 'Download STL');
  assert.ok(stl.equals(api.generateGlobe(SAMPLE)), 'the STL differs from generateGlobe');
  await page.check('#format-3mf');
  await page.selectOption('#slicer-hints', 'orca');
  sameEntries(await download(page, 'Download 3MF'), api.generateGlobe(SAMPLE, {}, { format: '3mf', slicerHints: 'orca' }));

  // A small PNG, another tone, fit and detail, and a changed size.
  await page.check('#format-stl');
  // Colour and partial alpha that vary along both axes: a pixel read from
  // the wrong place, or composited otherwise, moves the wall.
  const picture = rgbaPng(120, 160, (x, y) => [(x * 7 + y * 3) & 255, (x * x + y) & 255, (y * 5) & 255, 128 + ((x + y) % 128)]);
  await page.setInputFiles('#file', { name: 'portrait.png', mimeType: 'image/png', buffer: picture });
  await page.selectOption('#tone', 'linear');
  await page.selectOption('#fit', 'fill');
  await page.selectOption('#detail', '2');
  await page.fill('#p-diameter', '100');
  await generate(page);
  const options = { tone: 'linear', fit: 'fill', detail: 2 };
  assert.ok((await download(page, 'Download STL')).equals(api.generateGlobe(picture, { diameter: 100 }, options)), 'the PNG\'s STL differs');
  await page.check('#format-3mf');
  await page.selectOption('#slicer-hints', '');
  sameEntries(await download(page, 'Download 3MF'), api.generateGlobe(picture, { diameter: 100 }, { ...options, format: '3mf' }));

  onlyFiles(host.requests, asked);
  // The page's own file once, not the picture's bytes: nothing near the
  // picture's size went out at all.
  assert.deepEqual(problems, []);
  // The policy holds, and what it refuses is heard: an inline script other
  // than the import map does not run.
  assert.deepEqual(await page.evaluate(async () => {
    const heard = new Promise((resolve) => document.addEventListener('securitypolicyviolation', (event) => resolve(event.effectiveDirective), { once: true }));
    const script = document.createElement('script');
    script.textContent = 'window.inlineRan = true;';
    document.head.append(script);
    return [window.inlineRan === true, await heard];
  }), [false, 'script-src-elem']);
  await context.close();
});

test('a design on the static page: the engine with text comes on first use, and makes the package\'s own band and STL of it', { timeout: TIMEOUT, skip: SKIP }, async () => {
  const { context, page, problems } = await openPage();
  await page.setInputFiles('#file', SAMPLE);
  await page.waitForFunction(() => document.body.dataset.band === 'shown', null, { timeout: TIMEOUT });
  await page.click('#add-text');
  await page.fill('#layer-text', 'Anna 12 May 2027');
  await page.press('#layer-text', 'Tab');
  await page.selectOption('#layer-tone', 'light');
  await page.waitForFunction(() => /"tone":"light"/.test(window.quorvel.liveKey ?? '') && document.body.dataset.band === 'shown', null, { timeout: TIMEOUT });
  const design = JSON.stringify({ background: { picture: 'background.jpg', fit: 'stretch' },
    // A new text over a photo has a rim as wide as the wall prints: 1.3 mm
    // at 80 mm and detail 1.
    layers: [{ text: 'Anna 12 May 2027', font: 'sans', size: 10, turn: 0, height: -25, rotate: 0, tone: 'light', outline: 1.3, hidden: false }] });
  const input = { design, files: { 'background.jpg': fs.readFileSync(SAMPLE), sans: fs.readFileSync(path.join(ROOT, 'fonts', 'OpenSans-Regular.ttf')) } };
  // The band laid is the package's preview band of the design.
  const src = await page.getAttribute('#band', 'src');
  assert.ok(Buffer.from(src.slice(src.indexOf(',') + 1), 'base64').equals(api.renderPreview(input, {}, { size: 16 }).band), 'the band differs from renderPreview');
  await generate(page);
  assert.ok((await download(page, 'Download STL')).equals(api.generateGlobe(input)), 'the STL differs from generateGlobe');
  assert.deepEqual(problems, []);
  await context.close();
});

test('a 3MF the command line made from a design opens on the static page with its layers, and the page makes the command line\'s STL of it; a 3MF without one is refused in the core\'s words', { timeout: TIMEOUT, skip: SKIP }, async () => {
  const { spawnSync } = require('node:child_process');
  const dir = fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'quorvel-static-open-'));
  try {
    fs.copyFileSync(SAMPLE, path.join(dir, 'earth.jpg'));
    fs.writeFileSync(path.join(dir, 'dog.png'), rgbaPng(40, 30, (x, y) => [x * 6, y * 8, 90, (x + y) % 3 ? 255 : 0]));
    fs.copyFileSync(path.join(ROOT, 'fonts', 'OpenSans-Regular.ttf'), path.join(dir, 'Mine.ttf'));
    fs.writeFileSync(path.join(dir, 'lamp.json'), JSON.stringify({
      background: { picture: 'earth.jpg', fit: 'fill', turn: 0 },
      layers: [
        { picture: 'dog.png', turn: 90, height: 10, width: 30, rotate: 15, brightness: 10 },
        { text: 'Anna\n2027', font: 'Mine.ttf', size: 8, turn: -20, height: -30, tone: 'light', outline: 0.8 },
        { text: 'Rex', font: 'serif', size: 9, turn: 150, height: 20, hidden: true },
      ],
    }));
    const cli = (...args) => {
      const run = spawnSync(process.execPath, [path.join(ROOT, 'bin', 'quorvel-stl.js'), ...args], { encoding: 'utf8' });
      assert.equal(run.status, 0, run.stderr);
    };
    // Sizes and options other than the page's defaults, which the 3MF
    // carries: the command line makes the same STL from it alone, and the
    // page sets its fields from it.
    cli('--design', path.join(dir, 'lamp.json'), '--diameter', '90', '--thickness-max', '3', '--tone', 'linear', '--sampling', 'nearest',
      '--mount', 'hanging', '--transmission', '0.3', '--slicer-hints', 'orca', '-o', path.join(dir, 'lamp.3mf'));
    cli(path.join(dir, 'lamp.3mf'), '-o', path.join(dir, 'lamp.stl'));
    const { context, page, problems } = await openPage();
    await page.setInputFiles('#package-file', path.join(dir, 'lamp.3mf'));
    await page.waitForFunction(() => window.quorvel.layers?.length === 3 && document.body.dataset.band === 'shown', null, { timeout: TIMEOUT });
    assert.deepEqual(await page.evaluate(() => window.quorvel.layers), [
      { kind: 'picture', name: 'dog.png', turn: 90, height: 10, hidden: false },
      { kind: 'text', name: '“Anna”', turn: -20, height: -30, hidden: false },
      { kind: 'text', name: '“Rex”', turn: 150, height: 20, hidden: true },
    ]);
    assert.equal(await page.inputValue('#fit'), 'fill');
    assert.deepEqual(await page.evaluate(() => ({
      diameter: document.getElementById('p-diameter').value, thicknessMax: document.getElementById('p-thicknessMax').value,
      tone: document.getElementById('tone').value, sampling: document.getElementById('sampling').value,
      transmission: document.getElementById('transmission').value, hanging: document.getElementById('mount-hanging').checked,
    })), { diameter: '90', thicknessMax: '3', tone: 'linear', sampling: 'nearest', transmission: '0.3', hanging: true });
    await generate(page);
    assert.ok((await download(page, 'Download STL')).equals(fs.readFileSync(path.join(dir, 'lamp.stl'))), 'the page\'s STL differs from the command line\'s');
    // And its 3MF of the design it opened is the command line's, byte for byte.
    await page.check('#format-3mf');
    await page.selectOption('#slicer-hints', 'orca');
    assert.ok((await download(page, 'Download 3MF')).equals(fs.readFileSync(path.join(dir, 'lamp.3mf'))), 'the page\'s 3MF differs from the command line\'s');
    // A 3MF of one picture carries no design: said so, and the design on
    // the page stays.
    await page.setInputFiles('#package-file', { name: 'plain.3mf', mimeType: 'model/3mf', buffer: api.generateGlobe(SAMPLE, {}, { format: '3mf' }) });
    await page.waitForSelector('#layers-problem:not([hidden])', { timeout: TIMEOUT });
    assert.equal(await page.textContent('#layers-problem'), 'plain.3mf: This 3MF carries no design: it was made from a single picture, or by another program');
    assert.equal((await page.evaluate(() => window.quorvel.layers)).length, 3);
    assert.deepEqual(problems, []);
    await context.close();
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

// The controls scroll in their own column: wheeled to their end, the window
// has nothing below to scroll to.
test('at 1280 × 800 the controls scroll to their end with the page held in the window', { timeout: TIMEOUT, skip: SKIP }, async () => {
  const viewport = { width: 1280, height: 800 };
  const { context, page, problems } = await openPage(null, viewport);
  await page.setInputFiles('#file', SAMPLE);
  await page.waitForFunction(() => document.body.dataset.band === 'shown' && window.quorvel.view === 'live', null, { timeout: TIMEOUT });
  assert.equal(await page.isVisible('#mount-field'), true);
  assert.equal(await wheelPanelToEnd(page), true, 'the controls did not scroll to their end');
  assert.deepEqual(await pageFits(page), { scrollY: 0, tall: viewport.height, wide: viewport.width });
  assert.deepEqual(problems, []);
  await context.close();
});

// The wasm engine's measures of the globe made, as the package gives them.
test('the globe\'s numbers say what light its bore takes, as the package measures it', { timeout: TIMEOUT, skip: SKIP }, async () => {
  const { context, page, problems } = await openPage();
  const sizes = { cylinderOuter: 18, cylinderThickness: 1.5, cylinderHeight: 10 };
  await page.setInputFiles('#file', SAMPLE);
  for (const [name, value] of Object.entries(sizes)) await page.fill(`#p-${name}`, String(value));
  await generate(page);
  assert.equal(await page.textContent('#stat-bore'), require('../lib/rules').describeBore(require('../lib/native').globe().globeDimensions(sizes)));
  assert.equal(await page.isVisible('#stat-bore'), true);
  assert.deepEqual(problems, []);
  await context.close();
});

test('an option the engine refuses for its type reads as the request\'s fault, not as a fault of the page\'s engine', { timeout: TIMEOUT, skip: SKIP }, async () => {
  const { context, page, problems } = await openPage();
  const seen = await page.evaluate(async (picture) => {
    const file = new File([Uint8Array.from(atob(picture), (c) => c.charCodeAt(0))], 'earth.jpg');
    const { connect } = await import('./engine/index.js');
    const engine = await connect();
    const calls = [
      ['a side that is no number', () => engine.describe(file, { side: 'big', orientation: 'apply' })],
      ['a detail that is no number', () => engine.preview(file, {}, { size: 16, detail: 'fine' })],
    ];
    const out = {};
    for (const [name, call] of calls) {
      try {
        await call();
        out[name] = 'no failure';
      } catch (err) {
        out[name] = { title: err.title, raw: err.raw, refusal: err.refusal };
      }
    }
    return out;
  }, fs.readFileSync(SAMPLE).toString('base64'));
  for (const [name, field] of [['a side that is no number', 'side'], ['a detail that is no number', 'detail']]) {
    assert.equal(seen[name].title, 'An option was refused', `${name}: ${JSON.stringify(seen[name])}`);
    assert.match(seen[name].raw, new RegExp(`\\b${field}\\b`), name);
    assert.equal(seen[name].refusal, null, name);
  }
  assert.deepEqual(problems, []);
  await context.close();
});

test('failures read as they do from quorvel-stl serve: the same titles, advice and module words', { timeout: TIMEOUT, skip: SKIP }, async () => {
  const { startServer } = require('../lib/serve');
  const server = await startServer({ port: 0 });
  const jpeg = fs.readFileSync(SAMPLE);
  // Each engine's answer to the same calls, as the page sees it.
  const answers = async (url) => {
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(url);
    await page.waitForSelector('body[data-loaded="true"]', { timeout: TIMEOUT });
    const out = await page.evaluate(async ([picture, text, heic, avif]) => {
      const bytes = (b64) => Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const file = (b64, name) => new File([bytes(b64)], name);
      const { connect } = await import('./engine/index.js');
      const engine = await connect();
      const sample = file(picture, 'earth.jpg');
      const cut = file(picture.slice(0, 800), 'cut.jpg');
      const calls = [
        ['a file that is no picture', () => engine.describe(file(text, 'notes.txt'), { side: 64, orientation: 'apply' })],
        ['a HEIC photo', () => engine.describe(file(heic, 'IMG_0001.HEIC'), { side: 64, orientation: 'apply' })],
        ['an AVIF picture', () => engine.describe(file(avif, 'export.avif'), { side: 64, orientation: 'apply' })],
        ['a cut JPEG, described', () => engine.describe(cut, { side: 64, orientation: 'apply' })],
        ['a cut JPEG, generated', () => engine.generate(cut, {}, {})],
        ['sizes the rules refuse', () => engine.generate(sample, { diameter: 5, cylinderOuter: 40 }, {})],
        ['a band of sizes the rules refuse', () => engine.preview(sample, { thicknessMin: 0 }, { size: 16 })],
      ];
      const seen = {};
      for (const [name, call] of calls) {
        try {
          await call();
          seen[name] = 'no failure';
        } catch (err) {
          seen[name] = { kind: err.constructor.name, title: err.title, advice: err.advice, raw: err.raw, code: err.code };
        }
      }
      return { kind: engine.kind, seen };
    }, [jpeg.toString('base64'), Buffer.from('hello, this is not a picture').toString('base64'), isobmff.HEIC.toString('base64'), isobmff.AVIF.toString('base64')]);
    await context.close();
    return out;
  };
  try {
    const served = await answers(server.url);
    const here = await answers(host.url);
    assert.deepEqual([served.kind, here.kind], ['server', 'browser']);
    assert.deepEqual(here.seen, served.seen);
  } finally {
    await server.close();
  }
});

test('the static page makes the package\'s globe with another mount and turn, and marks it when the inputs change', { timeout: TIMEOUT, skip: SKIP }, async () => {
  const { context, page, problems } = await openPage();
  const picture = gradientPng(64, 48);
  const turn = { xShift: require('../lib/rules').turnToXShift(90) };
  await page.setInputFiles('#file', { name: 'turned.png', mimeType: 'image/png', buffer: picture });
  await page.fill('#p-xShift', '90');
  await page.click('label.mount:has(#mount-hanging)');
  await generate(page);
  assert.ok((await download(page, 'Download STL')).equals(api.generateGlobe(picture, turn, { mount: 'hanging' })), 'the hanging, turned STL differs');
  const done = await page.textContent('#status');
  const state = () => page.evaluate(() => ({
    result: document.body.dataset.result,
    note: document.getElementById('result-note').hidden ? null : document.getElementById('result-note').textContent,
    download: document.getElementById('download').textContent,
    status: document.getElementById('status').textContent,
  }));
  // A field changed, and back.
  await page.fill('#p-xShift', '0');
  assert.deepEqual(await state(), { result: 'stale', note: 'Changed since the file on offer was made: Turn 90° → 0°. Generate again to update it.',
    download: 'Download STL (older settings)', status: 'Changed since the last globe: press Generate to update.' });
  await page.fill('#p-xShift', '90');
  assert.deepEqual(await state(), { result: 'current', note: null, download: 'Download STL', status: done });
  // An option makes the globe again at once: the package's for the mount.
  const made = await page.evaluate(() => window.quorvel.generations);
  await page.click('label.mount:has(#mount-standing)');
  await page.waitForFunction((n) => document.body.dataset.state === 'ready' && window.quorvel.generations > n, made, { timeout: TIMEOUT });
  assert.equal((await state()).result, 'current');
  assert.ok((await download(page, 'Download STL')).equals(api.generateGlobe(picture, turn, { mount: 'standing' })), 'the standing, turned STL differs');
  assert.deepEqual(problems, []);
  await context.close();
});

// An empty file is said to be one, and a picture of too many pixels is
// refused with what to do, two sentences, in the words of quorvel-stl.
test('an empty file, and a picture over the pixel limit, are refused in words that say so', { timeout: TIMEOUT, skip: SKIP }, async () => {
  const { chunk } = require('./support/png');
  const header = Buffer.alloc(13);
  header.writeUInt32BE(30000, 0);
  header.writeUInt32BE(30000, 4);
  header[8] = 8;
  header[9] = 2;
  const huge = Buffer.concat([Buffer.from('89504e470d0a1a0a', 'hex'), chunk('IHDR', header), chunk('IDAT', zlib.deflateSync(Buffer.alloc(1))), chunk('IEND', Buffer.alloc(0))]);
  const { context, page, problems } = await openPage();
  for (const [name, buffer, refused] of [
    ['empty.png', Buffer.alloc(0), 'empty.png: The file is empty: it holds no bytes'],
    ['huge.png', huge, 'huge.png: The picture has more pixels than quorvel-stl takes. Scale the picture down (a few thousand pixels across is plenty) and try again.'],
  ]) {
    await page.setInputFiles('#file', { name, mimeType: 'image/png', buffer });
    await page.waitForSelector('#file-problem:not([hidden])', { timeout: TIMEOUT });
    assert.equal(await page.textContent('#file-problem'), refused);
    assert.equal(await page.isDisabled('#generate'), true, name);
  }
  // The page's own engine queues nothing: no wait for a worker is told.
  await page.setInputFiles('#file', { name: 'small.png', mimeType: 'image/png', buffer: gradientPng(64, 16) });
  await generate(page);
  assert.match(await page.textContent('#status'), /^Done in \d+\.\d\d s: 604,800 triangles\.$/);
  assert.doesNotMatch(await page.getAttribute('#stat-time', 'title'), /worker/);
  assert.deepEqual(problems, []);
  await context.close();
});

test('after one visit the page works offline: the host gone, a reload still makes the globe; a device short of memory is not offered the finest details', { timeout: TIMEOUT, skip: SKIP }, async () => {
  // A device of 4 GB: details 3 and 4 need more than half of it.
  const { context, page, problems } = await openPage(() => Object.defineProperty(Navigator.prototype, 'deviceMemory', { get: () => 4 }));
  assert.deepEqual(await page.$$eval('#detail option', (o) => o.filter((e) => e.disabled).map((e) => e.value)), ['3', '4']);
  assert.match(await page.textContent('#detail-unavailable'), /^3 \(3 × finer\): needs about 2\.1 GB of memory .* quorvel-stl on a computer\./);
  // Kept once the service worker is active and has every file.
  await page.evaluate(() => navigator.serviceWorker.ready.then(() => null));
  await host.close();
  await page.reload();
  await page.waitForSelector('body[data-loaded="true"]', { timeout: TIMEOUT });
  assert.equal(await page.evaluate(() => Boolean(navigator.serviceWorker.controller)), true, 'the service worker does not serve the page');
  const picture = gradientPng(64, 48);
  await page.setInputFiles('#file', { name: 'offline.png', mimeType: 'image/png', buffer: picture });
  await generate(page);
  assert.ok((await download(page, 'Download STL')).equals(api.generateGlobe(picture)), 'the offline STL differs');
  assert.deepEqual(problems, []);
  await context.close();
  host = null;
});
