// The web page end to end in Debian's chromium: upload the sample picture,
// change a parameter, generate, see the globe drawn and turned, download the
// STL; the globe options remake both views, and the 3MF download; the band
// follows the settings before any globe; sizes the rules refuse and files
// the module cannot read are refused before Generate; the page on a phone.
// With QUORVEL_SCREENSHOT=1 it saves docs/web-page.png and
// docs/web-page-phone.png, the README's screenshots; otherwise they go to a
// temporary folder, so a test run leaves the tree as it was.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { DESKTOP, PHONE, launchChromium } = require('./support/chromium');
const api = require('..');
const { startServer } = require('../lib/serve');
const globe = require('../lib/native').globe();

const rules = require('../lib/rules');
const { wheelPanelToEnd, pageFits } = require('./support/panel-scroll');

const ROOT = path.join(__dirname, '..');
const SAMPLE = path.join(ROOT, 'samples', 'earth.jpg');
const KEEP_SHOTS = process.env.QUORVEL_SCREENSHOT === '1';
const screenshotPath = (name) => (KEEP_SHOTS
  ? path.join(ROOT, 'docs', `${name}.png`)
  : path.join(require('node:os').tmpdir(), `quorvel-${name}-${process.pid}.png`));
const TIMEOUT = 180000;

// The browser the machine has: Debian's chromium on PATH.
function findChromium() {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const file = path.join(dir, name);
      try {
        fs.accessSync(file, fs.constants.X_OK);
        return file;
      } catch {
        // Not here.
      }
    }
  }
  throw new Error('chromium is not on PATH; install it with: apt-get install -y chromium chromium-driver');
}

// The test is written for Debian's chromium; the Windows run of the script
// tests has no browser.
const SKIP = process.platform === 'win32' && 'needs Debian\'s chromium';

let server;
let browser;
before(async () => {
  if (SKIP) return;
  server = await startServer({ port: 0 });
  browser = await launchChromium(findChromium());
});
after(async () => {
  if (browser) await browser.close();
  if (server) await server.close();
});

// A PNG file of w × h opaque pixels, black above the middle and white below.
function png(w, h) {
  const zlib = require('node:zlib');
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (bytes) => {
    let c = 0xffffffff;
    for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const out = Buffer.alloc(body.length + 8);
    out.writeUInt32BE(data.length, 0);
    body.copy(out, 4);
    out.writeUInt32BE(crc(body), body.length + 4);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(w, 0);
  header.writeUInt32BE(h, 4);
  header.set([8, 2, 0, 0, 0], 8); // 8-bit RGB
  const rows = [];
  for (let y = 0; y < h; y++) rows.push(Buffer.from([0]), Buffer.alloc(w * 3, y < h / 2 ? 0 : 255));
  return Buffer.concat([Buffer.from('\x89PNG\r\n\x1a\n', 'latin1'), chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(Buffer.concat(rows))), chunk('IEND', Buffer.alloc(0))]);
}

async function screenshot(page, name) {
  const file = screenshotPath(name);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  await page.screenshot({ path: file });
  assert.ok(fs.statSync(file).size > 10000, 'the screenshot shows a page');
  if (!KEEP_SHOTS) fs.rmSync(file, { force: true });
}

// Run in each page before its own scripts: window.pageLog keeps every
// change of the body's data-state and data-band with what the page showed
// then (the observer runs once the script that made the change has
// returned, before the page is drawn again), and the path of every call the
// page made, as it made it. window.pageCalls keeps each call's URL with the
// signal it was given, window.pageBitmaps every ImageBitmap the page made.
function logPage() {
  const log = { changes: [], calls: [] };
  Object.defineProperty(window, 'pageLog', { value: log });
  Object.defineProperty(window, 'pageCalls', { value: [] });
  Object.defineProperty(window, 'pageBitmaps', { value: [] });
  const fetch = window.fetch;
  window.fetch = function loggedFetch(input, init) {
    const url = new URL(input instanceof Request ? input.url : String(input), location.href);
    log.calls.push(url.pathname);
    window.pageCalls.push({ url, signal: init?.signal ?? null });
    return fetch.call(this, input, init);
  };
  const createImageBitmap = window.createImageBitmap;
  window.createImageBitmap = function loggedBitmap(...args) {
    return createImageBitmap.apply(this, args).then((bitmap) => {
      window.pageBitmaps.push(bitmap);
      return bitmap;
    });
  };
  new MutationObserver((records) => {
    const changed = [...new Set(records.filter((r) => r.target === document.body).map((r) => r.attributeName.slice('data-'.length)))];
    if (changed.length === 0) return;
    const $ = (id) => document.getElementById(id);
    log.changes.push({
      changed,
      state: document.body.dataset.state,
      band: document.body.dataset.band,
      busy: { shown: !$('busy').hidden, text: $('busy-text').textContent },
      generate: { disabled: $('generate').disabled, text: $('generate').textContent },
      placeholder: getComputedStyle($('placeholder')).visibility,
    });
  }).observe(document, { subtree: true, attributes: true, attributeFilter: ['data-state', 'data-band'] });
}

const pageLog = (page) => page.evaluate(() => window.pageLog);

// A laptop's window and a phone's, as a new user tried the page.

async function openPage(options = { viewport: { width: 1400, height: 1000 } }, on = server) {
  const context = await browser.newContext({ ...options, acceptDownloads: true });
  const page = await context.newPage();
  await page.addInitScript(logPage);
  const problems = [];
  page.on('pageerror', (err) => problems.push(err.message));
  await page.goto(on.url);
  await page.waitForSelector('body[data-loaded="true"]');
  return { context, page, problems };
}

// What the 3D view shows, from its canvas: the share of pixels brighter than
// the dark room, how warm they are, how much the middle varies, and a
// fingerprint to tell two views apart.
function canvasSummary(page) {
  return page.evaluate(() => {
    const source = document.getElementById('view');
    const w = 200;
    const h = Math.round((source.height / source.width) * w);
    const c = document.createElement('canvas');
    c.width = w;
    c.height = h;
    const g = c.getContext('2d');
    g.drawImage(source, 0, 0, w, h);
    const data = g.getImageData(0, 0, w, h).data;
    // The spread of red in the middle of the view, where the wall faces the
    // camera: the picture shows there as bright land and dark sea.
    const reds = [];
    for (let y = Math.round(h * 0.4); y < h * 0.6; y++) {
      for (let x = Math.round(w / 2 - h * 0.1); x < w / 2 + h * 0.1; x++) reds.push(data[(y * w + x) * 4]);
    }
    reds.sort((a, b) => a - b);
    const spread = reds[Math.floor(reds.length * 0.9)] - reds[Math.floor(reds.length * 0.1)];
    let lit = 0;
    let warm = 0;
    let hash = 0;
    const levels = new Set();
    for (let i = 0; i < data.length; i += 4) {
      const [r, gr, b] = [data[i], data[i + 1], data[i + 2]];
      if (r + gr + b > 120) {
        lit++;
        if (r > b + 20) warm++;
        levels.add(r >> 4);
      }
      hash = (Math.imul(hash, 31) + r + (gr << 8) + (b << 16)) | 0;
    }
    return { lit: lit / (w * h), warm: lit ? warm / lit : 0, levels: levels.size, spread, hash };
  });
}

test('a picture becomes a globe in 3D, a band and a downloaded STL', { timeout: TIMEOUT, skip: SKIP }, async () => {
  const { context, page, problems } = await openPage(DESKTOP);
  const asked = [];
  page.on('request', (req) => asked.push(new URL(req.url())));
  await page.setInputFiles('#file', SAMPLE);
  await page.check('#p-flattenBottom');
  // Offered once the server has read the picture: its own thumbnail, format
  // and size.
  await page.waitForSelector('#generate:enabled');
  assert.equal(await page.textContent('#file-info'), `earth.jpg · JPEG · 2048 × 1024 as stored · ${+(fs.statSync(SAMPLE).size / 1048576).toFixed(2)} MiB`);
  assert.match(await page.getAttribute('#thumb', 'src'), /^data:image\/png;base64,/);
  await page.click('#generate');
  await page.waitForFunction(() => ['ready', 'error'].includes(document.body.dataset.state) && (window.quorvel.renders > 0 || document.body.dataset.state === 'error'), null, { timeout: TIMEOUT });
  assert.equal(await page.evaluate(() => document.body.dataset.state), 'ready', await page.textContent('#error'));
  // Busy as soon as it was clicked, with the time counting and no other
  // text on the stage; then ready, with Generate offered again.
  const states = (await pageLog(page)).changes.filter((c) => c.changed.includes('state'));
  assert.deepEqual(states.map((c) => c.state), ['busy', 'ready']);
  const [busy, done] = states;
  assert.deepEqual([busy.busy.shown, busy.generate, busy.placeholder], [true, { disabled: true, text: 'Working…' }, 'hidden']);
  assert.match(busy.busy.text, /^Generating… \d+\.\d\d s$/);
  assert.deepEqual([done.busy.shown, done.generate], [false, { disabled: false, text: 'Generate' }]);

  // The params went to the module: flattenBottom changes the count.
  const expected = api.generateGlobe(SAMPLE, { flattenBottom: true });
  const triangles = expected.readUInt32LE(80);
  assert.equal(triangles, 595200);
  assert.equal(await page.textContent('#stat-triangles'), '595,200');
  assert.equal(await page.textContent('#stat-size'), `${+(expected.length / 1048576).toFixed(1)} MiB`);
  assert.match(await page.textContent('#stat-time'), /^\d+\.\d\d s in the module$/);
  // The light follows the wall measured on the STL: 0.6 mm to 2.4 mm here.
  const seen = await page.evaluate(() => window.quorvel);
  assert.ok(Math.abs(seen.wallMin - 0.6) < 1e-3 && Math.abs(seen.wallMax - 2.4) < 1e-3, JSON.stringify(seen));
  // The wall ends where the module puts the neck, and glows in the module's
  // tone: both as the server told the page.
  assert.equal(seen.neckTopZ, globe.globeDimensions({ flattenBottom: true }).neckTopZ);
  assert.deepEqual(seen.tone, globe.facts.tone);
  assert.ok(asked.some((url) => url.pathname === '/api/dimensions' && url.searchParams.get('flattenBottom') === 'true'), asked.join(' '));

  // Drawn: a good share of warm glowing pixels in many shades, not a blank
  // or flat canvas.
  const first = await canvasSummary(page);
  assert.ok(first.lit > 0.1, JSON.stringify(first));
  assert.ok(first.warm > 0.9, JSON.stringify(first));
  assert.ok(first.levels >= 6, JSON.stringify(first));
  assert.ok(first.spread >= 40, JSON.stringify(first));

  // The band from the preview, at its default width.
  await page.waitForFunction(() => document.body.dataset.band !== 'busy', null, { timeout: TIMEOUT });
  assert.equal(await page.evaluate(() => document.body.dataset.band), 'shown', await page.textContent('#band-note'));
  assert.equal(await page.evaluate(() => document.getElementById('band').naturalWidth), 1600);

  await page.mouse.move(0, 0);
  // The picture's and the light's choices in sight, below the shape.
  await page.locator('#orientation').scrollIntoViewIfNeeded();
  await screenshot(page, 'web-page');

  // Orbit: a drag turns the globe and draws again.
  const box = await page.locator('#view').boundingBox();
  const renders = seen.renders;
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2 + 150, box.y + box.height / 2, { steps: 5 });
  await page.mouse.up();
  await page.waitForFunction((n) => window.quorvel.renders > n, renders);
  assert.notEqual((await canvasSummary(page)).hash, first.hash, 'the view did not change');

  // The download is the module's file, named after the picture and its size.
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
  assert.equal(download.suggestedFilename(), 'earth-80mm.stl');
  const stl = fs.readFileSync(await download.path());
  assert.equal(stl.length, 84 + 50 * triangles);
  assert.equal(stl.readUInt32LE(80), triangles);
  assert.ok(stl.equals(expected), 'the download differs from generateGlobe');
  assert.deepEqual(problems, []);
  await context.close();
});

