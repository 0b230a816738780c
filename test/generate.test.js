// What generateSTL returns: the file layout, the closed surface, and the
// inputs that must or must not change the bytes.
'use strict';

const { describe, test, before } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { generateSTL } = require('..');
const { encodePng, rgbaPng, solidPng, gradientPng } = require('./support/png');
const { HEADER_BYTES, FACET_BYTES, facetCount, readFacets, checkClosed, signedVolume } = require('./support/stl');

const SAMPLE = fs.readFileSync(path.join(__dirname, '..', 'samples', 'earth.jpg')).toString('base64');
const GRADIENT = gradientPng(64, 32).toString('base64');

// 800 segments x 4 triangles per shell band, 186 bands down to the neck, plus
// 12,800 for neck and ledge, less the 3,200 degenerate ones the filter drops.
const DEFAULT_FACETS = 3200 * 186 + 12800 - 3200;
// With flattenBottom the neck meets the shell at ring 183.
const FLAT_FACETS = 3200 * 183 + 12800 - 3200;

function sha256(buf) {
  return crypto.createHash('sha256').update(buf).digest('hex');
}

function assertLayout(buf, facets) {
  assert.ok(Buffer.isBuffer(buf));
  assert.equal(buf.length, HEADER_BYTES + 4 + FACET_BYTES * facets);
  assert.ok(buf.subarray(0, HEADER_BYTES).equals(Buffer.alloc(HEADER_BYTES)), 'header must be 80 zero bytes');
  assert.equal(facetCount(buf), facets);
  for (let k = 0; k < facets; k++) {
    const word = buf.readUInt16LE(HEADER_BYTES + 4 + FACET_BYTES * k + 48);
    if (word !== 0) assert.fail(`facet ${k} has attribute word ${word}`);
  }
}

// One closed surface without handles: every edge used once in each direction,
// and V - E + F = 2.
function assertClosed(buf) {
  const { vertexCount, edgeCount, badCount, bad } = checkClosed(buf);
  assert.equal(badCount, 0, `${badCount} edges not used exactly once each way, e.g. ${JSON.stringify(bad)}`);
  const facets = facetCount(buf);
  assert.equal(edgeCount * 2, facets * 3);
  assert.equal(vertexCount - edgeCount + facets, 2);
}

describe('default parameters', () => {
  let gradient;
  let sample;
  before(() => {
    gradient = generateSTL(GRADIENT, 64, 32, {});
    sample = generateSTL(SAMPLE, 2048, 1024, {});
  });

  test('any picture gives 604,800 facets in 30,240,084 bytes with a zero header and zero attribute words', () => {
    assertLayout(gradient, DEFAULT_FACETS);
    assertLayout(sample, DEFAULT_FACETS);
    assert.equal(sample.length, 30240084);
  });

  test('the surface is closed and consistently wound', () => {
    assertClosed(sample);
  });

  test('every normal is the unit normal of its corners by the right-hand rule', () => {
    const { count, normals, corners } = readFacets(sample);
    let worst = 1;
    for (let k = 0; k < count; k++) {
      const n = normals.subarray(k * 3, k * 3 + 3);
      const c = corners.subarray(k * 9, k * 9 + 9);
      const ux = c[3] - c[0], uy = c[4] - c[1], uz = c[5] - c[2];
      const vx = c[6] - c[0], vy = c[7] - c[1], vz = c[8] - c[2];
      const cx = uy * vz - uz * vy, cy = uz * vx - ux * vz, cz = ux * vy - uy * vx;
      const len = Math.hypot(cx, cy, cz);
      const nlen = Math.hypot(n[0], n[1], n[2]);
      if (Math.abs(nlen - 1) > 1e-6) assert.fail(`facet ${k}: normal length ${nlen}`);
      worst = Math.min(worst, (n[0] * cx + n[1] * cy + n[2] * cz) / len);
    }
    assert.ok(worst > 0.99, `a normal deviates from its facet's winding: cosine ${worst}`);
  });

  test('the signed volume is positive', () => {
    assert.ok(signedVolume(readFacets(sample)) > 0);
  });

  test('the top pole is closed at (0, 0, 40) and the ledge stands at the lowest plane', () => {
    const { count, corners } = readFacets(sample);
    let top = -Infinity;
    let bottom = Infinity;
    for (let i = 2; i < count * 9; i += 3) {
      top = Math.max(top, corners[i]);
      bottom = Math.min(bottom, corners[i]);
    }
    assert.equal(top, 40);
    // ledge bottom = -sqrt(40^2 - 8.7^2) - cylinderHeight - thicknessMax
    assert.equal(bottom, Math.fround(-Math.sqrt(40 * 40 - 8.7 * 8.7) - 4 - 2.4));
  });

  test('the picture changes the bytes but not the size', () => {
    assert.equal(gradient.length, sample.length);
    assert.equal(gradient.equals(sample), false);
  });
});

describe('flattenBottom', () => {
  let flat;
  before(() => {
    flat = generateSTL(GRADIENT, 64, 32, { flattenBottom: true });
  });

  test('gives 595,200 facets: 598,400 built less the 3,200 degenerate ones', () => {
    assertLayout(flat, FLAT_FACETS);
    assert.equal(flat.length, 29760084);
  });

  test('the surface is closed and the volume positive', () => {
    assertClosed(flat);
    assert.ok(signedVolume(readFacets(flat)) > 0);
  });
});

