#!/usr/bin/env node
// node scripts/prebuild/smoke.js DIR PICTURE OUTDIR
// Loads DIR/quorvel_stl.node and DIR/quorvel_globe.node (a prebuild folder),
// writes PICTURE's globe with each module's entry (they must agree byte for
// byte) and the backlit preview where the globe module has one. Prints one
// line per output: "<name> <sha256> <bytes>", for comparison across arches.
'use strict';

const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');

const [dir, picturePath, outDir] = process.argv.slice(2);
if (!dir || !picturePath || !outDir) {
  console.error('usage: smoke.js PREBUILD_DIR PICTURE OUTDIR');
  process.exit(2);
}

const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');
function record(name, bytes) {
  fs.writeFileSync(path.join(outDir, name), bytes);
  console.log(`${name} ${sha256(bytes)} ${bytes.length}`);
}

const stl = require(path.resolve(dir, 'quorvel_stl.node'));
const globe = require(path.resolve(dir, 'quorvel_globe.node'));
const picture = fs.readFileSync(picturePath);
fs.mkdirSync(outDir, { recursive: true });

const fromStl = stl.generateSTL(picture.toString('base64'), 0, 0, {});
const fromGlobe = globe.generateGlobe(picture, {});
record('globe.stl', fromStl);
if (!Buffer.from(fromGlobe).equals(Buffer.from(fromStl))) {
  record('globe-from-globe-module.stl', fromGlobe);
  console.error('smoke: generateGlobe and generateSTL disagree');
  process.exitCode = 1;
}
if (typeof globe.renderPreview === 'function') {
  const { globe: side, band } = globe.renderPreview(picture, {}, {});
  record('preview-globe.png', side);
  record('preview-band.png', band);
} else {
  console.log('preview: the globe module has no renderPreview on this platform');
}
console.log(`node ${process.version} ${process.platform}-${process.arch}`);
