// renderPreview: two PNG files (the side view and the unwrapped band) from a
// picture file or its path, with the globe's wall options, native messages
// unchanged, options checked before any work is done.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { inspect } = require('node:util');
const zlib = require('node:zlib');
const { MessageChannel } = require('node:worker_threads');
const { renderPreview } = require('../lib/preview');
const { renderPreviewAsync } = require('../lib/async');
const native = require('../lib/native');
const { generateGlobe } = require('..');
const { crc32, gradientPng, rgbaPng } = require('./support/png');

const ROOT = path.join(__dirname, '..');
const SAMPLE = path.join(ROOT, 'samples', 'earth.jpg');
const SMALL = { size: 96, bandWidth: 160 };
const PICTURE = gradientPng(32, 16);

// Checks the file chunk by chunk (CRCs, order) and inflates the image data;
// returns the header fields.
function readPng(file) {
  assert.ok(Buffer.isBuffer(file), 'a Buffer');
  assert.ok(file.subarray(0, 8).equals(Buffer.from('89504e470d0a1a0a', 'hex')), 'PNG signature');
  const chunks = [];
  let at = 8;
  while (at < file.length) {
    const length = file.readUInt32BE(at);
    const type = file.toString('latin1', at + 4, at + 8);
    assert.equal(file.readUInt32BE(at + 8 + length), crc32(file.subarray(at + 4, at + 8 + length)), `${type} CRC`);
    chunks.push({ type, data: file.subarray(at + 8, at + 8 + length) });
    at += 12 + length;
  }
  assert.equal(at, file.length, 'nothing after the last chunk');
  assert.equal(chunks[0].type, 'IHDR');
  assert.equal(chunks.at(-1).type, 'IEND');
  const header = chunks[0].data;
  const png = { width: header.readUInt32BE(0), height: header.readUInt32BE(4), bitDepth: header[8], colorType: header[9] };
  const rows = zlib.inflateSync(Buffer.concat(chunks.filter((c) => c.type === 'IDAT').map((c) => c.data)));
  assert.equal(png.bitDepth, 8);
  assert.equal(png.colorType, 2, 'opaque truecolour');
  assert.equal(rows.length, (png.width * 3 + 1) * png.height, 'a filter byte and three samples per pixel in every row');
  return png;
}

// The RGB samples of one of the preview's PNGs, unfiltered: what the views
// rendered, whatever the encoder's filters and deflate make of it.
function pixelsOf(file) {
  const { width, height } = readPng(file);
  const chunks = [];
  for (let at = 8; at < file.length; at += 12 + file.readUInt32BE(at)) {
    if (file.toString('latin1', at + 4, at + 8) === 'IDAT') chunks.push(file.subarray(at + 8, at + 8 + file.readUInt32BE(at)));
  }
  const rows = zlib.inflateSync(Buffer.concat(chunks));
  const stride = width * 3;
  const out = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = rows[y * (stride + 1)];
    const line = rows.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; i++) {
      const a = i >= 3 ? out[y * stride + i - 3] : 0;
      const b = y > 0 ? out[(y - 1) * stride + i] : 0;
      const c = i >= 3 && y > 0 ? out[(y - 1) * stride + i - 3] : 0;
      let predicted = 0;
      if (filter === 1) predicted = a;
      else if (filter === 2) predicted = b;
      else if (filter === 3) predicted = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const [pa, pb, pc] = [Math.abs(p - a), Math.abs(p - b), Math.abs(p - c)];
        predicted = pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
      } else assert.equal(filter, 0, `row ${y}: filter ${filter}`);
      out[y * stride + i] = (line[i] + predicted) & 255;
    }
  }
  return out;
}

function sha256(bytes) {
  return require('node:crypto').createHash('sha256').update(bytes).digest('hex');
}

function messageOf(fn) {
  try {
    fn();
  } catch (err) {
    return err.message;
  }
  assert.fail('expected a throw');
}