test('the globe options remake the 3D view and the band; the download can be a 3MF package', { timeout: TIMEOUT, skip: SKIP }, async () => {
  const { context, page, problems } = await openPage();
  const asked = [];
  page.on('request', (req) => asked.push(new URL(req.url())));
  // The choices are the table's, at the package's defaults.
  const defaults = api.globeDefaults;
  assert.deepEqual(await page.$$eval('#tone option', (o) => o.map((e) => e.value)), ['linear', 'photometric']);
  assert.deepEqual(await page.$$eval('#fit option', (o) => o.map((e) => e.value)), ['stretch', 'fill', 'repeat']);
  assert.deepEqual(await page.$$eval('#detail option', (o) => o.map((e) => e.value)), ['1', '2', '3', '4']);
  assert.equal(await page.inputValue('#tone'), defaults.tone);
  assert.equal(await page.isChecked('#orientation'), defaults.orientation === 'apply');
  assert.equal(await page.isVisible('#repeat'), false);
  assert.match(await page.textContent('#tone-hint'), /light/);

  await page.setInputFiles('#file', SAMPLE);
  // The picture's shape against the band's, and what each fit makes of it.
  await page.waitForSelector('#generate:enabled');
  assert.match(await page.textContent('#aspect-note'), /2 : 1 .*stretched 2× wider.*Repeat 2 lays 2 undistorted copies/);
  const ready = async (before) => {
    await page.waitForFunction((n) => document.body.dataset.state === 'ready' && document.body.dataset.band === 'shown'
      && window.quorvel.generations > n, before, { timeout: TIMEOUT });
  };
  const generations = () => page.evaluate(() => window.quorvel.generations);
  let count = await generations();
  await page.click('#generate');
  await ready(count);
  const first = await canvasSummary(page);
  const firstBand = await page.getAttribute('#band', 'src');

  // A changed option makes the globe again, and both views follow.
  const remade = async (change, expected) => {
    count = await generations();
    const from = asked.length;
    await change();
    await ready(count);
    for (const pathname of ['/api/generate', '/api/preview']) {
      const url = asked.slice(from).find((u) => u.pathname === pathname);
      assert.ok(url, `no ${pathname} after the change`);
      for (const [key, value] of Object.entries(expected)) assert.equal(url.searchParams.get(key), value, `${pathname} ${key}`);
    }
  };
  await remade(() => page.selectOption('#tone', 'linear'), { tone: 'linear', detail: '1', fit: 'stretch' });
  assert.notEqual((await canvasSummary(page)).hash, first.hash, 'the 3D view did not follow the tone');
  assert.notEqual(await page.getAttribute('#band', 'src'), firstBand, 'the band did not follow the tone');
  // Repeat shows its count, two tiles to begin with.
  await remade(() => page.selectOption('#fit', 'repeat'), { tone: 'linear', fit: 'repeat', repeat: '2' });
  assert.equal(await page.isVisible('#repeat'), true);
  assert.match(await page.textContent('#aspect-note'), /each of the 2 copies shows whole, undistorted/);

  // The STL offered is the module's for these options; then the 3MF package.
  const options = { tone: 'linear', fit: 'repeat', repeat: 2 };
  const stl = await api.generateGlobeAsync(SAMPLE, {}, options);
  assert.equal(await page.evaluate(() => window.quorvel.bytes), stl.length);
  await page.check('#format-3mf');
  await page.selectOption('#slicer-hints', 'bambu');
  await page.waitForFunction(() => document.body.dataset.download === 'ready' && document.getElementById('download').textContent === 'Download 3MF', null, { timeout: TIMEOUT });
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
  assert.equal(download.suggestedFilename(), 'earth-80mm-linear-repeat2.3mf');
  const packed = fs.readFileSync(await download.path());
  assert.ok(packed.subarray(0, 4).equals(Buffer.from('PK\x03\x04', 'latin1')));
  assert.ok(packed.equals(await api.generateGlobeAsync(SAMPLE, {}, { ...options, format: '3mf', slicerHints: 'bambu' })), 'the 3MF differs from generateGlobeAsync');
  const threeMf = asked.filter((u) => u.pathname === '/api/generate' && u.searchParams.get('format') === '3mf');
  assert.equal(threeMf.at(-1).searchParams.get('slicerHints'), 'bambu');
  assert.deepEqual(problems, []);
  await context.close();
});

// A PNG file whose header declares width x height pixels, and no more.
function declaredPng(width, height) {
  const { chunk } = require('./support/png');
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = 2;
  return Buffer.concat([Buffer.from('89504e470d0a1a0a', 'hex'), chunk('IHDR', header), chunk('IDAT', require('node:zlib').deflateSync(Buffer.alloc(1))), chunk('IEND', Buffer.alloc(0))]);
}

