// A small PNG encoder for test pictures built in memory: every colour type,
// bit depths 8 and 16, no interlacing, filter 0 on every row.
'use strict';

const zlib = require('node:zlib');

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

// Samples per pixel for each PNG colour type.
const SAMPLES = { gray: [0, 1], rgb: [2, 3], palette: [3, 1], grayAlpha: [4, 2], rgba: [6, 4] };

// Encodes a picture. `samples` holds the raw sample values row by row
// (palette indices for 'palette'); for bitDepth 16 each value is 0..65535.
// `palette` is an array of [r, g, b] or [r, g, b, a] entries.
function encodePng({ width, height, colorType, bitDepth = 8, samples, palette }) {
  const [typeCode, perPixel] = SAMPLES[colorType] || [];
  if (typeCode === undefined) throw new Error(`unknown colour type ${colorType}`);
  if (samples.length !== width * height * perPixel) throw new Error('sample count does not match size');
  const bytesPerSample = bitDepth / 8;
  const rowBytes = width * perPixel * bytesPerSample;
  const raw = Buffer.alloc((rowBytes + 1) * height);
  for (let y = 0; y < height; y++) {
    let o = y * (rowBytes + 1) + 1; // leading filter byte stays 0
    for (let i = 0; i < width * perPixel; i++) {
      const v = samples[y * width * perPixel + i];
      if (bitDepth === 16) raw.writeUInt16BE(v, o);
      else raw[o] = v;
      o += bytesPerSample;
    }
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = bitDepth;
  ihdr[9] = typeCode;
  const parts = [Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', ihdr)];
  if (colorType === 'palette') {
    parts.push(chunk('PLTE', Buffer.from(palette.flatMap((e) => e.slice(0, 3)))));
    if (palette.some((e) => e.length > 3)) {
      parts.push(chunk('tRNS', Buffer.from(palette.map((e) => (e.length > 3 ? e[3] : 255)))));
    }
  }
  parts.push(chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0)));
  return Buffer.concat(parts);
}

// An 8-bit RGBA picture from a function (x, y) -> [r, g, b, a].
function rgbaPng(width, height, pixel) {
  const samples = [];
  for (let y = 0; y < height; y++) for (let x = 0; x < width; x++) samples.push(...pixel(x, y));
  return encodePng({ width, height, colorType: 'rgba', samples });
}

// A picture of one colour everywhere.
function solidPng(width, height, [r, g, b, a = 255]) {
  return rgbaPng(width, height, () => [r, g, b, a]);
}

// The fixed test picture: every channel varies, along both axes.
function gradientPng(width, height) {
  return rgbaPng(width, height, (x, y) => [(x * 255) / (width - 1) | 0, (y * 255) / (height - 1) | 0, (x * 7 + y * 13) % 256, 255]);
}

// The PNG with an eXIf chunk after its header that holds one Orientation
// tag (1 to 8), as a camera's file would carry it.
function withOrientation(png, orientation) {
  const block = Buffer.from([0x4d, 0x4d, 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, orientation, 0, 0, 0, 0, 0, 0]);
  return Buffer.concat([png.subarray(0, 33), chunk('eXIf', block), png.subarray(33)]);
}

module.exports = { crc32, chunk, encodePng, rgbaPng, solidPng, gradientPng, withOrientation };
