// The size rules against the module: on each border, the shape just inside
// is generated and closed, the shape just outside is refused by checkSizes
// and by every call that takes sizes. Then the warnings, the rules as the
// page loads them, and the plain answers for the module's failures.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const api = require('..');
const { SIZE_RULES, FIELD_NAMES, checkSizes, explainFailure, notAPictureWords, turnToXShift, xShiftToTurn } = require('../lib/rules');
const { PARAMETERS } = require('../lib/defaults');
const { DEFAULTS } = require('../lib/defaults');
const { readFacets, checkClosed, signedVolume } = require('./support/stl');
const { solidPng, rgbaPng, gradientPng } = require('./support/png');

const SAMPLE = fs.readFileSync(path.join(__dirname, '..', 'samples', 'earth.jpg'));
const full = (params) => ({ ...DEFAULTS, ...params });

// Each border: the field, a shape just inside, and one just outside with
// the bound its refusal names.
const BORDERS = [
  { field: 'diameter', inside: { diameter: 1000 }, outside: { diameter: 1000.01 }, bound: 1000 },
  { field: 'diameter', inside: { diameter: 24.8 }, outside: { diameter: 24.79 }, bound: 24.8 },
  { field: 'diameter', inside: { diameter: 24.8 }, outside: { diameter: 0 }, bound: 0 },
  { field: 'thicknessMax', inside: { thicknessMax: 0.05 }, outside: { thicknessMax: 0.049 }, bound: 0.05 },
  { field: 'diameter', inside: { thicknessMax: 30 }, outside: { thicknessMax: 30.01 }, bound: 80.02 },
  { field: 'thicknessMax', inside: { thicknessMax: 30 }, outside: { thicknessMax: 40 }, bound: 40 },
  // A bore wider than the hollow; a bore that reaches the picture's relief.
  { field: 'thicknessMax', inside: { cylinderOuter: 56, ledgeOuter: 56, cylinderThickness: 15, thicknessMin: 14.99, thicknessMax: 26.99 }, outside: { cylinderOuter: 56, ledgeOuter: 56, cylinderThickness: 15, thicknessMin: 15, thicknessMax: 27.01 }, bound: 27 },
  { field: 'cylinderThickness', inside: { cylinderOuter: 56, ledgeOuter: 56, thicknessMax: 8, cylinderThickness: 2.4 }, outside: { cylinderOuter: 56, ledgeOuter: 56, thicknessMax: 8, cylinderThickness: 2.3 }, bound: 2.33202384293 },
  { field: 'thicknessMin', inside: { thicknessMin: 0.05 }, outside: { thicknessMin: 0 }, bound: 0.05 },
  { field: 'thicknessMin', inside: { thicknessMin: 39.99, thicknessMax: 10 }, outside: { thicknessMin: 40, thicknessMax: 10 }, bound: 40 },
  // The deepest negative: its bulge stays above the neck, which then must
  // be all but the narrowest.
  { field: 'thicknessMin', inside: { thicknessMin: 35, cylinderOuter: 3, ledgeOuter: 3, cylinderThickness: 1 }, outside: { thicknessMin: 35.55 }, bound: 35.5370849898 },
  { field: 'cylinderOuter', inside: { thicknessMin: 20, cylinderOuter: 40.45, ledgeOuter: 40.45 }, outside: { thicknessMin: 20, cylinderOuter: 40.47, ledgeOuter: 40.47 }, bound: 40.4613395725 },
  { field: 'cylinderOuter', inside: { cylinderOuter: 56.56, ledgeOuter: 56.56 }, outside: { cylinderOuter: 56.58, ledgeOuter: 56.58 }, bound: 56.5685424949 },
  { field: 'cylinderOuter', inside: { cylinderOuter: 1.26, cylinderThickness: 0.5 }, outside: { cylinderOuter: 1.25, cylinderThickness: 0.5 }, bound: 1.25658538495 },
  { field: 'ledgeOuter', inside: { ledgeOuter: 17.4 }, outside: { ledgeOuter: 17.39 }, bound: 17.4 },
  { field: 'ledgeOuter', inside: { ledgeOuter: 17.42 }, outside: { ledgeOuter: 17.41 }, bound: 17.42 },
  { field: 'ledgeOuter', inside: { ledgeOuter: 1000 }, outside: { ledgeOuter: 1000.01 }, bound: 1000 },
  { field: 'cylinderHeight', inside: { cylinderHeight: 0.1 }, outside: { cylinderHeight: 0 }, bound: 0.1 },
  { field: 'cylinderHeight', inside: { cylinderHeight: 1000 }, outside: { cylinderHeight: 1000.01 }, bound: 1000 },
  { field: 'cylinderThickness', inside: { cylinderThickness: 8.69 }, outside: { cylinderThickness: 8.7 }, bound: 8.7 },
  { field: 'cylinderThickness', inside: { cylinderThickness: 0.05 }, outside: { cylinderThickness: -1 }, bound: 0.05 },
  { field: 'xShift', inside: { xShift: -3.75 }, outside: { xShift: NaN }, bound: null },
  { field: 'topHoleDiameter', inside: { topHoleDiameter: -3 }, outside: { topHoleDiameter: Infinity }, bound: null },
  { field: 'flattenBottom', inside: { flattenBottom: true, thicknessMin: 3 }, outside: { flattenBottom: 1 }, bound: null },
];

