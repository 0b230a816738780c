// quorvel-stl: the native generateSTL unchanged, and around it calls that take
// a picture file (bytes or a path) directly, synchronously or in a worker pool,
// with the package's choices of tone, sampling, detail and fit.
'use strict';

const native = require('./lib/native');
const { PARAMETERS, DEFAULTS, PREVIEW_OPTIONS, PREVIEW_DEFAULTS, GLOBE_OPTIONS, GLOBE_DEFAULTS, COLOUR_OPTIONS, COLOUR_DEFAULTS } = require('./lib/defaults');
const { checkGlobeOptions, checkTarget } = require('./lib/options');
const { globeFile, writeGlobeFile } = require('./lib/globe-file');
const { readPicture } = require('./lib/picture');
const { readInput, FONT_NAMES } = require('./lib/design');
const { callModule } = require('./lib/module-failure');
const preview = require('./lib/preview');
const colour = require('./lib/colour');
const { describePicture } = require('./lib/describe');
const { SIZE_RULES, FIELD_NAMES, checkSizes, explainFailure, turnToXShift, xShiftToTurn } = require('./lib/rules');

const [stl, globe] = native.load('stl', 'globe');

// The options and the sizes are checked before the picture is read. The
// STL, or with format '3mf' the package, as a Buffer.
function generateGlobe(picture, params = {}, options = undefined) {
  const { mesh, file } = checkGlobeOptions(options, params ?? null);
  return globeFile(globe, readInput(picture, readPicture), params, mesh, file);
}

// The same written to the file at `target` as it is made, through a
// temporary file renamed into place once whole; { path, bytes }.
function writeGlobe(picture, target, params = {}, options = undefined) {
  const { mesh, file } = checkGlobeOptions(options, params ?? null);
  checkTarget(target);
  return writeGlobeFile(globe, readInput(picture, readPicture), params, mesh, file, target);
}

// What the core finds in a design without making its globe: { warnings,
// notes }, each a sentence naming its layer. Throws what generateGlobe
// would throw for the same design, sizes and options.
function checkDesign(design, params = {}, options = undefined) {
  const { mesh } = checkGlobeOptions(options, params ?? null);
  const input = readInput(design, () => {
    throw new TypeError('design must be an object with a background or layers');
  });
  return callModule(() => globe.checkDesign(input, params ?? {}, mesh));
}

// A colour lamp's filaments suggested for a picture or design: `count`
// (2 to 8) '#rrggbb' strings, the first the base, that options.filaments
// takes; mapped onto options.filaments when it holds any.
function suggestFilaments(picture, count, params = {}, options = undefined) {
  const { mesh } = checkGlobeOptions(options, params ?? null);
  return colour.suggest(globe, readInput(picture, readPicture), params ?? {}, mesh, count);
}

// A colour lamp's zones and each filament's share, from the very solid its
// files are made of: { zones, boundaryCells, clippedCells, filaments:
// [{ colour, transmission, volume, grams }] }. options.filaments is needed.
function checkColour(picture, params = {}, options = undefined) {
  const { mesh } = checkGlobeOptions(options, params ?? null);
  return colour.report(globe, readInput(picture, readPicture), params ?? {}, mesh);
}

// The zone map of the same lamp, for drawing: { segments, bandRings,
// zones, clipped, report, filaments }.
function colourPlan(picture, params = {}, options = undefined) {
  const { mesh } = checkGlobeOptions(options, params ?? null);
  return colour.plan(globe, readInput(picture, readPicture), params ?? {}, mesh);
}

// The pool and its worker code are loaded by the first async call only.
const async = () => require('./lib/async');

module.exports = {
  generateSTL: stl.generateSTL,
  nativePath: native.pathOf('stl'),
  generateGlobe,
  checkDesign,
  fontNames: FONT_NAMES,
  generateGlobeAsync: (picture, params, options) => async().generateGlobeAsync(picture, params, options),
  writeGlobe,
  writeGlobeAsync: (picture, target, params, options) => async().writeGlobeAsync(picture, target, params, options),
  parameters: PARAMETERS,
  defaults: DEFAULTS,
  globeOptions: GLOBE_OPTIONS,
  globeDefaults: GLOBE_DEFAULTS,
  colourOptions: COLOUR_OPTIONS,
  colourDefaults: COLOUR_DEFAULTS,
  suggestFilaments,
  suggestFilamentsAsync: (picture, count, params, options) => async().suggestFilamentsAsync(picture, count, params, options),
  checkColour,
  checkColourAsync: (picture, params, options) => async().checkColourAsync(picture, params, options),
  colourPlan,
  colourPlanAsync: (picture, params, options) => async().colourPlanAsync(picture, params, options),
  previewOptions: PREVIEW_OPTIONS,
  previewDefaults: PREVIEW_DEFAULTS,
  // The calls refuse sizes that cannot make a globe but say nothing of the
  // warnings: callers who want them ask checkSizes.
  SIZE_RULES,
  FIELD_NAMES,
  checkSizes,
  explainFailure,
  turnToXShift,
  xShiftToTurn,
};

module.exports.renderPreview = preview.renderPreview;
module.exports.renderPreviewAsync = (picture, params, options) => async().renderPreviewAsync(picture, params, options);
module.exports.describePicture = describePicture;
module.exports.describePictureAsync = (picture, options) => async().describePictureAsync(picture, options);
