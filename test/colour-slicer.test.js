// A colour lamp as a maker's slicer prints it: Debian's PrusaSlicer reads the
// painted 3MF of the sample in white and the three filaments the package
// suggests, slices it with four extruders, and prints each filament where
// the zone map put it, in about its share of the solid.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const api = require('..');
const { paintedModel, zonesOfModel, zonesOfPlan, slice, readSlice } = require('./support/colour-slice');

const SAMPLE = path.join(__dirname, '..', 'samples', 'earth.jpg');
// Heights through the picture band every 2 mm, in the model's coordinates
// (the band spans |z| < 28.3 on the 80 mm globe).
const HEIGHTS = Array.from({ length: 27 }, (_, i) => 2 * i - 26);
// A move's points this near a cell of another zone are left out: the
// slicer's outer loop runs half an extrusion width (0.45 mm) inside its
// region, whose edge follows the cells' steps.
const MARGIN = 0.5;
// The slicer's flow fills each region's wall with loops and gap fill whose
// sum differs from the wall's section by up to a gap fill's width along its
// edges: about 1 % of the whole filament per filament here (0.74 % at
// most, measured), so a share may stray 2 % from the solid's.
const SHARE_TOLERANCE = 0.02;

function why() {
  if (process.platform === 'win32') return 'prusa-slicer is a Linux program here';
  if (spawnSync('prusa-slicer', ['--help'], { encoding: 'utf8' }).error) return 'prusa-slicer is not installed';
  return false;
}

describe('a colour lamp in prusa-slicer', { skip: why() }, () => {
  let dir;
  let filaments;
  let model;
  let zones;
  let sliced;
  let report;
  before(() => {
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-colour-slicer-'));
    filaments = ['#ffffff', ...api.suggestFilaments(SAMPLE, 4).slice(1)];
    const file = path.join(dir, 'lamp.3mf');
    fs.writeFileSync(file, api.generateGlobe(SAMPLE, {}, { format: '3mf', filaments, slicerHints: 'prusa' }));
    model = paintedModel(fs.readFileSync(file));
    // The package's own zone map where it gives one, else the model's paint.
    zones = typeof api.colourPlan === 'function' ? zonesOfPlan(api.colourPlan(SAMPLE, {}, { filaments })) : zonesOfModel(model);
    report = api.checkColour(SAMPLE, {}, { filaments });
    sliced = readSlice(slice(file, filaments.length, dir), model, zones, { atZ: HEIGHTS, margin: MARGIN });
  });
  after(() => fs.rmSync(dir, { recursive: true, force: true }));

  test('every triangle is painted for both slicers, and the band holds all four filaments', () => {
    assert.equal(model.paint.prusa, model.filament.length);
    assert.equal(model.paint.bambu, model.filament.length);
    assert.equal(model.paint.agree, model.filament.length, 'the two paints disagree');
    assert.match(model.namespaces, /xmlns:slic3rpe="http:\/\/schemas\.slic3r\.org\/3mf\/2017\/06"/);
    const cells = [0, 0, 0, 0];
    for (const f of zones.zone) if (f >= 0) cells[f]++;
    assert.ok(cells.every((n) => n > 0), `band cells per filament: ${cells}`);
  });

  test('the G-code changes tools, and each filament is used in about its share of the solid', () => {
    // Every layer printed by more than one tool changes tools at least once;
    // most of the band's 280 layers are such (223 here).
    assert.ok(sliced.severalTools > 150, `${sliced.severalTools} layers of several tools`);
    assert.ok(sliced.toolChanges >= sliced.severalTools, `${sliced.toolChanges} tool changes`);
    // The package's colours are the extruders' own, in the list's order.
    const colours = filaments.map((c) => c.toUpperCase()).join(';');
    assert.equal(sliced.settings.extruder_colour, colours);
    assert.equal(sliced.settings.filament_colour, colours);
    assert.equal(sliced.object.length, 4, 'every tool extrudes');
    assert.ok(sliced.object.every((mm) => mm > 0), `filament per tool: ${sliced.object}`);
    const pushed = sliced.object.reduce((a, b) => a + b, 0);
    const volume = report.filaments.reduce((a, f) => a + f.volume, 0);
    // 1.75 mm filament: the whole is the solid, within the slicer's flow.
    const extruded = pushed * Math.PI * 0.875 ** 2;
    assert.ok(Math.abs(extruded / volume - 1) < 0.05, `${extruded.toFixed(0)} mm³ extruded for ${volume.toFixed(0)} mm³`);
    for (let t = 0; t < 4; t++) {
      const share = sliced.object[t] / pushed;
      const expected = report.filaments[t].volume / volume;
      assert.ok(Math.abs(share - expected) <= SHARE_TOLERANCE, `tool ${t}: ${(100 * share).toFixed(1)} % of the filament, ${(100 * expected).toFixed(1)} % of the solid`);
    }
  });

  // A layer may run along an edge between zones for its whole length (a
  // coast along a parallel), leaving few points away from edges: such a
  // layer is passed over, and most layers are not such.
  test('through the band, each tool prints on its own zones', () => {
    assert.equal(sliced.layers.size, HEIGHTS.length);
    let points = 0;
    let matched = 0;
    let judged = 0;
    for (const z of HEIGHTS) {
      const layer = sliced.layers.get(z);
      points += layer.points;
      matched += layer.matched;
      if (layer.points < 300) continue;
      judged++;
      const rate = layer.matched / layer.points;
      assert.ok(rate > 0.99, `z ${z}: ${(100 * rate).toFixed(1)} % of ${layer.points} points lie on a zone of their tool`);
    }
    assert.ok(judged >= 20, `${judged} layers with points away from zone edges`);
    assert.ok(matched / points > 0.998, `${(100 * matched / points).toFixed(2)} % of ${points} points on their tool's zones`);
  });
});
