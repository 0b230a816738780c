// quorvel-stl: the native generateSTL unchanged, and around it calls that take
// a picture file (bytes or a path) directly, synchronously or in a worker pool.
'use strict';

const fs = require('node:fs');
const { native, nativePath } = require('./lib/native');
const { PARAMETERS, DEFAULTS, PREVIEW_OPTIONS, PREVIEW_DEFAULTS } = require('./lib/defaults');
const { readPicture } = require('./lib/picture');
const { generateGlobeAsync, renderPreviewAsync, previewPath } = require('./lib/async');

// The width and height arguments of generateSTL change nothing (the
// picture's own size is used), so 0 stands for both.
function generateGlobe(picture, params = {}) {
  return native.generateSTL(readPicture(picture).toString('base64'), 0, 0, params);
}

module.exports = {
  generateSTL: native.generateSTL,
  nativePath,
  generateGlobe,
  generateGlobeAsync,
  parameters: PARAMETERS,
  defaults: DEFAULTS,
  previewOptions: PREVIEW_OPTIONS,
  previewDefaults: PREVIEW_DEFAULTS,
};

// The backlit preview ships in lib/preview.js; it is added after the exports
// above exist, since that file may itself require this one.
if (fs.existsSync(previewPath)) {
  const { renderPreview } = require(previewPath);
  Object.assign(module.exports, { renderPreview, renderPreviewAsync });
}
