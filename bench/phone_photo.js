#!/usr/bin/env node
// Stand-ins for a phone's photo, for the benchmarks and the scaled-decoding
// measure, made the same every time and encoded by cjpeg (Debian:
// libjpeg-turbo-progs) at quality 92, 4:2:0, as cameras write:
//   node bench/phone_photo.js OUT.jpg [WIDTH HEIGHT]: 6000 x 4000 (24 MP) by
//     default, a hard case: soft light across the frame, edges of every
//     direction, stripes from coarse to a pixel wide and a strong grain of
//     seeded noise, which is what makes area averages differ most;
//   node bench/phone_photo.js --scene OUT.jpg: the sample picture enlarged
//     to 6000 x 3000 with a camera's fine grain, a scene's detail.
'use strict';

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

// Seeded xorshift noise in [-0.5, 0.5): the same every run.
function seededNoise(seed) {
  let state = seed;
  return () => {
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    return ((state >>> 0) / 4294967296) - 0.5;
  };
}

function photoPpm(width, height) {
  const header = Buffer.from(`P6\n${width} ${height}\n255\n`);
  const pixels = Buffer.alloc(width * height * 3);
  const noise = seededNoise(0x2545f491);
  for (let y = 0; y < height; y++) {
    const v = y / height;
    for (let x = 0; x < width; x++) {
      const u = x / width;
      const light = 0.55 + 0.35 * Math.sin(3.1 * u + 1.7 * v) * Math.cos(2.3 * v - 0.4);
      // Stripes whose period falls from 400 to 1 pixel across the frame.
      const period = 400 * Math.pow(1 / 400, u);
      const stripes = 0.18 * Math.sign(Math.sin((2 * Math.PI * (x + 0.37 * y)) / period));
      // Discs with hard edges.
      const dx = (x % 700) - 350;
      const dy = (y % 700) - 350;
      const disc = dx * dx + dy * dy < 200 * 200 ? 0.2 : 0;
      const grain = 0.12 * noise();
      const base = light + stripes * (v < 0.5 ? 1 : 0.4) + disc + grain;
      const at = 3 * (y * width + x);
      pixels[at] = Math.max(0, Math.min(255, Math.round(255 * (base + 0.08 * Math.sin(9 * u)))));
      pixels[at + 1] = Math.max(0, Math.min(255, Math.round(255 * base)));
      pixels[at + 2] = Math.max(0, Math.min(255, Math.round(255 * (base - 0.1 * v))));
    }
  }
  return Buffer.concat([header, pixels]);
}

// The sample enlarged `scale` times (bilinear), with a grain of 2 %.
function scenePpm(scale) {
  const source = execFileSync('djpeg', ['-ppm', path.join(__dirname, '..', 'samples', 'earth.jpg')], { maxBuffer: 1 << 26 });
  const m = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(source.toString('latin1', 0, 32));
  const [sw, sh] = [Number(m[1]), Number(m[2])];
  const pixels = source.subarray(m[0].length);
  const width = sw * scale;
  const height = sh * scale;
  const out = Buffer.alloc(width * height * 3);
  const noise = seededNoise(0x9e3779b9);
  for (let y = 0; y < height; y++) {
    const fy = Math.min(sh - 1, Math.max(0, (y + 0.5) / scale - 0.5));
    const y0 = Math.floor(fy);
    const y1 = Math.min(sh - 1, y0 + 1);
    const wy = fy - y0;
    for (let x = 0; x < width; x++) {
      const fx = Math.min(sw - 1, Math.max(0, (x + 0.5) / scale - 0.5));
      const x0 = Math.floor(fx);
      const x1 = Math.min(sw - 1, x0 + 1);
      const wx = fx - x0;
      const grain = 255 * 0.02 * noise();
      for (let c = 0; c < 3; c++) {
        const p = (yy, xx) => pixels[3 * (yy * sw + xx) + c];
        const v = (1 - wy) * ((1 - wx) * p(y0, x0) + wx * p(y0, x1)) + wy * ((1 - wx) * p(y1, x0) + wx * p(y1, x1));
        out[3 * (y * width + x) + c] = Math.max(0, Math.min(255, Math.round(v + grain)));
      }
    }
  }
  return Buffer.concat([Buffer.from(`P6\n${width} ${height}\n255\n`), out]);
}

function makePhoto(out, width = 6000, height = 4000, scene = false) {
  const ppm = path.join(os.tmpdir(), `quorvel-photo-${process.pid}.ppm`);
  fs.writeFileSync(ppm, scene ? scenePpm(3) : photoPpm(width, height));
  try {
    execFileSync('cjpeg', ['-quality', '92', '-sample', '2x2', '-optimize', '-outfile', out, ppm]);
  } catch (err) {
    throw new Error(`cjpeg could not make the photo (Debian: apt-get install libjpeg-turbo-progs): ${err.message}`);
  } finally {
    fs.rmSync(ppm, { force: true });
  }
  return out;
}

if (require.main === module) {
  const args = process.argv.slice(2);
  const scene = args[0] === '--scene';
  const [out, width, height] = scene ? args.slice(1) : args;
  if (!out) {
    console.error('usage: node bench/phone_photo.js [--scene] OUT.jpg [WIDTH HEIGHT]');
    process.exit(2);
  }
  makePhoto(out, width ? Number(width) : undefined, height ? Number(height) : undefined, scene);
}

module.exports = { makePhoto };
