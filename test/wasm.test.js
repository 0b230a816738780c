// The wasm engine (build-web/, npm run build:web) against the native module:
// the same STL, 3MF model text and preview files to the byte, and the same
// refusals in the same words, for the same picture, sizes and options.
'use strict';

const { describe, test, before } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const native = require('../lib/native');
const { generateGlobe, renderPreview } = require('..');
const { checkGlobeOptions, checkPreviewOptions } = require('../lib/options');
const { rgbaPng } = require('./support/png');

const ROOT = path.join(__dirname, '..');
const ENGINE = path.join(ROOT, 'build-web', 'quorvel_engine.js');
const HAS_ENGINE = fs.existsSync(ENGINE) && fs.existsSync(ENGINE.replace(/\.js$/, '.wasm'));
// Each test skips on its own, so that a run without the engine counts them.
const SKIP = { skip: !HAS_ENGINE && 'no wasm engine in build-web/ (npm run build:web makes it)' };

const EARTH = fs.readFileSync(path.join(ROOT, 'samples', 'earth.jpg'));
// Colour, brightness and partial alpha that change across both axes, so a
// pixel read from the wrong place or composited otherwise moves the wall.
const PATTERN = rgbaPng(97, 41, (x, y) => [(x * 7 + y * 3) & 255, (x * x + y) & 255, (y * 5) & 255, 128 + ((x + y) % 128)]);

const PICTURES = [['samples/earth.jpg', EARTH], ['a 97 x 41 RGBA PNG', PATTERN]];
// The package's defaults, and a set where every choice and some sizes differ.
const CASES = [
  ['default options', {}, undefined],
  ['detail 2, fill, linear, other sizes', { diameter: 60, thicknessMin: 0.8, xShift: 0.25, flattenBottom: true },
    { detail: 2, fit: 'fill', tone: 'linear' }],
];

// Where two files first differ, for a message that does not print them.
function sameBytes(actual, expected, what) {
  const a = Buffer.from(actual.buffer, actual.byteOffset, actual.length);
  if (a.equals(expected)) return;
  let at = 0;
  while (at < a.length && at < expected.length && a[at] === expected[at]) at++;
  assert.fail(`${what}: ${a.length} bytes against ${expected.length}, first difference at byte ${at}`);
}

let engine;
before(async () => {
  if (HAS_ENGINE) engine = await require(ENGINE)();
});

describe('the wasm engine makes the native globe', () => {
  for (const [picture, bytes] of PICTURES) {
    for (const [name, params, options] of CASES) {
      test(`STL of ${picture}, ${name}`, SKIP, () => {
        // The engine takes the module's options: the package's defaults go
        // under them as the package puts them.
        const { mesh } = checkGlobeOptions(options);
        sameBytes(engine.generateGlobe(bytes, params, mesh), generateGlobe(bytes, params, options), 'STL');
      });
    }
  }

  test('3MF model text of the PNG at default options', SKIP, () => {
    const { mesh } = checkGlobeOptions(undefined);
    sameBytes(engine.generateGlobeModel(PATTERN, {}, mesh), native.globe().generateGlobeModel(PATTERN, {}, mesh), 'model');
  });

  test('preview files of samples/earth.jpg', SKIP, () => {
    const options = { size: 120, bandWidth: 200, neckDown: true, transmission: 0.3 };
    const wasm = engine.renderPreview(EARTH, {}, checkPreviewOptions(options));
    const expected = renderPreview(EARTH, {}, options);
    sameBytes(wasm.globe, expected.globe, 'side view');
    sameBytes(wasm.band, expected.band, 'band');
  });
});

describe('the wasm engine refuses as the native module does', () => {
  const message = (fn) => {
    try {
      fn();
    } catch (err) {
      return err.message;
    }
    return 'nothing thrown';
  };
  const CALLS = [
    ['an unknown tone', PATTERN, { tone: 'gamma' }],
    ['a word of the wrong type', PATTERN, { sampling: 5 }],
    ['a detail out of range', PATTERN, { detail: 5 }],
    ['a fractional repeat', PATTERN, { fit: 'repeat', repeat: 2.5 }],
    ['repeat without fit repeat', PATTERN, { repeat: 2 }],
    ['a transmission of 0', PATTERN, { tone: 'photometric', transmission: 0 }],
    ['a picture over the pixel limit', PATTERN, { limitInputPixels: 100 }],
    ['a damaged JPEG', EARTH.subarray(0, 2000), {}],
    ['bytes that are no picture', Buffer.from('not a picture at all'), {}],
    ['an empty file', Buffer.alloc(0), {}],
  ];
  for (const [name, bytes, options] of CALLS) {
    test(name, SKIP, () => {
      const expected = message(() => native.globe().generateGlobe(bytes, {}, options));
      assert.notEqual(expected, 'nothing thrown');
      assert.equal(message(() => engine.generateGlobe(bytes, {}, options)), expected);
    });
  }

  test('a failed call leaves the engine working', SKIP, () => {
    assert.throws(() => engine.generateGlobe(Buffer.from('junk'), {}, {}));
    sameBytes(engine.generateGlobe(PATTERN, {}, {}), native.globe().generateGlobe(PATTERN, {}, {}), 'STL after a failure');
  });
});
