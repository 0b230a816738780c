// The JavaScript API around the native entry: pictures as bytes or paths,
// params and errors passed through unchanged, the globe options with the
// package's defaults, the worker pool behind the async calls, and the
// tables against the module itself.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const api = require('..');
const { WorkerPool } = require('../lib/pool');
const { sharedPool } = require('../lib/async');
const { PARAMETERS, GLOBE_OPTIONS } = require('../lib/defaults');
const { MESH_DEFAULTS, orientationSupport } = require('../lib/options');
const { gradientPng, solidPng, withOrientation } = require('./support/png');
const { readFacets } = require('./support/stl');
const { describeBore } = require('../lib/rules');

const { generateSTL, generateGlobe, generateGlobeAsync } = api;
const PICTURE = gradientPng(16, 8);
const SAMPLE = path.join(__dirname, '..', 'samples', 'earth.jpg');
// The module's neutral options, which build generateSTL's globe: a hanging
// lamp's placement of the picture (repeat is 1 with fit 'stretch').
const NEUTRAL = { tone: 'linear', sampling: 'nearest', detail: 1, fit: 'stretch', orientation: 'ignore', mount: 'hanging' };
const WINDOWS = process.platform === 'win32';

let dir;
before(() => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-api-'));
});
after(() => fs.rmSync(dir, { recursive: true, force: true }));

// The package's calls read pictures through quorvel_globe.node, which tells a
// damaged picture in its codec's own words; its messages pass through as
// they are.
function nativeError(params, bytes = PICTURE) {
  try {
    require('../lib/native').globe().generateGlobe(bytes, params, MESH_DEFAULTS);
  } catch (err) {
    return err;
  }
  assert.fail('the native call was expected to fail');
}

function assertSameError(err, expected) {
  assert.ok(err instanceof Error, `expected an Error, got ${err}`);
  assert.equal(err.message, expected.message);
  assert.equal(Object.hasOwn(err, 'code'), false, 'a module error carries no code');
}

describe('a picture as bytes or a path gives the native bytes', () => {
  let reference;
  let file;
  before(() => {
    reference = generateSTL(PICTURE.toString('base64'), 16, 8, {});
    file = path.join(dir, 'picture.png');
    fs.writeFileSync(file, PICTURE);
  });

  // A view that starts inside a larger buffer catches code that reads the
  // whole ArrayBuffer instead of the view.
  const inputs = [
    { name: 'Buffer', picture: () => Buffer.from(PICTURE) },
    { name: 'Uint8Array inside a larger buffer', picture: () => {
      const backing = new Uint8Array(PICTURE.length + 20).fill(0xee);
      backing.set(PICTURE, 7);
      return backing.subarray(7, 7 + PICTURE.length);
    } },
    { name: 'path', picture: () => file },
  ];
  for (const { name, picture } of inputs) {
    test(`${name}: sync and async`, async () => {
      const input = picture();
      const copy = typeof input === 'string' ? input : Buffer.from(input);
      assert.ok(generateGlobe(input, {}, NEUTRAL).equals(reference));
      const result = await generateGlobeAsync(input, {}, NEUTRAL);
      assert.ok(Buffer.isBuffer(result));
      assert.ok(result.equals(reference));
      // The caller's bytes are neither moved away nor changed.
      if (typeof input !== 'string') assert.deepEqual(Buffer.from(input), copy);
    });
  }

  test('params reach the module, and the table\'s defaults are the module\'s', async () => {
    const params = { diameter: 60, thicknessMin: 1, xShift: 0.25, flattenBottom: true };
    const expected = generateSTL(PICTURE.toString('base64'), 0, 0, params);
    assert.ok(!expected.equals(reference));
    assert.ok(generateGlobe(PICTURE, params, NEUTRAL).equals(expected));
    assert.ok((await generateGlobeAsync(PICTURE, params, NEUTRAL)).equals(expected));
    assert.ok(generateGlobe(PICTURE, { ...api.defaults }, NEUTRAL).equals(reference));
  });
});

