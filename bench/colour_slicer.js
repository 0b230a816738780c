#!/usr/bin/env node
// What the narrowest zone costs at the printer: the sample's colour lamp
// (white and the three filaments the package suggests) at the default zone
// width and at 0, 3 and 6 mm, sliced by Debian's PrusaSlicer with four
// extruders and a wipe tower (which needs relative E), with the settings
// the package hints for PrusaSlicer. For each: the zones and boundary cells
// of the plan, the slicer's tool changes, the filament per extruder for the
// object and for the wipe tower (the purge, with the tower's own sparse
// layers), and the print time it estimates; each tool's share of the
// object's filament against its filament's share of the solid, and the
// share of the moves' points, on layers every 2 mm through the band, that
// lie on their tool's zones (all of them, and those 0.5 mm or more from
// another zone).
//
//   node bench/colour_slicer.js [--keep DIR]
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const api = require(root);
const { slice, paintedModel, zonesOfPlan, readSlice } = require(path.join(root, 'test', 'support', 'colour-slice'));

const sample = fs.readFileSync(path.join(root, 'samples', 'earth.jpg'));
const keep = process.argv.includes('--keep') ? process.argv[process.argv.indexOf('--keep') + 1] : null;
const dir = keep ?? fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-colour-slicer-'));
fs.mkdirSync(dir, { recursive: true });

// mm of 1.75 mm filament to cm^3.
const CM3_PER_MM = (Math.PI * 0.875 * 0.875) / 1000;
const cm3 = (list) => list.map((mm) => (mm * CM3_PER_MM).toFixed(2)).join(', ');

const filaments = ['#ffffff', ...api.suggestFilaments(sample, 4).slice(1)];
console.log(`samples/earth.jpg, filaments ${filaments.join(',')}, 4 extruders, wipe tower, PrusaSlicer hints`);
try {
  for (const zoneWidth of [undefined, 0, 3, 6]) {
    const options = { filaments, ...(zoneWidth === undefined ? {} : { zoneWidth }) };
    const name = zoneWidth === undefined ? 'default' : `${zoneWidth}mm`;
    const file = path.join(dir, `lamp-${name}.3mf`);
    fs.writeFileSync(file, api.generateGlobe(sample, {}, { format: '3mf', slicerHints: 'prusa', ...options }));
    const plan = api.checkColour(sample, {}, options);
    const start = Date.now();
    const text = slice(file, filaments.length, dir, ['--wipe-tower', '--use-relative-e-distances']);
    const seconds = (Date.now() - start) / 1000;
    const heights = Array.from({ length: 27 }, (_, i) => 2 * i - 26);
    const model = paintedModel(fs.readFileSync(file));
    const zones = zonesOfPlan(api.colourPlan(sample, {}, options));
    const read = readSlice(text, model, zones, { atZ: heights, margin: 0.5 });
    const settings = read.settings;
    const tower = read.byType['Wipe tower'] ?? [];
    const towerTotal = tower.reduce((a, b) => a + b, 0) * CM3_PER_MM;
    const changes = Number(settings['total toolchanges']);
    console.log(`zone width ${zoneWidth === undefined ? 'default' : `${zoneWidth} mm`}: ${plan.zones} zones, ${plan.boundaryCells} boundary cells`);
    console.log(`  tool changes ${changes} (T lines: ${read.toolChanges}), sliced in ${seconds.toFixed(1)} s`);
    console.log(`  object filament per extruder [cm3]: ${cm3(read.object)}`);
    console.log(`  wipe tower (purge) per extruder [cm3]: ${cm3(tower)}; ${towerTotal.toFixed(1)} cm3 in all, ${(1000 * towerTotal / Math.max(changes, 1)).toFixed(0)} mm3 a change`);
    const estimate = settings['estimated printing time (normal mode)'];
    const pushed = read.object.reduce((a, b) => a + b, 0);
    const volume = plan.filaments.reduce((a, f) => a + f.volume, 0);
    const shares = read.object.map((mm, t) => `${(100 * mm / pushed).toFixed(1)} % (solid ${(100 * plan.filaments[t].volume / volume).toFixed(1)} %)`);
    console.log(`  each tool's share of the object's filament: ${shares.join(', ')}`);
    let [inner, innerHit, all, allHit] = [0, 0, 0, 0];
    let worst = 1;
    for (const layer of read.layers.values()) {
      inner += layer.points;
      innerHit += layer.matched;
      all += layer.points + layer.boundary;
      allHit += layer.matched + layer.boundaryMatched;
      if (layer.points >= 300) worst = Math.min(worst, layer.matched / layer.points);
    }
    console.log(`  points on their tool's zones: ${(100 * allHit / all).toFixed(2)} % of ${all}; away from other zones ${(100 * innerHit / inner).toFixed(2)} % of ${inner} (the worst layer of 300 or more ${(100 * worst).toFixed(2)} %)`);
    console.log(`  the slicer's filament used [cm3]: ${settings['filament used [cm3]']}; estimated time ${/^-/.test(estimate) ? 'overflowed in the slicer' : estimate}`);
  }
} finally {
  if (!keep) fs.rmSync(dir, { recursive: true, force: true });
}
