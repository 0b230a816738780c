#!/usr/bin/env node
// node scripts/prebuild/smoke.js DIR PICTURE OUTDIR
// Loads DIR/quorvel_stl.node and DIR/quorvel_globe.node (a prebuild folder),
// writes PICTURE's globe with each module's entry (they must agree byte for
// byte) and the backlit preview where the globe module has one, then, where
// it has the design, a design of text in two of the package's fonts and a
// picture layer over PICTURE: its STL, 3MF model text and band preview.
// Prints one line per output: "<name> <sha256> <bytes>", for comparison
// across arches and with the source build.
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
if (globe.facts && globe.facts.design) {
  const fonts = path.join(__dirname, '..', '..', 'fonts');
  const design = {
    design: JSON.stringify({
      background: { picture: 'picture', fit: 'fill', turn: 20 },
      layers: [
        { picture: 'picture', turn: 120, height: 25, width: 30, rotate: 15 },
        { text: 'Anna 2027', font: 'sans', size: 11, height: -25, tone: 'light', outline: 0.6 },
        { text: 'AVAWAY ffi', font: 'serif', size: 8, turn: -90, height: 10 },
      ],
    }),
    files: {
      picture,
      sans: fs.readFileSync(path.join(fonts, 'OpenSans-Regular.ttf')),
      serif: fs.readFileSync(path.join(fonts, 'Gentium-R.ttf')),
    },
  };
  record('design.stl', globe.generateGlobe(design, {}, {}));
  record('design-model.model', globe.generateGlobeModel(design, {}, {}));
  if (typeof globe.renderPreview === 'function') record('design-band.png', globe.renderPreview(design, {}, {}).band);
} else {
  console.log('design: the globe module has no design support');
}
console.log(`node ${process.version} ${process.platform}-${process.arch}`);