test('files the module cannot read, or the server will not take, are refused when chosen; the server goes on', { timeout: TIMEOUT, skip: SKIP }, async () => {
  const jpeg = fs.readFileSync(SAMPLE);
  // A server whose limit the sample is over.
  const small = await startServer({ port: 0, maxUploadMB: (jpeg.length - 1) / 1048576 });
  try {
    const cases = [
      { name: 'notes.txt', buffer: Buffer.from('hello, this is not a picture'), on: server, refused: /not a picture quorvel-stl can read/, asks: true },
      { name: 'fake.png', buffer: Buffer.from('hello, this is not a picture either'), on: server, refused: /not a picture quorvel-stl can read/, asks: true },
      { name: 'cut.jpg', buffer: jpeg.subarray(0, 600), on: server, refused: /damaged/, asks: true },
      // A phone's photo, said for what it is, with what to do.
      { name: 'IMG_0001.HEIC', buffer: require('./support/isobmff').HEIC, on: server, refused: /^IMG_0001\.HEIC: HEIC photos are not read yet: export it as JPEG, or set the camera to Most Compatible$/, asks: true },
      { name: 'earth.jpg', buffer: jpeg, on: small, refused: /more than the server's limit of/, asks: false },
      // An empty file is said to be one; a picture of too many pixels is
      // refused in the server's own flag.
      { name: 'empty.png', buffer: Buffer.alloc(0), on: server, refused: /^empty\.png: The file is empty: it holds no bytes$/, asks: true },
      { name: 'huge.png', buffer: declaredPng(30000, 30000), on: server, refused: /^huge\.png: The picture has more pixels than this server takes \(quorvel-stl serve --limit-input-pixels sets the limit\)$/, asks: true },
    ];
    for (const c of cases) {
      const { context, page, problems } = await openPage(undefined, c.on);
      // The page's timers from here on run when the test says.
      await page.clock.install();
      await page.setInputFiles('#file', { name: c.name, mimeType: 'application/octet-stream', buffer: c.buffer });
      await page.waitForSelector('#file-problem:not([hidden])', { timeout: TIMEOUT });
      assert.match(await page.textContent('#file-problem'), c.refused, c.name);
      assert.equal(await page.isDisabled('#generate'), true, c.name);
      // Every timer the page may have set since (the longest, the band's,
      // waits 300 ms) has run: still refused, and nothing made of it.
      await page.clock.runFor(10000);
      assert.equal(await page.isDisabled('#generate'), true, c.name);
      const { calls, changes } = await pageLog(page);
      assert.equal(calls.includes('/api/picture'), c.asks, `${c.name}: ${calls}`);
      assert.deepEqual(calls.filter((p) => p === '/api/generate' || p === '/api/preview'), [], c.name);
      assert.deepEqual(changes.filter((ch) => ch.state === 'busy' || ch.band === 'busy'), [], c.name);
      assert.deepEqual(problems, []);
      await context.close();
    }
  } finally {
    await small.close();
  }

  // Still serving: a page makes a globe of a real picture after a refusal.
  const { context, page, problems } = await openPage();
  await page.setInputFiles('#file', { name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('not a picture') });
  await page.waitForSelector('#file-problem:not([hidden])', { timeout: TIMEOUT });
  await page.setInputFiles('#file', SAMPLE);
  await page.waitForSelector('#generate:enabled', { timeout: TIMEOUT });
  assert.equal(await page.isVisible('#file-problem'), false);
  await page.click('#generate');
  await page.waitForFunction(() => document.body.dataset.state === 'ready', null, { timeout: TIMEOUT });
  assert.equal(await page.isVisible('#error'), false);
  assert.equal(await page.textContent('#stat-triangles'), '604,800');
  assert.deepEqual(problems, []);
  await context.close();
});

test('a module failure reads as what it means and what to do; the module\'s own text and status one click away', { timeout: TIMEOUT, skip: SKIP }, async () => {
  const text = Buffer.from('hello, this is not a picture');
  let message;
  try {
    api.generateGlobe(text);
  } catch (err) {
    message = err.message;
  }
  assert.ok(message);
  // The file chosen is a picture; the generation is sent other bytes: the
  // server's own answer for them, and the answer of a module that words its
  // failure as a status (the Windows build's), with no explanation beside it.
  const windows = 'Failed to create PNG decoder from stream (HRESULT=2291674960)';
  const cases = [
    { message, code: null, answer: (route) => route.continue({ postData: text }) },
    { message: windows, code: '0x88982F50', answer: (route) => route.fulfill({ status: 422, contentType: 'application/json', body: JSON.stringify({ error: windows }) }) },
  ];
  for (const c of cases) {
    const { context, page, problems } = await openPage();
    await page.route('**/api/generate?*', c.answer);
    await page.setInputFiles('#file', SAMPLE);
    await page.waitForSelector('#generate:enabled', { timeout: TIMEOUT });
    await page.click('#generate');
    await page.waitForFunction(() => document.body.dataset.state === 'error', null, { timeout: TIMEOUT });
    const plain = rules.explainFailure(c.message);
    assert.equal(await page.textContent('#error-title'), plain.title);
    assert.equal(await page.textContent('#error-text'), plain.advice);
    // Folded away until asked for.
    assert.equal(await page.isVisible('#error-message'), false);
    await page.click('#error-details summary');
    assert.equal(await page.textContent('#error-message'), c.message);
    assert.equal(await page.isVisible('#error-code'), c.code !== null);
    if (c.code) assert.equal(await page.textContent('#error-code'), `Status ${c.code}`);
    assert.equal(await page.isDisabled('#generate'), false);
    assert.equal(await page.getAttribute('#download', 'aria-disabled'), 'true');
    assert.deepEqual(problems, []);
    await context.close();
  }
});

test('sizes the rules refuse are marked as they are typed, with Generate held back; warnings are shown and do not refuse', { timeout: TIMEOUT, skip: SKIP }, async () => {
  const { context, page, problems } = await openPage();
  const asked = [];
  page.on('request', (req) => asked.push(new URL(req.url()).pathname));
  await page.setInputFiles('#file', SAMPLE);
  await page.waitForSelector('#generate:enabled', { timeout: TIMEOUT });
  // The field that does nothing is not offered.
  assert.equal(await page.$('#p-topHoleDiameter'), null);
  const defaults = Object.fromEntries(api.parameters.map((p) => [p.name, p.default]));
  const cases = [
    { field: 'thicknessMin', value: -1, refused: true },
    { field: 'diameter', value: 1e9, refused: true },
    { field: 'cylinderOuter', value: 90, refused: true },
    { field: 'thicknessMin', value: 3, refused: false },
  ];
  for (const c of cases) {
    // In the page's words: the field's label, as it stands over the field.
    const expected = rules.checkSizes({ ...defaults, [c.field]: c.value }, { words: 'label' });
    const words = (c.refused ? expected.errors : expected.warnings).filter((e) => e.field === c.field).map((e) => e.message).join(' ');
    assert.ok(words, `the rules say nothing of ${c.field} ${c.value}`);
    await page.fill(`#p-${c.field}`, String(c.value));
    const seen = await page.evaluate((field) => ({
      invalid: document.getElementById(`p-${field}`).getAttribute('aria-invalid'),
      message: document.getElementById(`m-${field}`).textContent,
      shown: !document.getElementById(`m-${field}`).hidden,
      generate: document.getElementById('generate').disabled,
    }), c.field);
    assert.deepEqual(seen, { invalid: c.refused ? 'true' : null, message: words, shown: true, generate: c.refused }, `${c.field} ${c.value}`);
    const label = await page.textContent(`label[for="p-${c.field}"]`);
    assert.equal(label, rules.FIELD_NAMES[c.field].label);
    assert.ok(words.startsWith(`${label} `), words);
    await page.fill(`#p-${c.field}`, String(defaults[c.field]));
    assert.equal(await page.getAttribute(`#p-${c.field}`, 'aria-invalid'), null);
    assert.equal(await page.isVisible(`#m-${c.field}`), false);
    assert.equal(await page.isDisabled('#generate'), false);
  }
  // An empty field is refused by the page itself.
  await page.fill('#p-diameter', '');
  assert.equal(await page.getAttribute('#p-diameter', 'aria-invalid'), 'true');
  assert.equal(await page.isDisabled('#generate'), true);
  assert.deepEqual(asked.filter((p) => p === '/api/generate'), []);
  assert.deepEqual(problems, []);
  await context.close();
});

test('the band follows the settings before any globe, without a generation', { timeout: TIMEOUT, skip: SKIP }, async () => {
  const { context, page, problems } = await openPage();
  const asked = [];
  page.on('request', (req) => asked.push(new URL(req.url())));
  await page.setInputFiles('#file', SAMPLE);
  const shown = (before) => page.waitForFunction((src) => document.body.dataset.band === 'shown'
    && document.getElementById('band').getAttribute('src') !== src, before, { timeout: TIMEOUT });
  await shown(null);
  const first = await page.getAttribute('#band', 'src');
  // Typed key by key, 250 ms apart on the page's clock (held, so that only
  // the test moves it): the band is asked once, 300 ms after the last key,
  // for the value the field ends with.
  const from = asked.length;
  const asking = async () => (await pageLog(page)).calls.filter((p) => p === '/api/preview').length;
  await page.clock.install();
  await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
  await page.click('#p-thicknessMax', { clickCount: 3 });
  const before = await asking();
  for (const key of '3.5') {
    await page.keyboard.type(key);
    await page.clock.runFor(250);
  }
  assert.equal(await asking(), before, 'the band was asked before the moment after the last key');
  await page.clock.runFor(50);
  assert.equal(await asking(), before + 1);
  await page.clock.resume();
  await shown(first);
  const previews = asked.slice(from).filter((u) => u.pathname === '/api/preview');
  assert.deepEqual(previews.map((u) => u.searchParams.get('thicknessMax')), ['3.5']);
  const thicker = await page.getAttribute('#band', 'src');
  // An option the band shows: the fit.
  await page.selectOption('#fit', 'fill');
  await shown(thicker);
  assert.equal(asked.filter((u) => u.pathname === '/api/preview').at(-1).searchParams.get('fit'), 'fill');
  // And the sampling.
  const filledArea = await page.getAttribute('#band', 'src');
  await page.selectOption('#sampling', 'nearest');
  await shown(filledArea);
  assert.equal(asked.filter((u) => u.pathname === '/api/preview').at(-1).searchParams.get('sampling'), 'nearest');
  // Another picture: its band, and its shape told against the band's.
  const filled = await page.getAttribute('#band', 'src');
  await page.setInputFiles('#file', { name: 'portrait.png', mimeType: 'image/png', buffer: png(120, 160) });
  await shown(filled);
  assert.equal(await page.textContent('#file-info'), `portrait.png · PNG · 120 × 160 as stored · ${png(120, 160).length} bytes`);
  assert.match(await page.textContent('#aspect-note'), /0\.75 : 1 .*Fill: the picture keeps the middle 19 % of its height/);
  await page.selectOption('#fit', 'stretch');
  assert.match(await page.textContent('#aspect-note'), /stretched 5\.33× wider.*Repeat 5 lays 5 undistorted copies/);
  // The turn (in degrees, as the rules turn it into xShift) turns the
  // picture in the file: the band starts at the picture's left edge
  // whatever it is, and the +x mark moves along it at once: hanging at
  // (0.5 - xShift) of the band from its left edge, standing (turned over)
  // the other way around. Where the file's +x truly falls on the band is
  // measured in test/colour-page.test.js (the zone map, laid from the
  // mark, matches the band).
  const frontAt = () => page.evaluate(() => {
    const band = document.getElementById('band').getBoundingClientRect();
    const mark = document.getElementById('band-front').getBoundingClientRect();
    return { share: (mark.left - band.left) / band.width, shown: mark.height > 0 && getComputedStyle(document.getElementById('band-front')).visibility !== 'hidden' };
  });
  const atHalf = await frontAt();
  assert.ok(atHalf.shown && Math.abs(atHalf.share) < 0.01, JSON.stringify(atHalf));
  assert.equal(await page.isChecked('#mount-standing'), true);
  for (const [mount, turn, share] of [['standing', '90', 0.75], ['standing', '-144', 0.4], ['hanging', '-144', 0.6], ['hanging', '90', 0.25]]) {
    const hanging = (((0.5 - rules.turnToXShift(Number(turn))) % 1) + 1) % 1;
    assert.ok(Math.abs((mount === 'hanging' ? hanging : (1 - hanging) % 1) - share) < 1e-9, turn);
    if (!(await page.isChecked(`#mount-${mount}`))) {
      await page.check(`#mount-${mount}`, { force: true });
      // The mount alone turns the mark over, the turn kept as it was.
      if (await page.inputValue('#p-xShift') === turn) {
        const turnedOver = await frontAt();
        assert.ok(turnedOver.shown && Math.abs(turnedOver.share - share) < 0.01, `${mount}, ${turn} kept: ${JSON.stringify(turnedOver)}`);
      }
    }
    await page.fill('#p-xShift', turn);
    const moved = await frontAt();
    assert.ok(moved.shown && Math.abs(moved.share - share) < 0.01, `${mount} ${turn}: ${JSON.stringify(moved)}`);
  }
  assert.deepEqual(asked.filter((u) => u.pathname === '/api/generate').map(String), []);
  assert.equal(await page.evaluate(() => window.quorvel.generations), 0);
  assert.deepEqual(problems, []);
  await context.close();
});

// Only the room's dark at the 3D view's left and right edges (the globe's
// rim is dark too, so any colour other than the room's counts), and a good
// share lit in between.
async function globeWhole(page) {
  const edges = await page.evaluate(() => {
    const source = document.getElementById('view');
    const c = document.createElement('canvas');
    c.width = 100;
    c.height = Math.round((source.height / source.width) * 100);
    const g = c.getContext('2d');
    g.drawImage(source, 0, 0, c.width, c.height);
    const data = g.getImageData(0, 0, c.width, c.height).data;
    let edge = 0;
    let lit = 0;
    for (let y = 0; y < c.height; y++) {
      for (let x = 0; x < c.width; x++) {
        const i = (y * c.width + x) * 4;
        const room = Math.abs(data[i] - 11) + Math.abs(data[i + 1] - 11) + Math.abs(data[i + 2] - 14) <= 9;
        if (!room && (x < 2 || x >= c.width - 2)) edge++;
        if (data[i] + data[i + 1] + data[i + 2] > 120) lit++;
      }
    }
    return { edge, lit: lit / (c.width * c.height) };
  });
  assert.equal(edges.edge, 0, JSON.stringify(edges));
  assert.ok(edges.lit > 0.05, JSON.stringify(edges));
}

test('the thumbnail and the picture\'s shape follow the orientation choice', { timeout: TIMEOUT, skip: SKIP || (api.globeDefaults.orientation !== 'apply' && 'this build reads no EXIF data') }, async () => {
  // The sample with an EXIF orientation of 6: stored 2048 × 1024, upright
  // 1024 × 2048.
  const jpeg = fs.readFileSync(SAMPLE);
  const tiff = Buffer.alloc(26);
  tiff.write('II', 0, 'latin1');
  tiff.writeUInt16LE(42, 2);
  tiff.writeUInt32LE(8, 4);
  tiff.writeUInt16LE(1, 8); // one entry: orientation, a SHORT of 6
  tiff.writeUInt16LE(0x0112, 10);
  tiff.writeUInt16LE(3, 12);
  tiff.writeUInt32LE(1, 14);
  tiff.writeUInt16LE(6, 18);
  const exif = Buffer.concat([Buffer.from('Exif\0\0', 'latin1'), tiff]);
  const app1 = Buffer.from([0xff, 0xe1, 0, 0]);
  app1.writeUInt16BE(exif.length + 2, 2);
  const turned = Buffer.concat([jpeg.subarray(0, 2), app1, exif, jpeg.subarray(2)]);

  const { context, page, problems } = await openPage();
  const asked = [];
  page.on('request', (req) => asked.push(new URL(req.url())));
  const thumbShape = () => page.evaluate(async () => {
    const thumb = document.getElementById('thumb');
    await thumb.decode();
    return thumb.naturalWidth > thumb.naturalHeight ? 'wide' : 'tall';
  });
  await page.setInputFiles('#file', { name: 'turned.jpg', mimeType: 'image/jpeg', buffer: turned });
  await page.waitForSelector('#generate:enabled', { timeout: TIMEOUT });
  assert.equal(await page.isChecked('#orientation'), true);
  // The size as stored beside the size as shown, each said for what it is.
  assert.match(await page.textContent('#file-info'), / 2048 × 1024 as stored /);
  assert.match(await page.textContent('#aspect-note'), /^Picture 1024 × 2048 as shown, 0\.5 : 1 .*stretched 8× wider/);
  assert.equal(await thumbShape(), 'tall');
  await page.uncheck('#orientation');
  assert.match(await page.textContent('#aspect-note'), /^Picture 2048 × 1024 as shown, 2 : 1 /);
  // The module's thumbnail as stored, once it has come.
  await page.waitForFunction(() => {
    const thumb = document.getElementById('thumb');
    return thumb.complete && thumb.naturalWidth > thumb.naturalHeight;
  }, null, { timeout: TIMEOUT });
  assert.deepEqual(asked.filter((u) => u.pathname === '/api/picture').map((u) => u.searchParams.get('orientation')), ['apply', 'ignore']);
  assert.deepEqual(problems, []);
  await context.close();
});

test('on a phone the page fits its width and the globe its view', { timeout: TIMEOUT, skip: SKIP }, async () => {
  const { context, page, problems } = await openPage(PHONE);
  // A touch screen is told what fingers do.
  assert.equal(await page.textContent('.stage-hint :visible'), 'Drag to turn · drag a layer to move it · pinch to zoom');
  // The name on one line.
  assert.equal(await page.evaluate(() => {
    const range = document.createRange();
    range.selectNodeContents(document.querySelector('.brand .name'));
    return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
  }), 1);
  await page.setInputFiles('#file', SAMPLE);
  await page.waitForSelector('#generate:enabled', { timeout: TIMEOUT });
  await page.click('#generate');
  await page.waitForFunction(() => document.body.dataset.state === 'ready' && window.quorvel.renders > 0 && document.body.dataset.band === 'shown', null, { timeout: TIMEOUT });
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), 'the page scrolls sideways');
  await page.locator('#stage').scrollIntoViewIfNeeded();
  const box = await page.locator('#view').boundingBox();
  const viewport = page.viewportSize();
  assert.ok(box.x >= 0 && box.y >= 0 && box.x + box.width <= viewport.width && box.y + box.height <= viewport.height, JSON.stringify(box));
  // The whole globe in its view; and still when the view turns narrower
  // than the phone's (the globe is framed again for the new shape).
  await globeWhole(page);
  await screenshot(page, 'web-page-phone');
  const renders = await page.evaluate(() => window.quorvel.renders);
  await page.evaluate(() => {
    const stage = document.getElementById('stage');
    stage.style.height = `${stage.clientWidth * 2}px`;
  });
  await page.waitForFunction((n) => window.quorvel.renders > n, renders);
  await globeWhole(page);
  assert.deepEqual(problems, []);
  await context.close();
});

