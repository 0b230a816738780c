// The wasm engine (build-web/, npm run build:web) against the native module:
// the same facts, measures, picture summaries, STL, 3MF model text and
// package, and preview files to the byte, streamed or returned, and the same
// refusals in the same words, class and code, for the same picture, sizes
// and options; and a job its memory cannot hold fails without harm.
'use strict';

const { describe, test, before } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const native = require('../lib/native');
const { generateGlobe, renderPreview } = require('..');
const { checkGlobeOptions, checkPreviewOptions } = require('../lib/options');
const { packageEntries } = require('../lib/threemf');
const { rgbaPng } = require('./support/png');
const { zipEntries } = require('./support/zip');

const ROOT = path.join(__dirname, '..');
const ENGINE = path.join(ROOT, 'build-web', 'quorvel_engine.js');
const HAS_ENGINE = fs.existsSync(ENGINE) && fs.existsSync(ENGINE.replace(/\.js$/, '.wasm'));
// The engine with the design library (text and layers), loaded by the page
// on first use.
const TEXT_ENGINE = path.join(ROOT, 'build-web', 'quorvel_text_engine.js');
const HAS_TEXT_ENGINE = fs.existsSync(TEXT_ENGINE) && fs.existsSync(TEXT_ENGINE.replace(/\.js$/, '.wasm'));
// Each test skips on its own, so that a run without the engine counts them.
// The engine's decoders are the Linux module's; the Windows module decodes
// with the platform's imaging component, whose pixels may differ.
const SKIP = { skip: (!HAS_ENGINE && 'no wasm engine in build-web/ (npm run build:web makes it)')
  || (process.platform === 'win32' && 'the engine is held to the Linux module, whose decoders it shares') };

// Designs need the text engine and a native module built with the design.
const DESIGN_SKIP = { skip: SKIP.skip || (!HAS_TEXT_ENGINE && 'no wasm engine with text in build-web/ (npm run build:web makes it)')
  || (!native.globe().facts.design && 'the native module was built without the design library') };

const EARTH = fs.readFileSync(path.join(ROOT, 'samples', 'earth.jpg'));
// Colour, brightness and partial alpha that change across both axes, so a
// pixel read from the wrong place or composited otherwise moves the wall.
const PATTERN = rgbaPng(97, 41, (x, y) => [(x * 7 + y * 3) & 255, (x * x + y) & 255, (y * 5) & 255, 128 + ((x + y) % 128)]);

const PICTURES = [['samples/earth.jpg', EARTH], ['a 97 x 41 RGBA PNG', PATTERN]];

// The sample with an EXIF orientation of 6 in an APP1 segment of its own.
function withOrientation(jpeg, orientation) {
  const tiff = Buffer.alloc(26);
  tiff.write('II', 0, 'latin1');
  tiff.writeUInt16LE(42, 2);
  tiff.writeUInt32LE(8, 4);
  tiff.writeUInt16LE(1, 8); // one entry: the orientation, a SHORT
  tiff.writeUInt16LE(0x0112, 10);
  tiff.writeUInt16LE(3, 12);
  tiff.writeUInt32LE(1, 14);
  tiff.writeUInt16LE(orientation, 18);
  const exif = Buffer.concat([Buffer.from('Exif\0\0', 'latin1'), tiff]);
  const app1 = Buffer.from([0xff, 0xe1, 0, 0]);
  app1.writeUInt16BE(exif.length + 2, 2);
  return Buffer.concat([jpeg.subarray(0, 2), app1, exif, jpeg.subarray(2)]);
}
const TURNED = withOrientation(EARTH, 6);
// The package's defaults, and a set where every choice and some sizes differ.
const CASES = [
  ['default options', {}, undefined],
  ['detail 2, fill, linear, hanging, other sizes', { diameter: 60, thicknessMin: 0.8, xShift: 0.25, flattenBottom: true },
    { detail: 2, fit: 'fill', tone: 'linear', mount: 'hanging' }],
];

// Where two files first differ, for a message that does not print them.
function sameBytes(actual, expected, what) {
  const a = Buffer.from(actual.buffer, actual.byteOffset, actual.length);
  if (a.equals(expected)) return;
  let at = 0;
  while (at < a.length && at < expected.length && a[at] === expected[at]) at++;
  assert.fail(`${what}: ${a.length} bytes against ${expected.length}, first difference at byte ${at}`);
}

