// The colour lamp on both pages in Debian's chromium: the filaments off by
// default and the page as before; on, a list the maker edits, kept across a
// reload, with STL no longer offered; four suggested from the sample, the
// zone map over the band in their colours with its counts and each
// filament's grams, the lamp lit in colour, and the painted 3MF and the zip
// of one STL per filament downloaded as the package makes them; the static
// page's 3MF the serve page's. With QUORVEL_SCREENSHOT=1 it saves
// docs/web-colour.png, web-colour-band.png, web-colour-phone.png and
// web-colour-phone-band.png.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { pageFits } = require('./support/panel-scroll');
const rules = require('../lib/rules');

const ROOT = path.join(__dirname, '..');
const SAMPLE = path.join(ROOT, 'samples', 'earth.jpg');
const DIST = path.join(ROOT, 'dist', 'web');
const { CHROMIUM, DESKTOP, PHONE } = require('./support/chromium');
const { servedPages } = require('./support/served-pages');
const { mapAfter, bandShown } = require('./support/zone-map');
const KEEP_SHOTS = process.env.QUORVEL_SCREENSHOT === '1';
const TIMEOUT = 240000;

const api = require('..');
const { zipEntries } = require('./support/zip');
const { staticHost } = require('./support/static-host');
const SKIP = process.platform === 'win32' || !fs.existsSync(CHROMIUM) ? 'needs Debian\'s chromium (apt-get install -y chromium)' : false;
const NO_COLOUR = typeof api.suggestFilaments !== 'function' && 'this build of the package has no colour lamp';
const NO_STATIC = !fs.existsSync(path.join(DIST, 'engine', 'quorvel_engine.wasm')) && 'no static page in dist/web/ (npm run build:web makes it)';




const pages = servedPages({ skip: SKIP, timeout: TIMEOUT });
const openPage = (...args) => pages.openPage(...args);

async function screenshot(page, name) {
  const file = KEEP_SHOTS ? path.join(ROOT, 'docs', `${name}.png`) : path.join(os.tmpdir(), `quorvel-${name}-${process.pid}.png`);
  await page.screenshot({ path: file });
  assert.ok(fs.statSync(file).size > 10000, 'the screenshot shows a page');
  if (!KEEP_SHOTS) fs.rmSync(file, { force: true });
}

const filaments = (page) => page.$$eval('#filament-list .filament', (rows) => rows.map((r) => ({
  colour: r.querySelector('.filament-colour').value,
  transmission: r.querySelector('.filament-transmission').value,
})));

// The sample with the filaments on and `count` suggested; resolves once
// the band and its zone map are shown.
async function suggested(page, count) {
  await page.setInputFiles('#file', SAMPLE);
  await page.waitForSelector('#generate:enabled', { timeout: TIMEOUT });
  await page.check('#filaments-on');
  await page.fill('#suggest-count', String(count));
  await page.dispatchEvent('#suggest-count', 'change');
  await mapAfter(page, () => page.click('#suggest'), count);
}

async function generate(page) {
  const before = await page.evaluate(() => window.quorvel.generations);
  await page.click('#generate');
  await page.waitForFunction((n) => document.body.dataset.state === 'error' || (document.body.dataset.state === 'ready' && window.quorvel.generations > n),
    before, { timeout: TIMEOUT });
  assert.equal(await page.evaluate(() => document.body.dataset.state), 'ready', await page.textContent('#error'));
}

async function download(page, format) {
  await page.check(`#format-${format}`);
  await page.waitForFunction((label) => document.body.dataset.download === 'ready' && document.getElementById('download').textContent === label,
    `Download ${format.toUpperCase()}`, { timeout: TIMEOUT });
  const [file] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
  return { name: file.suggestedFilename(), bytes: fs.readFileSync(await file.path()) };
}

