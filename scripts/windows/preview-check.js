#!/usr/bin/env node
// Checks the Windows preview under Wine against the Linux one: renders the
// same previews with build-windows/quorvel_globe.node in a Windows node.exe
// and with build/quorvel_globe.node here, decodes both sets of PNG files here
// and compares their pixels; then encodes pictures made in memory with
// png_encode_probe.exe and checks that their PNG files decode to exactly
// those pixels, alpha included, and that the encoder leaves each thread's COM
// apartment as it found it. Needs the Linux build (npm run build) and what
// test-wine.js needs; shares its node.exe and Wine prefix in build-windows/.
//
//   node scripts/windows/preview-check.js
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');
const { root, buildDir, windowsPath, stopWine, wineSteps } = require('./wine');

const linuxModule = path.join(process.env.QUORVEL_BUILD_DIR || path.join(root, 'build'), 'quorvel_globe.node');
const workDir = path.join(buildDir, 'preview-check');
const steps = wineSteps({ label: 'Windows preview check', logDir: workDir });
const { fail } = steps;

// --- A PNG reader for what the encoders write: 8-bit truecolour, with or
// without alpha, not interlaced, any row filters. CRCs are checked.
const CRC_TABLE = Uint32Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function paeth(a, b, c) {
  const p = a + b - c;
  const pa = Math.abs(p - a);
  const pb = Math.abs(p - b);
  const pc = Math.abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

function decodePng(file, name) {
  if (!file.subarray(0, 8).equals(Buffer.from('89504e470d0a1a0a', 'hex'))) throw new Error(`${name}: no PNG signature`);
  const chunks = [];
  for (let at = 8; at < file.length;) {
    const length = file.readUInt32BE(at);
    const type = file.toString('latin1', at + 4, at + 8);
    if (file.readUInt32BE(at + 8 + length) !== crc32(file.subarray(at + 4, at + 8 + length))) {
      throw new Error(`${name}: bad ${type} CRC`);
    }
    chunks.push({ type, data: file.subarray(at + 8, at + 8 + length) });
    at += 12 + length;
  }
  if (chunks[0].type !== 'IHDR' || chunks.at(-1).type !== 'IEND') throw new Error(`${name}: chunk order`);
  const h = chunks[0].data;
  const width = h.readUInt32BE(0);
  const height = h.readUInt32BE(4);
  const [bitDepth, colorType, , , interlace] = h.subarray(8);
  if (bitDepth !== 8 || (colorType !== 2 && colorType !== 6) || interlace !== 0) {
    throw new Error(`${name}: bit depth ${bitDepth}, colour type ${colorType}, interlace ${interlace}`);
  }
  const bpp = colorType === 6 ? 4 : 3;
  const rowBytes = width * bpp;
  const raw = zlib.inflateSync(Buffer.concat(chunks.filter((c) => c.type === 'IDAT').map((c) => c.data)));
  if (raw.length !== (rowBytes + 1) * height) throw new Error(`${name}: ${raw.length} bytes of image data`);
  const rows = Buffer.alloc(rowBytes * height);
  const filters = new Set();
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (rowBytes + 1)];
    filters.add(filter);
    const src = raw.subarray(y * (rowBytes + 1) + 1, (y + 1) * (rowBytes + 1));
    const row = rows.subarray(y * rowBytes, (y + 1) * rowBytes);
    const up = y > 0 ? rows.subarray((y - 1) * rowBytes, y * rowBytes) : Buffer.alloc(rowBytes);
    for (let i = 0; i < rowBytes; i++) {
      const a = i >= bpp ? row[i - bpp] : 0;
      const b = up[i];
      const c = i >= bpp ? up[i - bpp] : 0;
      const predictor = [0, a, b, (a + b) >> 1, paeth(a, b, c)][filter];
      if (predictor === undefined) throw new Error(`${name}: row filter ${filter}`);
      row[i] = (src[i] + predictor) & 0xff;
    }
  }
  const rgba = Buffer.alloc(width * height * 4, 255);
  for (let i = 0; i < width * height; i++) rows.copy(rgba, i * 4, i * bpp, i * bpp + bpp);
  return { width, height, colorType, rgba, chunks: chunks.map((c) => c.type), filters: [...filters].sort() };
}