// Resolves once the live globe has taken a band after the `before`-th and
// been drawn with it.
async function liveBand(page, before) {
  await page.waitForFunction((n) => window.quorvel.liveBands > n && window.quorvel.view === 'live'
    && document.body.dataset.band === 'shown', before, { timeout: TIMEOUT });
  await drawn(page);
}

// Two frames on: whatever the page asked to draw is drawn.
const drawn = (page) => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
const hooksOf = (page) => page.evaluate(() => ({ ...window.quorvel }));

// The view's canvas wholly inside the window, as it is drawn now.
async function viewInWindow(page) {
  const box = await page.locator('#view').boundingBox();
  const { width, height } = page.viewportSize();
  return box.x >= 0 && box.y >= 0 && box.x + box.width <= width + 0.5 && box.y + box.height <= height + 0.5;
}

test('the 3D view shows the globe from the picture before Generate: it follows the tone, the turn and the mount, and Generate makes that globe', { timeout: TIMEOUT, skip: SKIP }, async () => {
  const { context, page, problems } = await openPage(DESKTOP);
  const asked = [];
  page.on('request', (req) => asked.push(new URL(req.url())));
  const last = (pathname) => asked.filter((u) => u.pathname === pathname).at(-1);
  // The mount's choice is the table's, a drawing for each, at its default.
  const mount = api.globeOptions.find((p) => p.name === 'mount');
  assert.deepEqual(await page.$$eval('input[name="mount"]', (o) => o.map((e) => e.value).sort()), [...mount.values].sort());
  assert.equal(await page.$$eval('.mount svg', (o) => o.length), mount.values.length);
  assert.equal(await page.isChecked(`#mount-${mount.default}`), true);
  assert.equal(await page.$('#neck-down'), null);
  // Times around starts at the table's default.
  assert.equal(await page.inputValue('#repeat'), String(api.globeDefaults.repeat));

  await page.setInputFiles('#file', SAMPLE);
  await liveBand(page, 0);
  // A globe in view, lit, from the band: no globe was generated.
  const first = await canvasSummary(page);
  assert.ok(first.lit > 0.05 && first.warm > 0.8 && first.spread >= 20, JSON.stringify(first));
  assert.equal(await page.isVisible('#placeholder'), false);
  assert.equal((await hooksOf(page)).generations, 0);
  assert.equal(last('/api/preview').searchParams.get('neckDown'), String(mount.default === 'standing'));

  // The tone: a new band, and the view changes with it.
  let seen = await hooksOf(page);
  await page.selectOption('#tone', 'linear');
  await liveBand(page, seen.liveBands);
  const linear = await canvasSummary(page);
  assert.notEqual(linear.hash, first.hash, 'the 3D view did not follow the tone');

  // The turn, in degrees: the view turns at once (before any band), and the
  // preview is asked with the rules' xShift.
  seen = await hooksOf(page);
  await page.fill('#p-xShift', '90');
  await page.waitForFunction((n) => window.quorvel.liveRenders > n, seen.liveRenders);
  await drawn(page);
  assert.notEqual((await canvasSummary(page)).hash, linear.hash, 'the 3D view did not turn');
  await liveBand(page, seen.liveBands);
  assert.equal(Number(last('/api/preview').searchParams.get('xShift')), rules.turnToXShift(90));

  // Hanging: the preview neck up, the view with it.
  seen = await hooksOf(page);
  const turned = await canvasSummary(page);
  // The drawing is what is clicked.
  await page.click('label.mount:has(#mount-hanging)');
  assert.deepEqual([await page.isChecked('#mount-hanging'), await page.isChecked('#mount-standing')], [true, false]);
  await liveBand(page, seen.liveBands);
  const preview = last('/api/preview').searchParams;
  assert.deepEqual([preview.get('mount'), preview.get('neckDown')], ['hanging', 'false']);
  assert.notEqual((await canvasSummary(page)).hash, turned.hash, 'the 3D view did not hang the globe');
  assert.equal((await hooksOf(page)).generations, 0);

  // Generate makes the globe of these inputs, and the view shows it.
  await page.click('#generate');
  await page.waitForFunction(() => document.body.dataset.state === 'ready' && window.quorvel.view === 'mesh', null, { timeout: TIMEOUT });
  const made = last('/api/generate').searchParams;
  assert.deepEqual([made.get('mount'), Number(made.get('xShift')), made.get('tone')], ['hanging', rules.turnToXShift(90), 'linear']);
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
  assert.equal(download.suggestedFilename(), 'earth-80mm-turn90deg-linear-hanging.stl');
  const expected = await api.generateGlobeAsync(SAMPLE, { xShift: rules.turnToXShift(90) }, { tone: 'linear', mount: 'hanging' });
  assert.ok(fs.readFileSync(await download.path()).equals(expected), 'the download differs from generateGlobeAsync');
  assert.deepEqual(problems, []);
  await context.close();
});

// The globe in the 3D view, from its canvas at full size: its radius on
// screen (the middle row, against the room's colour in the corner), the
// mean red of its middle (within 0.3 of the radius) and of its rim at the
// sides (0.8 to 0.97 of the radius, within 0.3 of it from the equator).
function globeLight(page) {
  return page.evaluate(() => {
    const source = document.getElementById('view');
    const c = document.createElement('canvas');
    c.width = source.width;
    c.height = source.height;
    const g = c.getContext('2d');
    g.drawImage(source, 0, 0);
    const { width: w, height: h } = c;
    const data = g.getImageData(0, 0, w, h).data;
    const at = (x, y) => (y * w + x) * 4;
    const room = data.slice(0, 3);
    const other = (i) => Math.abs(data[i] - room[0]) + Math.abs(data[i + 1] - room[1]) + Math.abs(data[i + 2] - room[2]) > 12;
    const row = Math.floor(h / 2);
    let left = 0;
    while (left < w && !other(at(left, row))) left++;
    let right = w - 1;
    while (right > left && !other(at(right, row))) right--;
    const cx = (left + right) / 2;
    const radius = (right - left) / 2;
    const mean = (inside) => {
      let sum = 0;
      let n = 0;
      for (let y = 0; y < h; y++) {
        for (let x = 0; x < w; x++) {
          const q = Math.hypot(x - cx, y - h / 2) / radius;
          if (inside(q, Math.abs(y - h / 2) / radius)) {
            sum += data[at(x, y)];
            n++;
          }
        }
      }
      return sum / n;
    };
    return { radius, centre: mean((q) => q < 0.3), rim: mean((q, up) => q >= 0.8 && q < 0.97 && up < 0.3) };
  });
}

// The defaults; and hanging, with less light through the wall (the band
// drawn for it, the view's wall read off that band).
const LIGHT_CASES = [
  ['at the defaults', async () => {}],
  ['hanging, 30 % through 1 mm', async (page) => {
    await page.click('label.mount:has(#mount-hanging)');
    await page.evaluate(() => {
      const range = document.getElementById('transmission');
      range.value = '0.3';
      range.dispatchEvent(new Event('input', { bubbles: true }));
      range.dispatchEvent(new Event('change', { bubbles: true }));
    });
  }],
];

for (const [name, setUp] of LIGHT_CASES) {
  test(`${name}, Generate changes nothing the live globe showed but the finer wall: its place, its light at the middle and the rim, lamp on and off`, { timeout: TIMEOUT, skip: SKIP }, async () => {
    const { context, page, problems } = await openPage(DESKTOP);
    const lamp = async (on) => {
      const before = await hooksOf(page);
      await page.setChecked('#lamp', on);
      await page.waitForFunction(([n, m]) => window.quorvel.liveRenders > n || window.quorvel.renders > m, [before.liveRenders, before.renders]);
      await drawn(page);
      return globeLight(page);
    };
    await setUp(page);
    await page.setInputFiles('#file', SAMPLE);
    await liveBand(page, 0);
    const live = { on: await globeLight(page), off: await lamp(false) };
    await lamp(true);
    await page.click('#generate');
    await page.waitForFunction(() => document.body.dataset.state === 'ready' && window.quorvel.view === 'mesh', null, { timeout: TIMEOUT });
    await drawn(page);
    const made = { on: await globeLight(page), off: await lamp(false) };
    // Within 4 of 255: the made globe's wall is finer than the band, its
    // facets' normals are not the sphere's.
    for (const key of ['on', 'off']) {
      const [a, b] = [live[key], made[key]];
      const what = `lamp ${key}: live ${JSON.stringify(a)}, made ${JSON.stringify(b)}`;
      assert.ok(a.radius > 50 && Math.abs(a.radius - b.radius) <= 1, what);
      assert.ok(Math.abs(a.centre - b.centre) <= 4, what);
      assert.ok(Math.abs(a.rim - b.rim) <= 4, what);
    }
    assert.deepEqual(problems, []);
    await context.close();
  });
}

test('the globe\'s numbers say what light its bore takes, in the module\'s measures of the globe made', { timeout: TIMEOUT, skip: SKIP }, async () => {
  const { context, page, problems } = await openPage(DESKTOP);
  await page.setInputFiles('#file', SAMPLE);
  assert.equal(await page.isVisible('#stat-bore'), false);
  for (const [sizes, across] of [[{}, 13.4], [{ cylinderOuter: 18, cylinderThickness: 1.5, cylinderHeight: 10 }, 15]]) {
    for (const [name, value] of Object.entries(sizes)) await page.fill(`#p-${name}`, String(value));
    const generations = (await hooksOf(page)).generations;
    await page.waitForSelector('#generate:enabled', { timeout: TIMEOUT });
    await page.click('#generate');
    await page.waitForFunction((n) => document.body.dataset.state === 'ready' && window.quorvel.generations > n, generations, { timeout: TIMEOUT });
    const text = await page.textContent('#stat-bore');
    assert.equal(text, rules.describeBore(globe.globeDimensions(sizes)));
    assert.match(text, new RegExp(`up to ${across} mm across`));
    assert.equal(await page.isVisible('#stat-bore'), true);
  }
  // No globe, no bore.
  await page.setInputFiles('#file', { name: 'fake.png', mimeType: 'image/png', buffer: Buffer.from('not a picture at all') });
  await page.waitForSelector('#file-problem:not([hidden])', { timeout: TIMEOUT });
  assert.equal(await page.isVisible('#stat-bore'), false);
  assert.deepEqual(problems, []);
  await context.close();
});

