// The quorvel-stl command: what it writes and prints (STL, 3MF, previews,
// the calibration strip), its help and version, each class of failure with
// its exit code, one line on stderr and no file left behind, and a run that
// commits all its outputs or none.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFile, spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { generateGlobe, generateGlobeAsync } = require('..');
const { PARAMETERS, PREVIEW_OPTIONS, GLOBE_OPTIONS } = require('../lib/defaults');
const { explainFailure, SIZE_RULES } = require('../lib/rules');
const { readFacets } = require('./support/stl');
const { volumeOfStl } = require('../lib/filament');
const { SLICER_NAMES } = require('../lib/threemf');
const { HEIC, AVIF } = require('./support/isobmff');
const { gradientPng, rgbaPng } = require('./support/png');

const BIN = path.join(__dirname, '..', 'bin', 'quorvel-stl.js');
const SAMPLE = path.join(__dirname, '..', 'samples', 'earth.jpg');
const PICTURE = gradientPng(16, 8);
const WINDOWS = process.platform === 'win32';
const STL_LINE = /^Wrote (.+): ([\d,]+) triangles, ([\d,]+) bytes, \d+\.\d\d s; takes about (\d+) g of PLA \((\d+\.\d) m of 1\.75 mm filament\)$/;
const THREEMF_LINE = /^Wrote (.+): 3MF package(?: with (PrusaSlicer|Bambu Studio|OrcaSlicer) settings)?, ([\d,]+) bytes, \d+\.\d\d s$/;

const tempDirs = [];
after(() => tempDirs.forEach((d) => fs.rmSync(d, { recursive: true, force: true })));

// A folder holding photo.png, a text file posing as a picture, a subfolder
// and a plain file (to put a path below).
function workspace() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-cli-'));
  tempDirs.push(dir);
  fs.writeFileSync(path.join(dir, 'photo.png'), PICTURE);
  fs.writeFileSync(path.join(dir, 'text.png'), 'hello, this is not a picture');
  fs.writeFileSync(path.join(dir, 'photo.heic'), HEIC);
  fs.writeFileSync(path.join(dir, 'picture.avif'), AVIF);
  fs.writeFileSync(path.join(dir, 'plain.txt'), 'x');
  fs.writeFileSync(path.join(dir, 'empty.png'), '');
  fs.writeFileSync(path.join(dir, 'keep.stl'), 'an older file');
  fs.mkdirSync(path.join(dir, 'folder'));
  // Folders with a preview's and a globe's name.
  fs.mkdirSync(path.join(dir, 'folder.png'));
  fs.mkdirSync(path.join(dir, 'folder.stl'));
  return dir;
}

function listing(dir) {
  return fs.readdirSync(dir, { recursive: true }).sort();
}

function run(args, cwd) {
  return new Promise((resolve) => {
    execFile(process.execPath, [BIN, ...args], { cwd, encoding: 'utf8' }, (err, stdout, stderr) => {
      resolve({ code: err ? err.code : 0, signal: err ? err.signal : null, stdout, stderr });
    });
  });
}

const number = (text) => Number(text.replaceAll(',', ''));

// What a run says when it pauses (QUORVEL_TEST_PAUSE), and how long it may
// take to get there or, after that, to end: far longer than it needs.
const PAUSED = {
  staged: 'quorvel-stl: paused with the outputs open\n',
  'before-rename': 'quorvel-stl: paused before rename\n',
};
const RUN_TIMEOUT_MS = 60000;
const LATE = Symbol('late');

