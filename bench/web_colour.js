#!/usr/bin/env node
// A colour lamp in the browser: the static page's engine (dist/web/, npm run
// build:web) in Debian's chromium makes the sample's 3MF package with and
// without filaments (white and the three the package suggests for it), the
// median of several runs each, alternating, warm; the same natively for the
// ratio beside it. Target: the lamp at most 1.5 times the one filament.
//
//   node bench/web_colour.js [RUNS]
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { staticHost } = require('../test/support/static-host');
const { launchChromium } = require('../test/support/chromium');

const root = path.resolve(__dirname, '..');
const dist = path.join(root, 'dist', 'web');
const sample = path.join(root, 'samples', 'earth.jpg');

const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];

async function main() {
  if (!fs.existsSync(path.join(dist, 'index.html'))) throw new Error('no static page in dist/web/: npm run build:web makes it');
  const runs = Number(process.argv.find((a) => /^\d+$/.test(a)) || 7);
  const api = require(root);
  const bytes = fs.readFileSync(sample);
  const filaments = ['#ffffff', ...api.suggestFilaments(bytes, 4).slice(1)];
  const { url, close } = await staticHost(dist);
  const browser = await launchChromium();
  try {
    const page = await (await browser.newContext()).newPage();
    await page.goto(url);
    await page.waitForSelector('body[data-loaded="true"]');
    await page.evaluate(async (base64) => {
      const { connect } = await import('./engine/index.js');
      const picture = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      window.bench = { engine: await connect(), file: new File([picture], 'earth.jpg', { type: 'image/jpeg' }) };
    }, bytes.toString('base64'));
    const inBrowser = (options) => page.evaluate(async (options) => {
      const { engine, file } = window.bench;
      const start = performance.now();
      const blob = await engine.package(file, {}, options, null);
      return { ms: performance.now() - start, size: blob.size };
    }, options);
    const native = (options) => {
      const start = process.hrtime.bigint();
      const out = api.generateGlobe(bytes, {}, { format: '3mf', ...options });
      return { ms: Number(process.hrtime.bigint() - start) / 1e6, size: out.length };
    };
    // The page's engine takes the list as its text, as the module does.
    const lamp = { filaments: filaments.join(',') };
    // chromium compiles the hot functions again, optimised, over the first calls.
    for (let i = 0; i < 4; i++) {
      await inBrowser({});
      await inBrowser(lamp);
    }
    const sizes = [(await inBrowser({})).size, (await inBrowser(lamp)).size];
    const nativeSizes = [native({}).size, native(lamp).size];
    if (sizes[0] !== nativeSizes[0]) throw new Error(`the page's package has ${sizes[0]} bytes, the module's ${nativeSizes[0]}`);
    // The lamp's package may carry the slicers' filament settings natively
    // that the page adds with its own entries.
    if (Math.abs(sizes[1] - nativeSizes[1]) > 4096) throw new Error(`the page's lamp has ${sizes[1]} bytes, the module's ${nativeSizes[1]}`);
    const t = { page: [[], []], native: [[], []] };
    for (let i = 0; i < runs; i++) {
      t.page[0].push((await inBrowser({})).ms);
      t.page[1].push((await inBrowser(lamp)).ms);
      t.native[0].push(native({}).ms);
      t.native[1].push(native(lamp).ms);
    }
    console.log(`the sample's 3MF package, one filament (${sizes[0]} bytes) and four (${sizes[1]} bytes: ${filaments.join(',')}), median of ${runs}`);
    for (const where of ['page', 'native']) {
      const [one, four] = t[where].map(median);
      const name = where === 'page' ? 'in chromium, the static page\'s engine' : 'the native module, generateGlobe';
      console.log(`  ${name.padEnd(40)} ${one.toFixed(1)} ms, lamp ${four.toFixed(1)} ms: ${(four / one).toFixed(2)} times (target <= 1.5)`);
    }
  } finally {
    await browser.close();
    await close();
  }
}

main().catch((err) => {
  console.error(err.stack || err.message);
  process.exit(1);
});
