// What a maker's slicer makes of our files: Debian's prusa-slicer reads the
// STL and the 3MF of one globe as the same closed solid, and slices the 3MF
// with the settings it carries. The settings for the slicers not installed
// here are checked as the files they read.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const ROOT = path.join(__dirname, '..');
const CLI = path.join(ROOT, 'bin', 'quorvel-stl.js');
const SAMPLE = path.join(ROOT, 'samples', 'earth.jpg');
const { generateGlobe } = require('..');
const { volumeOfStl } = require('../lib/filament');

// The entries of a zip, by name, as text.
function zipTexts(file) {
  const script = 'import json, sys, zipfile\n'
    + 'z = zipfile.ZipFile(sys.argv[1])\n'
    + 'print(json.dumps({n: z.read(n).decode("utf-8") for n in z.namelist() if not n.endswith(".model")}))\n'
    + 'print(z.read("3D/3dmodel.model")[:400].decode("utf-8"))';
  const [json, ...model] = run('python3', ['-c', script, file]).split('\n');
  return { entries: JSON.parse(json), modelHead: model.join('\n') };
}

function run(command, args, cwd) {
  const r = spawnSync(command, args, { cwd, encoding: 'utf8', maxBuffer: 1 << 26 });
  if (r.error) throw new Error(`${command} could not be run (${r.error.code}): it is needed for this test`);
  assert.equal(r.status, 0, `${command} ${args.join(' ')} failed:\n${r.stderr}`);
  return r.stdout;
}

// The slicer's --info lines as numbers and words.
function info(file, cwd) {
  const fields = {};
  for (const m of run('prusa-slicer', ['--info', file], cwd).matchAll(/^(\w+) = +(.*)$/gm)) fields[m[1]] = m[2].trim();
  return fields;
}

// Under Wine, node.exe cannot start the Linux slicer.
describe('prusa-slicer', { skip: process.platform === 'win32' && 'prusa-slicer is a Linux program here' }, () => {
  let dir;
  before(() => {
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-slicer-'));
    run(process.execPath, [CLI, SAMPLE, '-o', 'globe.stl'], dir);
    run(process.execPath, [CLI, SAMPLE, '-o', 'globe.3mf'], dir);
    run(process.execPath, [CLI, SAMPLE, '-o', 'hinted.3mf', '--slicer-hints', 'prusa'], dir);
  });
  after(() => fs.rmSync(dir, { recursive: true, force: true }));

  test('reads the STL and the 3MF as the same closed solid', () => {
    const stl = info('globe.stl', dir);
    const threeMf = info('globe.3mf', dir);
    assert.equal(stl.number_of_facets, '604800');
    assert.equal(threeMf.number_of_facets, stl.number_of_facets);
    assert.equal(stl.manifold, 'yes');
    assert.equal(threeMf.manifold, 'yes');
    assert.equal(threeMf.number_of_parts, '1');
    // The 3MF's floats are the STL's; the slicer's own sums differ in the
    // last digits.
    const [a, b] = [Number(stl.volume), Number(threeMf.volume)];
    assert.ok(a > 30000 && Math.abs(a - b) / a < 1e-5, `volumes ${a} and ${b}`);
    for (const key of ['min_x', 'max_x', 'min_z', 'max_z']) assert.equal(threeMf[key], stl[key], key);
  });

  test('slices the hinted 3MF at 100 % infill, 0.2 mm layers, 8 walls, no supports and a 5 mm brim', () => {
    const gcode = path.join(dir, 'hinted.gcode');
    run('prusa-slicer', ['--export-gcode', '--center', '100,100', '-o', gcode, 'hinted.3mf'], dir);
    const settings = fs.readFileSync(gcode, 'utf8');
    for (const line of ['fill_density = 100%', 'layer_height = 0.2', 'support_material = 0', 'perimeters = 8', 'bridge_speed = 20', 'brim_width = 5']) {
      assert.ok(settings.includes(`\n; ${line}\n`), `the G-code's settings lack "${line}"`);
    }
  });

  test('the filament is the volume of the solid the slicer reads', () => {
    const stl = info('globe.stl', dir);
    const volume = volumeOfStl(fs.readFileSync(path.join(dir, 'globe.stl')));
    assert.ok(Math.abs(volume - Number(stl.volume)) / volume < 1e-4, `${volume} mm³ here, ${stl.volume} mm³ in the slicer`);
  });

  // A design's package carries the design in entries of its own: the
  // slicer passes over them, reads the same closed solid and slices it.
  test('slices the package of a design, its own entries passed over, with the hints it carries',
    { skip: require('../lib/native').globe().facts.design !== true && 'this build of the module has no design library' }, () => {
      const photo = fs.readFileSync(SAMPLE);
      const design = { background: { picture: photo }, layers: [{ picture: photo, turn: 90, width: 40 }, { text: 'Anna 2027', height: -25 }] };
      fs.writeFileSync(path.join(dir, 'design.3mf'), generateGlobe(design, {}, { format: '3mf', slicerHints: 'prusa' }));
      fs.writeFileSync(path.join(dir, 'design.stl'), generateGlobe(design));
      const names = run('python3', ['-c', 'import sys, zipfile; print("\\n".join(zipfile.ZipFile(sys.argv[1]).namelist()))', 'design.3mf'], dir);
      assert.match(names, /^Metadata\/quorvel\/design\.json$/m);
      assert.match(names, /^Metadata\/quorvel\/files\/picture-1$/m);
      const threeMf = info('design.3mf', dir);
      const stl = info('design.stl', dir);
      assert.equal(threeMf.number_of_facets, stl.number_of_facets);
      assert.equal(threeMf.manifold, 'yes');
      assert.equal(threeMf.number_of_parts, '1');
      const gcode = path.join(dir, 'design.gcode');
      run('prusa-slicer', ['--export-gcode', '--center', '100,100', '-o', gcode, 'design.3mf'], dir);
      const text = fs.readFileSync(gcode, 'utf8');
      assert.ok(text.includes('\n; perimeters = 8\n'), 'the G-code lacks the hinted walls');
      assert.match(text, /^G1 /m);
    });

  test('without hints, the slicer keeps its own infill', () => {
    const gcode = path.join(dir, 'plain.gcode');
    run('prusa-slicer', ['--export-gcode', '--center', '100,100', '-o', gcode, 'globe.3mf'], dir);
    assert.doesNotMatch(fs.readFileSync(gcode, 'utf8'), /^; fill_density = 100%$/m);
  });
});