describe('renderPreview output', () => {
  test('the sample picture gives an 800 x 800 side view and a 1600 x 400 band', () => {
    const result = renderPreview(SAMPLE);
    assert.deepEqual(Object.keys(result), ['globe', 'band']);
    assert.deepEqual(readPng(result.globe), { width: 800, height: 800, bitDepth: 8, colorType: 2 });
    assert.deepEqual(readPng(result.band), { width: 1600, height: 400, bitDepth: 8, colorType: 2 });
  });

  test('a path, a Buffer and a Uint8Array of the same file give the same bytes', () => {
    const fromBuffer = renderPreview(PICTURE, {}, SMALL);
    const fromBytes = renderPreview(new Uint8Array(PICTURE), {}, SMALL);
    assert.ok(fromBuffer.globe.equals(fromBytes.globe));
    assert.ok(fromBuffer.band.equals(fromBytes.band));
    const sample = renderPreview(SAMPLE, {}, SMALL);
    const again = renderPreview(fs.readFileSync(SAMPLE), {}, SMALL);
    assert.ok(sample.globe.equals(again.globe));
    assert.ok(sample.band.equals(again.band));
  });

  test('options set the sizes, the way up and the material; params shape the wall', () => {
    const base = renderPreview(PICTURE, {}, SMALL);
    assert.deepEqual(readPng(base.globe), { width: 96, height: 96, bitDepth: 8, colorType: 2 });
    assert.deepEqual(readPng(base.band), { width: 160, height: 40, bitDepth: 8, colorType: 2 });

    // The default lamp stands, and is shown as it stands unless neckDown
    // says otherwise; a hanging one is shown neck up.
    assert.ok(renderPreview(PICTURE, {}, { ...SMALL, neckDown: true }).globe.equals(base.globe), 'a standing lamp is not shown neck down');
    const turned = renderPreview(PICTURE, {}, { ...SMALL, neckDown: false });
    assert.ok(!turned.globe.equals(base.globe), 'neckDown turns the side view');
    assert.ok(turned.band.equals(base.band), 'the band reads the same either way');
    const hanging = renderPreview(PICTURE, {}, { ...SMALL, mount: 'hanging' });
    assert.ok(hanging.globe.equals(renderPreview(PICTURE, {}, { ...SMALL, mount: 'hanging', neckDown: false }).globe), 'a hanging lamp is not shown neck up');
    assert.ok(!hanging.globe.equals(renderPreview(PICTURE, {}, { ...SMALL, mount: 'hanging', neckDown: true }).globe));

    const clearer = renderPreview(PICTURE, {}, { ...SMALL, transmission: 0.8 });
    assert.ok(!clearer.globe.equals(base.globe));
    assert.ok(!clearer.band.equals(base.band));

    const thinner = renderPreview(PICTURE, { thicknessMax: 1.2 }, SMALL);
    assert.ok(!thinner.band.equals(base.band));

    const defaults = renderPreview(PICTURE, {}, { ...SMALL, transmission: 0.5, neckDown: false, size: undefined });
    assert.equal(readPng(defaults.globe).width, 800, 'undefined keeps the default');
    assert.ok(defaults.band.equals(renderPreview(PICTURE, undefined, { bandWidth: 160 }).band));
  });
});

// One filament's views are pinned: a colour lamp's preview shares their
// code, and must leave them as they were to the byte.
describe('the one-filament views keep their pixels', () => {
  const cases = [
    ['the sample at the defaults', {}, {}, '1b68ba9184e653667b74e9e6da287288baf9fada7af8ed16207641423c3ff131', '65244d92b8d1c28c4bcce9986f659ed27a4f7eea7535ed8c8cf08643f3501a6e'],
    ['hanging, photometric, area-sampled at detail 2, flattened and turned', { flattenBottom: true, xShift: 0.2 },
      { tone: 'photometric', sampling: 'area', detail: 2, mount: 'hanging', transmission: 0.3, size: 300, bandWidth: 700 }, '5d49cbb39a9658cc7e2cc4c01e11bac68e9efe75942257ed3715fcccc9d07890', 'f339eaba6df0d6f286309c98cdd2dba4e5302740c8e9c5024bfef82ea036194b'],
  ];
  // Pinned on Linux: the Windows C runtime's exp and log round otherwise.
  const PINNED = { skip: process.platform === 'win32' && 'pinned to the Linux module\'s maths' };
  for (const [name, params, options, globe, band] of cases) {
    test(name, PINNED, () => {
      const result = renderPreview(SAMPLE, params, options);
      assert.equal(sha256(pixelsOf(result.globe)), globe, 'the side view');
      assert.equal(sha256(pixelsOf(result.band)), band, 'the band');
    });
  }
});

