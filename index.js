// quorvel-stl: the native generateSTL unchanged, and around it calls that take
// a picture file (bytes or a path) directly, synchronously or in a worker pool,
// with the package's choices of tone, sampling, detail and fit.
'use strict';

const native = require('./lib/native');
const { PARAMETERS, DEFAULTS, PREVIEW_OPTIONS, PREVIEW_DEFAULTS, GLOBE_OPTIONS, GLOBE_DEFAULTS } = require('./lib/defaults');
const { checkGlobeOptions, checkTarget } = require('./lib/options');
const { globeFile, writeGlobeFile } = require('./lib/globe-file');
const { readPicture } = require('./lib/picture');
const preview = require('./lib/preview');
const { describePicture } = require('./lib/describe');
const { SIZE_RULES, FIELD_NAMES, checkSizes, explainFailure, turnToXShift, xShiftToTurn } = require('./lib/rules');

const [stl, globe] = native.load('stl', 'globe');

// The options and the sizes are checked before the picture is read. The
// STL, or with format '3mf' the package, as a Buffer.
function generateGlobe(picture, params = {}, options = undefined) {
  const { mesh, file } = checkGlobeOptions(options, params ?? null);
  return globeFile(globe, readPicture(picture), params, mesh, file);
}

// The same written to the file at `target` as it is made, through a
// temporary file renamed into place once whole; { path, bytes }.
function writeGlobe(picture, target, params = {}, options = undefined) {
  const { mesh, file } = checkGlobeOptions(options, params ?? null);
  checkTarget(target);
  return writeGlobeFile(globe, readPicture(picture), params, mesh, file, target);
}

// The pool and its worker code are loaded by the first async call only.
const async = () => require('./lib/async');

module.exports = {
  generateSTL: stl.generateSTL,
  nativePath: native.pathOf('stl'),
  generateGlobe,
  generateGlobeAsync: (picture, params, options) => async().generateGlobeAsync(picture, params, options),
  writeGlobe,
  writeGlobeAsync: (picture, target, params, options) => async().writeGlobeAsync(picture, target, params, options),
  parameters: PARAMETERS,
  defaults: DEFAULTS,
  globeOptions: GLOBE_OPTIONS,
  globeDefaults: GLOBE_DEFAULTS,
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
