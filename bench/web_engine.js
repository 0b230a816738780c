#!/usr/bin/env node
// The static page's engine (dist/web/, npm run build:web) against the native
// module, on one machine in one run: the sample's globe at the package's
// default options, made in Debian's chromium by the WebAssembly engine in
// its worker and by generateGlobe in this process, with the ratio (target
// at most 2), and the size of each file of the build, raw and gzipped.
// With --design, a design of four photos and two texts against the one
// photo, in the page's text engine and natively, at details 1 and 2.
// With --details, each detail level of the sample through the page itself,
// one fresh browser each: whether it works, its time, and the peak memory
// of the tab's processes.
// Needs Debian's chromium (/usr/bin/chromium).
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');
const { staticHost } = require('../test/support/static-host');
const { launchChromium } = require('../test/support/chromium');

const root = path.resolve(__dirname, '..');
const dist = path.join(root, 'dist', 'web');
const sample = path.join(root, 'samples', 'earth.jpg');

function listFiles(dir, prefix = '') {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const rel = prefix ? `${prefix}/${entry.name}` : entry.name;
    return entry.isDirectory() ? listFiles(path.join(dir, entry.name), rel) : [rel];
  });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];

// The sample's globe at the defaults, runs times in each, alternating.
async function versus(url, runs) {
  const api = require(root);
  const bytes = fs.readFileSync(sample);
  const browser = await launchChromium();
  try {
    const page = await (await browser.newContext()).newPage();
    await page.goto(url);
    await page.waitForSelector('body[data-loaded="true"]');
    // An engine of its own, beside the page's idle one.
    await page.evaluate(async (base64) => {
      const { connect } = await import('./engine/index.js');
      const text = atob(base64);
      const picture = new Uint8Array(text.length);
      for (let i = 0; i < text.length; i++) picture[i] = text.charCodeAt(i);
      window.bench = { engine: await connect(), file: new File([picture], 'earth.jpg', { type: 'image/jpeg' }) };
    }, bytes.toString('base64'));
    const inBrowser = () => page.evaluate(async () => {
      const { engine, file } = window.bench;
      const start = performance.now();
      const { stl, moduleMs } = await engine.generate(file, {}, {});
      return { ms: performance.now() - start, moduleMs, size: stl.byteLength };
    });
    const native = () => {
      const start = process.hrtime.bigint();
      const stl = api.generateGlobe(bytes);
      return { ms: Number(process.hrtime.bigint() - start) / 1e6, size: stl.length };
    };
    // The worker's engine warm: chromium compiles the hot functions again,
    // optimised, over their first calls (about 330 ms for the first globe,
    // 165 ms from the fifth on, measured here).
    const first = await inBrowser();
    for (let i = 0; i < 5; i++) await inBrowser();
    const expected = native();
    if (first.size !== expected.size) throw new Error(`the page's STL has ${first.size} bytes, the module's ${expected.size}`);
    const page_ = [];
    const module_ = [];
    const natives = [];
    for (let i = 0; i < runs; i++) {
      const b = await inBrowser();
      page_.push(b.ms);
      module_.push(b.moduleMs);
      natives.push(native().ms);
    }
    // The 3MF package of the same globe, a few of each.
    const packed = () => page.evaluate(async () => {
      const { engine, file } = window.bench;
      const start = performance.now();
      const blob = await engine.package(file, {}, {}, null);
      return { ms: performance.now() - start, size: blob.size };
    });
    const nativePacked = () => {
      const start = process.hrtime.bigint();
      api.generateGlobe(bytes, {}, { format: '3mf' });
      return Number(process.hrtime.bigint() - start) / 1e6;
    };
    await packed();
    const pages3mf = [];
    const natives3mf = [];
    let size3mf = 0;
    for (let i = 0; i < 3; i++) {
      const b = await packed();
      pages3mf.push(b.ms);
      size3mf = b.size;
      natives3mf.push(nativePacked());
    }
    return {
      page: median(page_), engine: median(module_), native: median(natives), bytes: expected.size,
      threeMf: { page: median(pages3mf), native: median(natives3mf), bytes: size3mf },
    };
  } finally {
    await browser.close();
  }
}