// The share of the canvas's lit pixels that are blue rather than warm, and
// the zone canvas's colours: each pixel its filament's, or the hatch's red.
const viewBlue = (page) => page.evaluate(() => {
  const source = document.getElementById('view');
  const c = document.createElement('canvas');
  c.width = 200;
  c.height = Math.round((source.height / source.width) * 200);
  const g = c.getContext('2d');
  g.drawImage(source, 0, 0, c.width, c.height);
  const data = g.getImageData(0, 0, c.width, c.height).data;
  let lit = 0;
  let blue = 0;
  for (let i = 0; i < data.length; i += 4) {
    if (data[i] + data[i + 1] + data[i + 2] <= 120) continue;
    lit++;
    if (data[i + 2] > data[i] + 30) blue++;
  }
  return lit ? blue / lit : 0;
});

const zoneColours = (page) => page.evaluate(() => {
  const canvas = document.getElementById('band-zones');
  const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  const seen = new Map();
  for (let i = 0; i < data.length; i += 4) {
    const hex = `#${[data[i], data[i + 1], data[i + 2]].map((v) => v.toString(16).padStart(2, '0')).join('')}`;
    seen.set(hex, (seen.get(hex) ?? 0) + 1);
  }
  return { pixels: data.length / 4, seen: Object.fromEntries(seen) };
});

test('the filaments are off by default and the page as before; on, the maker edits the list, STL is not offered, and the list is kept across a reload', { timeout: TIMEOUT, skip: SKIP }, async () => {
  const { context, page, problems } = await openPage();
  assert.equal(await page.isChecked('#filaments-on'), false);
  assert.equal(await page.isVisible('#filament-list'), false);
  assert.equal(await page.isEnabled('#format-stl'), true);
  assert.equal(await page.isVisible('#format-zip'), false);

  await page.check('#filaments-on');
  assert.deepEqual(await filaments(page), [{ colour: '#ffffff', transmission: '0.5' }, { colour: '#2050c0', transmission: '' }]);
  // STL carries no colour: not offered, and the page says why.
  assert.equal(await page.isDisabled('#format-stl'), true);
  assert.equal(await page.isChecked('#format-3mf'), true);
  assert.equal(await page.isVisible('#format-zip'), true);
  assert.match(await page.textContent('#format-note'), /STL carries no colour/);

  // Add up to eight, never fewer than two; a preset, a transmission and a
  // move; a transmission out of range is refused and not taken.
  for (let n = 2; n < 8; n++) await page.click('#filament-add');
  assert.equal((await filaments(page)).length, 8);
  assert.equal(await page.isDisabled('#filament-add'), true);
  for (let n = 8; n > 2; n--) await page.click('#filament-list .filament:last-child button[aria-label^="Remove"]');
  assert.equal(await page.isDisabled('#filament-list .filament:first-child button[aria-label^="Remove"]'), true);
  await page.selectOption('#filament-list .filament:nth-child(2) .filament-preset', { label: 'green' });
  await page.fill('#filament-list .filament:nth-child(2) .filament-transmission', '0.3');
  await page.dispatchEvent('#filament-list .filament:nth-child(2) .filament-transmission', 'change');
  await page.click('#filament-list .filament:nth-child(2) button[aria-label^="Move filament 2 up"]');
  assert.deepEqual(await filaments(page), [{ colour: '#2e9a3c', transmission: '0.3' }, { colour: '#ffffff', transmission: '0.5' }]);
  await page.fill('#filament-list .filament:nth-child(1) .filament-transmission', '1.5');
  await page.dispatchEvent('#filament-list .filament:nth-child(1) .filament-transmission', 'change');
  assert.equal(await page.isVisible('#filament-problem'), true);
  await page.fill('#zone-width', '4.5');
  await page.dispatchEvent('#zone-width', 'change');

  // A reload brings the lamp back as it was left.
  await page.reload();
  await page.waitForSelector('body[data-loaded="true"]', { timeout: TIMEOUT });
  assert.equal(await page.isChecked('#filaments-on'), true);
  assert.deepEqual(await filaments(page), [{ colour: '#2e9a3c', transmission: '0.3' }, { colour: '#ffffff', transmission: '0.5' }]);
  assert.equal(await page.inputValue('#zone-width'), '4.5');
  assert.equal(await page.isDisabled('#format-stl'), true);
  // Off again: STL is back, and the band's request carries no filaments.
  const asked = [];
  page.on('request', (req) => asked.push(new URL(req.url())));
  await page.uncheck('#filaments-on');
  assert.equal(await page.isEnabled('#format-stl'), true);
  assert.equal(await page.isChecked('#format-stl'), true);
  assert.equal(await page.isVisible('#format-zip'), false);
  await page.setInputFiles('#file', SAMPLE);
  await bandShown(page);
  const previews = asked.filter((u) => u.pathname === '/api/preview');
  assert.ok(previews.length > 0);
  for (const u of previews) assert.equal(u.searchParams.has('filaments') || u.searchParams.has('zoneWidth'), false, u.search);
  assert.deepEqual(problems, []);
  await context.close();
});