// A file handed to write(chunk, length) a block at a time, each chunk
// copied as the engine asks; undefined returned, as the native module does.
function streamed(call) {
  const chunks = [];
  const result = call((chunk, length) => {
    assert.ok(chunk instanceof Uint8Array && chunk.length === length && length > 0 && length <= 1 << 20);
    chunks.push(Buffer.from(chunk));
  });
  assert.equal(result, undefined);
  return Buffer.concat(chunks);
}

// The native module's 3MF packages (sha256 and size) for these slicer
// hints, made by the module bound to the zlib it links. One built against
// the system's libz and loaded into node otherwise binds node's own exports
// of zlib (its bundled fork), whose deflate makes other, equally valid
// bytes; the prebuilt modules and the engine carry the libz of the Debian
// sources. On Linux a copy of the file loaded with RTLD_DEEPBIND finds its
// own libz first: in a process of its own, as it must come before any
// other copy of the module. Null where that cannot be done (AddressSanitizer
// refuses RTLD_DEEPBIND; other systems link zlib into the module).
function nativePackagesWithItsZlib(hintsList) {
  const flags = os.constants.dlopen;
  if (!flags?.RTLD_DEEPBIND || /asan/.test(process.env.LD_PRELOAD ?? '')) return null;
  const script = `
    const fs = require('node:fs');
    const [file, copy] = process.argv.slice(1);
    const { packageEntries } = require(${JSON.stringify(path.join(ROOT, 'lib', 'threemf'))});
    fs.copyFileSync(file, copy);
    const loaded = { exports: {} };
    try {
      process.dlopen(loaded, copy, ${flags.RTLD_NOW | flags.RTLD_DEEPBIND});
    } finally {
      fs.rmSync(copy, { force: true });
    }
    const pattern = fs.readFileSync(0);
    const hintsList = ${JSON.stringify(hintsList)};
    process.stdout.write(JSON.stringify(hintsList.map((hints) => {
      const zip = loaded.exports.generateGlobePackage(pattern, {}, ${JSON.stringify(checkGlobeOptions(undefined).mesh)}, packageEntries(hints));
      return [require('node:crypto').createHash('sha256').update(zip).digest('hex'), zip.length];
    })));`;
  const copy = path.join(os.tmpdir(), `quorvel_globe_${process.pid}.node`);
  const child = spawnSync(process.execPath, ['-e', script, native.pathOf('globe'), copy],
    { input: PATTERN, encoding: 'utf8', timeout: 60000 });
  assert.equal(child.status, 0, child.stderr);
  return JSON.parse(child.stdout);
}

function digest(bytes) {
  return [crypto.createHash('sha256').update(bytes).digest('hex'), bytes.length];
}

// A zip's entries in order: name, method, checksum, size and the inflated
// bytes, which do not depend on the deflate that made them.

// A call's failure as the script sees it: class, message and code.
function failure(fn) {
  try {
    fn();
  } catch (err) {
    return { name: err.constructor.name, message: err.message, code: err.code };
  }
  return 'nothing thrown';
}

let engine;
let textEngine;
before(async () => {
  if (HAS_ENGINE) engine = await require(ENGINE)();
  if (HAS_TEXT_ENGINE) textEngine = await require(TEXT_ENGINE)();
});

describe('the wasm engine answers as the native module does', () => {
  test('facts, the engine without the design saying so', SKIP, () => {
    assert.deepStrictEqual(engine.facts, { ...native.globe().facts, design: false });
  });

  test('facts of the engine with text', DESIGN_SKIP, () => {
    assert.deepStrictEqual(textEngine.facts, native.globe().facts);
  });

  const SIZES = [['no sizes', {}], ['null for the sizes', null],
    ['other sizes', { diameter: 60, cylinderOuter: 20, ledgeOuter: 24, cylinderHeight: 6, xShift: 1, flattenBottom: true }]];
  for (const [name, params] of SIZES) {
    test(`globeDimensions, ${name}`, SKIP, () => {
      assert.deepStrictEqual(engine.globeDimensions(params), native.globe().globeDimensions(params));
    });
  }

  const DESCRIBED = [
    ['the sample with EXIF orientation 6, turned', TURNED, { orientation: 'apply', side: 100 }, 6],
    ['the sample with EXIF orientation 6, as stored', TURNED, undefined, 6],
    ['the RGBA PNG', PATTERN, { side: 50, limitInputPixels: 0 }, 1],
  ];
  for (const [name, bytes, options, orientation] of DESCRIBED) {
    test(`describePicture of ${name}`, SKIP, () => {
      const { thumbnail, ...summary } = engine.describePicture(bytes, options);
      const { thumbnail: expected, ...expectedSummary } = native.globe().describePicture(bytes, options);
      assert.deepStrictEqual(summary, expectedSummary);
      assert.equal(summary.orientation, orientation);
      sameBytes(thumbnail, expected, 'thumbnail');
    });
  }
});