// The design of bench/design_bench.cpp (the sample as the background, four
// photos and two texts on it) against the same photo alone, fit fill, both
// through the text engine in the page, at details 1 and 2, with the same
// through the native module in this process. Its four photos are the sample
// under one name, decoded once for all four; "apart" names them apart, so
// each is decoded for itself, as four different photos would be (five
// pictures in all, with the background); "four" names three apart and lays
// the first twice: four different pictures in all.
const DESIGN = JSON.stringify({
  background: { picture: 'photo.jpg', fit: 'fill' },
  layers: [
    { picture: 'photo.jpg', turn: 0, height: 15, width: 60 },
    { picture: 'photo.jpg', turn: 90, height: -10, width: 50, rotate: 10 },
    { picture: 'photo.jpg', turn: 180, height: 25, width: 45, brightness: 10 },
    { picture: 'photo.jpg', turn: -90, height: 0, width: 70, contrast: 20 },
    { text: 'Anna 2027', font: 'sans', size: 10, height: -30, outline: 0.8 },
    { text: 'for Ben', font: 'sans', size: 8, turn: 135, height: 30, tone: 'light' },
  ],
});
const LAYER_NAMES = ['photo1.jpg', 'photo2.jpg', 'photo3.jpg', 'photo4.jpg'];
// The design with its layers' photos under these names, in their order.
function designNamed(names) {
  const design = JSON.parse(DESIGN);
  design.layers.filter((layer) => layer.picture).forEach((layer, i) => { layer.picture = names[i]; });
  return JSON.stringify(design);
}
const DESIGN_APART = designNamed(LAYER_NAMES);
const DESIGN_FOUR = designNamed(['photo1.jpg', 'photo2.jpg', 'photo3.jpg', 'photo1.jpg']);
const BENCH_FONT = ['/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf', path.join(root, 'fonts', 'OpenSans-Regular.ttf')]
  .find((file) => fs.existsSync(file));

async function designVersus(url, runs) {
  const globe = require(path.join(root, 'lib', 'native.js')).globe();
  const bytes = fs.readFileSync(sample);
  const font = fs.readFileSync(BENCH_FONT);
  const browser = await launchChromium();
  try {
    const page = await (await browser.newContext()).newPage();
    await page.goto(url);
    await page.addScriptTag({ url: 'engine/quorvel_text_engine.js' });
    await page.evaluate(async ({ picture, sans }) => {
      const decode = (b64) => Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      window.bench = { engine: await createQuorvelTextEngine(), photo: decode(picture), sans: decode(sans) };
    }, { picture: bytes.toString('base64'), sans: font.toString('base64') });
    // Every name the designs use, the same photo under each.
    const inBrowser = (design, detail) => page.evaluate(({ design, detail, names }) => {
      const { engine, photo, sans } = window.bench;
      const files = { 'photo.jpg': photo, sans };
      for (const name of names) files[name] = photo;
      const input = design ? { design, files } : photo;
      const start = performance.now();
      const stl = engine.generateGlobe(input, {}, { detail, fit: 'fill' });
      return { ms: performance.now() - start, size: stl.byteLength };
    }, { design, detail, names: LAYER_NAMES });
    const native = (design, detail) => {
      const files = { 'photo.jpg': bytes, sans: font };
      for (const name of LAYER_NAMES) files[name] = bytes;
      const input = design ? { design, files } : bytes;
      const start = process.hrtime.bigint();
      const stl = globe.generateGlobe(input, {}, { detail, fit: 'fill' });
      return { ms: Number(process.hrtime.bigint() - start) / 1e6, size: stl.length };
    };
    const designs = { one: null, design: DESIGN, apart: DESIGN_APART, four: DESIGN_FOUR };
    const out = [];
    for (const detail of [1, 2]) {
      const n = detail === 1 ? runs : Math.max(3, runs >> 1);
      for (let i = 0; i < 3; i++) {
        for (const design of Object.values(designs)) await inBrowser(design, detail);
      }
      const times = { page: {}, native: {} };
      for (const key of Object.keys(designs)) {
        times.page[key] = [];
        times.native[key] = [];
      }
      for (let i = 0; i < n; i++) {
        for (const [key, design] of Object.entries(designs)) times.page[key].push((await inBrowser(design, detail)).ms);
        for (const [key, design] of Object.entries(designs)) times.native[key].push(native(design, detail).ms);
      }
      const medians = (of) => Object.fromEntries(Object.entries(of).map(([key, ms]) => [key, median(ms)]));
      out.push({ detail, runs: n, page: medians(times.page), native: medians(times.native) });
    }
    return out;
  } finally {
    await browser.close();
  }
}

