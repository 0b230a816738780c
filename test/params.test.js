// Hostile numbers in every parameter: NaN, the infinities, negative, zero
// and huge values. Values are not range-checked, so each call either returns
// a whole STL file with finite coordinates, or ends in the non-manifold
// report, or is refused for non-finite coordinates; it never crashes or
// hangs. Parameters that change nothing must change no byte.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const { generateSTL } = require('..');
const { gradientPng } = require('./support/png');

const PICTURE = gradientPng(16, 8).toString('base64');
const NUMBER_KEYS = ['diameter', 'thicknessMax', 'thicknessMin', 'topHoleDiameter', 'cylinderOuter',
  'ledgeOuter', 'cylinderHeight', 'cylinderThickness', 'xShift'];
const VALUES = [NaN, Infinity, -Infinity, -5, 0, 1e12, 1e308];
const FLAT_VALUES = [NaN, -Infinity, 1e308];
const REPORT = /^Generated non-manifold mesh: (\d+) edges have count != 2\. Sample:\n( edge\(\d+,\d+\)=\d+ A\([^)]*\) B\([^)]*\)\n){1,10}$/;
const NON_FINITE = 'Generated mesh has non-finite coordinates';

const sha256 = (buf) => crypto.createHash('sha256').update(buf).digest('hex');

// 'stl', 'report' or 'non-finite', after checking the result is whole.
function classify(params, width = 16, height = 8) {
  let stl;
  try {
    stl = generateSTL(PICTURE, width, height, params);
  } catch (err) {
    assert.ok(err instanceof Error);
    if (err.message.startsWith(NON_FINITE)) return { kind: 'non-finite' };
    assert.match(err.message, REPORT);
    return { kind: 'report' };
  }
  assert.ok(Buffer.isBuffer(stl));
  const facets = stl.readUInt32LE(80);
  assert.equal(stl.length, 84 + 50 * facets);
  for (let k = 0; k < facets; k++) {
    const o = 84 + 50 * k;
    for (let i = 0; i < 12; i++) {
      const v = stl.readFloatLE(o + 4 * i);
      if (!Number.isFinite(v)) assert.fail(`facet ${k} holds ${v}: a corrupt file returned as success`);
    }
  }
  return { kind: 'stl', digest: sha256(stl) };
}

const label = (v) => (Object.is(v, -0) ? '-0' : String(v));

for (const flattenBottom of [false, true]) {
  describe(`every number parameter${flattenBottom ? ', bottom flattened' : ''}`, () => {
    const plain = classify({ flattenBottom });
    for (const key of NUMBER_KEYS) {
      for (const value of flattenBottom ? FLAT_VALUES : VALUES) {
        test(`${key} = ${label(value)}`, { timeout: 60000 }, (t) => {
          const result = classify({ [key]: value, flattenBottom });
          t.diagnostic(result.kind);
          // Read, checked for its type, and used nowhere.
          if (key === 'topHoleDiameter') assert.deepEqual(result, plain);
        });
      }
    }
  });
}

// The expected size only says what the caller expects; the picture's own
// size is used whatever it is.
describe('width and height', () => {
  const plain = classify({});
  const sizes = [[NaN, NaN], [Infinity, -Infinity], [0, 0], [-1, -8], [2 ** 31, 2 ** 40], [1e308, 5e-324]];
  for (const [width, height] of sizes) {
    test(`${label(width)} x ${label(height)}`, { timeout: 60000 }, () => {
      assert.deepEqual(classify({}, width, height), plain);
    });
  }
});
