// The JavaScript API around the native entry: pictures as bytes or paths,
// params and errors passed through unchanged, the worker pool behind the
// async calls, and the defaults table against the module itself.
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
const { PARAMETERS } = require('../lib/defaults');
const { gradientPng } = require('./support/png');

const { generateSTL, generateGlobe, generateGlobeAsync } = api;
const PICTURE = gradientPng(16, 8);
const SAMPLE = path.join(__dirname, '..', 'samples', 'earth.jpg');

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
    require('../lib/native').globe().generateGlobe(bytes, params);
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
      assert.ok(generateGlobe(input).equals(reference));
      const result = await generateGlobeAsync(input);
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
    assert.ok(generateGlobe(PICTURE, params).equals(expected));
    assert.ok((await generateGlobeAsync(PICTURE, params)).equals(expected));
    assert.ok(generateGlobe(PICTURE, { ...api.defaults }).equals(reference));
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
    { name: 'a shape that cannot be closed', params: { cylinderOuter: 80 } },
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
    const options = { transmission: 0.2 };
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

  // The renderer is built on every platform, so index.js always exports them.
  test('renderPreview and renderPreviewAsync are exported', () => {
    assert.equal(typeof api.renderPreview, 'function');
    assert.equal(typeof api.renderPreviewAsync, 'function');
  });
});