for (const [size, options] of [['1280 × 800', DESKTOP], ['390 × 844', PHONE]]) {
  test(`at ${size} a globe made from other inputs is marked, its download labelled; a refused picture clears it`, { timeout: TIMEOUT, skip: SKIP }, async () => {
    const { context, page, problems } = await openPage(options);
    await page.setInputFiles('#file', SAMPLE);
    await page.waitForSelector('#generate:enabled', { timeout: TIMEOUT });
    await page.click('#generate');
    await page.waitForFunction(() => document.body.dataset.state === 'ready' && window.quorvel.view === 'mesh'
      && document.body.dataset.band === 'shown' && document.body.dataset.download === 'ready', null, { timeout: TIMEOUT });
    const state = () => page.evaluate(() => ({
      result: document.body.dataset.result,
      note: document.getElementById('result-note').hidden ? null : document.getElementById('result-note').textContent,
      download: document.getElementById('download').textContent,
      disabled: document.getElementById('download').getAttribute('aria-disabled') === 'true',
      view: window.quorvel.view,
    }));
    const fresh = { result: 'current', note: null, download: 'Download STL', disabled: false, view: 'mesh' };
    assert.deepEqual(await state(), fresh);
    const stale = (note) => ({ result: 'stale', note, download: 'Download STL (older settings)', disabled: false, view: 'live' });
    const status = () => page.textContent('#status');
    const done = await status();
    assert.match(done, /^Done in /);
    // A size changed: marked with what changed, and the view shows the
    // inputs now; back to the globe made, and its status, when the size is
    // as it was.
    await page.fill('#p-diameter', '100');
    assert.deepEqual(await state(), stale('Changed since the file on offer was made: Diameter 80 → 100 mm. Generate again to update it.'));
    assert.equal(await status(), 'Changed since the last globe: press Generate to update.');
    await page.fill('#p-diameter', '80');
    assert.deepEqual(await state(), fresh);
    assert.equal(await status(), done);
    // A size refused: the view cannot follow, and says so.
    await page.fill('#p-thicknessMin', '-1');
    assert.deepEqual(await state(), stale('Changed since the file on offer was made: Thickness min 0.6 → -1 mm. '
      + 'The sizes now on the page are refused: the 3D view and the band still show the last ones accepted.'));
    assert.match(await status(), /^Refused: Thickness min /);
    await page.fill('#p-thicknessMin', '0.6');
    assert.deepEqual(await state(), fresh);
    assert.equal(await status(), done);
    // Another picture: marked as soon as it is chosen.
    await page.setInputFiles('#file', { name: 'portrait.png', mimeType: 'image/png', buffer: png(120, 160) });
    assert.equal((await state()).result, 'stale');
    await liveBand(page, (await hooksOf(page)).liveBands);
    assert.deepEqual(await state(), stale('Changed since the file on offer was made: Picture earth.jpg → portrait.png. Generate again to update it.'));
    // A file that is no picture: nothing of the globe stays, in view or on
    // offer.
    await page.setInputFiles('#file', { name: 'fake.png', mimeType: 'image/png', buffer: Buffer.from('not a picture at all') });
    await page.waitForSelector('#file-problem:not([hidden])', { timeout: TIMEOUT });
    assert.deepEqual(await state(), { result: 'none', note: null, download: 'Download STL', disabled: true, view: 'none' });
    assert.equal(await page.textContent('#stat-triangles'), '–');
    assert.equal(await page.isVisible('#placeholder'), true);
    assert.deepEqual(problems, []);
    await context.close();
  });
}
test('a globe made from other inputs is marked with what changed, for every kind of input, and when an input changed while it was made', { timeout: TIMEOUT * 3, skip: SKIP }, async () => {
  const { context, page, problems } = await openPage(DESKTOP);
  const hold = gate(page, (url) => url.pathname === '/api/generate');
  await page.setInputFiles('#file', SAMPLE);
  await page.waitForSelector('#generate:enabled', { timeout: TIMEOUT });
  const made = async (before) => page.waitForFunction((n) => document.body.dataset.state === 'ready' && window.quorvel.generations > n
    && document.body.dataset.download === 'ready' && document.body.dataset.band === 'shown', before, { timeout: TIMEOUT });
  await page.click('#generate');
  await made(0);
  const fresh = { result: 'current', note: null, download: 'Download STL', disabled: false, view: 'mesh' };
  const marked = (change, tail) => `Changed since the file on offer was made: ${change}. ${tail}`;
  const canTurn = api.globeDefaults.orientation === 'apply';
  // Each input away from the defaults and back. The options make the globe
  // again at once; a field waits for Generate.
  const cases = [
    { name: 'the tone', change: () => page.selectOption('#tone', 'linear'), back: () => page.selectOption('#tone', 'photometric'), words: ['Tone Photometric → Linear', 'Tone Linear → Photometric'] },
    { name: 'the light', change: () => page.fill('#transmission', '0.7'), back: () => page.fill('#transmission', '0.5'), words: ['Light through 1 mm 50 % → 70 %', 'Light through 1 mm 70 % → 50 %'] },
    { name: 'the detail', change: () => page.selectOption('#detail', '2'), back: () => page.selectOption('#detail', '1'), words: ['Detail 1 → 2', 'Detail 2 → 1'] },
    { name: 'the sampling', change: () => page.selectOption('#sampling', 'nearest'), back: () => page.selectOption('#sampling', 'area'), words: ['Sampling Area average → Nearest pixel', 'Sampling Nearest pixel → Area average'] },
    { name: 'the fit', change: () => page.selectOption('#fit', 'fill'), back: () => page.selectOption('#fit', 'stretch'), words: ['Fit Stretch → Fill', 'Fit Fill → Stretch'] },
    canTurn && { name: 'the orientation', change: () => page.uncheck('#orientation'), back: () => page.check('#orientation'), words: ['Turn the picture upright on → off', 'Turn the picture upright off → on'] },
    { name: 'the mount', change: () => page.click('label.mount:has(#mount-hanging)'), back: () => page.click('label.mount:has(#mount-standing)'), words: ['Mount Standing → Hanging', 'Mount Hanging → Standing'] },
    { name: 'the turn', field: true, change: () => page.fill('#p-xShift', '90'), back: () => page.fill('#p-xShift', '0'), words: ['Turn 0° → 90°', 'Turn 90° → 0°'] },
    { name: 'a size', field: true, change: () => page.fill('#p-thicknessMax', '3'), back: () => page.fill('#p-thicknessMax', '2.4'), words: ['Thickness max 2.4 → 3 mm', 'Thickness max 3 → 2.4 mm'] },
    { name: 'the flat bottom', field: true, change: () => page.check('#p-flattenBottom'), back: () => page.uncheck('#p-flattenBottom'), words: ['Flatten bottom off → on', 'Flatten bottom on → off'] },
  ].filter(Boolean);
  for (const c of cases) {
    const held = hold();
    await c.change();
    if (c.field) {
      assert.deepEqual(await resultState(page), { result: 'stale', note: marked(c.words[0], 'Generate again to update it.'), download: 'Download STL (older settings)', disabled: false, view: 'live' }, c.name);
      assert.equal(await page.textContent('#status'), 'Changed since the last globe: press Generate to update.', c.name);
      await page.click('#generate');
    }
    // While the globe of the change is made, the one on offer is marked;
    // changed back meanwhile, it is current again.
    await held.arrived;
    assert.deepEqual(await resultState(page), { result: 'stale', note: marked(c.words[0], 'The globe of these settings is being made.'), download: 'Download STL (older settings)', disabled: true, view: 'live' }, c.name);
    await c.back();
    assert.deepEqual(await resultState(page), { ...fresh, disabled: true }, c.name);
    // The globe that comes is of the change: marked, with what changed
    // since it was started.
    const before = (await hooksOf(page)).generations;
    held.open();
    await made(before);
    assert.deepEqual(await resultState(page), { result: 'stale', note: marked(c.words[1], 'Generate again to update it.'), download: 'Download STL (older settings)', disabled: false, view: 'live' }, c.name);
    assert.equal(await page.textContent('#status'), 'Changed since the last globe: press Generate to update.', c.name);
    await page.click('#generate');
    await made(before + 1);
    assert.deepEqual(await resultState(page), fresh, c.name);
    assert.match(await page.textContent('#status'), /^Done in /, c.name);
  }
  // Three changes at once are counted and named.
  await page.fill('#p-diameter', '100');
  await page.fill('#p-xShift', '90');
  await page.fill('#p-thicknessMin', '1');
  assert.equal((await resultState(page)).note, '3 settings changed since the file on offer was made: Diameter, Thickness min and Turn. Generate again to update it.');
  assert.deepEqual(problems, []);
  await context.close();
});

test('the 3D view and the band show the inputs on the page, or say they do not, whatever the order of the changes and the bands', { timeout: TIMEOUT, skip: SKIP }, async () => {
  const shows = (page) => page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    const sizes = (read) => Object.fromEntries(['diameter', 'thicknessMin', 'thicknessMax'].map((n) => [n, read(n)]));
    const live = window.quorvel.liveSizes;
    return {
      fields: sizes((n) => Number($(`p-${n}`).value)),
      live: live && sizes((n) => live[n]),
      note: $('result-note').hidden ? null : $('result-note').textContent,
      band: $('band-note').hidden ? null : $('band-note').textContent,
    };
  });
  // The band held has come back and been laid, or set aside.
  const settled = (page, { lateBands, liveBands }) => page.waitForFunction((n) => window.quorvel.lateBands + window.quorvel.liveBands > n, lateBands + liveBands, { timeout: TIMEOUT });
  const negative = { diameter: 80, thicknessMin: 3, thicknessMax: 1 };
  const refused = { note: 'The sizes now on the page are refused: the 3D view and the band still show the last ones accepted.', band: 'The band shows the last settings accepted, not those on the page now.' };
  // Each from the negative globe on show, with the page's timers held.
  const cases = [
    {
      name: 'a refusal typed before the band of the reset is asked',
      steps: async (page) => {
        await page.click('#reset');
        await page.fill('#p-thicknessMin', '-1');
        await page.clock.runFor(1000);
      },
      expected: { fields: { diameter: 80, thicknessMin: -1, thicknessMax: 2.4 }, live: negative, ...refused },
      laid: 0,
    },
    {
      name: 'a refusal typed while the band of the reset is on its way',
      steps: async (page, hold) => {
        const held = hold();
        await page.click('#reset');
        await page.clock.runFor(300);
        await held.arrived;
        await page.fill('#p-thicknessMin', '-1');
        const seen = await hooksOf(page);
        held.open();
        await settled(page, seen);
      },
      expected: { fields: { diameter: 80, thicknessMin: -1, thicknessMax: 2.4 }, live: negative, ...refused },
      laid: 0,
    },
    {
      name: 'a size typed while the band of the one before is on its way',
      steps: async (page, hold) => {
        const held = hold();
        await page.fill('#p-diameter', '100');
        await page.clock.runFor(300);
        await held.arrived;
        await page.fill('#p-diameter', '90');
        const seen = await hooksOf(page);
        held.open();
        await settled(page, seen);
        // The band of 100 mm was not laid; that of 90 mm is asked in its
        // turn.
        assert.deepEqual((await shows(page)).live, negative);
        const laid = (await hooksOf(page)).liveBands;
        await page.clock.runFor(300);
        await page.waitForFunction((n) => window.quorvel.liveBands > n, laid, { timeout: TIMEOUT });
      },
      expected: { fields: { ...negative, diameter: 90 }, live: { ...negative, diameter: 90 }, note: null, band: null },
      laid: 1,
    },
  ];
  for (const c of cases) {
    const { context, page, problems } = await openPage(DESKTOP);
    const hold = gate(page, (url) => url.pathname === '/api/preview');
    await page.setInputFiles('#file', SAMPLE);
    await liveBand(page, 0);
    await page.fill('#p-thicknessMin', '3');
    await page.fill('#p-thicknessMax', '1');
    await page.waitForFunction(() => window.quorvel.liveSizes?.thicknessMin === 3 && window.quorvel.liveSizes?.thicknessMax === 1
      && document.body.dataset.band === 'shown', null, { timeout: TIMEOUT });
    const laid = (await hooksOf(page)).liveBands;
    await page.clock.install();
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));
    await c.steps(page, hold);
    await page.clock.resume();
    assert.deepEqual(await shows(page), c.expected, c.name);
    assert.equal((await hooksOf(page)).liveBands, laid + c.laid, c.name);
    // Back to sizes the rules take: the view follows, unmarked.
    await page.click('#reset');
    await page.waitForFunction(() => window.quorvel.liveSizes?.thicknessMin === 0.6 && document.body.dataset.band === 'shown', null, { timeout: TIMEOUT });
    assert.deepEqual(await shows(page), { fields: { diameter: 80, thicknessMin: 0.6, thicknessMax: 2.4 }, live: { diameter: 80, thicknessMin: 0.6, thicknessMax: 2.4 }, note: null, band: null }, c.name);
    assert.deepEqual(problems, [], c.name);
    await context.close();
  }
});

