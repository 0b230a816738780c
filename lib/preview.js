// The backlit preview: how the printed globe looks lit from inside, as two PNG
// files (the side view and the unwrapped picture band), rendered by
// quorvel_globe.node from the globe that generateGlobe builds with the same
// options. The options' limits and their messages are the module's own;
// lib/options.js checks them and puts the package's defaults under them.
'use strict';

const native = require('./native');
const { checkPreviewOptions } = require('./options');
const { readPicture } = require('./picture');
const { readInput } = require('./design');

// picture: a Buffer or Uint8Array of a picture file, or its path. params: the
// globe's shape parameters, as generateSTL takes them. options: the globe
// options that shape the wall (tone, transmission, sampling, detail, fit,
// repeat, orientation, mount; transmission is also the preview's light),
// size (side view in pixels, default 800), bandWidth (default 1600; the band
// is a quarter as tall), neckDown (unset, the view stands or hangs the lamp
// as its mount does, so that the picture reads upright: neck down for
// 'standing', the default, neck up for 'hanging'). The band reads upright
// for the mount either way.
// Returns { globe, band }, two Buffers holding PNG files.
function renderPreview(picture, params = {}, options = {}) {
  const checked = checkPreviewOptions(options, params ?? null);
  return native.globe().renderPreview(readInput(picture, readPicture), params ?? {}, checked);
}

module.exports = { renderPreview, checkOptions: checkPreviewOptions };