describe('errors', () => {
  const throwing = () => Object.defineProperty({}, 'ledgeOuter', { enumerable: true, get() { throw new Error('no'); } });
  const cases = [
    { name: 'not a picture', bytes: Buffer.from('hello, this is not a picture') },
    { name: 'a number as text', params: { diameter: '100' } },
    { name: 'a number for flattenBottom', params: { flattenBottom: 1 } },
    { name: 'a present key holding undefined', params: { cylinderHeight: undefined } },
    { name: 'the first bad key wins', params: { flattenBottom: 1, diameter: 'x' } },
    { name: 'an object as a number', params: { xShift: new Number(3) } },
    { name: 'a getter that throws', params: throwing() },
    { name: 'a getter that throws after a bad key', params: Object.assign(throwing(), { diameter: null }) },
  ];
  test('a file that is no picture is told in the codec\'s words (the platform\'s on Windows)', () => {
    const expected = process.platform === 'win32'
      ? 'Failed to create PNG decoder from stream (HRESULT=2291674960)'
      : 'Not a picture this module reads (PNG, JPEG, GIF, TIFF, WebP, BMP)';
    assert.throws(() => generateGlobe(Buffer.from('hello, this is not a picture')), { message: expected });
  });

  for (const { name, bytes = PICTURE, params = {} } of cases) {
    test(`${name}: the native message, sync and async`, async () => {
      const expected = nativeError(params, bytes);
      assert.throws(() => generateGlobe(bytes, params), (err) => (assertSameError(err, expected), true));
      await assert.rejects(generateGlobeAsync(bytes, params), (err) => (assertSameError(err, expected), true));
    });
  }

  const files = [
    { name: 'a missing file', file: () => path.join(dir, 'missing.png'), code: 'ENOENT' },
    { name: 'a folder', file: () => dir, code: 'EISDIR' },
  ];
  for (const { name, file, code } of files) {
    test(`${name} names the path and the system code`, async () => {
      const check = (err) => {
        assert.ok(err.message.includes(JSON.stringify(file())), err.message);
        assert.ok(err.message.includes(code), err.message);
        assert.equal(err.code, code);
        assert.equal(err.path, file());
        return true;
      };
      assert.throws(() => generateGlobe(file()), check);
      await assert.rejects(generateGlobeAsync(file()), check);
    });
  }

  test('a picture of the wrong type is a TypeError, and async rejects rather than throws', async () => {
    for (const picture of [42, null, undefined, {}, [1, 2], new ArrayBuffer(4)]) {
      assert.throws(() => generateGlobe(picture), TypeError);
      const pending = generateGlobeAsync(picture);
      assert.ok(pending instanceof Promise);
      await assert.rejects(pending, TypeError);
    }
  });
});


