// What a maker's slicer makes of our files: Debian's prusa-slicer reads the
// STL and the 3MF of one globe as the same closed solid, and slices the 3MF
// with the settings it carries.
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

  test('slices the hinted 3MF at 100 % infill, 0.2 mm layers and no supports', () => {
    const gcode = path.join(dir, 'hinted.gcode');
    run('prusa-slicer', ['--export-gcode', '--center', '100,100', '-o', gcode, 'hinted.3mf'], dir);
    const settings = fs.readFileSync(gcode, 'utf8');
    assert.match(settings, /^; fill_density = 100%$/m);
    assert.match(settings, /^; layer_height = 0\.2$/m);
    assert.match(settings, /^; support_material = 0$/m);
  });

  test('without hints, the slicer keeps its own infill', () => {
    const gcode = path.join(dir, 'plain.gcode');
    run('prusa-slicer', ['--export-gcode', '--center', '100,100', '-o', gcode, 'globe.3mf'], dir);
    assert.doesNotMatch(fs.readFileSync(gcode, 'utf8'), /^; fill_density = 100%$/m);
  });
});
