// Hostile numbers in every parameter: NaN, the infinities, negative, zero
// and huge values. Values are not range-checked, so each call either returns
// a whole STL file with finite coordinates or ends in the non-manifold
// report; it never crashes or hangs. The tables state which, for every value,
// and exactly what: the facet count and digest of the file, or the first line
// of the report. They were taken from the module once (on Linux, and under
// Wine for the Windows digests); its output is byte for byte stable, so any
// change in how a value is used shows up here.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const { generateSTL } = require('..');
const { gradientPng } = require('./support/png');

const PICTURE = gradientPng(16, 8).toString('base64');
const WINDOWS = process.platform === 'win32';
const REPORT = /^Generated non-manifold mesh: (\d+) edges have count != 2\. Sample:\n( edge\(\d+,\d+\)=\d+ A\([^)]*\) B\([^)]*\)\n){1,10}$/;

const sha256 = (buf) => crypto.createHash('sha256').update(buf).digest('hex');
// A second digest is the Windows build's. It has sin, cos and atan2 of its
// own, correctly rounded (src/common/exact_math.cpp); glibc's are not for
// every argument, and a few of these extreme shapes reach such arguments.
const stl = (facets, digest, windowsDigest = digest) => ({ facets, sha256: WINDOWS ? windowsDigest : digest });
const report = (edges) => ({ report: `Generated non-manifold mesh: ${edges} edges have count != 2. Sample:` });

// The 16 x 8 gradient with every parameter at its default.
const DEFAULT = stl(604800, '8b4d6d2b7117197853338c0fe998fc00ee4c37d71adf548beb9adda7144cf8dc');
const DEFAULT_FLAT = stl(595200, 'c777bdefe08aadf2ffba487a917deffeb53f4aaf161a8103315495875f624618');

// The call's end in the form of the tables, after checking that a file is
// whole and finite and that a report is laid out as one. Any other error is
// returned as it is, so that a mismatch shows its message.
function outcome(params) {
  let buf;
  try {
    buf = generateSTL(PICTURE, 16, 8, params);
  } catch (err) {
    assert.ok(err instanceof Error);
    if (!err.message.startsWith('Generated non-manifold mesh:')) return { error: err.message };
    assert.match(err.message, REPORT);
    return { report: err.message.slice(0, err.message.indexOf('\n')) };
  }
  assert.ok(Buffer.isBuffer(buf));
  const facets = buf.readUInt32LE(80);
  assert.equal(buf.length, 84 + 50 * facets);
  for (let k = 0; k < facets; k++) {
    const o = 84 + 50 * k;
    for (let i = 0; i < 12; i++) {
      const v = buf.readFloatLE(o + 4 * i);
      if (!Number.isFinite(v)) assert.fail(`facet ${k} holds ${v}: a corrupt file returned as success`);
    }
  }
  return { facets, sha256: sha256(buf) };
}