const key = (params) => JSON.stringify(params);
const nearBound = (actual, expected) => assert.ok(Math.abs(actual - expected) < 1e-9, `bound ${actual}, not ${expected}`);

describe('every shape just inside a border is generated as one closed solid', () => {
  const insides = [...new Map(BORDERS.map((b) => [key(b.inside), b.inside])).values()];
  for (const inside of insides) {
    test(key(inside), () => {
      assert.deepEqual(checkSizes(full(inside)).errors, []);
      const stl = api.generateGlobe(SAMPLE, inside);
      const closed = checkClosed(stl);
      assert.equal(closed.badCount, 0, JSON.stringify(closed.bad));
      assert.ok(signedVolume(readFacets(stl)) > 0, 'wound inside out');
    });
  }
});

describe('every shape just outside a border is refused before any work', () => {
  for (const { field, outside, bound } of BORDERS) {
    test(`${key(outside)} -> ${field}`, async () => {
      const { errors } = checkSizes(full(outside));
      assert.ok(errors.length > 0, 'accepted');
      const [first] = errors;
      assert.equal(first.field, field);
      if (bound === null) assert.equal(first.bound, null);
      else nearBound(first.bound, bound);
      assert.ok(Object.is(first.value, full(outside)[field]));
      // The message names the field, its value and the bound.
      assert.ok(first.message.startsWith(`${field} must be `), first.message);
      assert.ok(first.message.includes(`not ${first.value}`), first.message);
      if (bound !== null) assert.ok(first.message.includes(String(+bound.toFixed(3))), first.message);
      // flattenBottom: 1 is the module's reader's to refuse, in its words.
      if (field === 'flattenBottom') return;
      const refused = { name: 'RangeError', message: first.message };
      // A missing file: nothing is read before the refusal.
      const missing = path.join(__dirname, 'no-such-picture.png');
      assert.throws(() => api.generateGlobe(missing, outside), refused);
      assert.throws(() => api.renderPreview(missing, outside), refused);
      await assert.rejects(api.generateGlobeAsync(missing, outside), refused);
      await assert.rejects(api.renderPreviewAsync(missing, outside), refused);
    });
  }

  test('each refusal carries every error and the warnings', () => {
    assert.throws(() => api.generateGlobe(SAMPLE, { thicknessMin: -1, cylinderThickness: 20 }), (err) => {
      assert.equal(err.name, 'RangeError');
      assert.equal(err.message, err.errors[0].message);
      assert.deepEqual(err.errors.map((e) => [e.field, e.value, e.bound]), [['thicknessMin', -1, 0.05], ['cylinderThickness', 20, 8.7]]);
      assert.deepEqual(err.warnings, []);
      return true;
    });
  });

  test('a value of the wrong type is left to the module\'s reader, in its words', () => {
    assert.throws(() => api.generateGlobe(SAMPLE, { diameter: '80' }), { message: 'Expected number' });
  });

  test('generateSTL keeps its own behaviour for every value', () => {
    const stl = api.generateSTL(SAMPLE.toString('base64'), 0, 0, { thicknessMin: -1 });
    assert.equal(stl.readUInt32LE(80), 604800);
  });
});

