#!/usr/bin/env node
// A stand-in for a phone's photo, for the benchmarks and the scaled-decoding
// measure: node bench/phone_photo.js OUT.jpg [WIDTH HEIGHT]. 6000 x 4000 by
// default (24 MP), made the same every time: soft light across the frame,
// edges of every direction, stripes from coarse to a pixel wide, and a grain
// of seeded noise, which is what makes a camera's file costly to decode and
// area averages differ. Encoded by cjpeg (Debian: libjpeg-turbo-progs) at
// quality 92, 4:2:0, as cameras write.
'use strict';

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

function photoPpm(width, height) {
  const header = Buffer.from(`P6\n${width} ${height}\n255\n`);
  const pixels = Buffer.alloc(width * height * 3);
  let seed = 0x2545f491;
  const noise = () => {
    seed ^= seed << 13;
    seed ^= seed >>> 17;
    seed ^= seed << 5;
    return ((seed >>> 0) / 4294967296) - 0.5;
  };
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

function makePhoto(out, width = 6000, height = 4000) {
  const ppm = path.join(os.tmpdir(), `quorvel-photo-${process.pid}.ppm`);
  fs.writeFileSync(ppm, photoPpm(width, height));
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
  const [out, width, height] = process.argv.slice(2);
  if (!out) {
    console.error('usage: node bench/phone_photo.js OUT.jpg [WIDTH HEIGHT]');
    process.exit(2);
  }
  makePhoto(out, width ? Number(width) : undefined, height ? Number(height) : undefined);
}

module.exports = { makePhoto };