// Each slicer's file, with the keys that carry the settings' meaning in its
// own words. Bambu Studio and OrcaSlicer take an object's settings from
// model_settings.config whatever made the package, matched by the model's
// object id.
describe('the slicer settings in the package', () => {
  const MEANING = {
    prusa: { fill_density: '100%', fill_pattern: 'rectilinear', layer_height: '0.2', perimeters: '8', bridge_speed: '20', support_material: '0', brim_width: '5' },
    bambu: { sparse_infill_density: '100%', sparse_infill_pattern: 'zig-zag', layer_height: '0.2', wall_loops: '8', enable_support: '0', brim_type: 'outer_only', brim_width: '5' },
  };
  MEANING.orca = MEANING.bambu;
  const FILE = { prusa: 'Metadata/Slic3r_PE.config', bambu: 'Metadata/model_settings.config', orca: 'Metadata/model_settings.config' };
  let dir;
  before(() => {
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-hints-'));
  });
  after(() => fs.rmSync(dir, { recursive: true, force: true }));

  for (const slicer of Object.keys(MEANING)) {
    test(`${slicer}: ${FILE[slicer]}`, () => {
      const file = path.join(dir, `${slicer}.3mf`);
      fs.writeFileSync(file, generateGlobe(SAMPLE, { diameter: 40 }, { format: '3mf', slicerHints: slicer }));
      const { entries, modelHead } = zipTexts(file);
      assert.deepEqual(Object.keys(entries), ['[Content_Types].xml', '_rels/.rels', FILE[slicer]]);
      const text = entries[FILE[slicer]];
      const settings = {};
      if (slicer === 'prusa') {
        // The reader skips the first line as a header.
        const lines = text.split('\n');
        assert.equal(lines.pop(), '');
        assert.match(lines.shift(), /^; generated by /);
        for (const line of lines) {
          const m = /^; ([a-z_]+) = (\S+)$/.exec(line);
          assert.ok(m, `not a "; key = value" line: ${line}`);
          settings[m[1]] = m[2];
        }
      } else {
        const objects = [...text.matchAll(/<object id="(\d+)">([^]*?)<\/object>/g)];
        assert.equal(objects.length, 1, text);
        assert.equal(objects[0][1], /<object id="(\d+)"/.exec(modelHead)[1], 'the settings name another object than the model\'s');
        for (const m of objects[0][2].matchAll(/<metadata key="([a-z_]+)" value="([^"]*)"\/>/g)) settings[m[1]] = m[2];
        assert.match(entries['[Content_Types].xml'], /<Default Extension="config" ContentType="text\/xml"\/>/);
      }
      for (const [key, value] of Object.entries(MEANING[slicer])) assert.equal(settings[key], value, key);
    });
  }

  test('an unknown slicer is refused in the option\'s words', () => {
    assert.throws(() => generateGlobe(SAMPLE, {}, { format: '3mf', slicerHints: 'cura' }),
      { name: 'RangeError', message: "options.slicerHints must be null, 'prusa', 'bambu' or 'orca', not 'cura'" });
    const r = spawnSync(process.execPath, [CLI, SAMPLE, '-o', path.join(dir, 'x.3mf'), '--slicer-hints', 'Bambu'], { encoding: 'utf8' });
    assert.equal(r.status, 2);
    assert.match(r.stderr, /^quorvel-stl: --slicer-hints must be null, 'prusa', 'bambu' or 'orca', not 'Bambu'/);
    assert.ok(!fs.existsSync(path.join(dir, 'x.3mf')));
  });
});