// 'IHDR IDAT IDAT IEND' as 'IHDR 2xIDAT IEND'.
function chunkList(types) {
  const runs = [];
  for (const t of types) {
    if (runs.length > 0 && runs.at(-1).type === t) runs.at(-1).count++;
    else runs.push({ type: t, count: 1 });
  }
  return runs.map((r) => (r.count > 1 ? `${r.count}x${r.type}` : r.type)).join(' ');
}

function compare(a, b) {
  let maxDiff = 0;
  let pixels = 0;
  for (let i = 0; i < a.length; i += 4) {
    let d = 0;
    for (let k = 0; k < 4; k++) d = Math.max(d, Math.abs(a[i + k] - b[i + k]));
    if (d > 0) pixels++;
    maxDiff = Math.max(maxDiff, d);
  }
  return { maxDiff, pixels };
}

// --- 1. The Windows module and the probe; the Linux module.
steps.checkWine();
if (!fs.existsSync(linuxModule)) fail(`${linuxModule} not found: run npm run build first`);
steps.build(['quorvel_globe', 'png_encode_probe']);
const linux = require(linuxModule);

// --- 2. node.exe and the Wine prefix, as test-wine.js sets them up.
const nodeExe = steps.nodeExe();
fs.rmSync(workDir, { recursive: true, force: true });
fs.mkdirSync(path.join(workDir, 'windows'), { recursive: true });
fs.mkdirSync(path.join(workDir, 'probe'), { recursive: true });
steps.preparePrefix();

// --- 3. The same previews on both systems. The PNG input (a band view
// rendered here) decodes to the same pixels on both, so its renders must
// match exactly. The JPEG sample goes through each system's own JPEG decoder,
// and Wine's gives samples one level off libjpeg-turbo's here and there: its
// renders may differ by that much.
const earth = path.join(root, 'samples', 'earth.jpg');
const bandPicture = path.join(workDir, 'earth-band.png');
fs.writeFileSync(bandPicture, linux.renderPreview(fs.readFileSync(earth), {}, { bandWidth: 1200 }).band);
const cases = [
  { name: 'earth-200', tolerance: 1, picture: earth, params: {}, options: { size: 200, bandWidth: 400 } },
  { name: 'earth-default', tolerance: 1, picture: earth, params: {}, options: {} },
  { name: 'earth-options', tolerance: 1, picture: earth, params: { diameter: 60, flattenBottom: true }, options: { size: 300, bandWidth: 640, transmission: 0.3, neckDown: true } },
  { name: 'band-png', tolerance: 0, picture: bandPicture, params: {}, options: { size: 256, bandWidth: 512 } },
];
const runner = path.join(workDir, 'render.js');
fs.writeFileSync(runner, `'use strict';
const fs = require('node:fs');
const path = require('node:path');
const [moduleFile, outDir, casesFile] = process.argv.slice(2);
const globe = require(moduleFile);
for (const c of JSON.parse(fs.readFileSync(casesFile, 'utf8'))) {
  const started = process.hrtime.bigint();
  const r = globe.renderPreview(fs.readFileSync(c.picture), c.params, c.options);
  const ms = Number(process.hrtime.bigint() - started) / 1e6;
  fs.writeFileSync(path.join(outDir, c.name + '-globe.png'), r.globe);
  fs.writeFileSync(path.join(outDir, c.name + '-band.png'), r.band);
  console.log(JSON.stringify({ name: c.name, ms: Math.round(ms) }));
}
`);
const casesFile = path.join(workDir, 'cases.json');
fs.writeFileSync(casesFile, JSON.stringify(cases.map((c) => ({ ...c, picture: windowsPath(c.picture) }))));
const rendered = steps.runOrFail([nodeExe, windowsPath(runner), windowsPath(path.join(buildDir, 'quorvel_globe.node')),
  windowsPath(path.join(workDir, 'windows')), windowsPath(casesFile)], 'render.log');
const times = Object.fromEntries(rendered.trim().split('\n').map((l) => JSON.parse(l)).map((r) => [r.name, r.ms]));