describe('globe options', () => {
  const native = () => require('../lib/native').globe();

  test('tone linear with the other options neutral gives exactly generateSTL\'s bytes, sync and async', async () => {
    const sample = fs.readFileSync(SAMPLE);
    for (const [bytes, params] of [[sample, {}], [sample, { diameter: 60, xShift: 0.2, flattenBottom: true }], [PICTURE, { thicknessMin: 1 }]]) {
      const expected = generateSTL(bytes.toString('base64'), 0, 0, params);
      assert.ok(generateGlobe(bytes, params, NEUTRAL).equals(expected), JSON.stringify(params));
      assert.ok((await generateGlobeAsync(bytes, params, NEUTRAL)).equals(expected), JSON.stringify(params));
    }
    // The package's own defaults are another globe.
    assert.ok(!generateGlobe(SAMPLE).equals(generateGlobe(SAMPLE, {}, NEUTRAL)));
  });

  test('the table\'s words, ranges and neutral values are the module\'s', () => {
    const { options: facts } = native().facts;
    const byName = new Map(GLOBE_OPTIONS.map((p) => [p.name, p]));
    for (const key of ['tone', 'sampling', 'fit', 'orientation', 'mount']) assert.deepEqual(byName.get(key).values, facts[key], key);
    for (const key of ['detail', 'repeat']) {
      const { range } = byName.get(key);
      assert.deepEqual({ min: range.min, max: range.max }, facts[key], key);
      assert.equal(range.whole, true);
    }
    // transmission: above 0 and at most 1.
    assert.doesNotThrow(() => native().checkGlobeOptions({ transmission: 1 }));
    assert.throws(() => native().checkGlobeOptions({ transmission: 0 }));
    assert.deepEqual(byName.get('transmission').range, { min: 0, max: 1, above: true });
    // Where the package's defaults differ from the module's, they differ on purpose.
    const differ = GLOBE_OPTIONS.filter((p) => p.scope === 'mesh' && facts.defaults[p.name] !== p.default).map((p) => p.name);
    assert.deepEqual(differ, WINDOWS ? ['tone', 'sampling', 'repeat', 'mount'] : ['tone', 'sampling', 'repeat', 'orientation', 'mount']);
    assert.deepEqual(api.globeDefaults, Object.fromEntries(GLOBE_OPTIONS.map((p) => [p.name, p.default])));
    assert.ok(Object.isFrozen(api.globeOptions) && api.globeOptions.every(Object.isFrozen) && Object.isFrozen(api.globeDefaults));
  });

  test('each option reaches the module under the package\'s defaults, sync and async alike', async () => {
    // Wider than the band's 4 to 1, so that fill cuts it.
    const picture = gradientPng(96, 16);
    const plain = generateGlobe(picture);
    assert.ok(plain.equals(native().generateGlobe(picture, {}, MESH_DEFAULTS)), 'the defaults are not the ones the module got');
    assert.ok(generateGlobe(picture, {}, { tone: undefined, detail: undefined }).equals(plain), 'undefined keeps the default');
    const cases = [
      { tone: 'linear' },
      { transmission: 0.2 },
      { sampling: 'nearest' },
      { detail: 2 },
      { fit: 'fill' },
      { fit: 'repeat', repeat: 3 },
    ];
    for (const options of cases) {
      const sync = generateGlobe(picture, { diameter: 70 }, options);
      assert.ok(!sync.equals(generateGlobe(picture, { diameter: 70 })), `${JSON.stringify(options)} changed nothing`);
      assert.ok(sync.equals(native().generateGlobe(picture, { diameter: 70 }, { ...MESH_DEFAULTS, ...options })), JSON.stringify(options));
      assert.ok((await generateGlobeAsync(picture, { diameter: 70 }, options)).equals(sync), `${JSON.stringify(options)}: async differs`);
    }
    // The linear tone ignores transmission; the photometric wall is made for it.
    assert.ok(generateGlobe(PICTURE, {}, { tone: 'linear', transmission: 0.2 }).equals(generateGlobe(PICTURE, {}, { tone: 'linear' })));
    // The shell's rings and segments doubled; the neck and the ledge as they were.
    assert.equal(generateGlobe(PICTURE, {}, { detail: 2 }).readUInt32LE(80), 2400000);
  });

  test('orientation: applied by default where the module reads EXIF data, refused where it does not', async () => {
    const upright = gradientPng(24, 12);
    const turned = withOrientation(upright, 6);
    const ignore = generateGlobe(turned, {}, { orientation: 'ignore' });
    assert.ok(ignore.equals(generateGlobe(upright)), 'ignore keeps the picture as stored');
    if (!WINDOWS) {
      assert.equal(orientationSupport().supported, true);
      const applied = generateGlobe(turned, {}, { orientation: 'apply' });
      assert.ok(!applied.equals(ignore), 'the mark changed nothing');
      assert.ok(generateGlobe(turned).equals(applied), 'the default is apply');
      assert.ok((await generateGlobeAsync(turned)).equals(applied));
      return;
    }
    assert.equal(orientationSupport().supported, false);
    assert.ok(generateGlobe(turned).equals(ignore), 'the default is ignore');
    const message = /^options\.orientation 'apply' is not available in the Windows build/;
    assert.throws(() => generateGlobe(turned, {}, { orientation: 'apply' }), (err) => err instanceof RangeError && message.test(err.message));
    await assert.rejects(generateGlobeAsync(turned, {}, { orientation: 'apply' }), (err) => err instanceof RangeError && message.test(err.message));
  });

  const bad = [
    [{ tone: 'gamma' }, RangeError, /^options\.tone must be 'linear' or 'photometric', not 'gamma'$/],
    [{ tone: 5 }, TypeError, /^options\.tone must be 'linear' or 'photometric', not 5$/],
    [{ sampling: null }, TypeError, /^options\.sampling must be 'nearest' or 'area', not null$/],
    [{ detail: 0 }, RangeError, /^options\.detail must be a whole number from 1 to 4, not 0$/],
    [{ detail: 2.5 }, RangeError, /^options\.detail must be a whole number from 1 to 4, not 2\.5$/],
    [{ detail: '2' }, TypeError, /^options\.detail must be a whole number from 1 to 4, not '2'$/],
    // A value that cannot be cloned would fail the post, not the check.
    [{ detail: () => 2 }, TypeError, /^options\.detail must be a whole number from 1 to 4, not a function$/],
    [{ repeat: 2 }, RangeError, /^options\.repeat must be 1 unless options\.fit is 'repeat', not 2 with fit 'stretch'$/],
    [{ fit: 'repeat', repeat: 65 }, RangeError, /^options\.repeat must be a whole number from 1 to 64, not 65$/],
    [{ fit: 'tile' }, RangeError, /^options\.fit must be 'stretch', 'fill' or 'repeat', not 'tile'$/],
    [{ transmission: 0 }, RangeError, /^options\.transmission must be a number above 0 and at most 1 .*, not 0$/],
    [{ transmission: NaN }, RangeError, /^options\.transmission must be .*, not NaN$/],
    [{ transmission: '0.5' }, TypeError, /^options\.transmission must be .*, not '0\.5'$/],
    [{ orientation: 'upright' }, RangeError, /^options\.orientation must be 'ignore' or 'apply', not 'upright'$/],
    [{ format: 'obj' }, RangeError, /^options\.format must be 'stl', '3mf' or 'zip', not 'obj'$/],
    [{ format: 3 }, TypeError, /^options\.format must be 'stl', '3mf' or 'zip', not 3$/],
    [{ slicerHints: 'cura', format: '3mf' }, RangeError, /^options\.slicerHints must be null, 'prusa', 'bambu' or 'orca', not 'cura'$/],
    [{ slicerHints: true, format: '3mf' }, TypeError, /^options\.slicerHints must be null, 'prusa', 'bambu' or 'orca', not true$/],
    [{ slicerHints: 'prusa' }, RangeError, /^options\.slicerHints must be null unless options\.format is '3mf', not 'prusa' with format 'stl'$/],
    [{ size: 800 }, TypeError, /^Unknown globe option "size"; known: tone, transmission, sampling, detail, fit, repeat, orientation, mount, limitInputPixels, format, slicerHints, filaments, zoneWidth$/],
    ['fast', TypeError, /^options must be an object$/],
  ];
  for (const [options, type, message] of bad) {
    test(`${require('node:util').inspect(options)} -> ${type.name}, before the picture is read, sync and async alike`, async () => {
      const missing = path.join(dir, 'no-such-picture.png');
      let syncError;
      assert.throws(() => generateGlobe(missing, {}, options), (err) => {
        assert.ok(err instanceof type, `${err.constructor.name}: ${err.message}`);
        assert.match(err.message, message);
        syncError = err;
        return true;
      });
      await assert.rejects(generateGlobeAsync(missing, {}, options), (err) => {
        assert.equal(err.constructor, syncError.constructor);
        assert.equal(err.message, syncError.message);
        return true;
      });
    });
  }

  test('format 3mf: the sync and the async call write the same package, the same bytes every time', async () => {
    const missing = path.join(dir, 'no-such-picture.png');
    assert.throws(() => generateGlobe(missing, {}, { format: '3mf' }), { code: 'ENOENT' });
    await assert.rejects(generateGlobeAsync(missing, {}, { format: '3mf' }), { code: 'ENOENT' });
    const packed = generateGlobe(PICTURE, {}, { format: '3mf' });
    assert.ok(packed.subarray(0, 4).equals(Buffer.from('PK\x03\x04', 'latin1')));
    assert.ok((await generateGlobeAsync(PICTURE, {}, { format: '3mf', slicerHints: null })).equals(packed));
    // Hints add a file.
    assert.ok(generateGlobe(PICTURE, {}, { format: '3mf', slicerHints: 'prusa' }).length > packed.length);
  });
});