test('four filaments suggested from the sample: the zone map over the band in their colours, its counts and grams, the lamp lit in colour, and the package\'s own painted 3MF and zip', { timeout: TIMEOUT, skip: SKIP || NO_COLOUR }, async () => {
  const { context, page, problems } = await openPage();
  await suggested(page, 4);
  const list = await filaments(page);
  const suggestion = await api.suggestFilaments(SAMPLE, 4, {}, {});
  assert.deepEqual(list.map((f) => f.colour), suggestion.map((c) => c.toLowerCase()));
  const text = list.map((f) => f.colour).join(',');

  // The zone map and its numbers are the package's report for the lamp.
  const report = await api.checkColour(SAMPLE, {}, { filaments: text });
  const zones = await page.evaluate(() => window.quorvel.zones);
  assert.deepEqual([zones.zones, zones.boundaryCells, zones.clippedCells], [report.zones, report.boundaryCells, report.clippedCells]);
  assert.deepEqual(zones.grams, report.filaments.map((f) => f.grams));
  assert.match(await page.textContent('#zone-counts'), new RegExp(`^${report.zones} zones · ${report.boundaryCells} boundary cells · ${report.clippedCells} clipped$`));
  assert.equal(await page.locator('#zone-legend li').count(), 5);
  // Drawn in the filaments' colours (and the clipped cells' hatch): each
  // filament a share of it, nothing else.
  assert.equal(await page.isVisible('#band-zones'), true);
  const { pixels, seen } = await zoneColours(page);
  const own = new Set([...list.map((f) => f.colour), '#c81414']);
  for (const [hex, n] of Object.entries(seen)) assert.ok(own.has(hex), `${hex} (${n} pixels) is no filament's colour`);
  for (const f of list) assert.ok((seen[f.colour] ?? 0) > 0.01 * pixels, `${f.colour} hardly on the map: ${JSON.stringify(seen)}`);
  // The live lamp glows in colour: the sample's oceans come out blue.
  await page.waitForFunction(() => window.quorvel.view === 'live');
  assert.ok(await viewBlue(page) > 0.1, 'the live globe shows no blue');

  await generate(page);
  assert.equal(await page.evaluate(() => window.quorvel.view), 'mesh');
  const blueMade = await viewBlue(page);
  assert.ok(blueMade > 0.1, `the globe made shows no blue: ${blueMade}`);
  assert.match(await page.textContent('#stat-filaments'), new RegExp(`^Filaments: ([^·]+ \\d+(\\.\\d)? g · ){3}[^·]+ \\d+(\\.\\d)? g \\(${report.zones} zones\\)$`));
  await page.mouse.move(0, 0);
  await screenshot(page, 'web-colour');
  await page.locator('#zones-bar').scrollIntoViewIfNeeded();
  await screenshot(page, 'web-colour-band');

  // The painted 3MF: the package's bytes, every triangle of its model
  // carrying its filament.
  const painted = await download(page, '3mf');
  assert.match(painted.name, /^earth-80mm-4colours\.3mf$/);
  assert.ok(painted.bytes.equals(await api.generateGlobeAsync(SAMPLE, {}, { filaments: text, format: '3mf' })), 'the 3MF differs from the package\'s');
  const model = [...zipEntries(painted.bytes)].find(([name]) => /\.model$/.test(name))[1].toString('utf8');
  const triangles = model.match(/<triangle [^>]*>/g);
  const paintedTriangles = triangles.filter((t) => /(paint_color|mmu_segmentation)="/.test(t));
  assert.ok(triangles.length > 100000 && paintedTriangles.length > 0.2 * triangles.length, `${paintedTriangles.length} of ${triangles.length} triangles painted`);
  // The zip: one STL per filament, the package's.
  const zip = await download(page, 'zip');
  assert.match(zip.name, /\.zip$/);
  assert.ok(zip.bytes.equals(await api.generateGlobeAsync(SAMPLE, {}, { filaments: text, format: 'zip' })), 'the zip differs from the package\'s');
  const stls = [...zipEntries(zip.bytes).keys()].filter((name) => /\.stl$/i.test(name));
  assert.equal(stls.length, report.filaments.filter((f) => f.volume > 0).length);
  assert.equal(await page.evaluate(() => window.quorvel.triangles), [...zipEntries(zip.bytes).values()].reduce((n, b) => n + b.readUInt32LE(80), 0));
  assert.deepEqual(problems, []);
  await context.close();
});

test('a filament that prints no cell has no piece, and the made lamp lights each piece in its own filament', { timeout: TIMEOUT, skip: SKIP || NO_COLOUR }, async () => {
  const { context, page, problems } = await openPage();
  await page.setInputFiles('#file', SAMPLE);
  await page.waitForSelector('#generate:enabled', { timeout: TIMEOUT });
  // White, magenta and blue: no cell of the sample is nearest magenta.
  await page.check('#filaments-on');
  await page.click('#filament-add');
  await page.locator('#filament-list .filament:nth-child(3) .filament-colour').fill('#ff00ff');
  await page.dispatchEvent('#filament-list .filament:nth-child(3) .filament-colour', 'change');
  await mapAfter(page, () => page.click('#filament-list .filament:nth-child(3) button[aria-label^="Move filament 3 up"]'), 3);
  assert.deepEqual((await filaments(page)).map((f) => f.colour), ['#ffffff', '#ff00ff', '#2050c0']);
  assert.equal((await page.evaluate(() => window.quorvel.zones.grams))[1], 0);
  await generate(page);
  const zip = await download(page, 'zip');
  assert.deepEqual([...zipEntries(zip.bytes).keys()].filter((name) => /\.stl$/i.test(name)).length, 2);
  // Blue oceans, and nothing lit magenta.
  const shares = await page.evaluate(() => {
    const source = document.getElementById('view');
    const c = document.createElement('canvas');
    c.width = 200;
    c.height = Math.round((source.height / source.width) * 200);
    const g = c.getContext('2d');
    g.drawImage(source, 0, 0, c.width, c.height);
    const data = g.getImageData(0, 0, c.width, c.height).data;
    let [lit, blue, magenta] = [0, 0, 0];
    for (let i = 0; i < data.length; i += 4) {
      const [r, gr, b] = [data[i], data[i + 1], data[i + 2]];
      if (r + gr + b <= 120) continue;
      lit++;
      if (b > r + 30 && b > gr + 30) blue++;
      if (r > gr + 60 && b > gr + 60) magenta++;
    }
    return { blue: blue / lit, magenta: magenta / lit };
  });
  assert.ok(shares.blue > 0.1 && shares.magenta < 0.01, JSON.stringify(shares));
  assert.deepEqual(problems, []);
  await context.close();
});

// How tightly the zone map on show groups the band's own colours: the mean
// spread of the band's pixels within each zone of the map, as drawn and
// as it would lie moved a tenth of a turn, upside down or mirrored.
const zoneFit = (page) => page.evaluate(() => {
  const W = 400;
  const H = 100;
  const pixels = (source) => {
    const c = document.createElement('canvas');
    c.width = W;
    c.height = H;
    const g = c.getContext('2d');
    g.imageSmoothingEnabled = false;
    g.drawImage(source, 0, 0, W, H);
    return g.getImageData(0, 0, W, H).data;
  };
  const band = pixels(document.getElementById('band'));
  const zones = pixels(document.getElementById('band-zones'));
  const spread = (at) => {
    const groups = new Map();
    for (let y = 0; y < H; y++) {
      for (let x = 0; x < W; x++) {
        const [zx, zy] = at(x, y);
        const z = (zy * W + zx) * 4;
        const key = (zones[z] << 16) | (zones[z + 1] << 8) | zones[z + 2];
        if (!groups.has(key)) groups.set(key, new Float64Array(7));
        const s = groups.get(key);
        const b = (y * W + x) * 4;
        for (let k = 0; k < 3; k++) {
          s[k] += band[b + k];
          s[3 + k] += band[b + k] ** 2;
        }
        s[6]++;
      }
    }
    let sum = 0;
    for (const s of groups.values()) for (let k = 0; k < 3; k++) sum += s[3 + k] - s[k] ** 2 / s[6];
    return sum / (W * H);
  };
  return {
    shown: spread((x, y) => [x, y]),
    moved: spread((x, y) => [(x + W / 10) % W, y]),
    upsideDown: spread((x, y) => [x, H - 1 - y]),
    mirrored: spread((x, y) => [W - 1 - x, y]),
  };
});

test('the zone map lies on the band where the picture\'s colours are, standing and hanging, turned or not', { timeout: TIMEOUT, skip: SKIP || NO_COLOUR }, async () => {
  const { context, page, problems } = await openPage();
  await page.setInputFiles('#file', SAMPLE);
  await page.waitForSelector('#generate:enabled', { timeout: TIMEOUT });
  // White and blue: the sample's oceans blue, its land and ice white.
  const drawn = (change) => mapAfter(page, change);
  await drawn(() => page.check('#filaments-on'));
  for (const [mount, turn] of [['standing', 0], ['standing', 30], ['hanging', 0], ['hanging', 90]]) {
    if (!(await page.isChecked(`#mount-${mount}`))) await drawn(() => page.check(`#mount-${mount}`, { force: true }));
    if (await page.inputValue('#p-xShift') !== String(turn)) {
      await drawn(async () => {
        await page.fill('#p-xShift', String(turn));
        await page.dispatchEvent('#p-xShift', 'change');
      });
    }
    const fit = await zoneFit(page);
    const worst = Math.min(fit.moved, fit.upsideDown, fit.mirrored);
    assert.ok(fit.shown < 0.6 * worst, `${mount}, turned ${turn}°: ${JSON.stringify(fit)}`);
  }
  assert.deepEqual(problems, []);
  await context.close();
});

// The outer radius of an STL's wall around its equator, in `bins` steps
// of longitude from the file's +x, counterclockwise seen from +z.
function equatorOf(stl, bins) {
  const outer = new Array(bins).fill(0);
  for (let t = 0, n = stl.readUInt32LE(80); t < n; t++) {
    for (let c = 0; c < 3; c++) {
      const at = 84 + 50 * t + 12 + 12 * c;
      const [x, y, z] = [stl.readFloatLE(at), stl.readFloatLE(at + 4), stl.readFloatLE(at + 8)];
      const f = ((((Math.atan2(y, x) / (2 * Math.PI)) % 1) + 1) % 1) * bins;
      if (Math.abs(z) < 0.5 && Math.abs(f - Math.round(f)) < 0.15) outer[Math.round(f) % bins] = Math.max(outer[Math.round(f) % bins], Math.hypot(x, y, z));
    }
  }
  return outer;
}

function correlation(a, b) {
  const mean = (v) => v.reduce((s, x) => s + x, 0) / v.length;
  const [ma, mb] = [mean(a), mean(b)];
  let [ab, aa, bb] = [0, 0, 0];
  for (let i = 0; i < a.length; i++) {
    ab += (a[i] - ma) * (b[i] - mb);
    aa += (a[i] - ma) ** 2;
    bb += (b[i] - mb) ** 2;
  }
  return ab / Math.sqrt(aa * bb);
}

test('the band\'s +x mark is where the file\'s +x falls on it, standing and hanging, turned', { timeout: TIMEOUT, skip: SKIP }, async () => {
  const { context, page, problems } = await openPage();
  await page.setInputFiles('#file', SAMPLE);
  await page.waitForSelector('#generate:enabled', { timeout: TIMEOUT });
  const bins = 72;
  for (const [mount, turn] of [['standing', 90], ['hanging', 90], ['standing', -144], ['hanging', -144]]) {
    await page.check(`#mount-${mount}`, { force: true });
    await page.fill('#p-xShift', String(turn));
    await page.dispatchEvent('#p-xShift', 'change');
    await bandShown(page);
    const { front, columns } = await page.evaluate(async (n) => {
      const img = document.getElementById('band');
      const c = document.createElement('canvas');
      c.width = n;
      c.height = 20;
      const g = c.getContext('2d');
      g.drawImage(img, 0, 0, n, 20);
      const row = g.getImageData(0, 9, n, 2).data;
      // The mark where it is drawn on the band.
      const box = img.getBoundingClientRect();
      const mark = document.getElementById('band-front').getBoundingClientRect();
      return { front: (mark.left - box.left) / box.width, columns: Array.from({ length: n }, (_, x) => row[x * 4] + row[x * 4 + 1] + row[x * 4 + 2] + row[(n + x) * 4] + row[(n + x) * 4 + 1] + row[(n + x) * 4 + 2]) };
    }, bins);
    assert.ok(front >= 0 && front < 1, `${mount} ${turn}°: the mark drawn at ${front} of the band's width`);
    // The band's light against the thinness of the wall the package makes:
    // the file's longitude of each band column, counted from the mark.
    const outer = equatorOf(api.generateGlobe(SAMPLE, { xShift: rules.turnToXShift(turn) }, { mount }), bins);
    // Seen from outside, the longitude grows to the right with the pole
    // away from the neck up (standing), to the left with it down.
    const sign = mount === 'standing' ? 1 : -1;
    const along = (from) => columns.map((_, u) => -outer[Math.round(((((sign * (u / bins - from)) % 1) + 1) % 1) * bins) % bins]);
    const [atMark, mirrored, quarter] = [front, 1 - front, front + 0.25].map((from) => correlation(columns, along(from)));
    assert.ok(atMark > 0.5 && mirrored < 0.3 && quarter < 0.3, `${mount} ${turn}°: +x at ${front}: ${[atMark, mirrored, quarter]}`);
  }
  assert.deepEqual(problems, []);
  await context.close();
});

test('on a phone the filaments and the zone map fit the width', { timeout: TIMEOUT, skip: SKIP || NO_COLOUR }, async () => {
  const { context, page, problems } = await openPage(PHONE);
  await suggested(page, 3);
  const fits = await pageFits(page);
  assert.ok(fits.wide <= 390, `the page is ${fits.wide} px wide`);
  for (const id of ['#filament-list', '#suggest', '#zone-width', '#band-zones', '#zone-legend']) {
    const box = await page.locator(id).boundingBox();
    assert.ok(box && box.x >= 0 && box.x + box.width <= 390 + 0.5, `${id} out of the width: ${JSON.stringify(box)}`);
  }
  await page.locator('#filaments-card').scrollIntoViewIfNeeded();
  await screenshot(page, 'web-colour-phone');
  await page.locator('#zones-bar').scrollIntoViewIfNeeded();
  await screenshot(page, 'web-colour-phone-band');
  assert.deepEqual(problems, []);
  await context.close();
});

test('the static page makes the serve page\'s painted 3MF for the same filaments', { timeout: TIMEOUT, skip: SKIP || NO_COLOUR || NO_STATIC }, async () => {
  const host = await staticHost(DIST, '/colour/');
  try {
    const bytes = [];
    for (const url of [pages.url, host.url]) {
      const { context, page, problems } = await openPage(DESKTOP, url);
      await suggested(page, 3);
      await mapAfter(page, async () => {
        await page.fill('#zone-width', '2');
        await page.dispatchEvent('#zone-width', 'change');
      });
      await generate(page);
      bytes.push((await download(page, '3mf')).bytes);
      assert.deepEqual(problems, []);
      await context.close();
    }
    assert.ok(bytes[0].length > 0 && bytes[0].equals(bytes[1]), 'the static page\'s 3MF differs from the serve page\'s');
  } finally {
    await host.close();
  }
});