// A colour lamp's views: each zone glows in its filament, the zone map is
// the lamp's own (zoneWidth reaches it), and the filaments are read as the
// globe reads them.
describe('the preview of a colour lamp', () => {
  // White on the picture's left half, blue on its right.
  const HALVES = rgbaPng(64, 16, (x) => (x < 32 ? [255, 255, 255, 255] : [30, 80, 200, 255]));
  const LAMP = { filaments: 'white,#2050c0:0.25' };

  test('each half of the band glows in its own filament, and differs from one filament\'s', () => {
    const lamp = renderPreview(HALVES, {}, { ...SMALL, ...LAMP });
    const plain = renderPreview(HALVES, {}, SMALL);
    assert.ok(!lamp.band.equals(plain.band) && !lamp.globe.equals(plain.globe));
    assert.ok(lamp.band.equals(renderPreview(HALVES, {}, { ...SMALL, ...LAMP }).band), 'the same lamp, other bytes');
    const { width, height } = readPng(lamp.band);
    const pixels = pixelsOf(lamp.band);
    const at = (x) => [...pixels.subarray((height / 2 * width + x) * 3, (height / 2 * width + x) * 3 + 3)];
    const [r, g, b] = at(width / 4);
    assert.ok(r >= g && g > b, `white under the warm bulb: ${[r, g, b]}`);
    const blue = at((3 * width) / 4);
    assert.ok(blue[2] > blue[0] && blue[2] > blue[1], `blue: ${blue}`);
    // The side view too: some of it glows blue, none of one filament's.
    const blueShare = (png) => {
      const rgb = pixelsOf(png);
      let count = 0;
      for (let i = 0; i < rgb.length; i += 3) count += rgb[i + 2] > rgb[i] + 20 && rgb[i + 2] > rgb[i + 1] ? 1 : 0;
      return count / (rgb.length / 3);
    };
    assert.ok(blueShare(lamp.globe) > 0.02 && blueShare(plain.globe) === 0,
      `blue in the side view: ${blueShare(lamp.globe)} of the lamp's, ${blueShare(plain.globe)} of one filament's`);
  });

  // The wasm engine's colour tone and zone map are the module's, to the byte.
  const ENGINE = path.join(ROOT, 'build-web', 'quorvel_engine.js');
  test('the wasm engine renders the same views', { skip: (!fs.existsSync(ENGINE) && 'no wasm engine in build-web/ (npm run build:web makes it)')
    || (process.platform === 'win32' && 'the engine is held to the Linux module, whose decoders it shares') }, async () => {
    const engine = await require(ENGINE)();
    const { checkPreviewOptions } = require('../lib/options');
    const earth = fs.readFileSync(SAMPLE);
    for (const options of [{ ...SMALL, filaments: 'white,#00063c,#3e4b28,#978a6b' },
      { ...SMALL, mount: 'hanging', neckDown: true, filaments: 'white,#2050c0:0.2,green,brown', zoneWidth: 0 }]) {
      const wasm = engine.renderPreview(earth, {}, checkPreviewOptions(options));
      const expected = renderPreview(earth, {}, options);
      assert.ok(Buffer.from(wasm.globe).equals(expected.globe), `side view, ${JSON.stringify(options)}`);
      assert.ok(Buffer.from(wasm.band).equals(expected.band), `band, ${JSON.stringify(options)}`);
    }
  });

  test('the zone width reaches the views, and a filament that does not read is refused as the globe refuses it', () => {
    const lamp = { filaments: 'white,#00063c,#3e4b28,#978a6b' };
    const narrow = renderPreview(SAMPLE, {}, { ...SMALL, ...lamp, zoneWidth: 0 });
    const wide = renderPreview(SAMPLE, {}, { ...SMALL, ...lamp, zoneWidth: 6 });
    assert.ok(!narrow.band.equals(wide.band));
    const message = messageOf(() => generateGlobe(HALVES, {}, { format: '3mf', filaments: 'white,blu' }));
    assert.throws(() => renderPreview(HALVES, {}, { ...SMALL, filaments: 'white,blu' }), { message });
  });
});

