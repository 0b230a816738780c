// Failures after the arguments are read: base64 text, picture file, and a
// shape whose surface is not closed. Each is an Error with an exact message.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const { generateSTL } = require('..');
const { gradientPng } = require('./support/png');

const PICTURE = gradientPng(16, 8).toString('base64');
const NOT_A_PICTURE = 'Failed to create PNG decoder from stream (HRESULT=2291674960)';

function expectError(fn, message) {
  assert.throws(fn, (err) => {
    assert.ok(err instanceof Error, `expected an Error, got ${typeof err}: ${err}`);
    assert.equal(err.message, message);
    assert.equal(Object.hasOwn(err, 'code'), false, 'the error must carry no code');
    return true;
  });
}

describe('base64 text', () => {
  const cases = [
    { name: 'an asterisk', text: '***', message: 'Invalid base64 input' },
    { name: 'a data-URL header', text: `data:image/png;base64,${PICTURE}`, message: 'Invalid base64 input' },
    { name: 'URL-safe "-"', text: 'QU-D', message: 'Invalid base64 input' },
    { name: 'URL-safe "_"', text: 'QU_D', message: 'Invalid base64 input' },
    { name: 'a NUL character', text: 'QU\0D', message: 'Invalid base64 input' },
    { name: 'a non-ASCII character', text: 'QUJDé', message: 'Invalid base64 input' },
    { name: 'a non-breaking space', text: 'QUJD\u00a0', message: 'Invalid base64 input' },
    { name: 'an invalid byte after padding', text: 'QQ==*', message: 'Invalid base64 input' },
    { name: 'an invalid byte at the end of a picture', text: `${PICTURE}.`, message: 'Invalid base64 input' },
    { name: 'data after padding', text: 'QQ==QQ==', message: 'Invalid base64 padding' },
    { name: 'data after a leading "="', text: '=QUJD', message: 'Invalid base64 padding' },
    { name: 'data after padding and blanks', text: 'QQ= \n Q', message: 'Invalid base64 padding' },
    { name: 'a picture followed by more data', text: `${PICTURE.replace(/=*$/, '=')}QUJD`, message: 'Invalid base64 padding' },
  ];
  for (const { name, text, message } of cases) {
    test(`${name} -> ${message}`, () => expectError(() => generateSTL(text, 16, 8, {}), message));
  }
});

describe('picture file', () => {
  // Text that decodes to no bytes at all ends at the memory step.
  const empty = ['', '   \t\r\n', '====', 'Q', 'Q===', ' = = '];
  for (const text of empty) {
    test(`${JSON.stringify(text)} decodes to nothing -> GlobalLock failed`, () => {
      expectError(() => generateSTL(text, 16, 8, {}), 'GlobalLock failed');
    });
  }

  const notPictures = [
    { name: 'plain text', bytes: Buffer.from('hello, this is not a picture') },
    { name: 'three letters', bytes: Buffer.from('ABC') },
    { name: 'one byte', bytes: Buffer.from([0x41]) },
    // generateSTL keeps its words for the formats the package names.
    { name: 'a HEIC photo', bytes: require('./support/isobmff').HEIC },
    { name: 'an AVIF picture', bytes: require('./support/isobmff').AVIF },
  ];
  for (const { name, bytes } of notPictures) {
    test(`${name} -> ${NOT_A_PICTURE}`, () => {
      expectError(() => generateSTL(bytes.toString('base64'), 16, 8, {}), NOT_A_PICTURE);
    });
  }
});

describe('a shape that fails the edge check', () => {
  const NUM = '(-?\\d+\\.\\d{6})';
  const LINE = new RegExp(` edge\\((\\d+),(\\d+)\\)=(\\d+) A\\(${NUM},${NUM},${NUM}\\) B\\(${NUM},${NUM},${NUM}\\)\n`, 'y');

  // Parses the report, checking its layout as it goes.
  function parseReport(message) {
    const head = /^Generated non-manifold mesh: (\d+) edges have count != 2\. Sample:\n/.exec(message);
    assert.ok(head, `unexpected first line: ${JSON.stringify(message.slice(0, 120))}`);
    const lines = [];
    LINE.lastIndex = head[0].length;
    while (LINE.lastIndex < message.length) {
      const at = LINE.lastIndex;
      const m = LINE.exec(message);
      assert.ok(m, `malformed sample line: ${JSON.stringify(message.slice(at, at + 120))}`);
      const [first, second, count, ...xyz] = m.slice(1).map(Number);
      lines.push({ first, second, count, a: xyz.slice(0, 3), b: xyz.slice(3) });
    }
    return { faulty: Number(head[1]), lines };
  }

  const cases = [
    {
      // The neck is as wide as the globe, so it meets the shell at the
      // equator (z = 0) and the bore (radius 38) swallows the ledge rim
      // (radius 10): both rim circles, at z = -4 and z = -6.4, are left
      // with edges used once.
      name: 'cylinderOuter equal to diameter',
      params: { cylinderOuter: 80 },
      faulty: 1600,
      line: ({ count, a, b }) => {
        assert.equal(count, 1);
        for (const [x, y, z] of [a, b]) {
          assert.ok(Math.abs(Math.hypot(x, y) - 10) < 2e-6, `(${x}, ${y}) is not on the rim circle`);
          assert.ok(z === -4 || z === -6.4, `z ${z} is not a rim height`);
        }
      },
    },
    { name: 'thicknessMax 0', params: { thicknessMax: 0 } },
  ];
  for (const { name, params, faulty, line } of cases) {
    test(`${name} -> the non-manifold report`, () => {
      let report;
      assert.throws(
        () => generateSTL(PICTURE, 16, 8, params),
        (err) => {
          assert.ok(err instanceof Error);
          assert.equal(Object.hasOwn(err, 'code'), false);
          report = parseReport(err.message);
          return true;
        },
      );
      if (faulty !== undefined) assert.equal(report.faulty, faulty);
      assert.ok(report.faulty > 10);
      assert.equal(report.lines.length, 10);
      for (const l of report.lines) {
        assert.ok(l.first <= l.second, `edge(${l.first},${l.second}) must list the smaller index first`);
        assert.notEqual(l.count, 2);
        if (line) line(l);
      }
    });
  }
});

// Shapes that pass the edge check but whose positions or normals overflow a
// float or are not numbers: the file would be garbage, so the call fails.
describe('a shape whose coordinates are not finite', () => {
  const cases = [
    { ledgeOuter: 1e300 },
    { ledgeOuter: -1e39 },
    { thicknessMax: -1e300 },
    { cylinderOuter: -1e39 },
  ];
  for (const params of cases) {
    test(JSON.stringify(params), () => {
      assert.throws(() => generateSTL(PICTURE, 16, 8, params), {
        message: 'Generated mesh has non-finite coordinates',
      });
    });
  }
});