// The peak resident memory of chromium's processes by type, in MiB: the
// tab's renderer (the page and its workers) and the rest.
async function peaks(browser) {
  const cdp = await browser.newBrowserCDPSession();
  const { processInfo } = await cdp.send('SystemInfo.getProcessInfo');
  const out = {};
  for (const { type, id } of processInfo) {
    try {
      const kB = Number(/VmHWM:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${id}/status`, 'utf8'))[1]);
      out[type] = Math.max(out[type] ?? 0, kB / 1024);
    } catch {
      // The process is gone.
    }
  }
  return out;
}

// One detail level through the page, in a fresh browser.
async function detailLevel(url, level) {
  const browser = await launchChromium();
  try {
    const page = await (await browser.newContext({ viewport: { width: 1400, height: 1000 } })).newPage();
    let crashed = false;
    page.on('crash', () => {
      crashed = true;
    });
    await page.goto(url);
    await page.waitForSelector('body[data-loaded="true"]');
    const offered = await page.$$eval('#detail option', (options, value) => {
      const option = options.find((o) => o.value === value);
      return option ? { disabled: option.disabled, title: option.title || option.textContent } : null;
    }, String(level));
    if (!offered || offered.disabled) return { level, offered: false, why: offered && offered.title };
    await page.setInputFiles('#file', sample);
    await page.selectOption('#detail', String(level));
    await page.waitForSelector('#generate:enabled');
    const start = Date.now();
    await page.click('#generate');
    const outcome = await Promise.race([
      page.waitForFunction(() => ['ready', 'error'].includes(document.body.dataset.state) && (window.quorvel.renders > 0 || document.body.dataset.state === 'error'),
        null, { timeout: 300000, polling: 500 }).then(() => 'done'),
      new Promise((resolve) => page.once('crash', () => resolve('crashed'))),
    ]).catch((err) => `failed: ${err.message.split('\n')[0]}`);
    const ms = Date.now() - start;
    const memory = await peaks(browser);
    if (crashed || outcome !== 'done') return { level, offered: true, works: false, why: crashed ? 'the tab crashed' : outcome, ms, memory };
    const state = await page.evaluate(() => document.body.dataset.state);
    if (state !== 'ready') return { level, offered: true, works: false, why: await page.textContent('#error'), ms, memory };
    const seen = await page.evaluate(() => ({ triangles: window.quorvel.triangles, bytes: window.quorvel.bytes }));
    const module = await page.textContent('#stat-time');
    return { level, offered: true, works: true, ms, module, ...seen, memory };
  } finally {
    await browser.close();
  }
}

function sizes() {
  let raw = 0;
  let gzipped = 0;
  const kb = (n) => `${(n / 1024).toFixed(1)} KiB`.padStart(12);
  console.log('the build\'s files, raw and gzipped');
  for (const rel of listFiles(dist).sort()) {
    const bytes = fs.readFileSync(path.join(dist, rel));
    const packed = zlib.gzipSync(bytes, { level: 9 }).length;
    raw += bytes.length;
    gzipped += packed;
    console.log(`  ${rel.padEnd(44)} ${kb(bytes.length)} ${kb(packed)}`);
  }
  console.log(`  ${'all of them (a first visit)'.padEnd(44)} ${kb(raw)} ${kb(gzipped)}`);
}

async function main() {
  if (!fs.existsSync(path.join(dist, 'index.html'))) throw new Error('no static page in dist/web/: npm run build:web makes it');
  const { url, close } = await staticHost(dist);
  try {
    if (process.argv.includes('--details')) {
      console.log('detail levels of samples/earth.jpg in the static page, one fresh chromium each');
      for (const level of [1, 2, 3, 4]) {
        const r = await detailLevel(url, level);
        const memory = r.memory ? Object.entries(r.memory).map(([type, mib]) => `${type} ${mib.toFixed(0)} MiB`).join(', ') : '';
        if (!r.offered) console.log(`  detail ${level}: not offered (${r.why})`);
        else if (!r.works) console.log(`  detail ${level}: fails after ${r.ms} ms: ${r.why}; peak ${memory}`);
        else console.log(`  detail ${level}: ${r.ms} ms to the 3D view (${r.module}), ${r.triangles} triangles, ${(r.bytes / 1048576).toFixed(0)} MiB STL; peak ${memory}`);
      }
      return;
    }
    const runs = Number(process.argv.find((a) => /^\d+$/.test(a)) || 7);
    if (process.argv.includes('--design')) {
      console.log('a design of four photos and two texts against the one photo, fit fill, whole call to the STL');
      for (const r of await designVersus(url, runs)) {
        const versusOne = (t, key) => `${key} ${t[key].toFixed(1)} ms: ${(t[key] / t.one).toFixed(2)} times`;
        const line = (where, t) => `  ${where.padEnd(34)} one picture ${t.one.toFixed(1)} ms, ` +
          ['design', 'apart', 'four'].map((key) => versusOne(t, key)).join('; ');
        console.log(`detail ${r.detail}, median of ${r.runs}`);
        console.log(line('in chromium, the text engine', r.page));
        console.log(line('the native module', r.native));
      }
      return;
    }
    const r = await versus(url, runs);
    const json = process.argv.includes('--json');
    if (json) {
      process.stdout.write(`${JSON.stringify({ ...r, ratio: r.page / r.native, runs })}\n`);
      return;
    }
    console.log(`the sample's globe at the defaults (${r.bytes} bytes of STL), median of ${runs}`);
    console.log(`  in chromium, the static page's engine, whole call   ${r.page.toFixed(1)} ms (in its worker ${r.engine.toFixed(1)} ms)`);
    console.log(`  the native module, generateGlobe                   ${r.native.toFixed(1)} ms`);
    console.log(`  browser / native (target <= 2)                     ${(r.page / r.native).toFixed(2)}`);
    console.log(`the same globe as a 3MF package (${r.threeMf.bytes} bytes), median of 3`);
    console.log(`  in chromium ${r.threeMf.page.toFixed(1)} ms, native ${r.threeMf.native.toFixed(1)} ms (the native module deflates on several threads)`);
    sizes();
  } finally {
    await close();
  }
}

main().catch((err) => {
  console.error(err.stack || err.message);
  process.exit(1);
});
