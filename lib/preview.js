// The backlit preview: how the printed globe looks lit from inside, as two PNG
// files (the side view and the unwrapped picture band), rendered by
// quorvel_globe.node. The options' limits and their messages are the
// module's own; this file adds only what the module cannot know (unknown
// keys, undefined meaning "the default") and the error classes.
'use strict';

const native = require('./native');
const { PREVIEW_OPTIONS } = require('./defaults');
const { readPicture } = require('./picture');

const OPTIONS = new Map(PREVIEW_OPTIONS.map((p) => [p.name, p]));

// The module's message for this option when its value is wrong: asked of
// the module itself with a value no range admits (NaN for a number, null
// for a switch), so that a value of the wrong type is told the same words as
// one out of range.
function messageFor(key) {
  const { type } = OPTIONS.get(key);
  try {
    native.globe().checkPreviewOptions({ [key]: type === 'number' ? NaN : null });
  } catch (err) {
    return err.message;
  }
  throw new Error(`quorvel-stl: the module took ${key} without a value`);
}

// The options as the module will take them: only the keys that are set
// (absent and undefined keep its defaults). A value of the wrong type is a
// TypeError, a number out of range a RangeError, each with the module's
// message; callers on the command line and the server tell the two apart.
function checkOptions(options) {
  if (options === undefined || options === null) return {};
  if (typeof options !== 'object' || Array.isArray(options)) {
    throw new TypeError('options must be an object');
  }
  const checked = {};
  for (const [key, value] of Object.entries(options)) {
    const rule = OPTIONS.get(key);
    if (!rule) {
      throw new TypeError(`Unknown preview option ${JSON.stringify(key)}; known: ${[...OPTIONS.keys()].join(', ')}`);
    }
    if (value === undefined) continue;
    if (typeof value !== rule.type) throw new TypeError(messageFor(key));
    checked[key] = value;
  }
  try {
    native.globe().checkPreviewOptions(checked);
  } catch (err) {
    throw new RangeError(err.message);
  }
  return checked;
}

// picture: a Buffer or Uint8Array of a picture file, or its path. params: the
// globe's shape parameters, as generateSTL takes them. options: transmission
// (0..1, default 0.5), size (side view in pixels, default 800), bandWidth
// (default 1600; the band is a quarter as tall), neckDown (default false: the
// neck at the top, the way up in which the picture reads as in its file).
// Returns { globe, band }, two Buffers holding PNG files.
function renderPreview(picture, params = {}, options = {}) {
  const checked = checkOptions(options);
  return native.globe().renderPreview(readPicture(picture), params ?? {}, checked);
}

module.exports = { renderPreview, checkOptions };