// A run that pauses at `point`, for the tests of what happens then.
// paused() resolves once its first line on stderr is the pause's, exited()
// with { code, signal } once it has ended and its output is all read. A run
// that says something else first, ends before pausing, or takes longer than
// RUN_TIMEOUT_MS is killed, and the test fails with what it wrote on stderr.
function pausingRun(t, args, cwd, point) {
  const child = spawn(process.execPath, [BIN, ...args], {
    cwd,
    env: { ...process.env, QUORVEL_TEST_PAUSE: point },
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  const run = { child, stdout: '', stderr: '' };
  child.stdout.on('data', (c) => (run.stdout += c));
  const firstLine = new Promise((resolve) => child.stderr.on('data', (c) => {
    run.stderr += c;
    if (run.stderr.includes('\n')) resolve(run.stderr.slice(0, run.stderr.indexOf('\n') + 1));
  }));
  const closed = new Promise((resolve) => child.on('close', (code, signal) => resolve({ code, signal })));
  t.after(() => {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
  });
  const fail = async (why) => {
    child.kill('SIGKILL');
    await closed;
    throw new Error(`${why}; stderr: ${JSON.stringify(run.stderr)}`);
  };
  const within = (promise) => {
    let timer;
    const late = new Promise((resolve) => (timer = setTimeout(resolve, RUN_TIMEOUT_MS, LATE)));
    return Promise.race([promise, late]).finally(() => clearTimeout(timer));
  };
  run.paused = async () => {
    const first = await within(Promise.race([firstLine, closed]));
    if (first === LATE) return fail(`no pause within ${RUN_TIMEOUT_MS / 1000} s`);
    if (typeof first !== 'string') return fail(`ended before pausing (${JSON.stringify(first)})`);
    if (first !== PAUSED[point]) return fail(`said ${JSON.stringify(first)} where it pauses`);
  };
  run.exited = async () => {
    const end = await within(closed);
    return end === LATE ? fail(`not ended within ${RUN_TIMEOUT_MS / 1000} s`) : end;
  };
  return run;
}

describe('writing a globe', () => {
  const cases = [
    { name: 'default output: the picture\'s name with .stl in the current folder', args: ['photo.png'], out: 'photo.stl', params: {} },
    {
      name: 'every kind of option, a negative number and an output in a subfolder',
      args: ['photo.png', '-o', 'folder/globe.stl', '--diameter', '60', '--thickness-min=1', '--x-shift', '-0.25', '--flatten-bottom'],
      out: 'folder/globe.stl',
      params: { diameter: 60, thicknessMin: 1, xShift: -0.25, flattenBottom: true },
    },
    { name: 'an older file of the same name is replaced', args: ['photo.png', '-o', 'keep.stl'], out: 'keep.stl', params: {} },
    {
      name: 'every globe option, --transmission without --preview',
      args: ['photo.png', '--tone', 'linear', '--transmission', '0.3', '--sampling', 'nearest', '--detail', '2', '--fit', 'repeat', '--repeat', '3', '--ignore-orientation', '--format', 'stl'],
      out: 'photo.stl',
      params: {},
      options: { tone: 'linear', transmission: 0.3, sampling: 'nearest', detail: 2, fit: 'repeat', repeat: 3, orientation: 'ignore' },
    },
    { name: 'the photometric wall follows --transmission', args: ['photo.png', '--transmission', '0.25'], out: 'photo.stl', params: {}, options: { transmission: 0.25 } },
    {
      name: 'lengths with their unit, as people write them, and the bore they make',
      args: ['photo.png', '-o', 'lamp.stl', '--diameter', '70mm', '--cylinder-outer=15MM', '--cylinder-height', '5.5 mm', '--cylinder-thickness', '1.5mm'],
      out: 'lamp.stl',
      params: { diameter: 70, cylinderOuter: 15, cylinderHeight: 5.5, cylinderThickness: 1.5 },
      bore: 'The bore takes a light of up to 12 mm across; it is 7.9 mm deep, from the ledge\'s lower face up to where it opens into the globe.',
    },
  ];
  // After the file, which light fits its bore (at the default sizes).
  const DEFAULT_BORE = 'The bore takes a light of up to 13.4 mm across; it is 6.4 mm deep, from the ledge\'s lower face up to where it opens into the globe.';
  for (const { name, args, out, params, options, bore } of cases) {
    test(name, async () => {
      const dir = workspace();
      const before = listing(dir);
      const { code, stdout, stderr } = await run(args, dir);
      assert.equal(code, 0, stderr);
      assert.equal(stderr, '');
      const lines = stdout.trimEnd().split('\n');
      assert.equal(lines.length, 2, stdout);
      if (bore || Object.keys(params).length === 0) assert.equal(lines[1], bore ?? DEFAULT_BORE);
      else assert.match(lines[1], /^The bore takes a light of up to /);
      const m = STL_LINE.exec(lines[0]);
      assert.ok(m, `unexpected line: ${lines[0]}`);
      assert.equal(m[1], out);
      const written = fs.readFileSync(path.join(dir, out));
      assert.ok(written.equals(generateGlobe(PICTURE, params, options)), 'the file differs from generateGlobe with the same params');
      assert.equal(number(m[2]), written.readUInt32LE(80));
      assert.equal(number(m[3]), written.length);
      // The filament of the file's solid: 1.24 g/cm³, 1.75 mm across.
      const volume = volumeOfStl(written);
      assert.equal(Number(m[4]), Math.round(volume * 1.24e-3));
      assert.equal(Number(m[5]), Number((volume / (Math.PI * 0.875 ** 2) / 1000).toFixed(1)));
      // The listing names it with this platform's separator.
      assert.deepEqual(listing(dir), [...new Set([...before, path.normalize(out)])].sort(), 'exactly the output was added');
    });
  }
});

describe('writing a 3MF package', () => {
  // The archive's entries as python's zipfile lists them, or its complaint.
  function zipNames(file) {
    const run = spawnSync('python3', ['-c', 'import json, sys, zipfile\nwith zipfile.ZipFile(sys.argv[1]) as z:\n    assert z.testzip() is None\n    print(json.dumps(z.namelist()))', file], { encoding: 'utf8' });
    if (run.error) throw new Error(`python3 is needed for this test and could not be run (${run.error.code})`);
    assert.equal(run.status, 0, run.stderr);
    return JSON.parse(run.stdout);
  }

  const cases = [
    { name: '-o NAME.3mf', args: ['photo.png', '-o', 'globe.3mf'], out: 'globe.3mf', options: {} },
    { name: '--format 3mf names the default output .3mf', args: ['photo.png', '--format', '3mf', '--detail', '2'], out: 'photo.3mf', options: { detail: 2 } },
    { name: '--slicer-hints prusa adds the settings', args: ['photo.png', '-o', 'folder/Lamp.3MF', '--slicer-hints', 'prusa'], out: 'folder/Lamp.3MF', options: { slicerHints: 'prusa' } },
  ];
  for (const { name, args, out, options } of cases) {
    test(`${name}: a zip of the package generateGlobeAsync makes`, async () => {
      const dir = workspace();
      const r = await run(args, dir);
      assert.equal(r.code, 0, r.stderr);
      assert.equal(r.stderr, '');
      const m = THREEMF_LINE.exec(r.stdout.split('\n')[0]);
      assert.ok(m, r.stdout);
      assert.equal(m[1], out);
      assert.equal(m[2], options.slicerHints && SLICER_NAMES[options.slicerHints]);
      const written = fs.readFileSync(path.join(dir, out));
      assert.ok(written.subarray(0, 4).equals(Buffer.from('PK\x03\x04', 'latin1')), 'not a zip');
      assert.equal(number(m[3]), written.length);
      assert.ok(written.equals(await generateGlobeAsync(PICTURE, {}, { ...options, format: '3mf' })), 'the file differs from generateGlobeAsync');
      const names = zipNames(path.join(dir, out));
      assert.ok(names.includes('3D/3dmodel.model'), names.join(', '));
      assert.equal(names.includes('Metadata/Slic3r_PE.config'), options.slicerHints === 'prusa');
    });
  }
});

describe('the calibration strip', () => {
  const strip = (...args) => require('../lib/native').globe().calibrationStrip(...args);
  const cases = [
    { args: ['calibrate'], out: 'calibration-strip.stl', expected: [0.6, 2.4, 10], tiles: '0.6, 0.8, 1, 1.2, 1.4, 1.6, 1.8, 2, 2.2, 2.4' },
    { args: ['calibrate', '-o', 'folder/pla.stl', '--thickness-min', '0.4', '--thickness-max', '3.2', '--steps', '5'], out: 'folder/pla.stl', expected: [0.4, 3.2, 5], tiles: '0.4, 1.1, 1.8, 2.5, 3.2' },
  ];
  for (const { args, out, expected, tiles } of cases) {
    test(`${args.join(' ')} writes calibrationStrip(${expected.join(', ')})`, async () => {
      const dir = workspace();
      const r = await run(args, dir);
      assert.equal(r.code, 0, r.stderr);
      const lines = r.stdout.trimEnd().split('\n');
      assert.match(lines[0], new RegExp(`^Wrote ${out.replace('/', '\\/').replace('.', '\\.')}: calibration strip, [\\d,]+ triangles, [\\d,]+ bytes$`));
      assert.equal(lines[1], `Tiles 1 to ${expected[2]} (count the notches): ${tiles} mm`);
      assert.ok(fs.readFileSync(path.join(dir, out)).equals(strip(...expected)));
    });
  }

  test('calibrate --help gives its options and defaults', async () => {
    const r = await run(['calibrate', '--help']);
    assert.equal(r.code, 0);
    for (const text of ['-o, --output FILE', '--thickness-min MM', '(default: 0.6 mm', '--thickness-max MM', '(default: 2.4 mm', '--steps N', 'from 2 to 10 (default: 10)']) {
      assert.ok(r.stdout.includes(text), text);
    }
  });
});

describe('help and version', () => {
  let help;
  before(async () => {
    const r = await run(['--help']);
    assert.equal(r.code, 0);
    help = r.stdout;
  });

  test('--help lists every option with its unit and default', () => {
    const unitWord = { mm: 'mm', turns: 'turns', px: 'px', share: '' };
    // The parameter kept for compatibility is told only in the footnote.
    const kept = help.split('\n').filter((l) => l.includes('--top-hole-diameter'));
    assert.deepEqual(kept, ['Kept for compatibility: --top-hole-diameter MM is taken and changes']);
    for (const p of [...PARAMETERS, ...PREVIEW_OPTIONS].filter((q) => q.name !== 'topHoleDiameter')) {
      const line = help.split('\n').find((l) => l.trimStart().startsWith(`--${p.option} `) || l.trim() === `--${p.option}`
        || l.trimStart().startsWith(`--${p.option}  `));
      assert.ok(line, `no line for --${p.option}`);
      // A switch that follows another option when unset says so, and only that.
      const shown = p.unset ?? (p.type === 'boolean' ? (p.default ? 'on' : 'off') : `${p.default}${unitWord[p.unit] ? ` ${unitWord[p.unit]}` : ''}`);
      assert.ok(line.includes(`(default: ${shown})`), `--${p.option}: ${line}`);
      assert.doesNotMatch(line, p.unset ? /\b(on|off)\)$/ : /^$/, `--${p.option} says two defaults: ${line}`);
      if (p.unit) assert.ok(line.includes(p.unit.toUpperCase()), `--${p.option} does not show its unit: ${line}`);
      assert.ok(line.includes(p.meaning), `--${p.option} does not give its meaning: ${line}`);
    }
    // The globe options: their words (or N), meaning and default.
    for (const p of GLOBE_OPTIONS) {
      const line = help.split('\n').find((l) => l.trimStart().startsWith(`--${p.option} `));
      assert.ok(line, `no line for --${p.option}`);
      const argument = p.switch ? '' : p.placeholder ? ` ${p.placeholder}` : p.values ? ` ${p.values.filter((v) => v !== null).join('|')}` : p.unit ? ` ${p.unit.toUpperCase()}` : ' N';
      assert.ok(line.trimStart().startsWith(`--${p.option}${argument} `), `--${p.option}: ${line}`);
      const shown = p.switch ? 'off' : p.default === null ? 'none' : String(p.default);
      assert.ok(line.endsWith(`${p.switch ? p.switch.meaning : p.meaning} (default: ${shown})`), `--${p.option}: ${line}`);
    }
    for (const subcommand of ['calibrate', 'serve']) assert.ok(help.includes(`quorvel-stl ${subcommand} `), subcommand);
    for (const flag of ['-o, --output', '--preview', '--help', '--version', '--turn DEG']) assert.ok(help.includes(flag), flag);
  });

  test('the README shows the --help output as it is', () => {
    const readme = fs.readFileSync(path.join(__dirname, '..', 'README.md'), 'utf8');
    assert.ok(readme.includes(`\`\`\`text\n${help}\`\`\``), 'README.md has an outdated copy of --help');
  });

  test('--version prints the package version', async () => {
    for (const flag of ['--version', '-v']) {
      const r = await run([flag]);
      assert.equal(r.code, 0);
      assert.equal(r.stdout, `${require('../package.json').version}\n`);
    }
  });
});

describe('failures: exit code, one line on stderr (a module failure adds what it means), nothing written', () => {
  let notAPicture;
  before(() => {
    // The command line reads pictures through quorvel_globe.node, with the
    // package's defaults.
    const fail = (bytes, params) => {
      try {
        require('../lib/native').globe().generateGlobe(bytes, params, require('../lib/options').MESH_DEFAULTS);
      } catch (err) {
        return err.message;
      }
      assert.fail('expected the module to fail');
    };
    notAPicture = fail(Buffer.from('hello, this is not a picture'), {});
  });

  const cases = [
    { name: 'an unknown option', args: ['photo.png', '--bogus'], code: 2, line: /^quorvel-stl: unknown option --bogus \(see quorvel-stl --help\)$/ },
    { name: 'a bad number', args: ['photo.png', '--diameter', '8O'], code: 2, line: /--diameter expects a number in mm, got "8O"/ },
    { name: 'a length in another unit', args: ['photo.png', '--diameter', '8cm'], code: 2, line: /--diameter expects a number in mm, got "8cm"/ },
    { name: 'a number in hex', args: ['photo.png', '--x-shift', '0x1'], code: 2, line: /--x-shift expects a number/ },
    { name: 'a missing value', args: ['photo.png', '--cylinder-height'], code: 2, line: /option --cylinder-height needs a value/ },
    { name: 'a value given to a switch', args: ['photo.png', '--flatten-bottom=yes'], code: 2, line: /--flatten-bottom/ },
    { name: 'no picture', args: [], code: 2, line: /missing PICTURE/ },
    { name: 'two pictures', args: ['photo.png', 'photo.png'], code: 2, line: /one PICTURE expected/ },
    { name: 'a preview option without --preview', args: ['photo.png', '--band-width', '400'], code: 2, line: /^quorvel-stl: --band-width only applies with --preview/ },
    // The globe options, in the flags' words; the module's words for the rules.
    { name: 'a tone it does not know', args: ['photo.png', '--tone', 'gamma'], code: 2, line: /^quorvel-stl: --tone must be 'linear' or 'photometric', not 'gamma' \(see quorvel-stl --help\)$/ },
    { name: 'a detail out of range', args: ['photo.png', '--detail', '5'], code: 2, line: /^quorvel-stl: --detail must be a whole number from 1 to 4, not 5 / },
    { name: 'a detail that is no number', args: ['photo.png', '--detail', 'fine'], code: 2, line: /^quorvel-stl: --detail expects a number, got "fine"/ },
    { name: 'a repeat without --fit repeat', args: ['photo.png', '--repeat', '2'], code: 2, line: /^quorvel-stl: --repeat must be 1 unless --fit is 'repeat', not 2 with fit 'stretch'/ },
    { name: 'a fit it does not know', args: ['photo.png', '--fit', 'tile'], code: 2, line: /^quorvel-stl: --fit must be 'stretch', 'fill' or 'repeat', not 'tile'/ },
    { name: 'no light through the photometric wall', args: ['photo.png', '--transmission', '0'], code: 2, line: /^quorvel-stl: --transmission must be a number above 0 and at most 1/ },
    { name: 'a value given to --ignore-orientation', args: ['photo.png', '--ignore-orientation=yes'], code: 2, line: /--ignore-orientation/ },
    { name: 'a format it does not know', args: ['photo.png', '--format', 'obj'], code: 2, line: /^quorvel-stl: --format must be 'stl', '3mf' or 'zip', not 'obj'/ },
    { name: 'a format against the output\'s name', args: ['photo.png', '--format', 'stl', '-o', 'globe.3mf'], code: 2, line: /^quorvel-stl: --format stl does not match the output "globe\.3mf"/ },
    { name: 'slicer hints for an STL', args: ['photo.png', '--slicer-hints', 'prusa', '-o', 'keep.stl'], code: 2, line: /^quorvel-stl: --slicer-hints only applies to a 3MF package/ },
    { name: 'slicer hints it does not know', args: ['photo.png', '--slicer-hints', 'cura', '-o', 'g.3mf'], code: 2, line: /^quorvel-stl: --slicer-hints must be null, 'prusa', 'bambu' or 'orca', not 'cura'/ },
    // calibrate's refusals point at its own help.
    { name: 'a calibration strip of too many steps', args: ['calibrate', '--steps', '11'], code: 2, line: /^quorvel-stl: --steps must be a whole number from 2 to 10, not 11 \(see quorvel-stl calibrate --help\)$/ },
    { name: 'an option calibrate does not know', args: ['calibrate', '--diameter', '80'], code: 2, line: /^quorvel-stl: unknown option --diameter \(see quorvel-stl calibrate --help\)$/ },
    { name: 'a strip size that is no number', args: ['calibrate', '--steps', 'ten'], code: 2, line: /^quorvel-stl: --steps expects a number, got "ten" \(see quorvel-stl calibrate --help\)$/ },
    { name: 'a picture for the strip, in calibrate\'s help', args: ['calibrate', 'photo.png'], code: 2, line: /\(see quorvel-stl calibrate --help\)$/ },
    { name: 'a strip thinner than nothing', args: ['calibrate', '--thickness-min', '-1'], code: 2, line: /^quorvel-stl: --thickness-min must be a number of millimetres above 0/ },
    { name: 'a strip whose last step is not thicker', args: ['calibrate', '--thickness-min', '2', '--thickness-max', '2'], code: 2, line: /^quorvel-stl: --thickness-max must be a number of millimetres above --thickness-min \(2\)/ },
    { name: 'a strip as 3MF', args: ['calibrate', '-o', 'strip.3mf'], code: 2, line: /calibrate writes STL only/ },
    { name: 'a picture for the strip', args: ['calibrate', 'photo.png'], code: 2, line: /calibrate takes no PICTURE/ },
    // The output's extension says its format: any other is refused, and a
    // picture's points at --preview.
    ...[['globe.png', 'globe'], ['folder/Globe.JPEG', 'folder/Globe'], ['g.webp', 'g'], ['lamp.TIFF', 'lamp']].map(([name, stem]) => ({
      name: `an output named ${name}`, args: ['photo.png', '-o', name], code: 2,
      line: () => `quorvel-stl: -o "${name}" names neither an STL file nor a 3MF package: name it ${stem}.stl (binary STL) or ${stem}.3mf (3MF package); for a picture of the globe lit from inside, add --preview ${stem}.png (see quorvel-stl --help)`,
    })),
    ...[['globe', 'globe'], ['globe.obj', 'globe'], ['globe.stl.bak', 'globe.stl']].map(([name, stem]) => ({
      name: `an output named ${name}`, args: ['photo.png', '-o', name, '--format', 'stl'], code: 2,
      line: () => `quorvel-stl: -o "${name}" names neither an STL file nor a 3MF package: name it ${stem}.stl (binary STL) or ${stem}.3mf (3MF package) (see quorvel-stl --help)`,
    })),
    { name: 'a format against the STL output\'s name', args: ['photo.png', '--format', '3mf', '-o', 'keep.stl'], code: 2, line: /^quorvel-stl: --format 3mf does not match the output "keep\.stl", which names an STL file: give one of them/ },
    // The previews are PNG, whatever the name says: another name is refused.
    ...['p.jpg', 'look', 'look.png.jpg', 'folder/p.webp'].map((name) => ({
      name: `a preview named ${name}`, args: ['photo.png', '-o', 'keep.stl', '--preview', name], code: 2,
      line: new RegExp(`^quorvel-stl: --preview writes PNG pictures: name the file \\.png, not "${name.replace('.', '\\.')}" \\(see quorvel-stl --help\\)$`),
    })),
    { name: 'a turn and an x shift', args: ['photo.png', '--turn', '90', '--x-shift', '0.25'], code: 2, line: /^quorvel-stl: --turn and --x-shift both turn the picture: give one of them/ },
    { name: 'a turn that is no number', args: ['photo.png', '--turn', 'left'], code: 2, line: /^quorvel-stl: --turn expects a number in degrees, got "left"/ },
    { name: 'a missing picture file', args: ['missing.png'], code: 3, line: /^quorvel-stl: cannot read picture file "missing\.png": .*\(ENOENT\)$/ },
    { name: 'a folder as the picture', args: ['folder'], code: 3, line: /"folder".*\(EISDIR\)$/ },
    { name: 'a file that is not a picture', args: ['text.png'], code: 4, line: () => `quorvel-stl: ${notAPicture}` },
    // Said for what they are, with what to do, as the module names them.
    { name: 'a HEIC photo', args: ['photo.heic'], code: 4, line: /^quorvel-stl: Not a picture this module reads .*\. HEIC photos are not read yet: export it as JPEG, or set the camera to Most Compatible$/, title: 'HEIC photos are not read yet' },
    { name: 'an AVIF picture', args: ['picture.avif'], code: 4, line: /^quorvel-stl: Not a picture this module reads .*\. AVIF pictures are not read yet: export it as JPEG or PNG$/, title: 'AVIF pictures are not read yet' },
    // Refused for what they are, not failures: told as pictures that cannot
    // be read, with what it means and what to do first.
    { name: 'a picture over the pixel limit', args: ['photo.png', '--limit-input-pixels', '100', '-o', 'keep.stl'], code: 3, explained: true,
      line: /^quorvel-stl: Picture of 16 x 8 pixels is over the limit of 100 pixels \(--limit-input-pixels\)$/, title: 'The picture has more pixels than quorvel-stl takes' },
    { name: 'a picture over the pixel limit, with a preview', args: ['photo.png', '--limit-input-pixels', '100', '--preview', 'look.png'], code: 3, explained: true,
      line: /\(--limit-input-pixels\)$/, title: 'The picture has more pixels than quorvel-stl takes' },
    { name: 'an empty file', args: ['empty.png', '-o', 'keep.stl'], code: 3, explained: true,
      line: /^quorvel-stl: Not a picture this module reads .*\. The file is empty: it holds no bytes$/, title: 'The file is empty' },
    { name: 'a pixel limit below none', args: ['photo.png', '--limit-input-pixels', '-1'], code: 2, line: /^quorvel-stl: --limit-input-pixels must be a whole number of pixels from 0 \(no limit\)/ },
    { name: 'a shape that cannot be closed, over an older file', args: ['photo.png', '--cylinder-outer', '80', '-o', 'keep.stl'], code: 2, line: /^quorvel-stl: --cylinder-outer must be at most 56\.569 mm .*, not 80 mm: [^(]* \(see quorvel-stl --help\)$/ },
    { name: 'an output folder that does not exist', args: ['photo.png', '-o', 'nowhere/globe.stl'], code: 5, line: /"nowhere\/globe\.stl": .*\(ENOENT\)$/ },
    // Windows names these two otherwise: a path below a file is not found,
    // and a rename onto a folder is not permitted.
    {
      name: 'an output below a plain file',
      args: ['photo.png', '-o', 'plain.txt/globe.stl'],
      code: 5,
      line: WINDOWS ? /"plain\.txt\/globe\.stl": .*\((?:ENOTDIR|ENOENT)\)$/ : /\(ENOTDIR\)$/,
    },
    // Every target is checked before any work: a folder as the preview's
    // target fails the run before the older STL of the same name is touched.
    { name: 'a folder as the --preview target, over an older STL', args: ['photo.png', '-o', 'keep.stl', '--preview', 'folder.png'], code: 5, line: /^quorvel-stl: cannot write "folder\.png": .*\(EISDIR\)$/ },
    // Before the picture is made into anything: no failure of the module first.
    { name: 'a folder as the --preview target of a file that is no picture', args: ['text.png', '--preview', 'folder.png'], code: 5, line: /^quorvel-stl: cannot write "folder\.png": .*\(EISDIR\)$/ },
    { name: 'a folder as the strip\'s output', args: ['calibrate', '-o', 'folder.stl'], code: 5, line: /^quorvel-stl: cannot write "folder\.stl": .*\(EISDIR\)$/ },
    { name: 'a strip as a picture', args: ['calibrate', '-o', 'strip.png'], code: 2, line: /^quorvel-stl: calibrate writes STL only; name the output \.stl, not "strip\.png" \(see quorvel-stl calibrate --help\)$/ },
    {
      name: 'an output that is a folder',
      args: ['photo.png', '-o', 'folder.stl'],
      code: 5,
      line: WINDOWS ? /^quorvel-stl: cannot write "folder\.stl": .*\((?:EISDIR|EPERM)\)$/ : /^quorvel-stl: cannot write "folder\.stl": .*\(EISDIR\)$/,
    },
  ];
  for (const { name, args, code, line, title: named, explained } of cases) {
    test(`${name} -> ${code}`, async () => {
      const dir = workspace();
      const before = listing(dir);
      const r = await run(args, dir);
      assert.equal(r.code, code, `exit ${r.code}, stderr: ${r.stderr}`);
      assert.equal(r.stdout, '');
      assert.ok(r.stderr.endsWith('\n'), JSON.stringify(r.stderr));
      const lines = r.stderr.slice(0, -1).split('\n');
      // A module failure: what it means and what to do come first.
      if (code === 4 || explained) {
        const { title, advice, refusal } = explainFailure(lines.at(-1).replace(/^quorvel-stl: /, ''));
        assert.equal(refusal, code === 3);
        assert.deepEqual(lines.slice(0, -1), [`quorvel-stl: ${title}`, `quorvel-stl: ${advice}`]);
        if (named) assert.equal(title, named);
      }
      assert.equal(lines.length, code === 4 || explained ? 3 : 1, `not one line: ${JSON.stringify(r.stderr)}`);
      const text = lines.at(-1);
      if (typeof line === 'function') assert.equal(text, line());
      else assert.match(text, line);
      assert.deepEqual(listing(dir), before, 'the run left a file behind');
      assert.equal(fs.readFileSync(path.join(dir, 'keep.stl'), 'utf8'), 'an older file');
    });
  }

  test('--verbose gives the module\'s whole report, unchanged, after what it means', async () => {
    const dir = workspace();
    const r = await run(['text.png', '--verbose'], dir);
    assert.equal(r.code, 4);
    const { title, advice } = explainFailure(notAPicture);
    assert.equal(r.stderr, `quorvel-stl: ${title}\nquorvel-stl: ${advice}\nquorvel-stl: ${notAPicture.trimEnd()}\n`);
  });
});

describe('sizes: refused with exit 2 before any work, warnings on stderr', () => {
  // Each refusal is a line naming the field by its flag, its value and the
  // bound; a field named inside the bound's words is named by its flag too.
  const refused = [
    { args: ['--thickness-min', '-1'], lines: [/^--thickness-min must be at least 0\.05 mm, not -1 mm: /] },
    { args: ['--diameter', '1e9'], lines: [/^--diameter must be at most 1000 mm, not 1000000000 mm: /] },
    { args: ['--diameter', '0'], lines: [/^--diameter must be above 0 mm, not 0 mm: /] },
    { args: ['--diameter', '-80'], lines: [/^--diameter must be above 0 mm, not -80 mm: /] },
    { args: ['--diameter', '5'], lines: [/^--diameter must be at least 24\.8 mm \(a hollow of 20 mm across inside walls of --thickness-max\), not 5 mm: /] },
    { args: ['--cylinder-thickness', '20'], lines: [/^--cylinder-thickness must be below 8\.7 mm .*, not 20 mm: /] },
    { args: ['--thickness-max', '50'], lines: [/^--thickness-max must be below 40 mm .*, not 50 mm: /] },
    { args: ['--ledge-outer', '5'], lines: [/^--ledge-outer must be at least 17\.4 mm \(--cylinder-outer\), not 5 mm: /] },
    { args: ['--ledge-outer', '17.41'], lines: [/^--ledge-outer must be at least 17\.42 mm \(--cylinder-outer \+ 0\.02 mm, or just --cylinder-outer\), not 17\.41 mm: /] },
    {
      args: ['--thickness-min', '0', '--cylinder-height', '-1', '--preview', 'p.png'],
      lines: [/^--thickness-min must be at least 0\.05 mm, not 0 mm: /, /^--cylinder-height must be at least 0\.1 mm, not -1 mm: /],
    },
  ];
  const PROPERTY = new RegExp(`\\b(${SIZE_RULES.fields.join('|')})\\b`);
  for (const { args, lines } of refused) {
    test(`${args.join(' ')} -> 2`, async () => {
      const dir = workspace();
      const before = listing(dir);
      const r = await run(['photo.png', '-o', 'keep.stl', ...args], dir);
      assert.equal(r.code, 2, r.stderr);
      assert.equal(r.stdout, '');
      const got = r.stderr.replace(/ \(see quorvel-stl --help\)\n$/, '').split('\n').map((l) => l.replace(/^quorvel-stl: /, ''));
      assert.equal(got.length, lines.length, r.stderr);
      got.forEach((l, i) => {
        assert.match(l, lines[i]);
        // No property name, anywhere in the line, once the flags are taken out.
        assert.doesNotMatch(l.replace(/--[a-z-]+/g, ''), PROPERTY, l);
      });
      assert.deepEqual(listing(dir), before, 'the run left a file behind');
      assert.equal(fs.readFileSync(path.join(dir, 'keep.stl'), 'utf8'), 'an older file');
    });
  }

  test('what may be intended is a warning on stderr, and the globe is written', async () => {
    const dir = workspace();
    const r = await run(['photo.png', '--thickness-min', '3', '--top-hole-diameter', '5'], dir);
    assert.equal(r.code, 0, r.stderr);
    assert.deepEqual(r.stderr.trimEnd().split('\n'), [
      'quorvel-stl: warning: --thickness-min 3 mm is above --thickness-max 2.4 mm: the globe comes out as a negative, thick where the picture is bright',
      'quorvel-stl: warning: --top-hole-diameter 5 mm has no effect: the top of the globe stays closed',
    ]);
    assert.match(r.stdout, /^Wrote photo\.stl: 604,800 triangles/);
    assert.ok(fs.readFileSync(path.join(dir, 'photo.stl')).equals(generateGlobe(PICTURE, { thicknessMin: 3 })));
  });
});

describe('--turn DEG: the picture turned about the axis, counterclockwise seen from the top pole', () => {
  // White but for a dark stripe down the picture's middle: the wall is thick
  // only there, so the inner surface comes nearest the axis at the middle.
  const STRIPE = rgbaPng(72, 8, (x) => (x >= 32 && x < 40 ? [0, 0, 0, 255] : [255, 255, 255, 255]));

  // The longitude, in degrees from +x toward +y, of the thick wall at the
  // equator: the circular mean of the inner corners well inside the others.
  function middleOf(stl) {
    const { count, corners } = readFacets(stl);
    let sx = 0;
    let sy = 0;
    for (let i = 0; i < count * 3; i++) {
      const [x, y, z] = corners.subarray(i * 3, i * 3 + 3);
      if (Math.abs(z) > 8 || Math.hypot(x, y, z) > 38.5) continue;
      const r = Math.hypot(x, y);
      sx += x / r;
      sy += y / r;
    }
    assert.ok(Math.hypot(sx, sy) > 0, 'no thick wall found');
    return (Math.atan2(sy, sx) * 180) / Math.PI;
  }
  const apart = (a, b) => Math.abs(((a - b + 540) % 360) - 180);

  const cases = [
    { turn: '0', middle: 180 },
    { turn: '90', middle: -90 },
    { turn: '-45', middle: 135 },
    { turn: '200', middle: 20 },
  ];
  for (const { turn, middle } of cases) {
    test(`--turn ${turn} puts the picture's middle at ${middle} degrees`, async () => {
      const dir = workspace();
      fs.writeFileSync(path.join(dir, 'stripe.png'), STRIPE);
      const r = await run(['stripe.png', '-o', 'turned.stl', '--turn', turn, '--sampling', 'nearest'], dir);
      assert.equal(r.code, 0, r.stderr);
      const stl = fs.readFileSync(path.join(dir, 'turned.stl'));
      const found = middleOf(stl);
      assert.ok(apart(found, middle) < 3, `middle at ${found} degrees`);
      // The same file as the x shift it stands for.
      const shift = require('../lib/rules').turnToXShift(Number(turn));
      assert.ok(stl.equals(await generateGlobeAsync(STRIPE, { xShift: shift }, { sampling: 'nearest' })), `not xShift ${shift}`);
    });
  }
});

describe('all outputs or none', () => {
  // The band's target turns into a folder while the run works (after the
  // checks, before the renames): the run fails at that rename, and the
  // globe, renamed last, is not committed; the older file stays.
  test('a rename that fails leaves the older globe in place', async (t) => {
    const dir = workspace();
    const run = pausingRun(t, ['photo.png', '-o', 'keep.stl', '--preview', 'look.png'], dir, 'staged');
    await run.paused();
    fs.mkdirSync(path.join(dir, 'look-band.png'));
    fs.writeFileSync(path.join(dir, 'look-band.png', 'inside'), 'x');
    run.child.stdin.end();
    const { code } = await run.exited();
    assert.equal(code, 5, run.stderr);
    assert.match(run.stderr.split('\n')[1], /^quorvel-stl: cannot write "look-band\.png": /);
    assert.equal(fs.readFileSync(path.join(dir, 'keep.stl'), 'utf8'), 'an older file');
    assert.deepEqual(listing(dir).filter((f) => f.endsWith('.tmp')), [], 'a temporary file was left behind');
  });
});

describe('an interrupted run', () => {
  // The run pauses with its output complete in the temporary file, just
  // before the rename, and says so; only then is it interrupted. On Windows
  // kill('SIGINT') terminates the child outright: it gets no signal to handle.
  test('SIGINT just before the rename removes the temporary file', { skip: WINDOWS && 'Windows cannot send SIGINT to a child process' }, async (t) => {
    const dir = workspace();
    const before = listing(dir);
    const run = pausingRun(t, [SAMPLE, '-o', 'globe.stl'], dir, 'before-rename');
    await run.paused();
    const temps = listing(dir).filter((f) => !before.includes(f));
    assert.equal(temps.length, 1, temps.join(', '));
    assert.match(temps[0], /^\.globe\.stl\.\d+-[0-9a-f]{8}\.tmp$/);
    // The whole STL is in it, not yet in place.
    assert.ok(fs.readFileSync(path.join(dir, temps[0])).equals(generateGlobe(SAMPLE)));
    run.child.kill('SIGINT');
    assert.deepEqual(await run.exited(), { code: 130, signal: null });
    assert.equal(run.stdout, '');
    assert.deepEqual(listing(dir), before);
  });

  // What Ctrl-C does, asked for on stdin (a test cannot send Ctrl-C under
  // Windows), while every temporary file is still open: each is closed and
  // removed (Windows refuses to remove an open file).
  test('an interrupt while the outputs are open removes them all', async (t) => {
    const dir = workspace();
    const before = listing(dir);
    const run = pausingRun(t, ['photo.png', '-o', 'g.3mf', '--preview', 'look.png'], dir, 'staged');
    await run.paused();
    const temps = listing(dir).filter((f) => !before.includes(f));
    run.child.stdin.write('interrupt\n');
    const { code } = await run.exited();
    assert.equal(run.stderr, PAUSED.staged);
    assert.equal(code, 130);
    assert.equal(temps.length, 3, temps.join(', '));
    assert.deepEqual(listing(dir), before);
  });

  test('a paused run goes on when its stdin ends, and renames', async (t) => {
    const dir = workspace();
    const run = pausingRun(t, ['photo.png', '-o', 'globe.stl'], dir, 'before-rename');
    await run.paused();
    run.child.stdin.end();
    const { code } = await run.exited();
    assert.equal(code, 0, run.stderr);
    assert.equal(run.stderr, PAUSED['before-rename']);
    assert.match(run.stdout.split('\n')[0], STL_LINE);
    assert.ok(fs.readFileSync(path.join(dir, 'globe.stl')).equals(generateGlobe(PICTURE)));
  });
});

describe('backlit preview', () => {
  test('--preview writes the globe view and the band beside it, as renderPreview makes them', async () => {
    const dir = workspace();
    const { renderPreview } = require('..');
    const r = await run(['photo.png', '-o', 'globe.stl', '--preview', 'folder/look.png', '--transmission', '0.3'], dir);
    assert.equal(r.code, 0, r.stderr);
    const lines = r.stdout.trimEnd().split('\n');
    assert.equal(lines.length, 4, r.stdout);
    assert.match(lines[0], STL_LINE);
    assert.match(lines[1], /^Wrote folder\/look\.png: .*[\d,]+ bytes/);
    assert.match(lines[2], /^Wrote folder\/look-band\.png: .*[\d,]+ bytes/);
    const expected = renderPreview(PICTURE, {}, { transmission: 0.3 });
    assert.ok(fs.readFileSync(path.join(dir, 'folder', 'look.png')).equals(expected.globe));
    assert.ok(fs.readFileSync(path.join(dir, 'folder', 'look-band.png')).equals(expected.band));
  });

  // The side view shows the globe as made: turned a quarter, it is the
  // view of the picture rolled round by a quarter of its width, whose globe
  // the turned one is (standing lays the picture mirrored, so it is rolled
  // the other way). The band is the picture unwrapped from its left edge,
  // whatever the turn.
  test('--turn turns the side view with the globe, for either --mount', async () => {
    const dir = workspace();
    const pixel = (x, y) => [(x * 37 + y * 91) % 256, (x * 11) % 256, 255 - ((y * 53) % 256), 255];
    fs.writeFileSync(path.join(dir, 'wide.png'), rgbaPng(64, 16, pixel));
    for (const [mount, roll] of [['standing', 48], ['hanging', 16]]) {
      fs.writeFileSync(path.join(dir, 'rolled.png'), rgbaPng(64, 16, (x, y) => pixel((x + roll) % 64, y)));
      const made = {};
      for (const [name, picture, turn] of [['plain', 'wide.png', '0'], ['turned', 'wide.png', '90'], ['rolled', 'rolled.png', '0']]) {
        const r = await run([picture, '-o', `${name}.stl`, '--turn', turn, '--mount', mount, '--preview', `${name}.png`, '--preview-size', '96', '--band-width', '160'], dir);
        assert.equal(r.code, 0, r.stderr);
        made[name] = ['stl', 'png'].map((ext) => fs.readFileSync(path.join(dir, `${name}.${ext}`))).concat(fs.readFileSync(path.join(dir, `${name}-band.png`)));
      }
      assert.ok(made.turned[0].equals(made.rolled[0]), `${mount}: the turned globe is not the rolled picture's`);
      assert.ok(made.turned[1].equals(made.rolled[1]), `${mount}: the side view does not turn with the globe`);
      assert.ok(!made.turned[1].equals(made.plain[1]), `${mount}: --turn 90 shows the side view of --turn 0`);
      assert.ok(made.turned[2].equals(made.plain[2]), `${mount}: the band moved with the turn`);
    }
  });

  // Unset, the view holds the lamp as its mount does; --neck-down stands a
  // hanging lamp on its ledge.
  test('--neck-down and --mount reach the preview', async () => {
    const dir = workspace();
    const { renderPreview } = require('..');
    const small = ['--preview-size', '96', '--band-width', '160'];
    const cases = [
      [['--mount', 'hanging'], { mount: 'hanging' }],
      [['--mount', 'hanging', '--neck-down'], { mount: 'hanging', neckDown: true }],
      [['--mount', 'standing'], { mount: 'standing' }],
    ];
    const views = [];
    for (const [i, [flags, options]] of cases.entries()) {
      const r = await run(['photo.png', '-o', `g${i}.stl`, '--preview', `g${i}.png`, ...small, ...flags], dir);
      assert.equal(r.code, 0, r.stderr);
      const view = fs.readFileSync(path.join(dir, `g${i}.png`));
      assert.ok(view.equals(renderPreview(PICTURE, {}, { ...options, size: 96, bandWidth: 160 }).globe), flags.join(' '));
      views.push(view);
    }
    assert.ok(!views[0].equals(views[1]), '--neck-down does not turn the hanging lamp over');
    assert.ok(!views[1].equals(views[2]), 'a hanging lamp stood neck down shows as a standing one');
    // A standing lamp is shown neck down already: the neck-up view of a
    // hanging lamp is the other way up.
    assert.ok(!views[0].equals(views[2]));
  });

  test('an option out of the preview\'s range is a usage error, and nothing is written', async () => {
    const dir = workspace();
    const before = listing(dir);
    const r = await run(['photo.png', '--preview', 'look.png', '--transmission', '1.5'], dir);
    assert.equal(r.code, 2, r.stderr);
    assert.match(r.stderr, /^quorvel-stl: --transmission must be .*\(see quorvel-stl --help\)\n$/);
    assert.deepEqual(listing(dir), before);
  });
});