describe('the worker pool', () => {
  // Work done on this thread would settle the promise before any immediate
  // could run; each immediate queues the next, so each is a turn of the loop.
  test('the event loop turns while an async call is pending', async () => {
    const order = [];
    const call = generateGlobeAsync(SAMPLE).then(() => order.push('settled'));
    await new Promise((resolve) => {
      const turn = (n) => {
        order.push(`turn ${n}`);
        if (n < 3) setImmediate(turn, n + 1);
        else resolve();
      };
      setImmediate(turn, 1);
    });
    await call;
    assert.deepEqual(order, ['turn 1', 'turn 2', 'turn 3', 'settled']);
  });

  test('concurrent calls each get their own result, and workers are reused', async () => {
    const diameters = [50, 60, 70, 90];
    const expected = diameters.map((diameter) => generateGlobe(PICTURE, { diameter }));
    const results = await Promise.all(diameters.map((diameter) => generateGlobeAsync(PICTURE, { diameter })));
    results.forEach((r, i) => assert.ok(r.equals(expected[i]), `call ${i} (diameter ${diameters[i]}) got other bytes`));

    const pool = sharedPool();
    assert.equal(pool.size, os.availableParallelism ? os.availableParallelism() : os.cpus().length);
    const started = pool.started;
    const ids = pool.threadIds;
    for (let i = 0; i < 3; i++) await generateGlobeAsync(PICTURE);
    assert.equal(pool.started, started, 'sequential calls started new workers');
    assert.deepEqual(pool.threadIds, ids);
  });

  test('an idle pool does not keep the process alive', () => {
    const script = `require(${JSON.stringify(path.join(__dirname, '..'))})
      .generateGlobeAsync(${JSON.stringify(SAMPLE)}).then((b) => console.log(b.length));`;
    const run = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8', timeout: 30000 });
    assert.equal(run.signal, null, 'the child had to be killed: the pool kept it alive');
    assert.equal(run.status, 0, run.stderr);
    assert.equal(run.stdout.trim(), '30240084');
  });

  describe('WorkerPool on a small worker', () => {
    let file;
    before(() => {
      file = path.join(dir, 'echo-worker.js');
      fs.writeFileSync(file, `
        const { parentPort, threadId } = require('node:worker_threads');
        parentPort.on('message', (m) => {
          if (m === 'exit') process.exit(3);
          if (m === 'throw') throw new RangeError('thrown in the worker');
          setTimeout(() => parentPort.postMessage({ m, threadId }), 20);
        });`);
    });

    test('never more workers than its size, each reply to its own call', async () => {
      const pool = new WorkerPool(file, { size: 2 });
      const replies = await Promise.all([1, 2, 3, 4, 5, 6].map((m) => pool.run(m)));
      assert.deepEqual(replies.map((r) => r.m), [1, 2, 3, 4, 5, 6]);
      assert.equal(new Set(replies.map((r) => r.threadId)).size, 2);
      assert.equal(pool.started, 2);
    });

    const deaths = [
      { kind: 'exit', message: /exit code 3/ },
      { kind: 'throw', message: /^thrown in the worker$/ },
    ];
    for (const { kind, message } of deaths) {
      test(`a worker that dies by ${kind} fails only its own call and is replaced`, async () => {
        const pool = new WorkerPool(file, { size: 2 });
        const [dead, alive] = await Promise.allSettled([pool.run(kind), pool.run('ok')]);
        assert.equal(dead.status, 'rejected');
        assert.match(dead.reason.message, message);
        assert.equal(alive.status, 'fulfilled');
        const survivor = alive.value.threadId;
        const [a, b] = await Promise.all([pool.run('a'), pool.run('b')]);
        assert.deepEqual([a.m, b.m], ['a', 'b']);
        assert.equal(pool.started, 3);
        assert.ok([a.threadId, b.threadId].includes(survivor));
        assert.equal(pool.threadIds.length, 2);
      });
    }
  });
});

