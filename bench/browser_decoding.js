#!/usr/bin/env node
// Why the page's engine decodes pictures with the codec libraries compiled
// in rather than with the browser's own decoder: how the pixels that
// chromium hands a page (createImageBitmap, then a canvas) compare with the
// pixels the module's libraries decode, for pictures whose true pixels are
// known. Prints one line per picture: the samples that differ, the largest
// difference, and chromium's decode time.
// Needs Debian's chromium and djpeg (libjpeg-turbo-progs).
'use strict';

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { chromium } = require('playwright-core');
const { rgbaPng, encodePng } = require('../test/support/png');

const root = path.resolve(__dirname, '..');

// RGB samples of a binary PPM (P6, maxval 255).
function ppmSamples(ppm) {
  const text = ppm.subarray(0, 64).toString('latin1');
  const m = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(text);
  if (!m) throw new Error('not an 8-bit P6 PPM');
  return { width: Number(m[1]), height: Number(m[2]), rgb: ppm.subarray(m[0].length) };
}

// A baseline TIFF of w × h RGB pixels, uncompressed, one strip.
function rgbTiff(width, height, pixel) {
  const data = Buffer.alloc(width * height * 3);
  for (let y = 0; y < height; y++) for (let x = 0; x < width; x++) data.set(pixel(x, y), (y * width + x) * 3);
  const entries = [[256, 3, 1, width], [257, 3, 1, height], [258, 3, 3, 0], [259, 3, 1, 1], [262, 3, 1, 2],
    [273, 4, 1, 0], [277, 3, 1, 3], [278, 3, 1, height], [279, 4, 1, data.length]];
  const ifdAt = 8;
  const ifdSize = 2 + entries.length * 12 + 4;
  const bitsAt = ifdAt + ifdSize;
  const dataAt = bitsAt + 6;
  const out = Buffer.alloc(dataAt + data.length);
  out.write('II', 0, 'latin1');
  out.writeUInt16LE(42, 2);
  out.writeUInt32LE(ifdAt, 4);
  out.writeUInt16LE(entries.length, ifdAt);
  entries.forEach(([tag, type, count, value], i) => {
    const at = ifdAt + 2 + i * 12;
    out.writeUInt16LE(tag, at);
    out.writeUInt16LE(type, at + 2);
    out.writeUInt32LE(count, at + 4);
    if (tag === 258) out.writeUInt32LE(bitsAt, at + 8);
    else if (tag === 273) out.writeUInt32LE(dataAt, at + 8);
    else if (type === 3) out.writeUInt16LE(value, at + 8);
    else out.writeUInt32LE(value, at + 8);
  });
  for (let k = 0; k < 3; k++) out.writeUInt16LE(8, bitsAt + 2 * k);
  data.copy(out, dataAt);
  return out;
}

// The pictures, each with the RGB(A) samples its own codec gives.
function cases() {
  const earth = fs.readFileSync(path.join(root, 'samples', 'earth.jpg'));
  const decoded = ppmSamples(execFileSync('djpeg', ['-ppm'], { input: earth, maxBuffer: 1 << 28 }));
  const w = 256;
  const h = 64;
  // Every colour under every alpha but 0 and 255.
  const soft = (x, y) => [x, (y * 4) & 255, (x * 3 + y) & 255, 1 + ((x + y * 7) % 254)];
  const softSamples = [];
  for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) softSamples.push(...soft(x, y));
  // 16 bits a sample: the module keeps all of them, a canvas 8.
  const deep = [];
  for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) deep.push(Math.min(65535, x * 257 + y), x * 257, 65535 - x * 257);
  const deepTruth = deep.map((v) => Math.round(v / 257));
  const tiffPixel = (x, y) => [x, y * 4, 255 - x];
  const tiffTruth = [];
  for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) tiffTruth.push(...tiffPixel(x, y));
  return [
    { name: 'samples/earth.jpg (JPEG)', type: 'image/jpeg', bytes: earth, truth: decoded.rgb, channels: 3 },
    { name: 'RGBA PNG, alpha 1..254', type: 'image/png', bytes: rgbaPng(w, h, soft), truth: Uint8Array.from(softSamples), channels: 4 },
    { name: '16-bit RGB PNG (to 8 bits)', type: 'image/png', bytes: encodePng({ width: w, height: h, colorType: 'rgb', bitDepth: 16, samples: deep }), truth: Uint8Array.from(deepTruth), channels: 3 },
    { name: 'baseline RGB TIFF', type: 'image/tiff', bytes: rgbTiff(w, h, tiffPixel), truth: Uint8Array.from(tiffTruth), channels: 3 },
  ];
}

async function main() {
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--headless', '--disable-gpu'] });
  const page = await browser.newPage();
  console.log('picture                         decoded  samples differing           largest  chromium decode');
  for (const c of cases()) {
    const got = await page.evaluate(async ({ base64, type }) => {
      const bytes = Uint8Array.from(atob(base64), (ch) => ch.charCodeAt(0));
      const started = performance.now();
      try {
        const bitmap = await createImageBitmap(new Blob([bytes], { type }), { imageOrientation: 'none', colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
        const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
        const context = canvas.getContext('2d');
        context.drawImage(bitmap, 0, 0);
        const data = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
        const ms = performance.now() - started;
        let text = '';
        for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode(...data.subarray(i, i + 0x8000));
        return { ok: true, ms, rgba: btoa(text) };
      } catch (err) {
        return { ok: false, error: String(err.message || err) };
      }
    }, { base64: c.bytes.toString('base64'), type: c.type });
    if (!got.ok) {
      console.log(`${c.name.padEnd(32)}no       (${got.error})`);
      continue;
    }
    const rgba = Buffer.from(got.rgba, 'base64');
    let differing = 0;
    let largest = 0;
    const pixels = c.truth.length / c.channels;
    for (let p = 0; p < pixels; p++) {
      for (let k = 0; k < c.channels; k++) {
        const d = Math.abs(rgba[p * 4 + k] - c.truth[p * c.channels + k]);
        if (d) differing++;
        if (d > largest) largest = d;
      }
    }
    const share = `${differing} of ${c.truth.length} (${((100 * differing) / c.truth.length).toFixed(2)} %)`;
    console.log(`${c.name.padEnd(32)}yes      ${share.padEnd(28)}${String(largest).padEnd(9)}${got.ms.toFixed(1)} ms`);
  }
  await browser.close();
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