describe('the wasm engine writes the native 3MF package, streamed or returned', () => {
  // Returned without slicer hints, streamed with them.
  const PACKAGES = [[null, false], ['prusa', true], ['bambu', false], ['orca', true]];
  let expected;
  before(() => {
    if (HAS_ENGINE) expected = nativePackagesWithItsZlib(PACKAGES.map(([hints]) => hints));
  });
  PACKAGES.forEach(([hints, stream], index) => {
    test(`3MF package of the PNG, slicer hints ${hints}, ${stream ? 'streamed' : 'returned'}`, SKIP, () => {
      const { mesh } = checkGlobeOptions(undefined);
      const entries = packageEntries(hints);
      const wasm = stream ? streamed((write) => engine.generateGlobePackage(PATTERN, {}, mesh, entries, write))
        : engine.generateGlobePackage(PATTERN, {}, mesh, entries);
      if (expected) assert.deepStrictEqual(digest(wasm), expected[index], 'the 3MF package (sha256, size)');
      // The module as the server loads it: the same entries, whichever zlib deflated them.
      assert.deepStrictEqual(zipEntries(wasm), zipEntries(native.globe().generateGlobePackage(PATTERN, {}, mesh, entries)));
    });
  });

  test('STL streamed and returned', SKIP, () => {
    const returned = engine.generateGlobe(PATTERN, {}, {});
    sameBytes(streamed((write) => engine.generateGlobe(PATTERN, {}, {}, write)), Buffer.from(returned), 'streamed STL');
    sameBytes(returned, native.globe().generateGlobe(PATTERN, {}, {}), 'STL');
  });

  test('3MF model text streamed', SKIP, () => {
    const { mesh } = checkGlobeOptions(undefined);
    sameBytes(streamed((write) => engine.generateGlobeModel(PATTERN, {}, mesh, write)),
      native.globe().generateGlobeModel(PATTERN, {}, mesh), 'streamed model');
  });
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
    // Hanging, shown neck down; then the view left to the mount, hanging and
    // standing.
    for (const options of [{ size: 120, bandWidth: 200, neckDown: true, transmission: 0.3, mount: 'hanging' },
      { size: 120, bandWidth: 200, mount: 'hanging' }, { size: 120, bandWidth: 200 }]) {
      const wasm = engine.renderPreview(EARTH, {}, checkPreviewOptions(options));
      const expected = renderPreview(EARTH, {}, options);
      sameBytes(wasm.globe, expected.globe, `side view, ${JSON.stringify(options)}`);
      sameBytes(wasm.band, expected.band, `band, ${JSON.stringify(options)}`);
    }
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
    ['an unknown mount', PATTERN, { mount: 'upside' }],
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

  // Class, message and code, for the calls the native module refuses in its
  // own way (generateGlobe's refusals are the table above).
  const REFUSALS = [
    ['bytes that are no picture, described', (m) => m.describePicture(Buffer.from('not a picture at all'))],
    ['an empty file, described', (m) => m.describePicture(Buffer.alloc(0))],
    ['a damaged JPEG, described', (m) => m.describePicture(EARTH.subarray(0, 2000))],
    ['a picture over the pixel limit, described', (m) => m.describePicture(PATTERN, { limitInputPixels: 100 })],
    ['a string to describe', (m) => m.describePicture('picture')],
    ['a thumbnail side out of range', (m) => m.describePicture(PATTERN, { side: 1025 })],
    ['a thumbnail side of the wrong type', (m) => m.describePicture(PATTERN, { side: '64' })],
    ['an unknown orientation, described', (m) => m.describePicture(PATTERN, { orientation: 'upside' })],
    ['entries that are no array', (m) => m.generateGlobePackage(PATTERN, {}, {}, 'entries')],
    ['an entry of no bytes', (m) => m.generateGlobePackage(PATTERN, {}, {}, [['a', 5]])],
    ['a package with no model', (m) => m.generateGlobePackage(PATTERN, {}, {}, [['a', Buffer.from('a')]])],
    ['a writer that is no function', (m) => m.generateGlobePackage(PATTERN, {}, {}, packageEntries(), 5)],
    ['a size of the wrong type', (m) => m.globeDimensions({ diameter: '60' })],
  ];
  for (const [name, call] of REFUSALS) {
    test(name, SKIP, () => {
      const expected = failure(() => call(native.globe()));
      assert.notEqual(expected, 'nothing thrown');
      assert.deepStrictEqual(failure(() => call(engine)), expected);
    });
  }

  test('what the writer throws is thrown', SKIP, () => {
    const thrown = new RangeError('the disk is full');
    assert.throws(() => engine.generateGlobe(PATTERN, {}, {}, () => { throw thrown; }), (err) => err === thrown);
  });

  test('a failed call leaves the engine working', SKIP, () => {
    assert.throws(() => engine.generateGlobe(Buffer.from('junk'), {}, {}));
    sameBytes(engine.generateGlobe(PATTERN, {}, {}), native.globe().generateGlobe(PATTERN, {}, {}), 'STL after a failure');
  });
});