// Outside the rules the module itself fails: each shape on the picture and
// at the detail where it is worst (the floors come from the finest grid),
// refused by checkSizes for the rule it breaks, and not closed when the
// module is asked without the check. Only the neck's bulge rule is tight;
// the other floors keep a margin in which the module still closes (at
// detail 4: walls of 0.049 mm, a 24.79 mm globe, thicknessMax 31.2 in an
// 80 mm one, a rim of 0.0005 mm, a neck wall of 2.15 mm against 2.332), so
// their shapes stand where the module's own failure begins.
describe('outside a rule the module itself fails', () => {
  const native = require('../lib/native').globe();
  const { MESH_DEFAULTS } = require('../lib/options');
  const WHITE = solidPng(8, 8, [255, 255, 255]);
  const CHECKER = rgbaPng(64, 32, (x, y) => ((x + y) % 2 ? [255, 255, 255, 255] : [0, 0, 0, 255]));
  const plain = { ...MESH_DEFAULTS, tone: 'linear', sampling: 'nearest' };
  const finest = { ...MESH_DEFAULTS, detail: 4 };
  const cases = [
    { params: { thicknessMin: 0 }, picture: SAMPLE, options: MESH_DEFAULTS, field: 'thicknessMin', bound: 0.05 },
    { params: { thicknessMax: 0 }, picture: SAMPLE, options: MESH_DEFAULTS, field: 'thicknessMax', bound: 0.05 },
    { params: { cylinderThickness: 0 }, picture: SAMPLE, options: MESH_DEFAULTS, field: 'cylinderThickness', bound: 0.05 },
    // The hollow's top is the first to open, at the finest grid: a hollow
    // of 16.8 mm, then one of 17 mm.
    { params: { diameter: 21.6 }, picture: SAMPLE, options: finest, field: 'diameter', bound: 24.8 },
    { params: { thicknessMax: 31.5 }, picture: SAMPLE, options: finest, field: 'diameter', bound: 83 },
    // A negative's bulge past the neck, just past the rule.
    { params: { thicknessMin: 20, cylinderOuter: 40.462, ledgeOuter: 40.462 }, picture: CHECKER, options: MESH_DEFAULTS, field: 'cylinderOuter', bound: 40.4613395725 },
    { params: { ledgeOuter: 17.4001 }, picture: SAMPLE, options: finest, field: 'ledgeOuter', bound: 17.42 },
    // The bore against the picture's relief, where white sinks it most.
    { params: { cylinderOuter: 56, ledgeOuter: 56, thicknessMax: 8, cylinderThickness: 2.1 }, picture: WHITE, options: { ...plain, detail: 4 }, field: 'cylinderThickness', bound: 2.33202384293 },
  ];
  for (const { params, picture, options, field, bound } of cases) {
    test(`${key(params)} at detail ${options.detail}`, () => {
      const [first] = checkSizes(full(params)).errors;
      assert.ok(first, 'accepted');
      assert.equal(first.field, field);
      nearBound(first.bound, bound);
      assert.throws(() => native.generateGlobe(picture, params, options), /non-manifold/);
    });
  }

  test('the tightest shape inside the floors closes at detail 4', () => {
    const tightest = { diameter: 24.8, ledgeOuter: 17.42 };
    assert.deepEqual(checkSizes(full(tightest)).errors, []);
    const stl = native.generateGlobe(SAMPLE, tightest, finest);
    assert.ok(stl.readUInt32LE(80) > 7000000, String(stl.readUInt32LE(80)));
  });
});

describe('warnings: printable, but maybe not what was meant', () => {
  const cases = [
    { params: {}, fields: [] },
    { params: { thicknessMin: 3 }, fields: ['thicknessMin'], words: /negative/ },
    { params: { topHoleDiameter: 12 }, fields: ['topHoleDiameter'], words: /no effect/ },
    { params: { thicknessMin: 0.1 }, fields: ['thicknessMin'], words: /below 0\.2 mm/ },
    // No warnings beside errors: the shape is not made.
    { params: { thicknessMin: 3, diameter: 0 }, fields: [] },
  ];
  for (const { params, fields, words } of cases) {
    test(`${key(params)} -> ${fields.join(', ') || 'none'}`, () => {
      const { warnings } = checkSizes(full(params));
      assert.deepEqual(warnings.map((w) => w.field), fields);
      for (const w of warnings) assert.match(w.message, words);
    });
  }

  test('the API takes a warned shape and says nothing', () => {
    assert.equal(api.generateGlobe(SAMPLE, { thicknessMin: 3 }).readUInt32LE(80), 604800);
  });
});