test('on a phone the 3D view stays in sight while the controls scroll, and follows them', { timeout: TIMEOUT, skip: SKIP }, async () => {
  const { context, page, problems } = await openPage(PHONE);
  // With no globe yet the view is small: the picture's choice is on the
  // first screen.
  const drop = await page.locator('#drop').boundingBox();
  assert.ok(drop.y + drop.height <= PHONE.viewport.height, JSON.stringify(drop));
  await page.setInputFiles('#file', SAMPLE);
  await liveBand(page, 0);
  assert.ok((await page.locator('#view').boundingBox()).height > 250, 'the view did not grow for the globe');
  const before = await canvasSummary(page);
  assert.ok(before.lit > 0.05, JSON.stringify(before));
  // Down to the options, far below the first screen: the view is still in
  // the window, above them, and shows the new tone.
  await page.locator('#fit').scrollIntoViewIfNeeded();
  assert.ok(await page.evaluate(() => window.scrollY) > 600, 'the page did not scroll');
  assert.equal(await viewInWindow(page), true);
  const view = await page.locator('#view').boundingBox();
  const fit = await page.locator('#fit').boundingBox();
  assert.ok(fit.y >= view.y + view.height, `the fit (${fit.y}) under the view (${view.y + view.height})`);
  const seen = await hooksOf(page);
  await page.selectOption('#fit', 'repeat');
  await liveBand(page, seen.liveBands);
  assert.equal(await viewInWindow(page), true);
  assert.notEqual((await canvasSummary(page)).hash, before.hash, 'the view did not follow the fit');
  // The turn field, typed into from under the view.
  await page.locator('#p-xShift').scrollIntoViewIfNeeded();
  assert.equal(await viewInWindow(page), true);
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), 'the page scrolls sideways');
  assert.deepEqual(problems, []);
  await context.close();
});

test('a changed field is told apart from a warning, with its default; the controls\' column shows it scrolls', { timeout: TIMEOUT, skip: SKIP }, async () => {
  const { context, page, problems } = await openPage(DESKTOP);
  const fieldTitle = (name) => page.evaluate((n) => document.getElementById(`p-${n}`).closest('.field').getAttribute('title'), name);
  const labelColour = (name) => page.evaluate((n) => getComputedStyle(document.querySelector(`label[for="p-${n}"]`)).color, name);
  const plain = await labelColour('diameter');
  await page.fill('#p-diameter', '100');
  // A thin wall warns without refusing: the warning's colour.
  await page.fill('#p-thicknessMin', '0.1');
  const warning = await page.evaluate(() => getComputedStyle(document.getElementById('m-thicknessMin')).color);
  assert.equal(await page.isVisible('#m-thicknessMin'), true);
  const changed = await labelColour('diameter');
  assert.notEqual(changed, plain);
  assert.notEqual(changed, warning);
  assert.equal(await fieldTitle('diameter'), 'changed from the default, 80 mm');
  await page.fill('#p-xShift', '45');
  assert.equal(await fieldTitle('xShift'), 'changed from the default, 0°');
  assert.equal(await page.textContent('label[for="p-xShift"]'), 'Turn');
  await page.fill('#p-diameter', '80');
  assert.equal(await labelColour('diameter'), plain);
  assert.equal(await fieldTitle('diameter'), null);
  // A column that does not show all: shaded where more lies below, then
  // above once scrolled, and the sections' heads reachable.
  const shade = () => page.evaluate(() => ['more-above', 'more-below'].filter((c) => document.getElementById('panel').classList.contains(c)));
  // The fields filled scrolled the column to them: back at its top first.
  await page.evaluate(() => { document.getElementById('panel-scroll').scrollTop = 0; });
  await page.waitForFunction(() => !document.getElementById('panel').classList.contains('more-above'));
  assert.deepEqual(await shade(), ['more-below']);
  await page.evaluate(() => { document.getElementById('panel-scroll').scrollTop = 400; });
  await page.waitForFunction(() => document.getElementById('panel').classList.contains('more-above'));
  assert.deepEqual(await shade(), ['more-above', 'more-below']);
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('panel-scroll')).overflowY), 'scroll');
  assert.deepEqual(problems, []);
  await context.close();
});

// On a desktop the controls scroll in their own column: wheeled to its end
// (the Mount at the bottom, with its hidden radio buttons), the window has
// nothing below it to scroll to.
for (const viewport of [{ width: 1280, height: 800 }, { width: 1024, height: 640 }]) {
  test(`at ${viewport.width} × ${viewport.height} the controls scroll to their end with the page held in the window`, { timeout: TIMEOUT, skip: SKIP }, async () => {
    const { context, page, problems } = await openPage({ viewport });
    await page.setInputFiles('#file', SAMPLE);
    await liveBand(page, 0);
    assert.equal(await page.isVisible('#mount-field'), true);
    assert.equal(await wheelPanelToEnd(page), true, 'the controls did not scroll to their end');
    assert.deepEqual(await pageFits(page), { scrollY: 0, tall: viewport.height, wide: viewport.width });
    assert.deepEqual(problems, []);
    await context.close();
  });
}

// A gate for the calls a route matches: the next one waits at it until
// let through; the others pass.
function gate(page, matches) {
  let next = null;
  page.route(matches, async (route) => {
    const held = next;
    next = null;
    if (held) {
      held.reached();
      await held.opened;
    }
    // The page may have given the call up meanwhile.
    await route.continue().catch(() => {});
  });
  return () => {
    const held = {};
    held.arrived = new Promise((resolve) => { held.reached = resolve; });
    held.opened = new Promise((resolve) => { held.open = resolve; });
    next = held;
    return held;
  };
}

// Whether the page's calls to this path (and query) were given up, in order.
const givenUp = (page, pathname, format = null) => page.evaluate(([p, f]) => window.pageCalls
  .filter((c) => c.url.pathname === p && c.url.searchParams.get('format') === f)
  .map((c) => (c.signal ? c.signal.aborted : null)), [pathname, format]);

const resultState = (page) => page.evaluate(() => ({
  result: document.body.dataset.result,
  note: document.getElementById('result-note').hidden ? null : document.getElementById('result-note').textContent,
  download: document.getElementById('download').textContent,
  disabled: document.getElementById('download').getAttribute('aria-disabled') === 'true',
  view: window.quorvel.view,
}));

test('a globe that comes after another picture was chosen is the picture\'s it was made of; over a refused picture it is given up', { timeout: TIMEOUT, skip: SKIP }, async () => {
  const cases = [
    {
      name: 'a picture read',
      next: { name: 'portrait.png', mimeType: 'image/png', buffer: png(120, 160) },
      read: '#file-info:has-text("portrait.png · PNG")',
      expected: { result: 'stale', note: 'Changed since the file on offer was made: Picture earth.jpg → portrait.png. Generate again to update it.', download: 'Download STL (older settings)', disabled: false, view: 'live' },
      givenUp: [false],
    },
    {
      name: 'a picture refused',
      next: { name: 'fake.png', mimeType: 'image/png', buffer: Buffer.from('not a picture at all') },
      read: '#file-problem:not([hidden])',
      expected: { result: 'none', note: null, download: 'Download STL', disabled: true, view: 'none' },
      givenUp: [true],
    },
  ];
  for (const c of cases) {
    const { context, page, problems } = await openPage(DESKTOP);
    const hold = gate(page, (url) => url.pathname === '/api/generate');
    await page.setInputFiles('#file', SAMPLE);
    await page.waitForSelector('#generate:enabled', { timeout: TIMEOUT });
    const held = hold();
    await page.click('#generate');
    await held.arrived;
    await page.setInputFiles('#file', c.next);
    await page.waitForSelector(c.read, { timeout: TIMEOUT });
    if (c.expected.view === 'live') await liveBand(page, 0);
    held.open();
    await page.waitForFunction(() => document.body.dataset.state !== 'busy', null, { timeout: TIMEOUT });
    if (!c.expected.disabled) await page.waitForFunction(() => document.body.dataset.download === 'ready', null, { timeout: TIMEOUT });
    assert.deepEqual(await resultState(page), c.expected, c.name);
    assert.deepEqual(await givenUp(page, '/api/generate'), c.givenUp, c.name);
    if (c.expected.disabled) {
      assert.equal(await page.isVisible('#placeholder'), true, c.name);
      assert.equal(await page.textContent('#stat-triangles'), '–', c.name);
    }
    assert.deepEqual(problems, [], c.name);
    await context.close();
  }
});

