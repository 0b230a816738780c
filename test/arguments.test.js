// How generateSTL reads its four arguments: count, types, the order of the
// checks, the params keys, and what the module's exports look like.
'use strict';

const { describe, test, before } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const { generateSTL, nativePath } = require('..');
const { gradientPng } = require('./support/png');

const USAGE = 'generateSTL(imageDataBase64, width, height, params) expected';
// Never decoded when an earlier check fails; when it is reached the call
// stops with "Invalid base64 input", which proves all arguments were read.
const BAD_B64 = '***';
const PICTURE = gradientPng(16, 8).toString('base64');

const NUMBER_KEYS = [
  'diameter',
  'thicknessMax',
  'thicknessMin',
  'topHoleDiameter',
  'cylinderOuter',
  'ledgeOuter',
  'cylinderHeight',
  'cylinderThickness',
  'xShift',
];
const ALL_KEYS = [...NUMBER_KEYS, 'flattenBottom'];

function sha256(buf) {
  return crypto.createHash('sha256').update(buf).digest('hex');
}

function expectError(fn, message) {
  assert.throws(fn, (err) => {
    assert.ok(err instanceof Error, `expected an Error, got ${typeof err}: ${err}`);
    assert.equal(err.message, message);
    assert.equal(Object.hasOwn(err, 'code'), false, 'the error must carry no code');
    assert.equal(err.code, undefined);
    return true;
  });
}

function throwingGetter(key, thrown) {
  const params = {};
  Object.defineProperty(params, key, {
    enumerable: true,
    get() {
      throw thrown;
    },
  });
  return params;
}

describe('argument count', () => {
  const cases = [
    { name: 'no arguments', args: [] },
    { name: 'one argument', args: [PICTURE] },
    { name: 'two arguments', args: [PICTURE, 16] },
    { name: 'three arguments', args: [PICTURE, 16, 8] },
    { name: 'three wrongly typed arguments', args: [1, 'x', 'y'] },
    { name: 'three undefined arguments', args: [undefined, undefined, undefined] },
  ];
  for (const { name, args } of cases) {
    test(`${name} -> usage message`, () => expectError(() => generateSTL(...args), USAGE));
  }

  test('arguments after the fourth are not looked at', () => {
    expectError(() => generateSTL(BAD_B64, 1, 1, {}, 'extra', { diameter: 'x' }, 7), 'Invalid base64 input');
  });
});

describe('the first wrong argument decides the message', () => {
  const cases = [
    { name: 'number as text', args: [42, 1, 1, {}], message: 'Expected string' },
    { name: 'null as text', args: [null, 1, 1, {}], message: 'Expected string' },
    { name: 'String object as text', args: [new String('QUJD'), 1, 1, {}], message: 'Expected string' },
    { name: 'Buffer as text', args: [Buffer.from('QUJD'), 1, 1, {}], message: 'Expected string' },
    { name: 'text wins over width, height and params', args: [{}, 'x', 'y', { diameter: 'x' }], message: 'Expected string' },
    { name: 'empty text is accepted, text as width', args: ['', 'x', 1, {}], message: 'Expected number' },
    { name: 'string of digits as width', args: [BAD_B64, '512', 1, {}], message: 'Expected number' },
    { name: 'boolean as width', args: [BAD_B64, true, 1, {}], message: 'Expected number' },
    { name: 'BigInt as width', args: [BAD_B64, 512n, 1, {}], message: 'Expected number' },
    { name: 'Number object as width', args: [BAD_B64, new Number(512), 1, {}], message: 'Expected number' },
    { name: 'undefined as height', args: [BAD_B64, 1, undefined, {}], message: 'Expected number' },
    { name: 'null as height', args: [BAD_B64, 1, null, {}], message: 'Expected number' },
    { name: 'height wins over params', args: [BAD_B64, 1, '1', { flattenBottom: 1 }], message: 'Expected number' },
    { name: 'params type error before base64', args: [BAD_B64, 1, 1, { diameter: '100' }], message: 'Expected number' },
    { name: 'params type error before an empty picture', args: ['', 1, 1, { flattenBottom: 1 }], message: 'Expected boolean' },
  ];
  for (const { name, args, message } of cases) {
    test(`${name} -> ${message}`, () => expectError(() => generateSTL(...args), message));
  }
});

