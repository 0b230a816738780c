// A text layer's own filament on the serve page, in Debian's chromium: with
// the filaments on, the text's editor offers "as the picture" or one of the
// list; filament 2 chosen, the zone map over the band is the engine's plan
// of the design the page made (filament 2 under the letters), the 3MF's
// design carries it and its lamp is the package's for that design; undo,
// redo and a reload follow; a list shortened below the choice says so and
// the page still makes its band. On a phone the choice fits the width.
// With QUORVEL_SCREENSHOT=1 it saves docs/web-colour-text.png and
// docs/web-colour-text-phone.png.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { pageFits } = require('./support/panel-scroll');
const { FONT_FILES, FONTS_DIR, settingsOfDesign } = require('../lib/design');

const ROOT = path.join(__dirname, '..');
const SAMPLE = path.join(ROOT, 'samples', 'earth.jpg');
const { CHROMIUM, DESKTOP, PHONE } = require('./support/chromium');
const { servedPages } = require('./support/served-pages');
const { mapAfter } = require('./support/zone-map');
const KEEP_SHOTS = process.env.QUORVEL_SCREENSHOT === '1';
const TIMEOUT = 240000;

const api = require('..');
const { zipEntries } = require('./support/zip');
const { staticHost } = require('./support/static-host');
const SKIP = process.platform === 'win32' || !fs.existsSync(CHROMIUM) ? 'needs Debian\'s chromium (apt-get install -y chromium)' : false;
const NO_COLOUR = typeof api.colourPlan !== 'function' && 'this build of the package has no colour lamp';
const DIST = path.join(ROOT, 'dist', 'web');
const NO_STATIC = !fs.existsSync(path.join(DIST, 'engine', 'quorvel_text_engine.wasm')) && 'no static page in dist/web/ (npm run build:web makes it)';


// White, red and blue: the sample has no red, so red prints only where a
// text is told to.
const LIST = ['#ffffff', '#c81e1e', '#2050c0'];



const pages = servedPages({ skip: SKIP, timeout: TIMEOUT });
const openPage = (...args) => pages.openPage(...args);

async function screenshot(page, name) {
  const file = KEEP_SHOTS ? path.join(ROOT, 'docs', `${name}.png`) : path.join(os.tmpdir(), `quorvel-${name}-${process.pid}.png`);
  await page.screenshot({ path: file });
  assert.ok(fs.statSync(file).size > 10000, 'the screenshot shows a page');
  if (!KEEP_SHOTS) fs.rmSync(file, { force: true });
}

// The sample, the filaments on as LIST and a text added; resolves once the
// band and its zone map are shown.
async function withText(page) {
  await page.setInputFiles('#file', SAMPLE);
  await page.waitForSelector('#generate:enabled', { timeout: TIMEOUT });
  await page.check('#filaments-on');
  await page.click('#filament-add');
  await page.selectOption('#filament-list .filament:nth-child(2) .filament-preset', { label: 'red' });
  await page.selectOption('#filament-list .filament:nth-child(3) .filament-preset', { label: 'blue' });
  await mapAfter(page, () => page.click('#add-text'));
}

const chosen = (page) => page.$eval('#layer-filament [aria-checked="true"]', (b) => b.dataset.filament);

// The zone map on show against a plan: the pixels whose cell (the page's
// own cellAt) is not clipped and are not drawn in the colour of the plan's
// filament for it, and how many are drawn in each colour.
const mapAgainst = (page, plan) => page.evaluate(async ({ zones, clipped, segments, bandRings, colours }) => {
  const { cellAt } = await import(new URL('zones.js', location.href).href);
  const canvas = document.getElementById('band-zones');
  const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  const lay = { standing: document.getElementById('mount-standing').checked, front: window.quorvel.front };
  const hex = (at) => `#${[data[at], data[at + 1], data[at + 2]].map((v) => v.toString(16).padStart(2, '0')).join('')}`;
  let wrong = 0;
  const seen = {};
  for (let y = 0; y < canvas.height; y++) {
    for (let x = 0; x < canvas.width; x++) {
      const cell = cellAt({ segments, bandRings }, (x + 0.5) / canvas.width, (y + 0.5) / canvas.height, lay);
      const drawn = hex((y * canvas.width + x) * 4);
      seen[drawn] = (seen[drawn] ?? 0) + 1;
      if (!clipped[cell] && drawn !== colours[zones[cell]]) wrong++;
    }
  }
  return { wrong, seen };
}, { zones: [...plan.zones], clipped: [...plan.clipped], segments: plan.segments, bandRings: plan.bandRings, colours: LIST });

