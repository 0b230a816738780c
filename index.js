// quorvel-stl: the native generateSTL unchanged, and around it calls that take
// a picture file (bytes or a path) directly, synchronously or in a worker pool.
'use strict';

const native = require('./lib/native');
const { PARAMETERS, DEFAULTS, PREVIEW_OPTIONS, PREVIEW_DEFAULTS } = require('./lib/defaults');
const { readPicture } = require('./lib/picture');
const preview = require('./lib/preview');

const [stl, globe] = native.load('stl', 'globe');

function generateGlobe(picture, params = {}) {
  return globe.generateGlobe(readPicture(picture), params);
}

// The pool and its worker code are loaded by the first async call only.
const async = () => require('./lib/async');

module.exports = {
  generateSTL: stl.generateSTL,
  nativePath: native.pathOf('stl'),
  generateGlobe,
  generateGlobeAsync: (picture, params) => async().generateGlobeAsync(picture, params),
  parameters: PARAMETERS,
  defaults: DEFAULTS,
  previewOptions: PREVIEW_OPTIONS,
  previewDefaults: PREVIEW_DEFAULTS,
};

module.exports.renderPreview = preview.renderPreview;
module.exports.renderPreviewAsync = (picture, params, options) => async().renderPreviewAsync(picture, params, options);