// A host that will not grow the engine's memory past 128 MiB (node's
// --wasm-max-mem-pages, as a browser refuses a tab more): a detail-4 globe
// of the sample cannot fit, and each entry fails as the native module does
// when its memory runs out, std::bad_alloc's words in a plain Error, after
// which the same instance makes a small globe, the native one to the byte.
test('a job the memory cannot hold fails as std::bad_alloc, and the engine goes on', SKIP, () => {
  const script = `
    const fs = require('node:fs');
    const [engineFile, earthFile] = process.argv.slice(1);
    const { packageEntries } = require(${JSON.stringify(path.join(ROOT, 'lib', 'threemf'))});
    require(engineFile)().then((engine) => {
      const earth = fs.readFileSync(earthFile);
      const pattern = fs.readFileSync(0);
      const big = { detail: 4 };
      const failures = [
        () => engine.generateGlobe(earth, {}, big),
        () => engine.generateGlobe(earth, {}, big, () => {}),
        () => engine.generateGlobePackage(earth, {}, big, packageEntries(), () => {}),
      ].map((call) => {
        try { call(); return 'nothing thrown'; } catch (err) { return [err.constructor.name, err.message]; }
      });
      const after = require('node:crypto').createHash('sha256').update(engine.generateGlobe(pattern, {}, {})).digest('hex');
      process.stdout.write(JSON.stringify({ failures, after }));
    });`;
  const child = spawnSync(process.execPath, ['--wasm-max-mem-pages=2048', '-e', script, ENGINE, path.join(ROOT, 'samples', 'earth.jpg')],
    { input: PATTERN, encoding: 'utf8', timeout: 60000 });
  assert.equal(child.status, 0, child.stderr);
  const { failures, after } = JSON.parse(child.stdout);
  assert.deepStrictEqual(failures, Array(3).fill(['Error', 'std::bad_alloc']));
  assert.equal(after, crypto.createHash('sha256').update(native.globe().generateGlobe(PATTERN, {}, {})).digest('hex'));
});

