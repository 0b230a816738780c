// Damaged pictures of every format through generateSTL, made here from the
// small valid files the fuzzing starts from, and every input the fuzzing
// ever found kept under fuzz/regressions: each call ends in an Error with
// one of the imaging messages (or, where damage leaves a readable picture,
// a whole STL file), and the process goes on working.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { generateSTL } = require('..');
const { crc32, chunk } = require('./support/png');

const ROOT = path.join(__dirname, '..');
const FUZZ = path.join(ROOT, 'fuzz');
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
const NO_DECODER = 'Failed to create PNG decoder from stream (HRESULT=2291674960)';
const BAD_HEADER = 'Failed to create PNG decoder from stream (HRESULT=2291674977)';
const BAD_IMAGE = 'Failed to copy RGBA pixels (HRESULT=2291674976)';
const TOO_LARGE = 'Failed to copy RGBA pixels (HRESULT=2147942487)';
// Every picture gives a globe of this many facets, at default parameters.
const STL = 'stl 604800';

const seed = (dir, name) => fs.readFileSync(path.join(FUZZ, 'seeds', dir, name));
const FILES = {
  png: seed('picture_png', 'palette.png'),
  jpeg: seed('picture_jpeg', 'progressive.jpg'),
  gif: seed('picture_gif', 'interlaced.gif'),
  tiff: seed('picture_tiff', 'tiled.tif'),
  webp: seed('picture_webp', 'lossy-alpha.webp'),
  bmp: seed('picture_bmp', 'bits4.bmp'),
};