describe('the preview shows the globe of the same wall options', () => {
  test('the package\'s defaults are under them, and each reaches the wall', () => {
    const native = require('../lib/native').globe();
    const { MESH_DEFAULTS } = require('../lib/options');
    const plain = renderPreview(PICTURE, {}, SMALL);
    const explicit = native.renderPreview(PICTURE, {}, { ...MESH_DEFAULTS, ...SMALL });
    assert.ok(plain.band.equals(explicit.band) && plain.globe.equals(explicit.globe), 'the defaults are not the ones the module got');
    for (const options of [{ tone: 'linear' }, { sampling: 'nearest' }, { detail: 2 }, { fit: 'repeat', repeat: 2 }]) {
      const changed = renderPreview(PICTURE, {}, { ...SMALL, ...options });
      assert.ok(!changed.band.equals(plain.band), `${JSON.stringify(options)} changed nothing`);
    }
    // Linear: the preview may show a wall that lets no light through.
    assert.doesNotThrow(() => renderPreview(PICTURE, {}, { ...SMALL, tone: 'linear', transmission: 0 }));
  });
});

describe('native failures keep their messages', () => {
  // The same picture and params given to the globe fail with the same text:
  // both read the picture through quorvel_globe.node's codecs.
  const cases = [
    { name: 'bytes that are no picture', picture: Buffer.from('hello, this is not a picture'), params: {} },
    { name: 'an empty file', picture: Buffer.alloc(0), params: {} },
    { name: 'a truncated PNG', picture: PICTURE.subarray(0, 40), params: {} },
    { name: 'a number param that is a string', picture: PICTURE, params: { diameter: '80' } },
    { name: 'a boolean param that is a number', picture: PICTURE, params: { flattenBottom: 1 } },
  ];
  for (const { name, picture, params } of cases) {
    test(name, () => {
      const expected = messageOf(() => native.globe().generateGlobe(picture, params));
      assert.throws(() => renderPreview(picture, params, SMALL), (err) => {
        assert.ok(err instanceof Error);
        assert.equal(err.message, expected);
        assert.equal(Object.hasOwn(err, 'code'), false, 'the error carries no code');
        return true;
      });
    });
  }

  test('the module itself checks its arguments and options, and checkPreviewOptions says the same', () => {
    const globe = native.globe();
    const calls = [
      [() => globe.renderPreview(PICTURE, {}), 'renderPreview(pictureBytes, params, options) expected'],
      [() => globe.renderPreview(PICTURE.toString('base64'), {}, {}), 'Expected a Buffer or Uint8Array'],
      [() => globe.renderPreview(new Uint16Array(4), {}, {}), 'Expected a Buffer or Uint8Array'],
      [() => globe.renderPreview(PICTURE, { diameter: '80' }, {}), 'Expected number'],
    ];
    for (const [call, message] of calls) assert.throws(call, { message });
    const badOptions = [
      [{ transmission: 1.5 }, 'options.transmission must be a number from 0 to 1 (the share of light a 1 mm wall lets through)'],
      [{ transmission: '0.5' }, 'Expected number'],
      [{ size: 95.5 }, 'options.size must be a whole number of pixels from 16 to 4096'],
      [{ size: 15 }, 'options.size must be a whole number of pixels from 16 to 4096'],
      [{ bandWidth: 4097 }, 'options.bandWidth must be a whole number of pixels from 16 to 4096'],
      [{ neckDown: 1 }, 'options.neckDown must be a boolean'],
    ];
    for (const [options, message] of badOptions) {
      assert.throws(() => globe.renderPreview(PICTURE, {}, options), { message }, JSON.stringify(options));
      assert.throws(() => globe.checkPreviewOptions(options), { message }, JSON.stringify(options));
    }
    for (const options of [{}, SMALL, { transmission: 0, size: 16, bandWidth: 4096, neckDown: true }]) {
      assert.equal(globe.checkPreviewOptions(options), undefined);
    }
    const { minSide, maxSide } = globe.facts.preview;
    assert.doesNotThrow(() => globe.checkPreviewOptions({ size: minSide, bandWidth: maxSide }));
    assert.throws(() => globe.checkPreviewOptions({ size: minSide - 1 }), { message: `options.size must be a whole number of pixels from ${minSide} to ${maxSide}` });
    assert.throws(() => globe.checkPreviewOptions({ bandWidth: maxSide + 1 }), { message: /options\.bandWidth/ });
    const { globe: view, band } = globe.renderPreview(PICTURE, {}, SMALL);
    assert.equal(readPng(view).width, 96);
    assert.equal(readPng(band).width, 160);
  });
});