// The renderer is part of quorvel_globe.node on every platform: a missing one
// fails these tests.
describe('backlit preview', () => {
  test('async gives the sync pictures, and options reach it', async () => {
    const options = { transmission: 0.2, detail: 2 };
    const plain = api.renderPreview(PICTURE);
    const sync = api.renderPreview(PICTURE, { diameter: 60 }, options);
    const async = await api.renderPreviewAsync(PICTURE, { diameter: 60 }, options);
    for (const key of ['globe', 'band']) {
      assert.ok(Buffer.isBuffer(async[key]));
      assert.ok(async[key].equals(sync[key]), `${key} differs between sync and async`);
    }
    assert.ok(!plain.band.equals(sync.band), 'transmission did not change the band');
  });

  test('the table\'s preview defaults are the preview\'s own', () => {
    const plain = api.renderPreview(PICTURE);
    const explicit = api.renderPreview(PICTURE, {}, { ...api.previewDefaults });
    assert.ok(plain.globe.equals(explicit.globe) && plain.band.equals(explicit.band));
  });

  test('errors keep the native message', async () => {
    const expected = nativeError({ diameter: '1' });
    await assert.rejects(api.renderPreviewAsync(PICTURE, { diameter: '1' }), (err) => (assertSameError(err, expected), true));
  });
});