describe('params keys', () => {
  const cases = [];
  for (const key of NUMBER_KEYS) {
    cases.push({ name: `${key} as a string of digits`, params: { [key]: '100' }, message: 'Expected number' });
    cases.push({ name: `${key} present but undefined`, params: { [key]: undefined }, message: 'Expected number' });
  }
  cases.push(
    { name: 'diameter null', params: { diameter: null }, message: 'Expected number' },
    { name: 'diameter BigInt', params: { diameter: 100n }, message: 'Expected number' },
    { name: 'diameter Number object', params: { diameter: new Number(100) }, message: 'Expected number' },
    { name: 'flattenBottom 1', params: { flattenBottom: 1 }, message: 'Expected boolean' },
    { name: 'flattenBottom 0', params: { flattenBottom: 0 }, message: 'Expected boolean' },
    { name: 'flattenBottom "true"', params: { flattenBottom: 'true' }, message: 'Expected boolean' },
    { name: 'flattenBottom null', params: { flattenBottom: null }, message: 'Expected boolean' },
    { name: 'flattenBottom present but undefined', params: { flattenBottom: undefined }, message: 'Expected boolean' },
    { name: 'flattenBottom Boolean object', params: { flattenBottom: new Boolean(true) }, message: 'Expected boolean' },
    // Keys are read in a fixed order, not in the object's own order.
    { name: 'diameter is read before flattenBottom', params: { flattenBottom: 1, diameter: 'x' }, message: 'Expected number' },
    { name: 'xShift is read before flattenBottom', params: { flattenBottom: 1, xShift: 'x' }, message: 'Expected number' },
    { name: 'an inherited key counts as present', params: Object.create({ cylinderHeight: '4' }), message: 'Expected number' },
    // Well-typed values of every key pass the reading step.
    {
      name: 'every key well typed',
      params: Object.fromEntries([...NUMBER_KEYS.map((k) => [k, 1.5]), ['flattenBottom', true]]),
      message: 'Invalid base64 input',
    },
    { name: 'unknown keys and keys in another case', params: { Diameter: 'x', FLATTENBOTTOM: 1, flattenbottom: 1, depth: 'x' }, message: 'Invalid base64 input' },
    { name: 'no range check: NaN, negative, min above max', params: { diameter: NaN, thicknessMin: 5, thicknessMax: 1, cylinderHeight: -4, xShift: Infinity }, message: 'Invalid base64 input' },
  );
  for (const { name, params, message } of cases) {
    test(`${name} -> ${message}`, () => expectError(() => generateSTL(BAD_B64, 1, 1, params), message));
  }
});

describe('params values that are not plain objects', () => {
  const cases = [
    { name: 'a number', params: 42 },
    { name: 'a string', params: 'diameter' },
    { name: 'a boolean', params: true },
    { name: 'an array', params: [1, 2, 3] },
    { name: 'a function', params: () => {} },
    { name: 'null', params: null },
    { name: 'undefined', params: undefined },
  ];
  for (const { name, params } of cases) {
    test(`${name} is read as having no keys`, () => expectError(() => generateSTL(BAD_B64, 1, 1, params), 'Invalid base64 input'));
  }
});

describe('getters and Proxy traps that throw', () => {
  for (const key of ALL_KEYS) {
    test(`a throwing getter for ${key} -> "Missing property: ${key}", not the getter's error`, () => {
      const thrown = new RangeError(`getter of ${key} refused`);
      assert.throws(
        () => generateSTL(BAD_B64, 1, 1, throwingGetter(key, thrown)),
        (err) => {
          assert.notEqual(err, thrown);
          assert.ok(err instanceof Error);
          assert.equal(err.message, `Missing property: ${key}`);
          assert.equal(err.code, undefined);
          return true;
        },
      );
    });
  }

  test('a getter throwing a non-Error value gives the same message', () => {
    expectError(() => generateSTL(BAD_B64, 1, 1, throwingGetter('ledgeOuter', 42)), 'Missing property: ledgeOuter');
  });

  test('a throwing Proxy get trap -> "Missing property: <key>"', () => {
    const params = new Proxy(
      {},
      {
        has: (target, key) => key === 'cylinderHeight',
        get(target, key) {
          throw new Error(`no ${String(key)}`);
        },
      },
    );
    expectError(() => generateSTL(BAD_B64, 1, 1, params), 'Missing property: cylinderHeight');
  });

  test('an earlier key decides over a later throwing getter', () => {
    const params = throwingGetter('xShift', new Error('boom'));
    params.diameter = 'x';
    expectError(() => generateSTL(BAD_B64, 1, 1, params), 'Expected number');
  });

  test('an earlier throwing getter decides over a later wrong type', () => {
    const params = throwingGetter('thicknessMin', new Error('boom'));
    params.xShift = 'x';
    expectError(() => generateSTL(BAD_B64, 1, 1, params), 'Missing property: thicknessMin');
  });

  test('a throwing has trap counts as an absent key for every key', () => {
    const params = new Proxy(
      { diameter: 'x', flattenBottom: 1 },
      {
        has() {
          throw new Error('has refused');
        },
      },
    );
    expectError(() => generateSTL(BAD_B64, 1, 1, params), 'Invalid base64 input');
  });

  test('after a throwing has trap the later keys are still read', () => {
    // diameter would be refused if it were read; flattenBottom is read next.
    const params = new Proxy(
      { diameter: 'x', flattenBottom: 1 },
      {
        has(target, key) {
          if (key === 'diameter') throw new Error('has refused');
          return key in target;
        },
      },
    );
    expectError(() => generateSTL(BAD_B64, 1, 1, params), 'Expected boolean');
  });
});