test('a picture over the limit keeps its refusal when the description of the one before comes after it', { timeout: TIMEOUT, skip: SKIP }, async () => {
  const jpeg = fs.readFileSync(SAMPLE);
  const small = await startServer({ port: 0, maxUploadMB: (jpeg.length - 1) / 1048576 });
  try {
    const { context, page, problems } = await openPage(undefined, small);
    const hold = gate(page, (url) => url.pathname === '/api/picture');
    const held = hold();
    await page.setInputFiles('#file', { name: 'portrait.png', mimeType: 'image/png', buffer: png(120, 160) });
    await held.arrived;
    await page.setInputFiles('#file', SAMPLE);
    await page.waitForSelector('#file-problem:not([hidden])');
    const refused = await page.textContent('#file-problem');
    assert.match(refused, /more than the server's limit of/);
    // The late description has been read through (its thumbnail too) once
    // this counts one.
    await page.evaluate(() => {
      window.readsDone = 0;
      const read = FileReader.prototype.readAsDataURL;
      FileReader.prototype.readAsDataURL = function countedRead(blob) {
        this.addEventListener('loadend', () => setTimeout(() => { window.readsDone++; }));
        return read.call(this, blob);
      };
    });
    held.open();
    await page.waitForFunction(() => window.readsDone > 0, null, { timeout: TIMEOUT });
    assert.match(await page.textContent('#file-info'), /^earth\.jpg · /);
    assert.equal(await page.isVisible('#thumb'), false);
    assert.equal(await page.textContent('#file-problem'), refused);
    assert.equal(await page.isDisabled('#generate'), true);
    assert.deepEqual(problems, []);
    await context.close();
  } finally {
    await small.close();
  }
});

test('a 3MF package no longer wanted is given up, not left to hold the engine', { timeout: TIMEOUT, skip: SKIP }, async () => {
  const { context, page, problems } = await openPage(DESKTOP);
  const hold = gate(page, (url) => url.pathname === '/api/generate' && url.searchParams.get('format') === '3mf');
  await page.setInputFiles('#file', SAMPLE);
  await page.waitForSelector('#generate:enabled', { timeout: TIMEOUT });
  await page.click('#generate');
  await page.waitForFunction(() => document.body.dataset.state === 'ready' && document.body.dataset.download === 'ready', null, { timeout: TIMEOUT });
  // Each while a package is being packed; each ends with a download on
  // offer.
  const cases = [
    { name: 'back to STL', drop: () => page.check('#format-stl'), label: 'Download STL' },
    { name: 'the hints', drop: () => page.selectOption('#slicer-hints', 'prusa'), label: 'Download 3MF' },
    { name: 'Generate again', drop: () => page.click('#generate'), label: 'Download 3MF' },
  ];
  for (const c of cases) {
    // The hints can be changed only for a 3MF.
    if (await page.inputValue('#slicer-hints') !== '') await page.selectOption('#slicer-hints', '');
    await page.check('#format-stl');
    await page.waitForFunction(() => document.body.dataset.download === 'ready', null, { timeout: TIMEOUT });
    const held = hold();
    await page.check('#format-3mf');
    await held.arrived;
    const heldPack = (await givenUp(page, '/api/generate', '3mf')).length - 1;
    assert.equal(await page.evaluate(() => document.body.dataset.download), 'busy', c.name);
    await c.drop();
    await page.waitForFunction((label) => document.body.dataset.state === 'ready' && document.body.dataset.download === 'ready'
      && document.getElementById('download').textContent === label, c.label, { timeout: TIMEOUT });
    held.open();
    // The package held was given up; the one on offer, if any, was not.
    const packs = await givenUp(page, '/api/generate', '3mf');
    assert.equal(packs[heldPack], true, `${c.name}: ${packs}`);
    if (c.label === 'Download 3MF') assert.ok(packs.length > heldPack + 1 && packs.at(-1) === false, `${c.name}: ${packs}`);
  }
  assert.deepEqual(problems, []);
  await context.close();
});

test('the live globe gives back the bands it no longer shows', { timeout: TIMEOUT, skip: SKIP }, async () => {
  const { context, page, problems } = await openPage(DESKTOP);
  const open = () => page.evaluate(() => window.pageBitmaps.filter((b) => b.width > 0).length);
  await page.setInputFiles('#file', SAMPLE);
  await liveBand(page, 0);
  // A new band on the same shape, then on a new shape.
  for (const change of [() => page.selectOption('#tone', 'linear'), () => page.fill('#p-diameter', '100')]) {
    const seen = await hooksOf(page);
    await change();
    await liveBand(page, seen.liveBands);
  }
  assert.equal(await page.evaluate(() => window.pageBitmaps.length), 3);
  assert.equal(await open(), 1);
  // A refused picture leaves no globe, and no band kept.
  await page.setInputFiles('#file', { name: 'fake.png', mimeType: 'image/png', buffer: Buffer.from('not a picture at all') });
  await page.waitForSelector('#file-problem:not([hidden])', { timeout: TIMEOUT });
  assert.equal(await open(), 0);
  assert.deepEqual(problems, []);
  await context.close();
});

// Designs. The package composes them where it has the design library; the
// page's own part (the editor, its history, what it keeps, what a band is
// keyed by) needs none of it.
const DESIGNS = globe.facts.design === true && typeof api.checkDesign === 'function';
const NO_DESIGNS = !DESIGNS && 'the package here composes no designs (facts.design false or no checkDesign)';
const layersOf = (page) => page.evaluate(() => window.quorvel.layers);
// A field of the selected layer set as typed, then left (one step of
// history).
async function setLayerField(page, key, value) {
  await page.fill(`#layer-${key}`, String(value));
  await page.press(`#layer-${key}`, 'Tab');
}
// Everything changed so far is in IndexedDB.
async function kept(page) {
  const n = (await hooksOf(page)).kept ?? 0;
  await page.evaluate(() => window.dispatchEvent(new Event('pagehide')));
  await page.waitForFunction((k) => (window.quorvel.kept ?? 0) > k, n, { timeout: TIMEOUT });
}

test('a design: two photos and a name with a date, placed, undone and redone, and back after a reload', { timeout: TIMEOUT, skip: SKIP }, async () => {
  const { context, page, problems } = await openPage(DESKTOP);
  await page.setInputFiles('#file', SAMPLE);
  await liveBand(page, 0);
  await page.setInputFiles('#layer-file', [
    { name: 'anna.png', mimeType: 'image/png', buffer: png(64, 64) },
    { name: 'dog.png', mimeType: 'image/png', buffer: png(80, 40) },
  ]);
  await page.waitForFunction(() => window.quorvel.layers?.length === 2);
  await page.click('#add-text');
  await page.fill('#layer-text', 'Anna 12 May 2027');
  await page.press('#layer-text', 'Tab');
  await setLayerField(page, 'size', 8);
  // The list shows the top layer first: the text, then the photos.
  assert.deepEqual(await page.$$eval('#layers .layer-name', (els) => els.map((e) => e.textContent)),
    ['Text “Anna 12 May 2027”', 'Picture dog.png', 'Picture anna.png']);
  await page.click('#layers .layer:has-text("anna.png")');
  await setLayerField(page, 'turn', -60);
  await page.click('#layers .layer:has-text("dog.png")');
  await setLayerField(page, 'turn', 60);
  await setLayerField(page, 'height', 10);
  // Dragged on the band where the band shows the design: a twelfth of its
  // width is 30° of turn, a ninth of its height 10° of height.
  await page.click('#layers .layer:has-text("Anna")');
  if (DESIGNS) {
    await page.waitForFunction(() => document.body.dataset.band === 'shown' && !document.getElementById('band-layers').hidden, null, { timeout: TIMEOUT });
    const band = await page.locator('#band').boundingBox();
    const box = await page.locator('.band-box.selected').boundingBox();
    const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x + band.width / 24, y - band.height / 18, { steps: 3 });
    await page.mouse.move(x + band.width / 12, y - band.height / 9, { steps: 3 });
    await page.mouse.up();
    const text = (await layersOf(page))[2];
    assert.ok(Math.abs(text.turn - 30) < 1 && Math.abs(text.height - -15) < 1, JSON.stringify(text));
  } else {
    await setLayerField(page, 'turn', 30);
    await setLayerField(page, 'height', -15);
  }
  const placed = await layersOf(page);
  assert.deepEqual(placed.map((l) => [l.kind, Math.round(l.turn), Math.round(l.height)]),
    [['picture', -60, 0], ['picture', 60, 10], ['text', 30, -15]]);
  // The whole drag is one step: undone at once, by the keys and by the
  // buttons, and redone; a step undone and then another made drops the redo.
  await page.click('body', { position: { x: 5, y: 5 } });
  await page.keyboard.press('Control+z');
  assert.deepEqual((await layersOf(page))[2], { ...placed[2], turn: 0, height: DESIGNS ? -25 : -15 });
  await page.keyboard.press('Control+Shift+z');
  assert.deepEqual(await layersOf(page), placed);
  await page.click('#undo');
  await page.click('#redo');
  assert.deepEqual(await layersOf(page), placed);
  assert.equal(await page.isDisabled('#redo'), true);
  // Hidden, reordered and deleted from the list, each undone.
  await page.click('#layers .layer:has-text("dog.png") >> text=Hide');
  assert.equal((await layersOf(page))[1].hidden, true);
  await page.click('[aria-label="Move dog.png down"]');
  assert.deepEqual((await layersOf(page)).map((l) => l.name), ['dog.png', 'anna.png', '“Anna 12 May 2027”']);
  await page.click('[aria-label="Delete anna.png"]');
  assert.equal((await layersOf(page)).length, 2);
  for (let i = 0; i < 3; i++) await page.click('#undo');
  assert.deepEqual(await layersOf(page), placed);
  await screenshot(page, 'web-page-design');
  // Kept, and back after a reload: the layers, their files and the picture.
  await kept(page);
  await page.reload();
  await page.waitForSelector('body[data-loaded="true"]');
  await page.waitForFunction(() => window.quorvel.layers?.length === 3, null, { timeout: TIMEOUT });
  assert.deepEqual(await layersOf(page), placed);
  assert.match(await page.textContent('#file-info'), /earth\.jpg/);
  await liveBand(page, 0);
  assert.deepEqual(problems, []);
  await context.close();
});

test('on a phone the layers are added, listed and edited, and the text placed with a finger', { timeout: TIMEOUT, skip: SKIP }, async () => {
  const { context, page, problems } = await openPage(PHONE);
  await page.setInputFiles('#file', SAMPLE);
  await liveBand(page, 0);
  await page.click('#add-text');
  await page.fill('#layer-text', 'Anna 2027');
  await page.press('#layer-text', 'Tab');
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), 'the page scrolls sideways');
  if (DESIGNS) {
    await page.waitForFunction(() => document.body.dataset.band === 'shown' && !document.getElementById('band-layers').hidden, null, { timeout: TIMEOUT });
    await page.locator('#band').scrollIntoViewIfNeeded();
    const band = await page.locator('#band').boundingBox();
    const box = await page.locator('.band-box.selected').boundingBox();
    const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
    // One finger moves the layer (touch events as the phone sends them).
    const client = await context.newCDPSession(page);
    const touch = (type, points) => client.send('Input.dispatchTouchEvent', { type, touchPoints: points.map(([px, py]) => ({ x: px, y: py })) });
    await touch('touchStart', [[x, y]]);
    await touch('touchMove', [[x - band.width / 24, y]]);
    await touch('touchMove', [[x - band.width / 12, y]]);
    await touch('touchEnd', []);
    assert.ok(Math.abs((await layersOf(page))[0].turn - -30) < 1.5, JSON.stringify(await layersOf(page)));
  }
  await screenshot(page, 'web-page-design-phone');
  assert.deepEqual(problems, []);
  await context.close();
});

// Where a point of the band (a turn and a height in a layer's terms) shows
// on the 3D view, in client pixels: the band laid on the sphere over its
// polar angles, its middle column facing the camera on -x and running to
// the right (+z), the globe turned about its axis by the view's turn, and
// seen through the camera from hooks.camera (framed on -x, looking at the
// centre).
async function globePoint(page, turn, height) {
  const { camera } = await hooksOf(page);
  const [cx, cy, cz] = camera.position;
  assert.ok(cx < 0 && Math.abs(cy) < 1e-6 && Math.abs(cz) < 1e-6, `the camera is not framed on -x: ${camera.position}`);
  const r = camera.radius;
  const { top, bottom } = globe.facts.band;
  const theta = top + ((45 - height) / 90) * (bottom - top);
  const phi = Math.PI + (2 * Math.PI * (turn + 180)) / 360;
  const p = [-r * Math.cos(phi) * Math.sin(theta), r * Math.cos(theta), r * Math.sin(phi) * Math.sin(theta)];
  const a = ((camera.neckDown ? 1 : -1) * camera.turn * Math.PI) / 180;
  const [x, y, z] = [p[0] * Math.cos(a) + p[2] * Math.sin(a), p[1], -p[0] * Math.sin(a) + p[2] * Math.cos(a)];
  const depth = x - cx;
  const t = Math.tan((camera.fov * Math.PI) / 360);
  const box = await page.locator('#view').boundingBox();
  return { x: box.x + (1 + z / depth / (t * camera.aspect)) * box.width / 2, y: box.y + (1 - y / depth / t) * box.height / 2 };
}

test('a layer dragged on the 3D globe goes to the turn and height under the pointer, by mouse and by finger, one step of history, the globe held still', { timeout: TIMEOUT, skip: SKIP || NO_DESIGNS }, async () => {
  for (const device of [DESKTOP, PHONE]) {
    const { context, page, problems } = await openPage(device);
    await page.setInputFiles('#file', SAMPLE);
    await liveBand(page, 0);
    await page.click('#add-text');
    await page.fill('#layer-text', 'Anna');
    await page.press('#layer-text', 'Tab');
    await page.waitForFunction(() => /Anna/.test(window.quorvel.liveKey ?? '') && document.body.dataset.band === 'shown', null, { timeout: TIMEOUT });
    await drawn(page);
    await page.locator('#view').scrollIntoViewIfNeeded();
    const camera = (await hooksOf(page)).camera;
    const [from, to] = [[0, -25], [28, -8]];
    const path = [];
    for (let i = 0; i <= 4; i++) path.push(await globePoint(page, from[0] + ((to[0] - from[0]) * i) / 4, from[1] + ((to[1] - from[1]) * i) / 4));
    if (device === DESKTOP) {
      await page.mouse.move(path[0].x, path[0].y);
      await page.mouse.down();
      for (const p of path.slice(1)) await page.mouse.move(p.x, p.y, { steps: 2 });
      await page.mouse.up();
    } else {
      const client = await context.newCDPSession(page);
      const touch = (type, points) => client.send('Input.dispatchTouchEvent', { type, touchPoints: points.map((p) => ({ x: p.x, y: p.y })) });
      await touch('touchStart', [path[0]]);
      for (const p of path.slice(1)) await touch('touchMove', [p]);
      await touch('touchEnd', []);
    }
    const [layer] = await layersOf(page);
    assert.ok(Math.abs(layer.turn - to[0]) < 1.5 && Math.abs(layer.height - to[1]) < 1.5, `${device.viewport.width}: ${JSON.stringify(layer)}`);
    // The globe did not turn under the drag.
    await drawn(page);
    assert.deepEqual((await hooksOf(page)).camera.position, camera.position);
    // The whole drag is one step.
    await page.click('#undo');
    assert.deepEqual((await layersOf(page)).map((l) => [l.turn, l.height]), [from]);
    assert.deepEqual(problems, []);
    await context.close();
  }
});

