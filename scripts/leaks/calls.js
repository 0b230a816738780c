#!/usr/bin/env node
// One call down every path generateSTL has: a success for each picture
// format and each failure the module can end in. Run under valgrind by
// scripts/leaks/valgrind.sh; run alone it prints what each call ended in.
//   node scripts/leaks/calls.js [ROUNDS]
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { generateSTL } = require('../..');

const rounds = Number(process.argv[2] || 1);
const seeds = path.join(__dirname, '..', '..', 'fuzz', 'seeds');
const file = (dir, name) => fs.readFileSync(path.join(seeds, dir, name));
const b64 = (bytes) => Buffer.from(bytes).toString('base64');
const cut = (bytes, length) => bytes.subarray(0, length);

const png = file('picture_png', 'rgba.png');
const pictures = {
  png,
  jpeg: file('picture_jpeg', 'progressive.jpg'),
  gif: file('picture_gif', 'interlaced.gif'),
  tiff: file('picture_tiff', 'rgb-5.tif'),
  webp: file('picture_webp', 'lossy-alpha.webp'),
  bmp: file('picture_bmp', 'bits8.bmp'),
  bmpRle: file('picture_bmp', 'rle8.bmp'),
};

function resizedPng(width, height) {
  const { crc32 } = require('../../test/support/png');
  const out = Buffer.from(png);
  out.writeUInt32BE(width, 16);
  out.writeUInt32BE(height, 20);
  out.writeUInt32BE(crc32(out.subarray(12, 29)), 29);
  return out;
}

// [name, arguments, what the message must start with ('' for a success)]
const calls = [];
for (const [format, bytes] of Object.entries(pictures)) {
  calls.push([`${format} picture`, [b64(bytes), 1, 1, {}], '']);
  calls.push([`${format} header cut`, [b64(cut(bytes, 12)), 1, 1, {}], 'Failed to create PNG decoder from stream']);
}
const dataDamage = {
  png: cut(pictures.png, pictures.png.length - 20),
  jpeg: cut(pictures.jpeg, pictures.jpeg.length - 20),
  gif: cut(pictures.gif, pictures.gif.length - 5),
  tiff: Buffer.concat([pictures.tiff.subarray(0, 8), Buffer.alloc(100, 0xff), pictures.tiff.subarray(108)]),
  webp: cut(pictures.webp, Math.floor(pictures.webp.length / 2)),
  bmp: cut(pictures.bmp, pictures.bmp.length - 10),
  bmpRle: cut(pictures.bmpRle, pictures.bmpRle.length - 2),
};
for (const [format, bytes] of Object.entries(dataDamage)) {
  calls.push([`${format} data damaged`, [b64(bytes), 1, 1, {}], 'Failed to copy RGBA pixels']);
}
// The GIF's first frame said to be 0 pixels wide.
function zeroWidthGif() {
  const gif = Buffer.from(pictures.gif);
  let at = 13 + (gif[10] & 0x80 ? 3 << ((gif[10] & 7) + 1) : 0);
  while (gif[at] === 0x21) {
    at += 2;
    while (gif[at] !== 0) at += 1 + gif[at];
    at += 1;
  }
  gif.writeUInt16LE(0, at + 5);
  return gif;
}
calls.push(
  ['frame 0 pixels wide', [b64(zeroWidthGif()), 1, 1, {}], 'Failed to read PNG dimensions'],
  ['too few arguments', [b64(png), 1, 1], 'generateSTL(imageDataBase64, width, height, params) expected'],
  ['text not a string', [42, 1, 1, {}], 'Expected string'],
  ['width not a number', [b64(png), '1', 1, {}], 'Expected number'],
  ['parameter not a number', [b64(png), 1, 1, { diameter: '80' }], 'Expected number'],
  ['flag not a boolean', [b64(png), 1, 1, { flattenBottom: 1 }], 'Expected boolean'],
  ['getter throws', [b64(png), 1, 1, { get diameter() { throw new Error('no'); } }], 'Missing property: diameter'],
  ['base64 input', ['QU*D', 1, 1, {}], 'Invalid base64 input'],
  ['base64 padding', ['QQ==QQ==', 1, 1, {}], 'Invalid base64 padding'],
  ['empty file', ['', 1, 1, {}], 'GlobalLock failed'],
  ['not a picture', [b64(Buffer.from('hello, world')), 1, 1, {}], 'Failed to create PNG decoder from stream'],
  ['40 GB of pixels', [b64(resizedPng(100000, 100000)), 1, 1, {}], 'Failed to copy RGBA pixels'],
  ['16 MB declared, 100 bytes there', [b64(resizedPng(2000, 2000)), 1, 1, {}], 'Failed to copy RGBA pixels'],
  ['shape not closed', [b64(png), 1, 1, { thicknessMax: 0 }], 'Generated non-manifold mesh: '],
);

for (let round = 0; round < rounds; round++) {
  for (const [name, args, expected] of calls) {
    let ended;
    try {
      const stl = generateSTL(...args);
      ended = stl.length === 84 + 50 * stl.readUInt32LE(80) ? '' : 'a broken STL';
    } catch (err) {
      ended = err.message;
    }
    const ok = expected === '' ? ended === '' : ended.startsWith(expected);
    if (!ok) {
      console.error(`${name}: ended in ${JSON.stringify(ended.slice(0, 100))}, expected ${JSON.stringify(expected)}`);
      process.exitCode = 1;
    } else if (round === 0) {
      console.log(`${name.padEnd(32)} ${ended === '' ? 'STL' : ended.split('\n')[0].slice(0, 70)}`);
    }
  }
}
console.log(`${calls.length} calls x ${rounds} rounds`);
