// A colour lamp's questions of the native module, on whichever thread runs
// them: the filaments suggested for a picture, the report of its zones and
// each filament's share, and the zone map the page draws. The module reads
// the filaments and answers; this file adds the grams each share weighs.
'use strict';

const { callModule } = require('./module-failure');
const { filamentFor } = require('./filament');

// The module's report with each filament's grams beside its mm^3.
function withGrams(report) {
  for (const filament of report.filaments) filament.grams = filamentFor(filament.volume).grams;
  return report;
}

// `count` filaments for the picture or design, as '#rrggbb' strings that
// options.filaments takes, mapped onto mesh.filaments when it holds any.
function suggest(globe, input, params, mesh, count) {
  return callModule(() => globe.suggestFilaments(input, params, mesh, count)).filaments.map((f) => f.colour);
}

// { zones, boundaryCells, clippedCells, filaments: [{ colour, transmission,
// volume, grams }] } of the colour lamp the options make.
function report(globe, input, params, mesh) {
  return withGrams(callModule(() => globe.checkColour(input, params, mesh)));
}

// { segments, bandRings, zones, clipped, report, filaments }: the zone map
// (a byte per band grid point, ring by ring from the top, segment 0 first)
// and the report.
function plan(globe, input, params, mesh) {
  const made = callModule(() => globe.colourPlan(input, params, mesh));
  withGrams(made.report);
  return made;
}

module.exports = { suggest, report, plan, withGrams };
