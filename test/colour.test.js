// The colour lamp through the API and the command line: the options read
// once by the core (the API's arrays are its list's text), the refusals
// before any picture is read, the zip's closed STLs (python's zipfile reads
// it, each piece's volume the report's), the report's grams, suggestions
// that --filaments takes back, the same bytes through the command line,
// the API, its pool and the wasm engine, and without filaments, nothing
// changed.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFile, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const api = require('..');
const native = require('../lib/native');
const { checkGlobeOptions } = require('../lib/options');
const { packageEntries } = require('../lib/threemf');
const { volumeOfStl, filamentFor } = require('../lib/filament');
const { checkClosed } = require('./support/stl');
const { rgbaPng } = require('./support/png');

const ROOT = path.join(__dirname, '..');
const BIN = path.join(ROOT, 'bin', 'quorvel-stl.js');
const SAMPLE = path.join(ROOT, 'samples', 'earth.jpg');
const EARTH = fs.readFileSync(SAMPLE);
const LIST = 'white,#2050c0:0.2,green,brown';
const MISSING = path.join(os.tmpdir(), 'quorvel-colour-no-such-picture.png');

// Bands of colour across the picture, so that every filament of a
// four-filament lamp takes some of it.
const BANDS = rgbaPng(64, 32, (x) => [[250, 250, 245], [40, 80, 190], [40, 150, 60], [120, 70, 40]][x >> 4].concat(255));

let dir;
before(() => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-colour-'));
  fs.writeFileSync(path.join(dir, 'bands.png'), BANDS);
});
after(() => fs.rmSync(dir, { recursive: true, force: true }));

function run(args) {
  return new Promise((resolve) => {
    execFile(process.execPath, [BIN, ...args], { cwd: dir, encoding: 'utf8', maxBuffer: 1 << 24 }, (err, stdout, stderr) => {
      resolve({ code: err ? err.code : 0, stdout, stderr });
    });
  });
}

// The zip's entries by python's zipfile, its CRCs checked: [[name, Buffer]].
function unzip(file) {
  const script = 'import sys, zipfile, base64, json\n'
    + 'z = zipfile.ZipFile(sys.argv[1])\n'
    + 'assert z.testzip() is None\n'
    + 'print(json.dumps([[i.filename, base64.b64encode(z.read(i)).decode()] for i in z.infolist()]))\n';
  const r = spawnSync('python3', ['-c', script, file], { encoding: 'utf8', maxBuffer: 1 << 28 });
  assert.equal(r.status, 0, r.stderr);
  return JSON.parse(r.stdout).map(([name, bytes]) => [name, Buffer.from(bytes, 'base64')]);
}