describe('picture summary', () => {
  const { describePicture, describePictureAsync } = api;
  // A PNG file's own width and height, from its header.
  const sizeOf = (png) => [png.readUInt32BE(16), png.readUInt32BE(20)];
  const ERR = { code: 'ERR_NOT_A_PICTURE' };

  test('a path or bytes, sync or async: the module\'s format, size and thumbnail', async () => {
    const bytes = fs.readFileSync(SAMPLE);
    const sync = describePicture(SAMPLE, { side: 64 });
    assert.deepEqual({ ...sync, thumbnail: null }, { format: 'jpeg', width: 2048, height: 1024, orientation: 1, hasAlpha: false, thumbnail: null });
    assert.deepEqual(sizeOf(sync.thumbnail), [64, 32]);
    assert.deepEqual(describePicture(bytes, { side: 64 }), sync);
    assert.deepEqual(await describePictureAsync(bytes, { side: 64 }), sync);
    // The default side is 256; a picture smaller than the side keeps its own size.
    assert.deepEqual(sizeOf(describePicture(bytes).thumbnail), [256, 128]);
    assert.deepEqual(sizeOf(describePicture(PICTURE, { side: 1024 }).thumbnail), [16, 8]);
  });

  test('transparent areas show white, as they print; the mark turns the thumbnail as the globe turns', () => {
    const clear = describePicture(solidPng(4, 4, [9, 200, 30, 0]));
    assert.equal(clear.hasAlpha, true);
    assert.ok(clear.thumbnail.equals(describePicture(solidPng(4, 4, [255, 255, 255])).thumbnail));
    const turned = withOrientation(gradientPng(8, 4), 6);
    const ignored = describePicture(turned, { orientation: 'ignore' });
    assert.deepEqual([ignored.width, ignored.height, ignored.orientation, ...sizeOf(ignored.thumbnail)], [8, 4, WINDOWS ? 1 : 6, 8, 4]);
    // The package's default is the globe's: apply, except on Windows.
    const byDefault = describePicture(turned);
    assert.deepEqual(sizeOf(byDefault.thumbnail), WINDOWS ? [8, 4] : [4, 8]);
    assert.deepEqual(byDefault.width, 8);
  });

  test('a HEIC photo or an AVIF picture is refused as no picture, saying what it is and what to do', async () => {
    const { HEIC, AVIF, ftyp } = require('./support/isobmff');
    const cases = [
      { bytes: HEIC, words: /^Not a picture this module reads .*\. HEIC photos are not read yet: export it as JPEG, or set the camera to Most Compatible$/ },
      { bytes: ftyp('mif1', ['heic']), words: /HEIC photos are not read yet/ },
      { bytes: AVIF, words: /^Not a picture this module reads .*\. AVIF pictures are not read yet: export it as JPEG or PNG$/ },
      // Another file of the same boxes is no picture, in the plain words
      // (which a Windows globe leaves to the platform's decoder).
      { bytes: ftyp('isom', ['iso2', 'mp41']), words: /^Not a picture this module reads \(PNG, JPEG, GIF, TIFF, WebP, BMP\)$/, plain: true },
    ];
    for (const { bytes, words, plain } of cases) {
      assert.throws(() => describePicture(bytes), { ...ERR, message: words });
      await assert.rejects(describePictureAsync(bytes), { ...ERR, message: words });
      if (WINDOWS && plain) continue;
      assert.throws(() => api.generateGlobe(bytes), { message: words });
      await assert.rejects(api.generateGlobeAsync(bytes), { message: words });
    }
  });

  test('a non-picture is refused with a code before decoding; a damaged one in the decoder\'s words', async () => {
    for (const bytes of [Buffer.from('hello, this is not a picture'), Buffer.from('%PDF-1.7\n')]) {
      assert.throws(() => describePicture(bytes), { ...ERR, message: /^Not a picture this module reads/ });
      await assert.rejects(describePictureAsync(bytes), ERR);
    }
    const damaged = PICTURE.subarray(0, 40);
    let err = null;
    try {
      describePicture(damaged);
    } catch (e) {
      err = e;
    }
    assert.ok(err instanceof Error && err.code === undefined && (WINDOWS || /^Damaged PNG /.test(err.message)), String(err));
    await assert.rejects(describePictureAsync(damaged), (e) => e.message === err.message && e.code === undefined);
  });

  test('options of the wrong type are TypeErrors, refused values RangeErrors, sync and async', async () => {
    const cases = [
      [{ side: 0 }, RangeError, /^options\.side must be a whole number from 1 to 1024, not 0$/],
      [{ side: 2.5 }, RangeError, /^options\.side must be/],
      [{ side: '64' }, TypeError, /^options\.side must be .*, not '64'$/],
      [{ orientation: 'up' }, RangeError, /^options\.orientation must be 'ignore' or 'apply', not 'up'$/],
      [{ orientation: 6 }, TypeError, /^options\.orientation must be/],
      [{ colour: 'red' }, TypeError, /^Unknown picture option "colour"; known: side, orientation, limitInputPixels$/],
      [{ limitInputPixels: -1 }, RangeError, /^options\.limitInputPixels must be/],
      [{ limitInputPixels: '1e6' }, TypeError, /^options\.limitInputPixels must be/],
      ['64', TypeError, /^options must be an object$/],
    ];
    for (const [options, type, message] of cases) {
      assert.throws(() => describePicture(PICTURE, options), (e) => e instanceof type && message.test(e.message), JSON.stringify(options));
      await assert.rejects(describePictureAsync(PICTURE, options), (e) => e instanceof type && message.test(e.message));
    }
    assert.throws(() => describePicture(42), TypeError);
    // The globe's limit, the package's by default: 16 x 8 is over 100 pixels.
    assert.throws(() => describePicture(PICTURE, { limitInputPixels: 100 }), { message: 'Picture of 16 x 8 pixels is over the limit of 100 pixels (limitInputPixels)' });
    assert.throws(() => generateGlobe(PICTURE, {}, { limitInputPixels: 100 }), { message: 'Picture of 16 x 8 pixels is over the limit of 100 pixels (limitInputPixels)' });
    assert.equal(describePicture(PICTURE, { limitInputPixels: 128 }).width, 16);
    if (WINDOWS) assert.throws(() => describePicture(PICTURE, { orientation: 'apply' }), RangeError);
  });
});