async function download3mf(page) {
  await page.check('#format-3mf');
  await page.waitForFunction(() => document.body.dataset.download === 'ready' && document.getElementById('download').textContent === 'Download 3MF', null, { timeout: TIMEOUT });
  const [file] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
  return fs.readFileSync(await file.path());
}

// The design a 3MF carries, as the package takes it ({ design, files }: the
// files it holds, the named fonts from the package's own), and the sizes
// and options it was made with.
function carried(bytes) {
  const entries = zipEntries(bytes);
  const [, json] = [...entries].find(([name]) => /design\.json$/.test(name));
  const text = json.toString('utf8');
  const design = JSON.parse(text);
  const files = {};
  for (const [name, data] of entries) if (/\/files\//.test(name)) files[path.basename(name)] = data;
  for (const layer of design.layers) if (FONT_FILES[layer.font ?? 'sans']) files[layer.font ?? 'sans'] = fs.readFileSync(path.join(FONTS_DIR, FONT_FILES[layer.font ?? 'sans']));
  return { loaded: { design: text, files }, design, ...settingsOfDesign(text) };
}

test('a text in filament 2: the zone map is the engine\'s plan of the design, the 3MF carries it and is the package\'s lamp; undo, redo and a reload follow; a list shortened below it says so', { timeout: TIMEOUT, skip: SKIP || NO_COLOUR }, async () => {
  const { context, page, problems } = await openPage(DESKTOP);
  // One filament: no choice on show.
  await page.setInputFiles('#file', SAMPLE);
  await page.waitForSelector('#generate:enabled', { timeout: TIMEOUT });
  await page.click('#add-text');
  assert.equal(await page.isVisible('#layer-filament-field'), false);
  await page.click('#undo');
  await withText(page);
  assert.deepEqual(await page.$$eval('#layer-filament button', (bs) => bs.map((b) => b.textContent)),
    ['As the picture', ...LIST.map((c, i) => `${i + 1} ${c}`)]);
  assert.equal(await chosen(page), '0');
  const redBefore = (await mapAgainst(page, { zones: [], clipped: [], segments: 1, bandRings: 1 })).seen[LIST[1]] ?? 0;

  await mapAfter(page, () => page.click('#layer-filament [data-filament="2"]'));
  assert.equal(await chosen(page), '2');
  await page.click('#generate');
  await page.waitForFunction(() => ['ready', 'error'].includes(document.body.dataset.state) && window.quorvel.generations > 0, null, { timeout: TIMEOUT });
  assert.equal(await page.evaluate(() => document.body.dataset.state), 'ready', await page.textContent('#error'));
  await page.mouse.move(0, 0);
  await page.locator('#layer-filament-field').scrollIntoViewIfNeeded();
  await screenshot(page, 'web-colour-text');

  // The 3MF's design names filament 2 for the text, and its lamp is the
  // package's for that design, byte for byte.
  const painted = await download3mf(page);
  const made = carried(painted);
  assert.equal(made.design.layers.length, 1);
  assert.equal(made.design.layers[0].filament, 2);
  assert.equal(made.options.filaments.split(',').map((f) => f.split(':')[0]).join(), LIST.join());
  const again = await api.generateGlobeAsync(made.loaded, made.params, { ...made.options, format: '3mf' });
  assert.ok(again.equals(painted), 'the page\'s 3MF is not the package\'s of the design it carries');

  // The map drawn is the engine's plan of that design: red (filament 2)
  // under the letters, which the plan without the text's filament lacks.
  const plan = api.colourPlan(made.loaded, made.params, made.options);
  const shown = await mapAgainst(page, plan);
  assert.equal(shown.wrong, 0, 'the zone map is not the engine\'s plan of the design');
  const without = JSON.parse(made.loaded.design);
  delete without.layers[0].filament;
  const free = api.colourPlan({ ...made.loaded, design: JSON.stringify(without) }, made.params, made.options);
  const red = (p) => p.zones.reduce((n, z) => n + (z === 1), 0);
  assert.ok(red(plan) > 200 && red(free) < red(plan) / 20, `red cells: ${red(plan)} with the text's filament, ${red(free)} without`);
  assert.ok((shown.seen[LIST[1]] ?? 0) > 20 * (redBefore + 1), `red pixels: ${redBefore} before, ${shown.seen[LIST[1]]} after`);
  assert.equal((await page.evaluate(() => window.quorvel.madeGrams))[1], plan.report.filaments[1].grams);

  // Undo takes it back (and the map with it), redo brings it again.
  await mapAfter(page, () => page.click('#undo'));
  assert.equal(await chosen(page), '0');
  assert.deepEqual(await mapAgainst(page, free).then((m) => m.wrong), 0);
  const kept = await page.evaluate(() => window.quorvel.kept ?? 0);
  await mapAfter(page, () => page.click('#redo'));
  assert.equal(await chosen(page), '2');

  // Kept across a reload.
  await page.waitForFunction((n) => (window.quorvel.kept ?? 0) > n, kept, { timeout: TIMEOUT });
  await page.reload();
  await page.waitForSelector('body[data-loaded="true"]', { timeout: TIMEOUT });
  await page.click('#layers .layer');
  assert.equal(await chosen(page), '2');

  // Filament 3 chosen, then the list shortened to two: the choice says it
  // is not there, and the band and its map are still made (of a design
  // without it, which the engine would refuse).
  await page.waitForFunction(() => document.body.dataset.band === 'shown', null, { timeout: TIMEOUT });
  await mapAfter(page, () => page.click('#layer-filament [data-filament="3"]'));
  const third = JSON.parse(made.loaded.design);
  third.layers[0].filament = 3;
  const inThird = api.colourPlan({ ...made.loaded, design: JSON.stringify(third) }, made.params, made.options);
  assert.equal((await mapAgainst(page, inThird)).wrong, 0, 'the zone map is not the plan of the text in the last filament');
  await mapAfter(page, () => page.click('#filament-list .filament:nth-child(3) button[aria-label^="Remove"]'));
  assert.equal(await chosen(page), '3');
  assert.equal(await page.$eval('#layer-filament [aria-checked="true"]', (b) => b.classList.contains('refused')), true);
  assert.match(await page.textContent('#layer-filament-field'), /Filament 3 is not in the list of 2/);
  assert.equal(await page.isVisible('#band-note'), false, await page.textContent('#band-note'));
  assert.deepEqual(problems, []);
  await context.close();
});

test('on a phone the text\'s filament choice fits the width', { timeout: TIMEOUT, skip: SKIP || NO_COLOUR }, async () => {
  const { context, page, problems } = await openPage(PHONE);
  await withText(page);
  await mapAfter(page, () => page.click('#layer-filament [data-filament="2"]'));
  const fits = await pageFits(page);
  assert.ok(fits.wide <= 390, `the page is ${fits.wide} px wide`);
  for (const selector of ['#layer-filament-field', ...[0, 1, 2, 3].map((n) => `#layer-filament [data-filament="${n}"]`)]) {
    const box = await page.locator(selector).boundingBox();
    assert.ok(box && box.x >= 0 && box.x + box.width <= 390 + 0.5, `${selector} out of the width: ${JSON.stringify(box)}`);
  }
  await page.locator('#layer-filament-field').scrollIntoViewIfNeeded();
  await screenshot(page, 'web-colour-text-phone');
  assert.deepEqual(problems, []);
  await context.close();
});

test('the static page makes the serve page\'s 3MF of a text in filament 2', { timeout: TIMEOUT, skip: SKIP || NO_COLOUR || NO_STATIC }, async () => {
  const host = await staticHost(DIST);
  try {
    const bytes = [];
    for (const url of [pages.url, host.url]) {
      const { context, page, problems } = await openPage(DESKTOP, url);
      await withText(page);
      await mapAfter(page, () => page.click('#layer-filament [data-filament="2"]'));
      await page.click('#generate');
      await page.waitForFunction(() => ['ready', 'error'].includes(document.body.dataset.state) && window.quorvel.generations > 0, null, { timeout: TIMEOUT });
      assert.equal(await page.evaluate(() => document.body.dataset.state), 'ready', await page.textContent('#error'));
      bytes.push(await download3mf(page));
      assert.deepEqual(problems, []);
      await context.close();
    }
    assert.equal(carried(bytes[1]).design.layers[0].filament, 2);
    assert.ok(bytes[0].equals(bytes[1]), 'the static page\'s 3MF differs from the serve page\'s');
  } finally {
    await host.close();
  }
});