// The band's pixels as the page shows them: the drawing over the band
// while a layer is dragged, else the engine's band; each an array of grey
// levels at the band's own size.
function bandGreys(page, id) {
  return page.evaluate(async (which) => {
    const source = document.getElementById(which);
    if (source instanceof HTMLImageElement) await source.decode();
    const [w, h] = source instanceof HTMLImageElement ? [source.naturalWidth, source.naturalHeight] : [source.width, source.height];
    const c = new OffscreenCanvas(w, h);
    c.getContext('2d').drawImage(source, 0, 0);
    const data = c.getContext('2d').getImageData(0, 0, w, h).data;
    const grey = [];
    for (let i = 0; i < data.length; i += 4) grey.push((data[i] + data[i + 1] + data[i + 2]) / 3);
    return grey;
  }, id);
}
// The share of band a's pixels (width w) that band b has nowhere within
// two pixels: a layer drawn a pixel off, or a little otherwise bent, is
// drawn where it is.
function differing(a, b, w = 1600) {
  const h = a.length / w;
  let n = 0;
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      const v = a[y * w + x];
      let found = false;
      for (let dy = -2; dy <= 2 && !found; dy++) {
        for (let dx = -2; dx <= 2 && !found; dx++) {
          const yy = y + dy;
          const xx = (x + dx + w) % w;
          found = yy >= 0 && yy < h && Math.abs(b[yy * w + xx] - v) <= 24;
        }
      }
      if (!found) n++;
    }
  }
  return n / a.length;
}

test('while a layer is dragged the band shows it where the pointer has it, before the engine lays it, and the engine\'s band then takes its place', { timeout: TIMEOUT, skip: SKIP || NO_DESIGNS }, async () => {
  const { context, page, problems } = await openPage(DESKTOP);
  await page.setInputFiles('#file', SAMPLE);
  await liveBand(page, 0);
  await page.click('#add-text');
  await page.fill('#layer-text', 'Anna 2027');
  await page.press('#layer-text', 'Tab');
  await page.waitForFunction(() => /Anna 2027/.test(window.quorvel.liveKey ?? '') && document.body.dataset.band === 'shown', null, { timeout: TIMEOUT });
  const before = await bandGreys(page, 'band');
  const band = await page.locator('#band').boundingBox();
  const box = await page.locator('.band-box.selected').boundingBox();
  const [x, y] = [box.x + box.width / 2, box.y + box.height / 2];
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + band.width / 24, y - band.height / 18, { steps: 2 });
  // The layer's own pixels are taken once the band without it has come;
  // the next moves are drawn at once.
  await page.waitForFunction(() => (window.quorvel.dragSprites ?? 0) > 0, null, { timeout: TIMEOUT });
  await page.mouse.move(x + band.width / 12, y - band.height / 9, { steps: 3 });
  assert.equal(await page.isVisible('#band-live'), true);
  const drawn = await bandGreys(page, 'band-live');
 
  await page.mouse.up();
  await page.waitForFunction(() => /"turn":30,"height":-15/.test(window.quorvel.liveKey ?? '') && document.body.dataset.band === 'shown', null, { timeout: TIMEOUT });
  assert.equal(await page.isVisible('#band-live'), false, 'the drawing stays over the engine\'s band');
  const exact = await bandGreys(page, 'band');
  // Drawn as the engine lays it, but for a pixel here and there at the
  // letters' edges; the band before the drag is far from both.
  const near = differing(drawn, exact);
  const moved = differing(before, exact);
  assert.ok(near < 0.005 && moved > 5 * near, JSON.stringify({ near, moved }));
  assert.deepEqual(problems, []);
  await context.close();
});

// The share of the band's pixels that are light (near the thinnest wall's
// glow) in the upper half of the selected layer's box: at the front that
// lies over the dark ocean.
function lightInBox(page) {
  return page.evaluate(async () => {
    const img = document.getElementById('band');
    await img.decode();
    const band = img.getBoundingClientRect();
    const box = document.querySelector('.band-box.selected').getBoundingClientRect();
    const sx = img.naturalWidth / band.width;
    const sy = img.naturalHeight / band.height;
    const [x, y, w, h] = [(box.left - band.left) * sx, (box.top - band.top) * sy, box.width * sx, (box.height / 2) * sy].map(Math.round);
    const c = new OffscreenCanvas(w, h);
    c.getContext('2d').drawImage(img, x, y, w, h, 0, 0, w, h);
    const data = c.getContext('2d').getImageData(0, 0, w, h).data;
    let light = 0;
    for (let i = 0; i < data.length; i += 4) light += (data[i] + data[i + 1] + data[i + 2]) / 3 > 160;
    return light / (w * h);
  });
}

test('a text added over a photo reads on it: a rim of the other tone as wide as the wall prints, none on white, and the user\'s own width kept', { timeout: TIMEOUT, skip: SKIP || NO_DESIGNS }, async () => {
  const { context, page, problems } = await openPage(DESKTOP);
  const rings = globe.facts.grid.rings;
  // Two cells of the wall (the ring step at the detail) and never under
  // 0.8 mm, rounded up to a tenth: at 80 mm 1.3 mm at detail 1, 0.8 at 2.
  const radius = api.defaults.diameter / 2;
  const least = (detail) => Math.ceil(Math.max((2 * Math.PI * radius) / ((rings - 1) * detail), 0.8) * 10) / 10;
  // On white: dark text reads without one.
  await page.click('#add-text');
  assert.equal(await page.inputValue('#layer-outline'), '0');
  await page.click('[aria-label^="Delete"]');
  await page.setInputFiles('#file', SAMPLE);
  await liveBand(page, 0);
  for (const detail of [2, 1]) {
    await page.selectOption('#detail', String(detail));
    await page.click('#add-text');
    assert.equal(Number(await page.inputValue('#layer-outline')), least(detail), `detail ${detail}`);
    if (detail === 2) await page.click('[aria-label^="Delete"]');
  }
  // At the front, over the dark ocean: the rim is light wall around the
  // dark letters; without it the box is dark through.
  await page.waitForFunction((o) => window.quorvel.liveKey?.includes(`"outline":${o}`) && document.body.dataset.band === 'shown', least(1), { timeout: TIMEOUT });
  const rim = await lightInBox(page);
  await setLayerField(page, 'outline', 0);
  await page.waitForFunction(() => /"outline":0\b/.test(window.quorvel.liveKey ?? '') && document.body.dataset.band === 'shown', null, { timeout: TIMEOUT });
  const none = await lightInBox(page);
  assert.ok(none < 0.02 && rim > 0.15, JSON.stringify({ rim, none }));
  // The width the user chose stays through other changes.
  await page.selectOption('#detail', '2');
  await page.fill('#p-diameter', '120');
  await page.press('#p-diameter', 'Tab');
  assert.equal(await page.inputValue('#layer-outline'), '0');
  assert.deepEqual(problems, []);
  await context.close();
});

test('a band that comes for an older design is never shown: the band laid is the design on the page', { timeout: TIMEOUT, skip: SKIP }, async () => {
  // The band of the background alone stands in for the composed one, so
  // that this holds where the package composes no designs: what is tested
  // is which reply the page lays.
  const real = api;
  const background = (source) => (typeof source?.design === 'string' ? source.files[JSON.parse(source.design).background.picture] : source);
  const standIn = await startServer({ port: 0, api: { ...real, renderPreviewAsync: (source, params, options) => real.renderPreviewAsync(background(source), params, options) } });
  try {
    const { context, page, problems } = await openPage(DESKTOP, standIn);
    const hold = gate(page, (url) => url.pathname === '/api/preview');
    await page.setInputFiles('#file', SAMPLE);
    await liveBand(page, 0);
    await page.click('#add-text');
    await page.waitForFunction(() => /Your text/.test(window.quorvel.liveKey) && document.body.dataset.band === 'shown', null, { timeout: TIMEOUT });
    const before = await hooksOf(page);
    // The band of turn 30 held on its way while the turn becomes 60.
    const held = hold();
    await page.fill('#layer-turn', '30');
    await held.arrived;
    await page.fill('#layer-turn', '60');
    held.open();
    await page.waitForFunction(() => /"turn":60/.test(window.quorvel.liveKey) && document.body.dataset.band === 'shown', null, { timeout: 30000 });
    await drawn(page);
    const after = await hooksOf(page);
    assert.equal(after.liveBands, before.liveBands + 1, 'only the band of the design on the page was laid');
    assert.equal((await layersOf(page))[0].turn, 60);
    assert.deepEqual(problems, []);
    await context.close();
  } finally {
    await standIn.close();
  }
});

test('a design\'s globe: generated, its 3MF downloaded and opened again on a fresh page, and the command line makes the same STL from that 3MF', { timeout: TIMEOUT, skip: SKIP || NO_DESIGNS }, async () => {
  const { context, page, problems } = await openPage(DESKTOP);
  await page.setInputFiles('#file', SAMPLE);
  await liveBand(page, 0);
  await page.setInputFiles('#layer-file', { name: 'dog.png', mimeType: 'image/png', buffer: png(64, 64) });
  await setLayerField(page, 'turn', 90);
  await page.click('#add-text');
  await page.fill('#layer-text', 'Anna 2027');
  await page.press('#layer-text', 'Tab');
  await setLayerField(page, 'size', 7);
  await page.waitForFunction(() => /Anna 2027/.test(window.quorvel.liveKey) && /"size":7/.test(window.quorvel.liveKey) && document.body.dataset.band === 'shown', null, { timeout: TIMEOUT });
  const layers = await layersOf(page);
  await page.click('#generate');
  await page.waitForFunction(() => window.quorvel.generations === 1 && document.body.dataset.download === 'ready', null, { timeout: TIMEOUT });
  const [stlDownload] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
  const stl = fs.readFileSync(await stlDownload.path());
  await page.check('#format-3mf');
  await page.waitForFunction(() => document.body.dataset.download === 'ready' && document.getElementById('download').dataset.format === '3mf', null, { timeout: TIMEOUT });
  const [packDownload] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
  const dir = fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'quorvel-design-'));
  try {
    const lamp = path.join(dir, 'lamp.3mf');
    fs.copyFileSync(await packDownload.path(), lamp);
    assert.deepEqual(problems, []);
    await context.close();
    // A fresh page, with nothing kept: the 3MF brings the design back.
    const fresh = await openPage(DESKTOP);
    await fresh.page.setInputFiles('#package-file', lamp);
    await fresh.page.waitForFunction(() => window.quorvel.layers?.length === 2, null, { timeout: TIMEOUT });
    assert.deepEqual(await layersOf(fresh.page), layers);
    await liveBand(fresh.page, 0);
    // A 3MF of one picture carries no design: said in the core's words, as
    // the static page says it, and the design on the page stays.
    await fresh.page.setInputFiles('#package-file', { name: 'plain.3mf', mimeType: 'model/3mf', buffer: api.generateGlobe(SAMPLE, {}, { format: '3mf' }) });
    await fresh.page.waitForSelector('#layers-problem:not([hidden])', { timeout: TIMEOUT });
    assert.equal(await fresh.page.textContent('#layers-problem'), 'plain.3mf: This 3MF carries no design: it was made from a single picture, or by another program');
    assert.equal((await layersOf(fresh.page)).length, 2);
    assert.deepEqual(fresh.problems, []);
    await fresh.context.close();
    // The command line reads the design out of the 3MF: the same STL.
    const out = path.join(dir, 'lamp.stl');
    const run = require('node:child_process').spawnSync(process.execPath, [path.join(ROOT, 'bin', 'quorvel-stl.js'), lamp, '-o', out], { encoding: 'utf8' });
    assert.equal(run.status, 0, run.stderr);
    assert.ok(fs.readFileSync(out).equals(stl), 'the command line\'s STL differs from the page\'s');
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
