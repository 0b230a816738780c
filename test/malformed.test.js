// Damaged pictures of every format through generateSTL, made here from the
// small valid files the fuzzing starts from, and every input the fuzzing
// ever found kept under fuzz/regressions: each call ends in an Error with
// one of the imaging messages (or, where damage leaves a readable picture,
// a whole STL file), and the process goes on working.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { generateSTL } = require('..');
const { crc32 } = require('./support/png');

const FUZZ = path.join(__dirname, '..', 'fuzz');
const WINDOWS = process.platform === 'win32';
// Our own codecs fail at the decoder, the size or the copy. The system
// component on Windows may fail at any step of the decoder's sequence.
const IMAGING = [
  /^GlobalLock failed$/,
  /^Failed to create PNG decoder from stream \(HRESULT=\d+\)$/,
  /^Failed to read PNG dimensions( \(HRESULT=\d+\))?$/,
  /^Failed to copy RGBA pixels \(HRESULT=\d+\)$/,
  ...(WINDOWS ? [
    /^Failed to get PNG frame \(HRESULT=\d+\)$/,
    /^Failed to create WIC format converter \(HRESULT=\d+\)$/,
    /^Failed to convert PNG to RGBA \(HRESULT=\d+\)$/,
  ] : []),
];
const BAD_IMAGE = 'Failed to copy RGBA pixels (HRESULT=2291674976)';
const TOO_LARGE = 'Failed to copy RGBA pixels (HRESULT=2147942487)';

const seed = (dir, name) => fs.readFileSync(path.join(FUZZ, 'seeds', dir, name));
const FILES = {
  png: seed('picture_png', 'palette.png'),
  jpeg: seed('picture_jpeg', 'progressive.jpg'),
  gif: seed('picture_gif', 'interlaced.gif'),
  tiff: seed('picture_tiff', 'tiled.tif'),
  webp: seed('picture_webp', 'lossy-alpha.webp'),
  bmp: seed('picture_bmp', 'bits4.bmp'),
};

// The call's end: 'stl' or the error message, after checking that an error
// is an Error without a code.
function outcome(bytes) {
  try {
    const stl = generateSTL(Buffer.from(bytes).toString('base64'), 1, 1, {});
    assert.equal(stl.length, 84 + 50 * stl.readUInt32LE(80));
    return 'stl';
  } catch (err) {
    assert.ok(err instanceof Error, `expected an Error, got ${err}`);
    assert.equal(Object.hasOwn(err, 'code'), false);
    return err.message;
  }
}

function assertImagingError(message, what) {
  assert.ok(IMAGING.some((re) => re.test(message)), `${what}: ${JSON.stringify(message.slice(0, 120))}`);
}

describe('files cut short', () => {
  for (const [format, file] of Object.entries(FILES)) {
    // Every cut that loses more than the trailer leaves too little to read.
    test(`${format}, cut at 40 lengths`, () => {
      const last = file.length - 17;
      for (let k = 0; k < 40; k++) {
        const length = Math.floor((last * k) / 39);
        assertImagingError(outcome(file.subarray(0, length)), `${format} cut at ${length}`);
      }
    });
  }
});

describe('bytes changed', () => {
  for (const [format, file] of Object.entries(FILES)) {
    // A changed byte may still leave a readable picture; it never leaves
    // anything but a picture or an imaging failure.
    test(`${format}, each of 64 bytes inverted`, () => {
      for (let k = 0; k < 64; k++) {
        const at = Math.floor(((file.length - 1) * k) / 63);
        const damaged = Buffer.from(file);
        damaged[at] ^= 0xff;
        const result = outcome(damaged);
        if (result !== 'stl') assertImagingError(result, `${format} with byte ${at} inverted`);
      }
    });
  }
});

// A PNG header claiming 30000 x 30000 (3.6 GB of pixels) over 100 bytes of
// data, and one claiming 100000 x 100000, whose 40 GB cannot be copied at all.
describe('sizes the data cannot fill', () => {
  function resized(width, height) {
    const png = Buffer.from(seed('picture_png', 'rgba.png'));
    png.writeUInt32BE(width, 16);
    png.writeUInt32BE(height, 20);
    png.writeUInt32BE(crc32(png.subarray(12, 29)), 29);
    return png;
  }
  // The system component on Windows refuses such a file at the decoder.
  test('30000 x 30000 fails at the copy', (t) => {
    const before = process.memoryUsage().rss;
    const result = outcome(resized(30000, 30000));
    if (WINDOWS) assertImagingError(result, '30000 x 30000');
    else assert.equal(result, BAD_IMAGE);
    t.diagnostic(`RSS ${(before / 2 ** 20).toFixed(0)} MB before, ${(process.memoryUsage().rss / 2 ** 20).toFixed(0)} MB after`);
  });
  test('100000 x 100000 is refused before any allocation', () => {
    const result = outcome(resized(100000, 100000));
    if (WINDOWS) assertImagingError(result, '100000 x 100000');
    else assert.equal(result, TOO_LARGE);
  });
});

// Each file kept from fuzzing: a picture for the picture targets, base64
// text for the whole-path target.
describe('fuzzing findings', () => {
  const root = path.join(FUZZ, 'regressions');
  const found = fs.existsSync(root) ? fs.readdirSync(root) : [];
  for (const target of found) {
    for (const name of fs.readdirSync(path.join(root, target))) {
      test(`${target}/${name}`, { timeout: 60000 }, () => {
        const bytes = fs.readFileSync(path.join(root, target, name));
        if (target === 'fuzz_globe' || target === 'fuzz_base64') {
          try {
            generateSTL(bytes.toString('latin1'), 1, 1, {});
          } catch (err) {
            assert.ok(err instanceof Error);
          }
          return;
        }
        const result = outcome(bytes);
        if (result !== 'stl') assertImagingError(result, name);
      });
    }
  }
});

// Windows reads WebP only with an extension installed, which Wine lacks.
const UNREAD_ON_WINDOWS = new Set(['webp']);

test('the module still works after all of it', () => {
  for (const [format, file] of Object.entries(FILES)) {
    const expected = WINDOWS && UNREAD_ON_WINDOWS.has(format)
      ? 'Failed to create PNG decoder from stream (HRESULT=2291674960)' : 'stl';
    assert.equal(outcome(file), expected, format);
  }
});