describe('inputs that do not change the bytes', () => {
  let reference;
  before(() => {
    reference = sha256(generateSTL(GRADIENT, 64, 32, {}));
  });

  test('a second call gives the same bytes, in a fresh Buffer', () => {
    const first = generateSTL(GRADIENT, 64, 32, {});
    assert.equal(sha256(first), reference);
    first.fill(0xa5);
    const second = generateSTL(GRADIENT, 64, 32, {});
    assert.equal(sha256(second), reference);
    second.fill(0);
    assert.equal(first[HEADER_BYTES], 0xa5, 'an earlier result must not share memory with a later one');
  });

  const cases = [
    { name: 'topHoleDiameter 12.5', args: [GRADIENT, 64, 32, { topHoleDiameter: 12.5 }] },
    { name: 'topHoleDiameter -3', args: [GRADIENT, 64, 32, { topHoleDiameter: -3 }] },
    { name: 'topHoleDiameter NaN', args: [GRADIENT, 64, 32, { topHoleDiameter: NaN }] },
    // base64 text: line breaks, no padding, surplus padding and blanks.
    { name: 'base64 wrapped at 76 with CR LF', args: [GRADIENT.replace(/.{76}/g, '$&\r\n') + '\r\n', 64, 32, {}] },
    { name: 'base64 without padding, then blanks and surplus padding', args: [` \t${GRADIENT.replace(/=+$/, '')}\n= = =\v\f`, 64, 32, {}] },
  ];
  for (const { name, args } of cases) {
    test(name, () => assert.equal(sha256(generateSTL(...args)), reference));
  }
});

describe('pictures', () => {
  // A grey picture, given in several PNG encodings that all decode to the
  // same RGBA pixels. Alpha is never read, so transparency changes nothing.
  const W = 48;
  const H = 24;
  const grey = (x, y) => (x * 5 + y * 3) % 256;
  const greys = [];
  for (let y = 0; y < H; y++) for (let x = 0; x < W; x++) greys.push(grey(x, y));
  const b64 = (png) => png.toString('base64');

  let reference;
  let black;
  let white;
  before(() => {
    reference = sha256(generateSTL(b64(rgbaPng(W, H, (x, y) => [grey(x, y), grey(x, y), grey(x, y), 255])), W, H, {}));
    black = generateSTL(b64(solidPng(64, 32, [0, 0, 0])), 64, 32, {});
    white = generateSTL(b64(solidPng(64, 32, [255, 255, 255])), 64, 32, {});
  });

  const encodings = [
    { name: '8-bit grey', png: () => encodePng({ width: W, height: H, colorType: 'gray', samples: greys }) },
    { name: '16-bit RGB', png: () => encodePng({ width: W, height: H, colorType: 'rgb', bitDepth: 16, samples: greys.flatMap((v) => [v * 257, v * 257, v * 257]) }) },
    {
      name: 'palette',
      png: () => encodePng({ width: W, height: H, colorType: 'palette', samples: greys, palette: Array.from({ length: 256 }, (_, v) => [v, v, v]) }),
    },
    { name: 'RGBA, fully transparent', png: () => rgbaPng(W, H, (x, y) => [grey(x, y), grey(x, y), grey(x, y), 0]) },
  ];
  for (const { name, png } of encodings) {
    test(`${name} gives the same bytes as 8-bit RGBA`, () => {
      assert.equal(sha256(generateSTL(b64(png()), W, H, {})), reference);
    });
  }

  test('black and white give files of the same size that differ', () => {
    assertLayout(black, DEFAULT_FACETS);
    assertLayout(white, DEFAULT_FACETS);
    assert.equal(black.equals(white), false);
  });

  test('a white picture thins the wall: less volume than a black one, both closed', () => {
    assertClosed(white);
    const vBlack = signedVolume(readFacets(black));
    const vWhite = signedVolume(readFacets(white));
    assert.ok(vWhite > 0);
    assert.ok(vBlack > vWhite, `black ${vBlack} must exceed white ${vWhite}`);
  });

  test('a 1 x 1 picture gives the same bytes as a larger one of its colour', () => {
    assert.equal(sha256(generateSTL(b64(solidPng(1, 1, [0, 0, 0])), 1, 1, {})), sha256(black));
  });
});

describe('whole-file digests', () => {
  // These guard the output byte for byte: any change in the arithmetic, the
  // order of the facets or the float rounding shows up here. Taken from the
  // module once its output had passed the checks above.
  const cases = [
    {
      name: '64 x 32 gradient, default parameters',
      params: {},
      sha256: '01fb87a8e0a5628c59bafb056ce1c29ff36cff8e216b7225d2d8d120c57db39e',
    },
    {
      name: '64 x 32 gradient, diameter 60, flattenBottom, xShift 0.3',
      params: { diameter: 60, flattenBottom: true, xShift: 0.3 },
      sha256: '33138780e2e4e5cd2bd4d0781c0827269fb763912239752e5014982b656b8795',
      check(buf) {
        // The pinned file must itself be a sound solid.
        assertClosed(buf);
        assert.ok(signedVolume(readFacets(buf)) > 0);
      },
    },
  ];
  for (const { name, params, sha256: expected, check } of cases) {
    test(name, () => {
      const buf = generateSTL(GRADIENT, 64, 32, params);
      assert.equal(sha256(buf), expected);
      if (check) check(buf);
    });
  }
});