describe('the bore', () => {
  // Measured on the mesh itself: the narrowest vertices below the equator
  // are the bore's wall; it runs straight from the lowest point of the
  // file (the ledge's lower face) to its highest vertex on that radius,
  // above which the hollow widens.
  function boreOfMesh(stl) {
    const { corners } = readFacets(stl);
    let narrowest = Infinity;
    let bottom = Infinity;
    for (let i = 0; i < corners.length; i += 3) {
      bottom = Math.min(bottom, corners[i + 2]);
      if (corners[i + 2] < 0) narrowest = Math.min(narrowest, Math.hypot(corners[i], corners[i + 1]));
    }
    let top = -Infinity;
    for (let i = 0; i < corners.length; i += 3) {
      if (corners[i + 2] < 0 && Math.hypot(corners[i], corners[i + 1]) < narrowest + 1e-4) top = Math.max(top, corners[i + 2]);
    }
    return { diameter: 2 * narrowest, depth: top - bottom };
  }

  test('globeDimensions gives the bore\'s width and depth as the mesh has them, and describeBore says what light fits', () => {
    const { globeDimensions } = require('../lib/native').globe();
    const { DEFAULTS } = require('../lib/defaults');
    const cases = [
      [{}, 'The bore takes a light of up to 13.4 mm across; it is 6.4 mm deep, from the ledge\'s lower face up to where it opens into the globe.'],
      [{ diameter: 60, cylinderOuter: 12.3, cylinderThickness: 1.2, cylinderHeight: 7, thicknessMax: 3 },
        'The bore takes a light of up to 9.9 mm across; it is 10 mm deep, from the ledge\'s lower face up to where it opens into the globe.'],
    ];
    for (const [params, words] of cases) {
      const d = globeDimensions({ ...DEFAULTS, ...params });
      const mesh = boreOfMesh(generateGlobe(PICTURE, params, { detail: 1 }));
      assert.ok(Math.abs(d.boreDiameter - mesh.diameter) < 1e-4, `${JSON.stringify(params)}: ${d.boreDiameter} against the mesh's ${mesh.diameter}`);
      assert.ok(Math.abs(d.boreDepth - mesh.depth) < 1e-4, `${JSON.stringify(params)}: ${d.boreDepth} against the mesh's ${mesh.depth}`);
      assert.equal(describeBore(d), words);
    }
  });
});