let problems = 0;
console.log('Preview renders, Windows module under Wine against the Linux module:');
for (const c of cases) {
  const here = linux.renderPreview(fs.readFileSync(c.picture), c.params, c.options);
  for (const view of ['globe', 'band']) {
    const file = path.join(workDir, 'windows', `${c.name}-${view}.png`);
    const theirs = decodePng(fs.readFileSync(file), file);
    const ours = decodePng(here[view], `${c.name} ${view} (Linux)`);
    const sameShape = theirs.width === ours.width && theirs.height === ours.height && theirs.colorType === ours.colorType;
    const { maxDiff, pixels } = sameShape ? compare(theirs.rgba, ours.rgba) : { maxDiff: NaN, pixels: NaN };
    const ok = sameShape && maxDiff <= c.tolerance;
    if (!ok) problems++;
    console.log(`  ${ok ? 'ok  ' : 'FAIL'} ${c.name} ${view}: ${theirs.width}x${theirs.height} colour type ${theirs.colorType}` +
      ` (Linux ${ours.width}x${ours.height} type ${ours.colorType}), max channel difference ${maxDiff}, ` +
      `${pixels} of ${theirs.width * theirs.height} pixels differ (allowed ${c.tolerance}); ${fs.statSync(file).size} bytes ` +
      `(Linux ${here[view].length}), chunks ${chunkList(theirs.chunks)}, row filters ${theirs.filters.join(',')}` +
      (view === 'globe' ? `; both views ${times[c.name]} ms under Wine` : ''));
  }
}

// --- 4. The encoder alone, on pictures made in memory.
const probe = path.join(buildDir, 'test-tools', 'png_encode_probe.exe');
const lines = steps.runOrFail([probe, windowsPath(path.join(workDir, 'probe'))], 'probe.log').trim().split('\n').map((l) => JSON.parse(l));
const apartments = {
  none: { before: 'none', after: 'none' },
  multithreaded: { before: 'multithreaded', after: 'multithreaded', afterOwnUninitialize: 'none' },
  'single-threaded': { before: 'single-threaded', after: 'single-threaded', afterOwnUninitialize: 'none' },
};
console.log('PNG encoder on pictures made in memory (png_encode_probe.exe under Wine):');
for (const r of lines) {
  let verdict;
  if (r.name === 'not-rgba') {
    verdict = r.error === 'Failed to encode PNG: not an RGBA picture' ? null : `expected the refusal, got ${JSON.stringify(r)}`;
  } else if (r.error) {
    verdict = r.error;
  } else {
    const png = decodePng(fs.readFileSync(path.join(workDir, 'probe', `${r.name}.png`)), r.name);
    const pixels = fs.readFileSync(path.join(workDir, 'probe', `${r.name}.rgba`));
    let opaque = true;
    for (let i = 3; i < pixels.length && opaque; i += 4) opaque = pixels[i] === 255;
    const { maxDiff } = png.rgba.length === pixels.length ? compare(png.rgba, pixels) : { maxDiff: NaN };
    verdict = png.width !== r.width || png.height !== r.height ? `decoded ${png.width}x${png.height}`
      : png.colorType !== (opaque ? 2 : 6) ? `colour type ${png.colorType} for a${opaque ? 'n opaque' : ' translucent'} picture`
        : maxDiff !== 0 ? `pixels differ by up to ${maxDiff}` : null;
    if (!verdict && r.setup) {
      const want = apartments[r.setup];
      const wrong = Object.keys(want).filter((k) => r[k] !== want[k]);
      if (wrong.length > 0) verdict = `apartment ${wrong.map((k) => `${k} ${r[k]} (expected ${want[k]})`).join(', ')}`;
    }
    r.detail = `${r.width}x${r.height}, colour type ${png.colorType}, ${r.bytes} bytes` +
      (r.setup ? `, apartment ${r.setup}${r.setupStatus ? ` (${r.setupStatus})` : ''}: before ${r.before}, after ${r.after}` : '');
  }
  if (verdict) problems++;
  console.log(`  ${verdict ? 'FAIL' : 'ok  '} ${r.name}${r.detail ? `: ${r.detail}` : ''}${verdict ? `: ${verdict}` : ''}`);
}

stopWine();
console.log(`quorvel-stl: Windows preview check ${problems === 0 ? 'passed' : `failed (${problems} problems)`}; files in ${workDir}`);
process.exit(problems === 0 ? 0 : 1);