// The pool's worker hands back the module's Buffers without a copy: each owns
// its whole ArrayBuffer, so it can be transferred (and is gone here after).
describe('the module\'s Buffers can move between threads', () => {
  const cases = [
    ['generateGlobe', () => generateGlobe(PICTURE)],
    ['the preview\'s globe', () => renderPreview(PICTURE, {}, SMALL).globe],
    ['the preview\'s band', () => renderPreview(PICTURE, {}, SMALL).band],
  ];
  for (const [name, make] of cases) {
    test(name, () => {
      const buf = make();
      const length = buf.length;
      assert.equal(buf.byteOffset, 0);
      assert.equal(buf.buffer.byteLength, length);
      const { port1, port2 } = new MessageChannel();
      try {
        port1.postMessage(buf, [buf.buffer]);
        assert.equal(buf.buffer.byteLength, 0, 'the ArrayBuffer was copied, not moved');
      } finally {
        port1.close();
        port2.close();
      }
    });
  }
});

describe('options and picture are checked first', () => {
  const bad = [
    [{ transmission: -0.1 }, RangeError, /options\.transmission must be a number from 0 to 1/],
    [{ transmission: 1.01 }, RangeError, /options\.transmission/],
    [{ transmission: NaN }, RangeError, /options\.transmission/],
    [{ transmission: '0.5' }, TypeError, /options\.transmission/],
    [{ size: 15 }, RangeError, /options\.size must be a whole number of pixels from 16 to 4096/],
    [{ size: 100.5 }, RangeError, /options\.size/],
    [{ size: '800' }, TypeError, /options\.size/],
    [{ bandWidth: 4097 }, RangeError, /options\.bandWidth must be a whole number of pixels from 16 to 4096/],
    [{ neckDown: 'yes' }, TypeError, /options\.neckDown must be a boolean/],
    // A value that cannot be cloned would fail the post, not the check.
    [{ neckDown: () => true }, TypeError, /^options\.neckDown must be a boolean$/],
    [{ size: 800n }, TypeError, /^options\.size must be a whole number of pixels from 16 to 4096$/],
    [{ transmision: 0.5 }, TypeError, /^Unknown preview option "transmision"; known: tone, transmission, sampling, detail, fit, repeat, orientation, mount, limitInputPixels, filaments, zoneWidth, size, bandWidth, neckDown$/],
    // The wall options are the globe's, with its words; the file's are not the preview's.
    [{ tone: 'gamma' }, RangeError, /^options\.tone must be 'linear' or 'photometric', not 'gamma'$/],
    [{ detail: '2' }, TypeError, /^options\.detail must be a whole number from 1 to 4, not '2'$/],
    [{ repeat: 3 }, RangeError, /^options\.repeat must be 1 unless options\.fit is 'repeat'/],
    // The photometric wall needs some light through it; the linear one lets the preview show none.
    [{ transmission: 0 }, RangeError, /^options\.transmission must be a number above 0 and at most 1/],
    [{ format: 'stl' }, TypeError, /^Unknown preview option "format"/],
    ['fast', TypeError, /options must be an object/],
    [[800], TypeError, /options must be an object/],
  ];
  for (const [options, type, message] of bad) {
    test(`${inspect(options)} -> ${type.name}, sync and async alike`, async () => {
      // Refused before the picture is read: the file does not exist.
      const missing = path.join(ROOT, 'no-such-picture.png');
      let syncError;
      assert.throws(() => renderPreview(missing, {}, options), (err) => {
        assert.ok(err instanceof type, `${err.constructor.name}: ${err.message}`);
        assert.match(err.message, message);
        syncError = err;
        return true;
      });
      // The async call refuses them before posting anything to a worker.
      await assert.rejects(renderPreviewAsync(missing, {}, options), (err) => {
        assert.equal(err.constructor, syncError.constructor);
        assert.equal(err.message, syncError.message);
        return true;
      });
    });
  }

  test('a picture that is neither bytes nor a path, and a missing file', () => {
    assert.throws(() => renderPreview(42), { name: 'TypeError', message: /picture must be a Buffer, a Uint8Array or a file path/ });
    assert.throws(() => renderPreview(path.join(ROOT, 'no-such-picture.png')), (err) => {
      assert.match(err.message, /^Cannot read picture file .*no-such-picture\.png/);
      assert.equal(err.code, 'ENOENT');
      return true;
    });
  });
});