test('the page loads the same file as a classic script, with no require()', () => {
  const source = fs.readFileSync(path.join(__dirname, '..', 'lib', 'rules.js'), 'utf8');
  assert.doesNotMatch(source, /\brequire\s*\(/);
  const page = vm.createContext({});
  vm.runInContext(source, page);
  const rules = page.quorvelRules;
  assert.deepEqual(Object.keys(rules).sort(), ['FIELD_NAMES', 'SIZE_RULES', 'checkSizes', 'describeBore', 'explainFailure', 'notAPictureWords', 'turnToXShift', 'xShiftToTurn']);
  const params = full({ cylinderThickness: 20 });
  assert.deepEqual(JSON.parse(JSON.stringify(rules.checkSizes(params))), checkSizes(params));
  assert.deepEqual(SIZE_RULES.fields, api.parameters.map((p) => p.name));
  assert.equal(api.checkSizes, checkSizes);
  assert.equal(api.SIZE_RULES, SIZE_RULES);
});

describe('explainFailure: what a module failure means', () => {
  const NOT_A_PICTURE = 'The file is not a picture quorvel-stl can read, or it is damaged';
  const cases = [
    { raw: 'Not a picture this module reads (PNG, JPEG, GIF, TIFF, WebP, BMP)', title: NOT_A_PICTURE, code: null, picture: true },
    { raw: 'Failed to create PNG decoder from stream (HRESULT=2291674960)', title: NOT_A_PICTURE, code: '0x88982F50', picture: true },
    { raw: 'Failed to create PNG decoder from stream (HRESULT=2291674977)', title: NOT_A_PICTURE, code: '0x88982F61', advice: /damaged/, picture: true },
    { raw: 'Failed to copy RGBA pixels (HRESULT=2291674976)', title: NOT_A_PICTURE, code: '0x88982F60', advice: /damaged/, picture: true },
    { raw: 'decoder said 0x88982f50', title: NOT_A_PICTURE, code: '0x88982F50', picture: true },
    { raw: 'Damaged JPEG picture data: Premature end of JPEG file', title: NOT_A_PICTURE, code: null, advice: /damaged/, picture: true },
    { raw: 'Failed to copy RGBA pixels (HRESULT=2147942487)', title: /too large/, code: '0x80070057', picture: true },
    { raw: 'PNG picture too large: 3000000000 x 2 pixels', title: /too large/, code: null, picture: true },
    { raw: 'Empty GIF picture: 0 x 0 pixels', title: /no pixels/, code: null, picture: true },
    { raw: 'Invalid base64 input', title: NOT_A_PICTURE, code: null, picture: true },
    { raw: 'Generated non-manifold mesh: 800 edges have count != 2. Sample:\n edge(1,2)=1', title: /^These sizes cannot close into one solid: /, code: null, field: null },
    { raw: 'Generated mesh has non-finite coordinates', title: /^These sizes cannot close into one solid: /, code: null },
    { raw: 'Expected number', title: /not a number/, code: null },
    { raw: 'Not a picture this module reads (PNG, JPEG, GIF, TIFF, WebP, BMP). HEIC photos are not read yet: export it as JPEG, or set the camera to Most Compatible', title: 'HEIC photos are not read yet', code: null, advice: /Most Compatible/, picture: true },
    { raw: 'Not a picture this module reads (PNG, JPEG, GIF, TIFF, WebP, BMP). AVIF pictures are not read yet: export it as JPEG or PNG', title: 'AVIF pictures are not read yet', code: null, advice: /JPEG or PNG/, picture: true },
    { raw: 'something new', title: /failed/, code: null },
    // Refused for what they are, not failures of the module.
    { raw: 'Not a picture this module reads (PNG, JPEG, GIF, TIFF, WebP, BMP). The file is empty: it holds no bytes', title: 'The file is empty', code: null, advice: /no bytes/, picture: true, refusal: true },
    { raw: 'Picture of 30000 x 30000 pixels is over the limit of 268402689 pixels (limitInputPixels)', title: 'The picture has more pixels than quorvel-stl takes', code: null, advice: /^Scale the picture down .*\.$/, picture: true, refusal: true },
  ];
  for (const { raw, title, code, advice, field = null, picture = false, refusal = false } of cases) {
    test(JSON.stringify(raw.split('\n')[0]), () => {
      const answer = explainFailure(raw);
      assert.deepEqual(Object.keys(answer), ['title', 'advice', 'field', 'code', 'raw', 'picture', 'refusal']);
      assert.equal(answer.picture, picture, 'whether the file is at fault');
      assert.equal(answer.refusal, refusal, 'whether it is a refusal rather than a failure');
      if (typeof title === 'string') assert.equal(answer.title, title);
      else assert.match(answer.title, title);
      assert.equal(answer.code, code);
      assert.equal(answer.field, field);
      assert.equal(answer.raw, raw);
      assert.ok(answer.advice.length > 0);
      if (advice) assert.match(answer.advice, advice);
    });
  }

  test('a file that is no picture the module reads, in the page\'s words: a format it names told as it tells it', () => {
    for (const [raw, words] of [
      ['Not a picture this module reads (PNG, JPEG, GIF, TIFF, WebP, BMP)', 'The file is not a picture quorvel-stl can read: choose a PNG, JPEG, GIF, TIFF, WebP or BMP file'],
      ['Not a picture this module reads (PNG, JPEG, GIF, TIFF, WebP, BMP). HEIC photos are not read yet: export it as JPEG', 'HEIC photos are not read yet: export it as JPEG'],
      ['Not a picture this module reads (PNG, JPEG, GIF, TIFF, WebP, BMP). AVIF pictures are not read yet: export it as JPEG or PNG', 'AVIF pictures are not read yet: export it as JPEG or PNG'],
    ]) assert.equal(notAPictureWords(raw), words, raw);
  });

  test('with the sizes, a shape that cannot close points at the field at fault', () => {
    const answer = explainFailure('Generated non-manifold mesh: 1600 edges have count != 2.', full({ cylinderOuter: 100 }));
    assert.equal(answer.field, 'cylinderOuter');
    assert.match(answer.advice, /cylinderOuter must be at most 56\.569 mm/);
    // Sizes within the rules: no field to blame.
    assert.equal(explainFailure('Generated non-manifold mesh: 2 edges', DEFAULTS).field, null);
  });

  test('the module\'s own words for a file that is no picture, an empty one or one of too many pixels are explained', () => {
    const messageOf = (picture, options) => {
      try {
        api.generateGlobe(picture, {}, options);
      } catch (err) {
        return err.message;
      }
      return assert.fail('the picture was taken');
    };
    assert.equal(explainFailure(messageOf(Buffer.from('hello, this is not a picture'))).title, NOT_A_PICTURE);
    assert.equal(explainFailure(messageOf(Buffer.alloc(0))).title, 'The file is empty');
    assert.equal(explainFailure(messageOf(gradientPng(16, 8), { limitInputPixels: 100 })).title, 'The picture has more pixels than quorvel-stl takes');
  });
});

describe('messages name the fields in the words of whoever reads them', () => {
  const API_NAME = new RegExp(`\\b(${SIZE_RULES.fields.join('|')})\\b`);
  const FLAG = new Map(PARAMETERS.map((p) => [p.name, `--${p.option}`]));

  test('the names agree with the parameter table, one for every field', () => {
    assert.deepEqual(Object.keys(FIELD_NAMES), SIZE_RULES.fields);
    for (const p of PARAMETERS) {
      assert.equal(FIELD_NAMES[p.name].flag, p.option, p.name);
      assert.match(FIELD_NAMES[p.name].label, /^[A-Z][a-z]*( [a-z]+)*$/, p.name);
    }
    assert.equal(new Set(Object.values(FIELD_NAMES).map((n) => n.label)).size, SIZE_RULES.fields.length);
  });

  // Every refusal on the borders, and the warnings: the same rule, the same
  // numbers, only the names differ, wherever they stand in the message.
  const shapes = [...BORDERS.map((b) => b.outside), { thicknessMin: 3 }, { topHoleDiameter: 5 }, { ledgeOuter: 17.41 }, { diameter: 20, thicknessMin: 0, cylinderThickness: 20 }];
  const words = [
    { words: 'flag', name: (f) => FLAG.get(f) },
    { words: 'label', name: (f) => FIELD_NAMES[f].label },
  ];
  for (const { words: w, name } of words) {
    test(`${w}: every message begins with the field's ${w} and names no property`, () => {
      for (const shape of shapes) {
        const api = checkSizes(full(shape));
        const told = checkSizes(full(shape), { words: w });
        const all = [...api.errors, ...api.warnings];
        const toldAll = [...told.errors, ...told.warnings];
        assert.ok(all.length > 0, key(shape));
        assert.deepEqual(toldAll.map((e) => [e.field, e.bound]), all.map((e) => [e.field, e.bound]));
        for (const [i, e] of toldAll.entries()) {
          // What is left once the fields' own names in these words are taken out.
          const rest = SIZE_RULES.fields.map(name).sort((a, b) => b.length - a.length).reduce((text, n) => text.replaceAll(n, ''), e.message);
          assert.doesNotMatch(rest, API_NAME, e.message);
          assert.equal(e.message, all[i].message.replace(new RegExp(API_NAME.source, 'g'), name), e.message);
          if (i < told.errors.length || e.field === 'topHoleDiameter') assert.ok(e.message.startsWith(`${name(e.field)} `), e.message);
        }
      }
    });
  }

  test('the API keeps the property names, and refuses words it does not know', () => {
    const { errors } = checkSizes(full({ diameter: 20 }), { words: 'api' });
    assert.equal(errors[0].message, checkSizes(full({ diameter: 20 })).errors[0].message);
    assert.match(errors[0].message, /^diameter must be at least 24\.8 mm \(a hollow of 20 mm across inside walls of thicknessMax\)/);
    assert.throws(() => checkSizes(DEFAULTS, { words: 'flags' }), TypeError);
  });

  test('explainFailure names the fields the same way; the module\'s text stays as it was', () => {
    const raw = 'Generated non-manifold mesh: 1600 edges have count != 2.';
    const cases = [
      { words: 'flag', advice: /^--cylinder-outer must be at most 56\.569 mm/, plain: /the neck \(--cylinder-outer\)/ },
      { words: 'label', advice: /^Neck outer diameter must be at most 56\.569 mm/, plain: /the neck \(Neck outer diameter\)/ },
    ];
    for (const { words: w, advice, plain } of cases) {
      const answer = explainFailure(raw, full({ cylinderOuter: 100 }), { words: w });
      assert.equal(answer.field, 'cylinderOuter');
      assert.match(answer.advice, advice);
      assert.equal(answer.raw, raw);
      assert.match(explainFailure(raw, undefined, { words: w }).advice, plain);
      assert.match(explainFailure('Expected boolean', undefined, { words: w }).advice, new RegExp(w === 'flag' ? '--flatten-bottom' : 'Flatten bottom'));
    }
  });
});

describe('turns in degrees and xShift', () => {
  // A turn counterclockwise seen from above the top pole; xShift 0.5 is none.
  const cases = [
    { degrees: 0, xShift: 0.5 },
    { degrees: 90, xShift: 0.25 },
    { degrees: -90, xShift: 0.75 },
    { degrees: 180, xShift: 0 },
    { degrees: -180, xShift: 0, back: 180 },
    { degrees: 360, xShift: 0.5, back: 0 },
    { degrees: 450, xShift: 0.25, back: 90 },
    { degrees: -720.5, xShift: 0.5 + 0.5 / 360, back: -0.5 },
    { degrees: 10, xShift: 0.5 - 10 / 360 },
  ];
  for (const { degrees, xShift, back = degrees } of cases) {
    test(`${degrees} degrees -> xShift ${xShift}`, () => {
      const shift = turnToXShift(degrees);
      assert.ok(shift >= 0 && shift < 1, String(shift));
      assert.ok(Math.abs(shift - xShift) < 1e-12, String(shift));
      assert.equal(xShiftToTurn(shift), back);
    });
  }

  test('whole turns of xShift are the same turn', () => {
    for (const x of [-2.25, -1, 0.75, 3.5]) assert.equal(xShiftToTurn(x), xShiftToTurn(x - Math.floor(x)));
  });
});
