#!/usr/bin/env node
// A layer dragged on the band view, on both pages (quorvel-stl serve on the
// native module, and the static page, dist/web/, on the wasm engine with
// text) at detail 1 over the sample: how long from a pointer move to the
// band showing that move (or a later one), over many moves sent as a mouse
// sends them, and how many times a second the band follows. The target is
// at most 50 ms a step, at least 20 updates a second.
//
// node bench/page_drag.js [--moves N] [--interval MS] [--page serve|static]
// Needs Debian's chromium (/usr/bin/chromium) and, for the static page,
// npm run build:web.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { parseArgs } = require('node:util');
const { staticHost } = require('../test/support/static-host');
const { launchChromium } = require('../test/support/chromium');

const root = path.resolve(__dirname, '..');
const dist = path.join(root, 'dist', 'web');
const sample = path.join(root, 'samples', 'earth.jpg');

const { values } = parseArgs({
  options: {
    moves: { type: 'string', default: '150' },
    interval: { type: 'string', default: '16' },
    page: { type: 'string' },
  },
});
const MOVES = Number(values.moves);
const INTERVAL = Number(values.interval);

async function servePage() {
  const { startServer } = require('../lib/serve');
  const server = await startServer({ port: 0 });
  return { url: server.url, close: () => server.close() };
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const quantile = (xs, q) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * s.length))];
};

// In the page: every pointer move's time (as the browser stamped the
// event) and the turn it gave the layer, and every band drawn (the page's
// own drawing of the dragged layer, or the engine's band) with the latest
// move it shows, at the frame that paints it.
function watch() {
  const bench = { moves: [], bands: [], on: false };
  window.dragBench = bench;
  document.addEventListener('pointermove', (event) => {
    const layer = window.quorvel.layers?.[0];
    if (layer && bench.on) bench.moves.push({ t: event.timeStamp, turn: layer.turn });
  });
  document.addEventListener('quorvel-band-drawn', ({ detail }) => {
    let n;
    if (detail.exact) {
      // The engine's band: of the latest move that gave its turn.
      const turn = Number(/"turn":(-?[\d.]+)/.exec(detail.key)?.[1]);
      n = bench.moves.map((m) => m.turn).lastIndexOf(turn);
    } else {
      // Drawn while the move is handled, before it reaches this document.
      n = bench.moves.length;
    }
    requestAnimationFrame(() => bench.bands.push({ t: performance.now(), n, exact: detail.exact }));
  });
}

async function run(kind, url) {
  const browser = await launchChromium();
  try {
    const page = await (await browser.newContext({ viewport: { width: 1280, height: 800 } })).newPage();
    await page.goto(url);
    await page.waitForSelector('body[data-loaded="true"]');
    await page.setInputFiles('#file', sample);
    await page.selectOption('#detail', '1');
    await page.waitForFunction(() => document.body.dataset.band === 'shown', null, { timeout: 120000 });
    await page.click('#add-text');
    await page.fill('#layer-text', 'Anna 2027');
    await page.press('#layer-text', 'Tab');
    await page.waitForFunction(() => /Anna 2027/.test(window.quorvel.liveKey ?? '') && document.body.dataset.band === 'shown', null, { timeout: 120000 });
    await page.evaluate(watch);
    const band = await page.locator('#band').boundingBox();
    const box = await page.locator('.band-box.selected').boundingBox();
    const [x0, y0] = [box.x + box.width / 2, box.y + box.height / 2];
    await page.mouse.move(x0, y0);
    await page.mouse.down();
    await page.evaluate(() => {
      window.dragBench.on = true;
    });
    // Back and forth over a sixth of the band (60° of turn), a pixel or
    // more a move, at a mouse's pace.
    for (let i = 1; i <= MOVES; i++) {
      const phase = (i % 60) / 60;
      const dx = (phase < 0.5 ? phase : 1 - phase) * 2 * (band.width / 6);
      await page.mouse.move(x0 + dx, y0 + Math.sin(i / 9) * 4);
      await sleep(INTERVAL);
    }
    await page.mouse.up();
    await page.waitForFunction(() => document.body.dataset.band === 'shown', null, { timeout: 120000 });
    await sleep(300);
    const { moves, bands } = await page.evaluate(() => window.dragBench);
    // Each move waits for the first band painted after it that shows it
    // or a later move.
    const latencies = [];
    let lost = 0;
    for (let i = 0; i < moves.length; i++) {
      const shown = bands.find((b) => b.n >= i && b.t >= moves[i].t);
      if (shown) latencies.push(shown.t - moves[i].t);
      else lost++;
    }
    const during = bands.filter((b) => b.t >= moves[0].t && b.t <= moves[moves.length - 1].t);
    const span = (moves[moves.length - 1].t - moves[0].t) / 1000;
    const gaps = during.slice(1).map((b, i) => b.t - during[i].t);
    const exact = during.filter((b) => b.exact).length;
    const fmt = (ms) => `${ms.toFixed(1)} ms`;
    console.log(`${kind} page: ${moves.length} moves in ${span.toFixed(2)} s (one every ${fmt((span * 1000) / (moves.length - 1))})`);
    console.log(`  move to band shown: median ${fmt(quantile(latencies, 0.5))}, 90% ${fmt(quantile(latencies, 0.9))}, 99% ${fmt(quantile(latencies, 0.99))}, most ${fmt(Math.max(...latencies))}${lost ? `; ${lost} moves never shown` : ''}`);
    console.log(`  bands shown while dragging: ${during.length} (${(during.length / span).toFixed(1)} a second, ${exact} of them the engine's); between two: median ${fmt(quantile(gaps, 0.5))}, most ${fmt(Math.max(...gaps))}`);
    const settled = bands.filter((b) => b.exact && b.t > moves[moves.length - 1].t);
    if (settled.length) console.log(`  the engine's band after the last move: ${fmt(settled[0].t - moves[moves.length - 1].t)}`);
    const ok = quantile(latencies, 0.9) <= 50 && during.length / span >= 20;
    console.log(`  ${ok ? 'within' : 'NOT within'} 50 ms a step and 20 updates a second (90% of moves)`);
    return ok;
  } finally {
    await browser.close();
  }
}

async function main() {
  const pages = values.page ? [values.page] : ['serve', 'static'];
  for (const kind of pages) {
    if (kind === 'static' && !fs.existsSync(path.join(dist, 'index.html'))) {
      console.log('static page: no dist/web (npm run build:web makes it)');
      continue;
    }
    const host = kind === 'serve' ? await servePage() : await staticHost(dist);
    try {
      await run(kind, host.url);
    } finally {
      await host.close();
    }
  }
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