describe('the options, read once by the core, refused before the picture is read', () => {
  // A missing path: were it read first, every case would be ENOENT.
  const cases = [
    ['filaments with format stl', { filaments: LIST, format: 'stl' }, RangeError,
      /^options\.filaments make a colour lamp, which one STL cannot hold: .*'3mf'.*'zip'/],
    ['a zip without filaments', { format: 'zip' }, RangeError, /^options\.format 'zip' writes one STL per filament/],
    ['filaments of the wrong type', { filaments: 5 }, TypeError, /^options\.filaments must be the list's text or an array/],
    ['an entry of the wrong type', { filaments: ['white', 7] }, TypeError, /^options\.filaments\[1\] must be a colour/],
    ['two filaments in one entry', { filaments: ['white,red', 'blue'] }, RangeError, /^options\.filaments\[0\] must be one filament/],
    ['a colour the core does not read', { filaments: 'white,bluish' }, RangeError, /'bluish'.*not a colour/],
    ['one filament', { filaments: 'white' }, RangeError, /2 to 8 filaments/],
    ['nine filaments', { filaments: Array(9).fill('white') }, RangeError, /2 to 8 filaments separated by commas, not 9$/],
    ['a transmission out of range', { filaments: [{ colour: 'white', transmission: 1.5 }, 'blue'] }, RangeError,
      /^Filament 1 \('white:1\.5'\): the transmission after ':' must be a number above 0 and at most 1/],
    ['a zone width of the wrong type', { filaments: LIST, zoneWidth: '3' }, TypeError, /^options\.zoneWidth/],
  ];
  for (const [name, options, Type, message] of cases) {
    test(name, () => {
      assert.throws(() => api.generateGlobe(MISSING, {}, options), (err) => err instanceof Type && message.test(err.message));
      assert.throws(() => api.writeGlobe(MISSING, path.join(dir, 'never.3mf'), {}, options), Type);
    });
  }
  test('suggestFilaments and checkColour refuse what their options and count cannot be', async () => {
    assert.throws(() => api.suggestFilaments(MISSING, 3, {}, { filaments: 5 }), TypeError);
    assert.throws(() => api.suggestFilaments(BANDS, 9), { name: 'RangeError', message: /count must be a whole number from 2 to 8/ });
    assert.throws(() => api.suggestFilaments(BANDS, '3'), { name: 'TypeError' });
    assert.throws(() => api.checkColour(BANDS, {}, {}), { name: 'RangeError', message: /^checkColour: options\.filaments must list/ });
    await assert.rejects(api.checkColourAsync(BANDS, {}, {}), { name: 'RangeError', message: /^checkColour: options\.filaments must list/ });
    assert.equal(fs.existsSync(path.join(dir, 'never.3mf')), false);
  });
});

test('the colour options\' limits and defaults are the module\'s', () => {
  const { colour } = native.globe().facts;
  const width = api.colourOptions.find((p) => p.name === 'zoneWidth');
  assert.deepEqual([width.range.min, width.range.max, width.default], [0, colour.maxZoneWidth, colour.zoneWidth]);
  assert.deepEqual([colour.minFilaments, colour.maxFilaments], [2, 8]);
  // Every name the help lists is one the core reads.
  for (const name of colour.names) assert.equal(native.globe().readFilaments(`white,${name}`).length, 2, name);
});

describe('one lamp, the same bytes however it is asked for', () => {
  let report;
  let zip;
  before(() => {
    report = api.checkColour(BANDS, {}, { filaments: LIST });
    zip = api.generateGlobe(BANDS, {}, { filaments: LIST, format: 'zip' });
  });

  test('the list\'s text, an array of texts and an array of { colour, transmission } are one lamp', () => {
    for (const filaments of [['white', '#2050c0:0.2', 'green', 'brown'],
      ['white', { colour: '#2050c0', transmission: 0.2 }, { colour: 'green' }, 'brown']]) {
      assert.ok(api.generateGlobe(BANDS, {}, { filaments, format: 'zip' }).equals(zip), JSON.stringify(filaments));
    }
  });

  test('the report: every filament printed, its grams its volume\'s', () => {
    assert.deepEqual(report.filaments.map((f) => [f.colour, f.transmission]).slice(0, 2), [['#ffffff', 0.5], ['#2050c0', 0.2]]);
    assert.ok(report.zones >= 4 && report.boundaryCells > 0, JSON.stringify(report));
    for (const f of report.filaments) {
      assert.ok(f.volume > 0, `${f.colour} prints nothing`);
      assert.equal(f.grams, filamentFor(f.volume).grams);
    }
  });

  test('the zip: one closed STL per filament, in the list\'s order, each the report\'s volume', () => {
    const file = path.join(dir, 'api.zip');
    fs.writeFileSync(file, zip);
    const entries = unzip(file);
    assert.deepEqual(entries.map(([name]) => name), report.filaments.map((f, i) => `lamp-${i + 1}-${f.colour.slice(1)}.stl`));
    entries.forEach(([name, stl], i) => {
      assert.doesNotThrow(() => checkClosed(stl), name);
      const volume = volumeOfStl(stl);
      assert.ok(Math.abs(volume - report.filaments[i].volume) < 1e-3 * report.filaments[i].volume,
        `${name}: ${volume} mm³ against the report's ${report.filaments[i].volume}`);
    });
  });

  test('the command line writes the API\'s zip and 3MF and tells the report', async () => {
    const zipped = await run(['bands.png', '--filaments', LIST, '-o', 'cli.zip']);
    assert.equal(zipped.code, 0, zipped.stderr);
    assert.ok(fs.readFileSync(path.join(dir, 'cli.zip')).equals(zip));
    const lines = zipped.stdout.split('\n');
    assert.match(lines[0], /^Wrote cli\.zip: zip of one STL per filament, [\d,]+ bytes/);
    assert.equal(lines[1].startsWith(`${report.zones} zones, ${report.boundaryCells.toLocaleString('en-US')} boundary cells`), true, lines[1]);
    report.filaments.forEach((f, i) => {
      assert.equal(lines[2 + i], `  filament ${i + 1}${i === 0 ? ' (base)' : ''} ${f.colour}:${f.transmission}: about ${f.grams.toFixed(1)} g of PLA`);
    });

    const painted = await run(['bands.png', '--filaments', LIST, '--slicer-hints', 'prusa', '-o', 'cli.3mf']);
    assert.equal(painted.code, 0, painted.stderr);
    assert.match(painted.stdout, /^Wrote cli\.3mf: painted 3MF package with PrusaSlicer settings/);
    const expected = api.generateGlobe(BANDS, {}, { filaments: LIST, slicerHints: 'prusa' });
    assert.ok(fs.readFileSync(path.join(dir, 'cli.3mf')).equals(expected));
  });

  test('the pool and the written file give the same', async () => {
    assert.ok((await api.generateGlobeAsync(BANDS, {}, { filaments: LIST, format: 'zip' })).equals(zip));
    assert.deepEqual(await api.checkColourAsync(BANDS, {}, { filaments: LIST }), report);
    const written = await api.writeGlobeAsync(BANDS, path.join(dir, 'pool.zip'), {}, { filaments: LIST, format: 'zip' });
    assert.deepEqual(written, { path: path.join(dir, 'pool.zip'), bytes: zip.length, colour: report });
    assert.ok(fs.readFileSync(path.join(dir, 'pool.zip')).equals(zip));
    const plan = api.colourPlan(BANDS, {}, { filaments: LIST });
    const pooled = await api.colourPlanAsync(BANDS, {}, { filaments: LIST });
    assert.ok(pooled.zones.equals(plan.zones) && pooled.clipped.equals(plan.clipped));
    assert.deepEqual(pooled.report, report);
    assert.equal(plan.zones.length, plan.segments * plan.bandRings);
    // Every filament has cells, and none is beyond the list.
    assert.deepEqual([...new Set(plan.zones)].sort(), [0, 1, 2, 3]);
  });
});

describe('the command line\'s refusals: exit 2, nothing written', () => {
  const cases = [
    ['--filaments with an STL', ['bands.png', '--filaments', LIST, '-o', 'lamp.stl'],
      /^quorvel-stl: --filaments make a colour lamp, which one STL cannot hold: write lamp\.3mf \(one painted solid\) or lamp\.zip \(one STL per filament\)/],
    ['--format stl with --filaments', ['bands.png', '--filaments', LIST, '--format', 'stl'], /write LAMP\.3mf .* or LAMP\.zip/],
    ['a zip without --filaments', ['bands.png', '-o', 'plain.zip'], /^quorvel-stl: a zip holds one STL per filament of a colour lamp: give --filaments too/],
    ['a colour it cannot read', ['bands.png', '--filaments', 'white,bluish'], /^quorvel-stl: --filaments: Filament 2 \('bluish'\): not a colour/],
    ['--zone-width alone', ['bands.png', '--zone-width', '2'], /^quorvel-stl: --zone-width only applies with --filaments/],
    ['a count out of range', ['bands.png', '--suggest-filaments', '9'], /^quorvel-stl: --suggest-filaments N must be a whole number from 2 to 8/],
    ['a suggestion with an output', ['bands.png', '--suggest-filaments', '3', '-o', 'x.3mf'], /^quorvel-stl: --suggest-filaments writes nothing: leave out --output/],
    ['a text filament past the list', ['bands.png', '--text', 'LAMP', '--text-filament', '3', '--filaments', 'white,red'],
      /^quorvel-stl: --text-filament must be a whole number from 1 to 2 \(the --filaments, counted from 1\), not 3/],
    ['a text filament without filaments', ['bands.png', '--text', 'LAMP', '--text-filament', '2'], /^quorvel-stl: --text-filament only applies with --filaments/],
  ];
  for (const [name, args, message] of cases) {
    test(name, async () => {
      const before = fs.readdirSync(dir).sort();
      const r = await run(args);
      assert.equal(r.code, 2, r.stderr);
      assert.match(r.stderr, message);
      assert.equal(r.stdout, '');
      assert.deepEqual(fs.readdirSync(dir).sort(), before);
    });
  }
});

test('a design\'s text in a filament beyond the list is refused as the design is read: exit 3, checkDesign throws', async () => {
  const design = { background: { picture: 'bands.png' }, layers: [{ text: 'LAMP', size: 12, filament: 3 }] };
  fs.writeFileSync(path.join(dir, 'lamp.json'), JSON.stringify(design));
  const before = fs.readdirSync(dir).sort();
  const r = await run(['--design', 'lamp.json', '--filaments', 'white,blue', '-o', 'lamp.zip']);
  assert.equal(r.code, 3, r.stderr);
  assert.match(r.stderr, /^quorvel-stl: design\.layers\[0\]\.filament is 3, but the lamp has 2 filaments$/m);
  assert.deepEqual(fs.readdirSync(dir).sort(), before);
  const bytes = { ...design, background: { picture: BANDS } };
  assert.throws(() => api.checkDesign(bytes, {}, { filaments: 'white,blue' }), /filament is 3, but the lamp has 2 filaments/);
  assert.doesNotThrow(() => api.checkDesign(bytes, {}, { filaments: 'white,blue,red' }));
});

test('--text-filament prints the letters in that filament', async () => {
  const share = async (extra, target) => {
    const r = await run(['bands.png', '--text', 'LAMP', '--text-size', '20', '--filaments', 'white,black', ...extra, '-o', target]);
    assert.equal(r.code, 0, r.stderr);
    return Number(/^ {2}filament 2 #[0-9a-f]{6}:[\d.]+: about ([\d.]+) g of PLA$/m.exec(r.stdout)[1]);
  };
  const plain = await share([], 'letters.zip');
  const black = await share(['--text-filament', '2'], 'black-letters.zip');
  assert.ok(black > plain + 0.1, `${black} g of black against ${plain} g without --text-filament`);
  assert.ok(!fs.readFileSync(path.join(dir, 'letters.zip')).equals(fs.readFileSync(path.join(dir, 'black-letters.zip'))));
});

test('a colour lamp\'s 3MF in place of PICTURE makes that lamp again: its filaments and zone width are carried', async () => {
  const made = await run(['bands.png', '--text', 'LAMP', '--filaments', LIST, '--zone-width', '2', '-o', 'carried.3mf']);
  assert.equal(made.code, 0, made.stderr);
  const direct = await run(['bands.png', '--text', 'LAMP', '--filaments', LIST, '--zone-width', '2', '-o', 'direct.zip']);
  assert.equal(direct.code, 0, direct.stderr);
  const again = await run(['carried.3mf', '-o', 'again.zip']);
  assert.equal(again.code, 0, again.stderr);
  assert.ok(fs.readFileSync(path.join(dir, 'again.zip')).equals(fs.readFileSync(path.join(dir, 'direct.zip'))));
  const stl = await run(['carried.3mf', '-o', 'again.stl']);
  assert.equal(stl.code, 2);
  assert.match(stl.stderr, /^quorvel-stl: the filaments of the 3MF make a colour lamp, which one STL cannot hold: write again\.3mf .* or again\.zip/);
});

test('--suggest-filaments prints one line that --filaments takes, mapped onto --filaments when given', async () => {
  const before = fs.readdirSync(dir).sort();
  const r = await run(['bands.png', '--suggest-filaments', '4']);
  assert.equal(r.code, 0, r.stderr);
  assert.deepEqual(fs.readdirSync(dir).sort(), before);
  const line = r.stdout.trimEnd();
  assert.equal(r.stdout, `${line}\n`);
  assert.deepEqual(line.split(',').map((entry) => entry.split(':')[0]), api.suggestFilaments(BANDS, 4));
  // Read back exactly: the list names those colours and transmissions.
  const read = native.globe().readFilaments(line);
  assert.equal(read.length, 4);
  assert.deepEqual(read.map((f) => f.colour), api.suggestFilaments(BANDS, 4));
  const lamp = await run(['bands.png', '--filaments', line, '-o', 'suggested.3mf']);
  assert.equal(lamp.code, 0, lamp.stderr);

  const mapped = await run(['bands.png', '--suggest-filaments', '2', '--filaments', 'black,white,red,blue']);
  assert.equal(mapped.code, 0, mapped.stderr);
  const colours = mapped.stdout.trim().split(',').map((entry) => entry.split(':')[0]);
  assert.equal(colours.length, 2);
  const given = native.globe().readFilaments('black,white,red,blue').map((f) => f.colour);
  for (const colour of colours) assert.ok(given.includes(colour), `${colour} is none of ${given}`);
});

test('without filaments nothing changes: a zone width alone leaves the STL and the 3MF as they were', () => {
  for (const format of ['stl', '3mf']) {
    const plain = api.generateGlobe(BANDS, {}, { format });
    assert.ok(api.generateGlobe(BANDS, {}, { format, zoneWidth: 1 }).equals(plain), format);
    assert.ok(api.generateGlobe(BANDS, {}, { format, filaments: undefined }).equals(plain), format);
  }
});

// The wasm engine (npm run build:web) against the native module.
const ENGINE = path.join(ROOT, 'build-web', 'quorvel_engine.js');
const TEXT_ENGINE = path.join(ROOT, 'build-web', 'quorvel_text_engine.js');
const SKIP = { skip: (!fs.existsSync(ENGINE) && 'no wasm engine in build-web/ (npm run build:web makes it)')
  || (process.platform === 'win32' && 'the engine is held to the Linux module, whose decoders it shares') };
const DESIGN_SKIP = { skip: SKIP.skip || (!fs.existsSync(TEXT_ENGINE) && 'no wasm engine with text in build-web/')
  || (!native.globe().facts.design && 'the native module was built without the design library') };

describe('the wasm engine: the native module\'s bytes, reports and refusals', () => {
  let engine;
  let textEngine;
  before(async () => {
    if (SKIP.skip) return;
    engine = await require(ENGINE)();
    if (!DESIGN_SKIP.skip) textEngine = await require(TEXT_ENGINE)();
  });
  const globe = () => native.globe();
  const same = (a, b, what) => assert.ok(Buffer.from(a.buffer, a.byteOffset, a.length).equals(b), what);
  // The reports alike, each filament's volume to a part in a billion: the
  // solids are summed from vertices the two runtimes may round apart in
  // their last bits (below what the files write).
  const sameReport = (a, b) => {
    const volumes = (r) => r.filaments.map((f) => f.volume);
    const without = (r) => ({ ...r, filaments: r.filaments.map((f) => ({ ...f, volume: null })) });
    assert.deepEqual(without(a), without(b));
    volumes(a).forEach((v, i) => assert.ok(Math.abs(v - volumes(b)[i]) <= 1e-9 * Math.abs(volumes(b)[i]), `${v} against ${volumes(b)[i]}`));
  };

  for (const [name, picture] of [['samples/earth.jpg', EARTH], ['the bands', BANDS]]) {
    const { mesh, file } = checkGlobeOptions({ filaments: LIST, zoneWidth: 2, slicerHints: 'bambu' });
    test(`${name}: the painted 3MF, the plan, the report and the suggestion`, SKIP, () => {
      const entries = packageEntries(file.slicerHints, globe().readFilaments(mesh.filaments));
      same(engine.generateGlobePackage(picture, {}, mesh, entries), api.generateGlobe(picture, {}, { filaments: LIST, zoneWidth: 2, slicerHints: 'bambu' }), '3mf');
      const [ours, theirs] = [engine, globe()].map((m) => m.colourPlan(picture, {}, mesh));
      same(ours.zones, theirs.zones, 'zones');
      same(ours.clipped, theirs.clipped, 'clipped');
      assert.deepEqual({ ...ours, zones: null, clipped: null, report: null }, { ...theirs, zones: null, clipped: null, report: null });
      sameReport(ours.report, theirs.report);
      sameReport(engine.checkColour(picture, {}, mesh), globe().checkColour(picture, {}, mesh));
      assert.deepEqual(engine.suggestFilaments(picture, {}, mesh, 5), globe().suggestFilaments(picture, {}, mesh, 5));
    });
    // The sample's radial walls include some whose upright normal is
    // rounding noise about 0: they agree only because the normals come from
    // the corners as written.
    test(`${name}: the zip, returned and streamed (with the report)`, SKIP, () => {
      const zip = globe().generateFilamentZip(picture, {}, mesh);
      const streamed = [];
      sameReport(engine.generateFilamentZip(picture, {}, mesh, (chunk) => streamed.push(Buffer.from(chunk))), globe().checkColour(picture, {}, mesh));
      same(engine.generateFilamentZip(picture, {}, mesh), zip, 'zip');
      assert.ok(Buffer.concat(streamed).equals(zip), 'streamed zip');
    });
  }

  test('the same refusals, in the same words and classes', SKIP, () => {
    const calls = [
      (m) => m.generateGlobe(BANDS, {}, { filaments: LIST }),
      (m) => m.generateGlobeModel(BANDS, {}, { filaments: LIST }),
      (m) => m.generateFilamentZip(BANDS, {}, {}),
      (m) => m.checkColour(BANDS, {}, { tone: 'linear' }),
      (m) => m.colourPlan(BANDS, {}, { filaments: 'white,bluish' }),
      (m) => m.generateGlobePackage(BANDS, {}, { filaments: 12 }, []),
      (m) => m.generateFilamentZip(BANDS, {}, { filaments: LIST, zoneWidth: 'wide' }),
      (m) => m.suggestFilaments(BANDS, {}, {}, 1),
      (m) => m.suggestFilaments(BANDS, {}, {}, '4'),
      (m) => m.readFilaments('white'),
    ];
    for (const call of calls) {
      const outcome = (m) => {
        try {
          call(m);
        } catch (err) {
          return `${err.constructor.name}: ${err.message}`;
        }
        return 'no refusal';
      };
      const theirs = outcome(globe());
      assert.notEqual(theirs, 'no refusal', call.toString());
      assert.equal(outcome(engine), theirs, call.toString());
    }
  });

  test('a design whose text has its own filament', DESIGN_SKIP, () => {
    const { loadDesign, planDesign } = require('../lib/design');
    const design = loadDesign(planDesign({ background: { picture: BANDS },
      layers: [{ text: 'LAMP', size: 16, height: 0, tone: 'light', filament: 2 }] }));
    const { mesh } = checkGlobeOptions({ filaments: 'white,black' });
    const [ours, theirs] = [textEngine, globe()].map((m) => m.colourPlan(design, {}, mesh));
    same(ours.zones, theirs.zones, 'zones');
    same(textEngine.generateFilamentZip(design, {}, mesh), globe().generateFilamentZip(design, {}, mesh), 'zip');
    assert.deepEqual(textEngine.suggestFilaments(design, {}, mesh, 3), globe().suggestFilaments(design, {}, mesh, 3));
  });
});