// Designs: the JSON text and the files' bytes go to the core as they are, in
// both engines, so the same design makes the same bytes and warnings.
describe('the wasm engine with text makes the native design', () => {
  const font = (name) => fs.readFileSync(path.join(ROOT, 'fonts', name));
  // The named fonts come as files like any other, as the package hands them.
  const FILES = {
    'earth.jpg': EARTH, 'pattern.png': PATTERN, sans: font('OpenSans-Regular.ttf'), serif: font('Gentium-R.ttf'),
    'my font.otf': font('DancingScript-Regular.otf'),
    // A round disc with soft edges, whose alpha shows through.
    'disc.png': rgbaPng(48, 48, (x, y) => [30, 90, 200, Math.max(0, Math.min(255, (400 - (x - 24) ** 2 - (y - 24) ** 2) * 2))]),
  };
  const design = (json) => ({ design: JSON.stringify(json), files: FILES });
  const DEJAVU = '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf';
  const DESIGNS = [
    ['light text with a dark outline, turned, over the photo', design({
      background: { picture: 'earth.jpg', fit: 'fill', turn: 30 },
      layers: [{ text: 'Anna 2027', font: 'sans', size: 12, turn: 20, height: -25, rotate: 10, tone: 'light', outline: 0.8 }],
    }), {}, {}],
    ['two pictures, a font file, kerning and two lines, hanging at detail 2', design({
      layers: [
        { picture: 'pattern.png', turn: 90, height: 10, width: 40, brightness: 20, contrast: -10 },
        { picture: 'disc.png', turn: -60, height: 30, width: 25, rotate: 45 },
        { text: 'AVAWAY ffi\nTo Wa', font: 'serif', size: 9, turn: 180, height: 20 },
        { text: 'Rex', font: 'my font.otf', size: 14, turn: -120, height: -10, tone: 'dark' },
      ],
    }), { diameter: 70, xShift: 0.4 }, { mount: 'hanging', detail: 2 }],
    // Laid in visual order by FriBidi in both (Debian's DejaVu has the letters).
    ...(fs.existsSync(DEJAVU) ? [['lines that mix directions: Hebrew and Arabic with digits, Hebrew after Latin', {
      design: JSON.stringify({ layers: [{ text: 'שלום 2027\nTel אביב (12)\nمرحبا 3', font: 'dejavu.ttf', size: 10, height: -20 }] }),
      files: { ...FILES, 'dejavu.ttf': fs.readFileSync(DEJAVU) },
    }, {}, {}]] : []),
    ['thin text that warns, and an empty text left out with a note', design({
      background: { picture: 'pattern.png' },
      layers: [{ text: '', font: 'sans' }, { text: 'tiny letters', font: 'sans', size: 2, height: 40 }],
    }), {}, { tone: 'linear' }],
  ];
  for (const [name, object, params, options] of DESIGNS) {
    test(`STL, streamed STL, 3MF model and package, and warnings: ${name}`, DESIGN_SKIP, () => {
      const { mesh } = checkGlobeOptions(options);
      const stl = native.globe().generateGlobe(object, params, mesh);
      sameBytes(textEngine.generateGlobe(object, params, mesh), stl, 'STL');
      sameBytes(streamed((write) => textEngine.generateGlobe(object, params, mesh, write)), stl, 'streamed STL');
      sameBytes(textEngine.generateGlobeModel(object, params, mesh), native.globe().generateGlobeModel(object, params, mesh), 'model');
      // The package carries the design: its entries, whichever zlib deflated them.
      const entries = packageEntries('prusa');
      assert.deepStrictEqual(zipEntries(textEngine.generateGlobePackage(object, params, mesh, entries)),
        zipEntries(native.globe().generateGlobePackage(object, params, mesh, entries)));
      assert.deepStrictEqual(textEngine.checkDesign(object, params, mesh), native.globe().checkDesign(object, params, mesh));
    });
  }

  test('preview files of a design', DESIGN_SKIP, () => {
    const [, object] = DESIGNS[0];
    const options = checkPreviewOptions({ size: 120, bandWidth: 200 });
    const wasm = textEngine.renderPreview(object, {}, options);
    const expected = native.globe().renderPreview(object, {}, options);
    sameBytes(wasm.globe, expected.globe, 'side view');
    sameBytes(wasm.band, expected.band, 'band');
  });

  test('the warnings and least sizes are there to compare', DESIGN_SKIP, () => {
    const [, thin] = DESIGNS.find(([name]) => name.startsWith('thin text that warns'));
    const { warnings, notes, sizes } = textEngine.checkDesign(thin, {}, {});
    assert.equal(warnings.length, 1);
    assert.match(warnings[0], /^'tiny letters': /);
    assert.equal(notes.length, 1);
    // The empty text at 0 is left out; the least size is the warning's.
    assert.equal(sizes.length, 1);
    assert.deepStrictEqual(Object.keys(sizes[0]), ['layer', 'stroke', 'leastSize']);
    assert.equal(sizes[0].layer, 1);
    assert.ok(warnings[0].endsWith(`at least ${sizes[0].leastSize} mm tall prints them`), warnings[0]);
    // A picture with transparency has a least width.
    const [picture] = textEngine.checkDesign(DESIGNS[1][1], DESIGNS[1][2], DESIGNS[1][3]).sizes;
    assert.deepStrictEqual(Object.keys(picture), ['layer', 'stroke', 'leastWidth']);
    assert.equal(picture.layer, 1);
  });

  // The static page opens a 3MF with the same reader as the command line.
  test('the design a 3MF carries reads the same in both engines', DESIGN_SKIP, () => {
    const [, object, params, options] = DESIGNS[1];
    const { mesh } = checkGlobeOptions(options);
    const bytes = native.globe().generateGlobePackage(object, params, mesh, packageEntries('prusa'));
    const plain = ({ design, files }) => ({ design, files: Object.entries(files).map(([name, file]) => [name, Buffer.from(file).toString('hex')]) });
    const expected = native.globe().readDesignFromPackage(bytes);
    const carried = textEngine.readDesignFromPackage(bytes);
    assert.deepStrictEqual(plain(carried), plain(expected));
    assert.ok(Object.values(carried.files).every((file) => file instanceof Uint8Array));
    // What it read makes the same package again, in either engine, a named
    // font travelling as its name and given by the caller.
    const again = (m, read) => m.generateGlobePackage({ design: read.design, files: { ...read.files, serif: FILES.serif } },
      params, mesh, packageEntries('prusa'));
    assert.ok(!('serif' in carried.files));
    assert.deepStrictEqual(zipEntries(again(textEngine, carried)), zipEntries(again(native.globe(), expected)));
    assert.deepStrictEqual(zipEntries(again(native.globe(), expected)), zipEntries(bytes));
  });

  // Class, message and code, as the native module refuses them.
  const withFiles = (json, files = FILES) => ({ design: typeof json === 'string' ? json : JSON.stringify(json), files });
  const REFUSALS = [
    ['malformed JSON', (m) => m.generateGlobe(withFiles('{ "layers": [ { "text": "a", } ] }'), {}, {})],
    ['a missing font file', (m) => m.generateGlobe(withFiles({ layers: [{ text: 'a', font: 'gone.ttf' }] }), {}, {})],
    ['an unknown font name', (m) => m.checkDesign(withFiles({ layers: [{ text: 'a', font: 'comic' }] }), {})],
    ['a file that is not a font', (m) => m.generateGlobe(withFiles({ layers: [{ text: 'a', font: 'x.ttf' }] },
      { 'x.ttf': Buffer.from('not a font, only words') }), {}, {})],
    ['a missing picture', (m) => m.renderPreview(withFiles({ background: { picture: 'gone.png' }, layers: [] }), {}, {})],
    ['65 layers', (m) => m.checkDesign(withFiles({ layers: Array(65).fill({ text: 'a', font: 'sans' }) }), {})],
    ['a design that is no text', (m) => m.generateGlobe({ design: 5, files: {} }, {}, {})],
    ['files that are no object', (m) => m.generateGlobe({ design: '{}', files: 'earth.jpg' }, {}, {})],
    ['a file that is no bytes', (m) => m.generateGlobe({ design: '{}', files: { 'a.png': 'a.png' } }, {}, {})],
    ['checkDesign of no design', (m) => m.checkDesign(EARTH, {})],
    ['checkDesign with too few arguments', (m) => m.checkDesign(withFiles({ layers: [] }))],
    ['a design with options refused', (m) => m.generateGlobe(withFiles({ layers: [] }), {}, { detail: 9 })],
    ['a package that is no zip', (m) => m.readDesignFromPackage(PATTERN)],
    ['a package without a design', (m) => m.readDesignFromPackage(m.generateGlobePackage(PATTERN, {}, {}, packageEntries(null)))],
    ['a package that is no bytes', (m) => m.readDesignFromPackage('lamp.3mf')],
    ['a package of no argument', (m) => m.readDesignFromPackage()],
  ];
  for (const [name, call] of REFUSALS) {
    test(`refuses ${name}`, DESIGN_SKIP, () => {
      const expected = failure(() => call(native.globe()));
      assert.notEqual(expected, 'nothing thrown');
      assert.deepStrictEqual(failure(() => call(textEngine)), expected);
    });
  }

  test('the engine without the design refuses a design plainly, and goes on', SKIP, () => {
    const object = design({ layers: [{ text: 'a', font: 'sans' }] });
    for (const call of [() => engine.generateGlobe(object, {}, {}), () => engine.renderPreview(object, {}, {}),
      () => engine.checkDesign(object, {}), () => engine.readDesignFromPackage(PATTERN)]) {
      const refused = failure(call);
      assert.equal(refused.name, 'Error');
      assert.match(refused.message, /^This build of quorvel-stl has no design support \(text and layers\): .*quorvel_text_engine\.js/);
    }
    sameBytes(engine.generateGlobe(PATTERN, {}, {}), native.globe().generateGlobe(PATTERN, {}, {}), 'STL after a refused design');
  });
});