describe('calls that give the default output', () => {
  let reference;
  before(() => {
    reference = sha256(generateSTL(PICTURE, 16, 8, {}));
  });

  const throwingHas = new Proxy(
    { diameter: 100 },
    {
      has() {
        throw new Error('has refused');
      },
    },
  );
  const cases = [
    { name: 'arguments after the fourth', args: [PICTURE, 16, 8, {}, 'extra', { diameter: 'x' }] },
    { name: 'a number as params', args: [PICTURE, 16, 8, 42] },
    { name: 'unknown keys and keys in another case', args: [PICTURE, 16, 8, { Diameter: 100, FLATTENBOTTOM: true, flattenbottom: true, depth: 3 }] },
    { name: 'a Proxy whose has trap throws', args: [PICTURE, 16, 8, throwingHas] },
  ];
  for (const { name, args } of cases) {
    test(`${name} -> same bytes as the defaults`, () => {
      const out = generateSTL(...args);
      assert.ok(Buffer.isBuffer(out));
      assert.equal(out.length, 30240084);
      assert.equal(sha256(out), reference);
    });
  }
});

// The expected size only says what the caller expects: the picture's own size
// (16 x 8) is used whatever it is, so no width and height change a byte.
describe('width and height change nothing', () => {
  let reference;
  before(() => {
    reference = sha256(generateSTL(PICTURE, 16, 8, {}));
  });

  const sizes = [
    [0, 0],
    [-0, -1],
    [-16, -8.5],
    [NaN, NaN],
    [Infinity, -Infinity],
    [512.9, 256.1],
    [8, 16],
    [2048, 1024],
    [2 ** 31, 2 ** 40],
    [1e308, 5e-324],
  ];
  const label = (v) => (Object.is(v, -0) ? '-0' : String(v));
  for (const [width, height] of sizes) {
    test(`${label(width)} x ${label(height)}`, () => {
      assert.equal(sha256(generateSTL(PICTURE, width, height, {})), reference);
    });
  }
});

describe('module exports', () => {
  let native;
  before(() => {
    assert.equal(typeof nativePath, 'string', 'index.js must export nativePath, the path of the loaded .node file');
    native = require(nativePath);
  });

  test('index.js re-exports the native function unchanged', () => {
    assert.equal(generateSTL, native.generateSTL);
  });

  test('generateSTL is the only own property', () => {
    assert.deepEqual(Reflect.ownKeys(native), ['generateSTL']);
  });

  test('generateSTL is a function that is neither enumerable, writable nor configurable', () => {
    const desc = Object.getOwnPropertyDescriptor(native, 'generateSTL');
    assert.equal(typeof desc.value, 'function');
    assert.equal(desc.enumerable, false);
    assert.equal(desc.writable, false);
    assert.equal(desc.configurable, false);
    assert.equal(desc.get, undefined);
    assert.equal(desc.set, undefined);
    assert.deepEqual(Object.keys(native), []);
  });

  test('assigning or deleting throws a TypeError and leaves the function in place', () => {
    const before = native.generateSTL;
    assert.throws(() => {
      native.generateSTL = () => Buffer.alloc(0);
    }, TypeError);
    assert.throws(() => {
      delete native.generateSTL;
    }, TypeError);
    assert.equal(native.generateSTL, before);
    assert.deepEqual(Reflect.ownKeys(native), ['generateSTL']);
  });
});