describe('exports', () => {
  test('the table lists the ten keys in the module\'s reading order, frozen', () => {
    assert.deepEqual(api.parameters.map((p) => p.name), [
      'diameter', 'thicknessMax', 'thicknessMin', 'topHoleDiameter', 'cylinderOuter',
      'ledgeOuter', 'cylinderHeight', 'cylinderThickness', 'xShift', 'flattenBottom',
    ]);
    assert.equal(api.parameters, PARAMETERS);
    assert.ok(Object.isFrozen(api.parameters) && api.parameters.every(Object.isFrozen) && Object.isFrozen(api.defaults));
    for (const p of PARAMETERS) assert.equal(typeof p.default, p.type);
  });

  // The rules' helpers, from the package's entry: turns in degrees both
  // ways, each field's names, and messages in the words asked for.
  test('turnToXShift, xShiftToTurn, FIELD_NAMES and the words of the messages come from the entry', () => {
    assert.equal(api.turnToXShift(90), 0.25);
    assert.equal(api.turnToXShift(0), 0.5);
    assert.equal(api.xShiftToTurn(0.25), 90);
    assert.equal(api.xShiftToTurn(api.turnToXShift(-144)), -144);
    assert.deepEqual(api.FIELD_NAMES.cylinderOuter, { label: 'Neck outer diameter', flag: 'cylinder-outer' });
    assert.ok(Object.isFrozen(api.FIELD_NAMES) && Object.isFrozen(api.FIELD_NAMES.cylinderOuter));
    const sizes = { ...api.defaults, cylinderThickness: 20 };
    const said = (words) => api.checkSizes(sizes, words && { words }).errors[0].message;
    assert.match(said(undefined), /^cylinderThickness must be below 8\.7 mm/);
    assert.match(said('flag'), /^--cylinder-thickness must be below 8\.7 mm/);
    assert.match(said('label'), /^Neck wall must be below 8\.7 mm/);
    assert.throws(() => said('shell'), TypeError);
    const failed = 'Generated non-manifold mesh: 2 edges';
    assert.match(api.explainFailure(failed, { ...api.defaults, cylinderOuter: 100 }, { words: 'flag' }).advice, /^--cylinder-outer must be at most/);
  });

  // The renderer is built on every platform, so index.js always exports them.
  test('renderPreview and renderPreviewAsync are exported', () => {
    assert.equal(typeof api.renderPreview, 'function');
    assert.equal(typeof api.renderPreviewAsync, 'function');
  });
});