// The call's end: 'stl <facets>' or the error message, after checking that a
// file is whole and that an error is an Error without a code. Text goes to
// the module as it is, bytes as their base64 text.
function outcome(input) {
  const text = typeof input === 'string' ? input : Buffer.from(input).toString('base64');
  try {
    const stl = generateSTL(text, 1, 1, {});
    const facets = stl.readUInt32LE(80);
    assert.equal(stl.length, 84 + 50 * facets);
    return `stl ${facets}`;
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
  // What each of the 64 damaged files gives here, one letter per file: S a
  // whole globe, N no decoder knows the file, H a damaged header, I pixels
  // that cannot be read. The system component on Windows recovers from other
  // damage, so there only a picture or an imaging failure is expected.
  const CODES = { S: STL, N: NO_DECODER, H: BAD_HEADER, I: BAD_IMAGE };
  const EXPECTED = {
    png: 'NNNNNHHHHHHHHHHHHHHHHHHHHHHHHHHHHHIHHHIIIIIIIIIIIIISIIISSSSSSSSS',
    jpeg: 'NSSSSSSSSSHSSSSSSSIHHHHHHHISIIIISIISIIIIIIIIIIIIIISSIIIIIIIIIIII',
    gif: 'NNNNNNSSSHSSSSSSSSSSSSHSHSSSHHSSSIIIIHIIIIIIIIIISISIIISSSSSISSSS',
    tiff: 'NIIISSSISSSSIISIIIISIISIISSSSSSISIIISIIISSISSIIIIIIIIIHSHSHHSSII',
    webp: 'NNIINHHHHSHHSHHIIIIIIIIIIIIISIHHHHHHIISSSSSSSSSSSSSSSSSSSSSSSSSS',
    bmp: 'NNSSSSSSIIIHHHIIIHIIISHHHHHSSSSSSSSSSSSSSSSSSSSSSSSSSSSIIIIIIIII',
  };
  for (const [format, file] of Object.entries(FILES)) {
    test(`${format}, each of 64 bytes inverted`, () => {
      for (let k = 0; k < 64; k++) {
        const at = Math.floor(((file.length - 1) * k) / 63);
        const damaged = Buffer.from(file);
        damaged[at] ^= 0xff;
        const result = outcome(damaged);
        const what = `${format} with byte ${at} inverted`;
        if (!WINDOWS) assert.equal(result, CODES[EXPECTED[format][k]], what);
        else if (result !== STL) assertImagingError(result, what);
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

  // The growth of a fresh process's peak resident memory (the kernel's
  // high-water mark) over one call, and the call's message. A decoder that
  // filled a buffer of the declared size would raise it by gigabytes.
  function peakGrowth(png) {
    const script = `
      const fs = require('node:fs');
      const peak = () => Number(/^VmHWM:\\s*(\\d+) kB$/m.exec(fs.readFileSync('/proc/self/status', 'utf8'))[1]);
      const { generateSTL } = require(${JSON.stringify(ROOT)});
      const text = fs.readFileSync(0).toString('base64');
      const before = peak();
      let message = 'stl';
      try { generateSTL(text, 1, 1, {}); } catch (err) { message = err.message; }
      process.stdout.write(JSON.stringify({ message, kB: peak() - before }));`;
    const run = spawnSync(process.execPath, ['-e', script], { input: png, encoding: 'utf8' });
    assert.equal(run.status, 0, run.stderr);
    return JSON.parse(run.stdout);
  }

  const cases = [
    { side: 30000, what: 'fails at the copy', message: BAD_IMAGE },
    { side: 100000, what: 'is refused before any allocation', message: TOO_LARGE },
  ];
  for (const { side, what, message } of cases) {
    test(`${side} x ${side} ${what}, keeping the peak memory within 64 MB`, () => {
      const png = resized(side, side);
      const result = outcome(png);
      // The system component on Windows refuses such a file at the decoder,
      // and there is no /proc to read a peak from.
      if (WINDOWS) return assertImagingError(result, `${side} x ${side}`);
      assert.equal(result, message);
      const child = peakGrowth(png);
      assert.equal(child.message, message);
      // The sanitizer build's allocator touches every page it hands out, so
      // only a plain build's memory says anything about the decoder.
      if (/asan/.test(process.env.LD_PRELOAD || '')) return;
      assert.ok(child.kB < 64 * 1024, `peak resident memory grew by ${child.kB} kB during the call`);
    });
  }
});

// Pictures that declare far more than they hold, made here: through
// generateSTL, and through the package's generateGlobe with its default
// pixel limit (or none), each in a fresh process whose peak resident memory
// may grow by at most 64 MiB during the call, the STL file included. (The
// C++ tests hold the whole corpus, every format.)
describe('picture bombs', () => {
  const zlib = require('node:zlib');
  const LIMIT = 'is over the limit of 268402689 pixels (limitInputPixels)';
  const SANITIZED = /asan/.test(process.env.LD_PRELOAD || '');

  function pngOf(width, height, bitDepth, idat) {
    const ihdr = Buffer.alloc(13);
    ihdr.writeUInt32BE(width, 0);
    ihdr.writeUInt32BE(height, 4);
    ihdr[8] = bitDepth; // grey
    return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', ihdr),
      chunk('IDAT', idat), chunk('IEND', Buffer.alloc(0))]);
  }
  // 1-bit grey in stripes 1000 pixels wide and tall: every row is there.
  function stripes(side) {
    const rowBytes = Math.ceil(side / 8);
    const raw = Buffer.alloc((rowBytes + 1) * side);
    for (let y = 0; y < side; y++) {
      for (let x = 0; x < side; x += 8) {
        if ((Math.floor(x / 1000) + Math.floor(y / 1000)) % 2) raw[y * (rowBytes + 1) + 1 + x / 8] = 0xff;
      }
    }
    return pngOf(side, side, 1, zlib.deflateSync(raw, { level: 9 }));
  }
  const declaring = (width, height) => pngOf(width, height, 8, zlib.deflateSync(Buffer.alloc(64)));

  // The call's message ('stl' for a success) and how far the child's peak
  // rose: generateSTL on the base64 text, or the globe module on the bytes.
  function measured(file, entry, options) {
    const script = `
      const fs = require('node:fs');
      const peak = () => Number(/^VmHWM:\\s*(\\d+) kB$/m.exec(fs.readFileSync('/proc/self/status', 'utf8'))[1]);
      const { generateSTL } = require(${JSON.stringify(ROOT)});
      const globe = require(${JSON.stringify(path.join(ROOT, 'lib', 'native'))}).globe();
      const bytes = fs.readFileSync(0);
      const text = bytes.toString('base64');
      const before = peak();
      let message = 'stl';
      try {
        ${entry === 'stl' ? 'generateSTL(text, 1, 1, {})' : `globe.generateGlobe(bytes, {}, ${JSON.stringify(options)})`};
      } catch (err) { message = err.message; }
      process.stdout.write(JSON.stringify({ message, kB: peak() - before }));`;
    const run = spawnSync(process.execPath, ['-e', script], { input: file, encoding: 'utf8', maxBuffer: 1 << 20 });
    assert.equal(run.status, 0, run.stderr);
    return JSON.parse(run.stdout);
  }

  const cases = [
    { name: 'PNG 16000 x 16000, every row there', file: () => stripes(16000), stl: 'stl', globe: 'stl' },
    { name: 'PNG 65535 x 65535', file: () => declaring(65535, 65535), stl: TOO_LARGE, globe: `Picture of 65535 x 65535 pixels ${LIMIT}`,
      unlimited: /^Damaged PNG picture data: / },
    // PNG allows at most 2^31 - 1 rows.
    { name: 'PNG 1 x 2^31', file: () => declaring(1, 2 ** 31), stl: BAD_HEADER, globe: /^Damaged PNG header: / },
  ];
  for (const c of cases) {
    test(`${c.name}: each path ends as expected within 64 MiB`, { skip: WINDOWS && 'no /proc to read a peak from' }, () => {
      const file = c.file();
      const runs = [['stl', {}, c.stl], ['globe', {}, c.globe]];
      if (c.unlimited) runs.push(['globe', { limitInputPixels: 0 }, c.unlimited]);
      for (const [entry, options, expected] of runs) {
        const { message, kB } = measured(file, entry, options);
        if (expected instanceof RegExp) assert.match(message, expected, entry);
        else assert.equal(message, expected, entry);
        // Under the sanitizers freed memory sits in quarantine and every
        // page has shadow memory: only the outcome means anything there.
        if (!SANITIZED) assert.ok(kB < 64 * 1024, `${entry} ${JSON.stringify(options)}: peak resident memory grew by ${kB} kB`);
      }
    });
  }
});

// Each file kept from fuzzing, with what it gives here: a picture for the
// picture targets, base64 text for the whole-path targets. A new finding
// fails the first test until its outcome is written down here. On Windows
// the system component decodes, so there only a picture or an imaging failure
// is expected.
describe('fuzzing findings', () => {
  const root = path.join(FUZZ, 'regressions');
  const FINDINGS = {
    'fuzz_picture_jpeg/scan-shorter-than-30000-square.jpg': BAD_IMAGE,
    'fuzz_picture_png/index-past-a-two-colour-palette.png': BAD_IMAGE,
    'fuzz_picture_tiff/mirrored-16777218x61-in-156-bytes.tif': BAD_IMAGE,
  };
  const TEXT_TARGETS = new Set(['fuzz_globe', 'fuzz_base64']);

  test('every kept file has a stated outcome', () => {
    const kept = fs.readdirSync(root).flatMap((target) => fs.readdirSync(path.join(root, target)).map((name) => `${target}/${name}`));
    assert.deepEqual(kept.sort(), Object.keys(FINDINGS).sort());
  });

  for (const [file, expected] of Object.entries(FINDINGS)) {
    test(file, { timeout: 60000 }, () => {
      const bytes = fs.readFileSync(path.join(root, file));
      const result = outcome(TEXT_TARGETS.has(file.split('/')[0]) ? bytes.toString('latin1') : bytes);
      if (!WINDOWS) assert.equal(result, expected);
      else if (result !== STL) assertImagingError(result, file);
    });
  }
});

// Windows reads WebP only with an extension installed, which Wine lacks.
const UNREAD_ON_WINDOWS = new Set(['webp']);

test('the module still works after all of it', () => {
  for (const [format, file] of Object.entries(FILES)) {
    const expected = WINDOWS && UNREAD_ON_WINDOWS.has(format) ? NO_DECODER : STL;
    assert.equal(outcome(file), expected, format);
  }
});