// topHoleDiameter is read, checked for its type and used nowhere: every value
// gives the defaults' bytes.
const TABLES = [
  {
    flattenBottom: false,
    defaults: DEFAULT,
    rows: {
      diameter: [
        [NaN, report(4001)],
        [Infinity, report(3995)],
        [-Infinity, report(4008)],
        [-5, report(2000)],
        [0, report(1600)],
        [1e12, stl(649600, 'ad397f29ee01350f79d137d86b08ed2b77d7f9dfb34f888d50cbe6326ee77f1d',
          '612c4aafac1c4d42830e8f508292a6d93b5a21759c3990b8add3b40b7902c6fd')],
        [1e308, report(4001)],
      ],
      thicknessMax: [
        [NaN, report(2401)],
        [Infinity, report(801)],
        [-Infinity, report(2401)],
        [-5, stl(604800, '303d47bcda22bec455851635db0f6a8e9a99a815b9f07b01bca5c1ecea398264',
          '628221001cc4e0b8c4e3a7fff8c4ba1417987697a6452bf84a1e10cdbc8daa4a')],
        [0, report(4025)],
        [1e12, stl(169602, '494c7c8a38825de5ebb270c6af644780c1bc2e9a5e6cde474d1f59e551ed64c1',
          '9e658b357afed52897079c12a51f9a793d046695f5f5f7fc91ddc2f0fcb02f92')],
        [1e308, report(3)],
      ],
      thicknessMin: [
        [NaN, report(3201)],
        [Infinity, report(3201)],
        [-Infinity, stl(169600, 'b4deb18f6bbeedc564ccdb183071cd22dd6e4867fed0e676f8cc8c55a01d8ba7')],
        [-5, stl(604800, 'ab47d7587293f324bb4238812c204405b36357de5b51f9627d0de398e6a0d325')],
        [0, stl(604800, 'c9fe1c75a9094d58fe9100c9dd450c06af2a494ada0bee4069b29effa5ee4be9')],
        [1e12, stl(332800, 'd64a42a9716dcdacf44fee337b057cd9e8eae7395f075b10991d2e48f7720e0f',
          '316a9369194b167ab488a9d7c0b561fd50368e49236976fd91da0148105cc188')],
        [1e308, report(1601)],
      ],
      topHoleDiameter: [
        [NaN, DEFAULT],
        [Infinity, DEFAULT],
        [-Infinity, DEFAULT],
        [-5, DEFAULT],
        [0, DEFAULT],
        [1e12, DEFAULT],
        [1e308, DEFAULT],
      ],
      cylinderOuter: [
        [NaN, report(4001)],
        [Infinity, report(4805)],
        [-Infinity, report(3204)],
        [-5, stl(640000, '0fe41bcc439df5cfb50132a62e6c268812239fa023c07b04ba47f598e1d853fe',
          '61b1bb17bcc57a6879e9e8542855cd38467f5686da6eb33aedc6dd80d6287ba1')],
        [0, stl(644800, '394544bc971bf47df8f2a8e1d64839e0cde841e9f8dea5052c286a8f80e9d262')],
        [1e12, report(1616)],
        [1e308, report(3106)],
      ],
      ledgeOuter: [
        [NaN, report(1603)],
        [Infinity, report(1603)],
        [-Infinity, report(1603)],
        [-5, report(1600)],
        [0, stl(601600, '3745d82272fedefc07d4f98522e46c030e0f7c262e59d909bae0db2fc3647ab5')],
        [1e12, report(6)],
        [1e308, report(583)],
      ],
      cylinderHeight: [
        [NaN, report(2400)],
        [Infinity, report(2400)],
        [-Infinity, report(2400)],
        [-5, stl(604800, 'b8fa96568fbf15e7ee2cccb15979c3dd4174fcffd0999332fafc5ef4681631f0')],
        [0, stl(601600, '39ea580ba7a407966e5ba29f28cba9588702f6ed2858f9066f62dccef4d7ca4b')],
        [1e12, stl(604800, 'a6cbbe05943eb23fc3756fb156acd0442eebaa4e7b4baab5c015800a13a00d06')],
        [1e308, report(1600)],
      ],
      cylinderThickness: [
        [NaN, stl(604800, '3c62a5b35c040f5e51cb6af2c6f562c4f328290edf6b527b6fcc5db48ee73e9c')],
        [Infinity, stl(604800, '3c62a5b35c040f5e51cb6af2c6f562c4f328290edf6b527b6fcc5db48ee73e9c')],
        [-Infinity, report(4040)],
        [-5, report(1600)],
        [0, report(2400)],
        [1e12, stl(604800, '3c62a5b35c040f5e51cb6af2c6f562c4f328290edf6b527b6fcc5db48ee73e9c')],
        [1e308, stl(604800, '3c62a5b35c040f5e51cb6af2c6f562c4f328290edf6b527b6fcc5db48ee73e9c')],
      ],
      xShift: [
        [NaN, stl(604800, '81f70bb2c5317d88de17c1ca6bf8d17e131cd75b99d85d0003dcb569ef8a96b8')],
        [Infinity, stl(604800, '81f70bb2c5317d88de17c1ca6bf8d17e131cd75b99d85d0003dcb569ef8a96b8')],
        [-Infinity, stl(604800, '81f70bb2c5317d88de17c1ca6bf8d17e131cd75b99d85d0003dcb569ef8a96b8')],
        [-5, stl(604800, '327c52405c624f981130543fd9793e53b90611e8cff711c1741aa1261c2205fa')],
        [0, stl(604800, '782926f1676f1f46fc70e4fe19a4c015672e008d0e6acf19781c37aac399f945')],
        [1e12, stl(604800, '82258f4d47909e4ea7e5f515e51d7bcbad16e4bba4aa3d1095b334295b8ae17a')],
        [1e308, stl(604800, '81f70bb2c5317d88de17c1ca6bf8d17e131cd75b99d85d0003dcb569ef8a96b8')],
      ],
    },
  },
  // Flattened, only the values whose end it changes: of the rest, NaN,
  // -Infinity and 1e308 give the unflattened end (the same report, or for
  // thicknessMin -Infinity the same bytes).
  {
    flattenBottom: true,
    defaults: DEFAULT_FLAT,
    rows: {
      topHoleDiameter: [
        [NaN, DEFAULT_FLAT],
        [-Infinity, DEFAULT_FLAT],
        [1e308, DEFAULT_FLAT],
      ],
      cylinderThickness: [
        [NaN, stl(595200, '27f62d839a4364b7f13b9e99f1a8354b532c254df4c460dc16ea93d923ac19e3')],
        [-Infinity, report(4007)],
        [1e308, stl(595200, '27f62d839a4364b7f13b9e99f1a8354b532c254df4c460dc16ea93d923ac19e3')],
      ],
      xShift: [
        [NaN, stl(595200, 'c9bc6387c8f01658376403a4d6f22f9d57990ff26c9a2353656cfa7e7d8a862f')],
        [-Infinity, stl(595200, 'c9bc6387c8f01658376403a4d6f22f9d57990ff26c9a2353656cfa7e7d8a862f')],
        [1e308, stl(595200, 'c9bc6387c8f01658376403a4d6f22f9d57990ff26c9a2353656cfa7e7d8a862f')],
      ],
    },
  },
];

const label = (v) => (Object.is(v, -0) ? '-0' : String(v));

for (const { flattenBottom, defaults, rows } of TABLES) {
  describe(`every number parameter${flattenBottom ? ', bottom flattened' : ''}`, () => {
    test('defaults', () => assert.deepEqual(outcome({ flattenBottom }), defaults));
    for (const [key, cases] of Object.entries(rows)) {
      for (const [value, expected] of cases) {
        test(`${key} = ${label(value)}`, { timeout: 60000 }, () => {
          assert.deepEqual(outcome({ [key]: value, flattenBottom }), expected);
        });
      }
    }
  });
}
