#!/usr/bin/env node
// node scripts/prebuild/compare-outputs.js stl|png A B [TOLERANCE]
// Says how two outputs of the same run on two platforms differ, beyond their
// digests: for binary STL files, how many triangles differ; for PNG files,
// whether the pixels are the same (the Windows modules encode PNG with the
// system's encoder, so their bytes differ from Linux's even when every
// pixel is the same). Prints one line; exits 0 when they agree, 1 when not.
// TOLERANCE (PNG only, 0 unless given) is how far a channel may be off for
// the pixels still to agree: the levels another system's decoder may give.
'use strict';

const fs = require('node:fs');
const zlib = require('node:zlib');

const [kind, fileA, fileB, toleranceText = '0'] = process.argv.slice(2);
const tolerance = Number(toleranceText);
if (!['stl', 'png'].includes(kind) || !fileA || !fileB || !Number.isInteger(tolerance) || tolerance < 0) {
  console.error('usage: compare-outputs.js stl|png A B [TOLERANCE]');
  process.exit(2);
}

function compareStl(a, b) {
  const count = (s) => (s.length >= 84 ? s.readUInt32LE(80) : -1);
  const [na, nb] = [count(a), count(b)];
  if (na < 0 || a.length !== 84 + 50 * na || nb < 0 || b.length !== 84 + 50 * nb) {
    return { same: false, text: `not both binary STL (${a.length} and ${b.length} bytes)` };
  }
  if (na !== nb) return { same: false, text: `${na} and ${nb} triangles` };
  let differ = 0;
  for (let i = 0; i < na; i++) {
    const at = 84 + 50 * i;
    if (!a.subarray(at, at + 50).equals(b.subarray(at, at + 50))) differ++;
  }
  const header = a.subarray(0, 80).equals(b.subarray(0, 80)) ? '' : ', headers differ';
  return { same: differ === 0 && !header, text: `${differ} of ${na} triangles differ${header}` };
}

function paeth(a, b, c) {
  const p = a + b - c;
  const pa = Math.abs(p - a);
  const pb = Math.abs(p - b);
  const pc = Math.abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// 8-bit grey, grey with alpha, RGB or RGBA, not interlaced, as RGBA.
function decodePng(file, name) {
  if (!file.subarray(0, 8).equals(Buffer.from('89504e470d0a1a0a', 'hex'))) throw new Error(`${name}: not a PNG file`);
  const idat = [];
  let header = null;
  for (let at = 8; at + 8 <= file.length;) {
    const length = file.readUInt32BE(at);
    const type = file.toString('latin1', at + 4, at + 8);
    const data = file.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') header = data;
    if (type === 'IDAT') idat.push(data);
    at += 12 + length;
  }
  if (!header) throw new Error(`${name}: no IHDR`);
  const width = header.readUInt32BE(0);
  const height = header.readUInt32BE(4);
  const [depth, colour, , , interlace] = header.subarray(8);
  const channels = { 0: 1, 2: 3, 4: 2, 6: 4 }[colour];
  if (depth !== 8 || !channels || interlace !== 0) {
    throw new Error(`${name}: bit depth ${depth}, colour type ${colour}, interlace ${interlace} are not read here`);
  }
  const rowBytes = width * channels;
  const raw = zlib.inflateSync(Buffer.concat(idat));
  if (raw.length !== (rowBytes + 1) * height) throw new Error(`${name}: ${raw.length} bytes of image data`);
  const rows = Buffer.alloc(rowBytes * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (rowBytes + 1)];
    const src = raw.subarray(y * (rowBytes + 1) + 1, (y + 1) * (rowBytes + 1));
    const row = rows.subarray(y * rowBytes, (y + 1) * rowBytes);
    const up = y > 0 ? rows.subarray((y - 1) * rowBytes, y * rowBytes) : Buffer.alloc(rowBytes);
    for (let i = 0; i < rowBytes; i++) {
      const a = i >= channels ? row[i - channels] : 0;
      const c = i >= channels ? up[i - channels] : 0;
      const predictor = [0, a, up[i], (a + up[i]) >> 1, paeth(a, up[i], c)][filter];
      if (predictor === undefined) throw new Error(`${name}: row filter ${filter}`);
      row[i] = (src[i] + predictor) & 0xff;
    }
  }
  const rgba = Buffer.alloc(width * height * 4, 255);
  for (let i = 0; i < width * height; i++) {
    const p = rows.subarray(i * channels, (i + 1) * channels);
    if (channels <= 2) rgba.fill(p[0], i * 4, i * 4 + 3);
    else p.copy(rgba, i * 4, 0, 3);
    if (channels === 2 || channels === 4) rgba[i * 4 + 3] = p[channels - 1];
  }
  return { width, height, rgba };
}

function comparePng(a, b) {
  const [pa, pb] = [decodePng(a, fileA), decodePng(b, fileB)];
  if (pa.width !== pb.width || pa.height !== pb.height) {
    return { same: false, text: `${pa.width} x ${pa.height} and ${pb.width} x ${pb.height} pixels` };
  }
  let differ = 0;
  let most = 0;
  for (let i = 0; i < pa.rgba.length; i += 4) {
    let d = 0;
    for (let k = 0; k < 4; k++) d = Math.max(d, Math.abs(pa.rgba[i + k] - pb.rgba[i + k]));
    if (d > 0) differ++;
    most = Math.max(most, d);
  }
  const size = `${pa.width} x ${pa.height}`;
  return differ === 0
    ? { same: true, text: `the same ${size} pixels` }
    : { same: most <= tolerance, text: `${differ} of ${pa.width * pa.height} pixels (${size}) differ, by at most ${most} of 255` };
}

const a = fs.readFileSync(fileA);
const b = fs.readFileSync(fileB);
const { same, text } = kind === 'stl' ? compareStl(a, b) : comparePng(a, b);
console.log(text);
process.exit(same ? 0 : 1);
