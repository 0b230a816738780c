// The module's own view of a picture file, the moment it is chosen: its
// format (told from the first bytes), size, EXIF orientation, whether any
// of it is transparent, and a small PNG thumbnail of what the globe reads,
// transparent areas shown over white as the photometric tone prints them.
// The options' limits and their messages are the module's; this file adds
// unknown keys, the package's defaults and the orientation this build takes.
'use strict';

const native = require('./native');
const { GLOBE_DEFAULTS } = require('./defaults');
const { orientationSupport } = require('./options');
const { readPicture } = require('./picture');

const KEYS = ['side', 'orientation'];

// { side, orientation } with the defaults under the given keys: side from
// the module (256), orientation the package's (as the globe turns it).
// Throws TypeError or RangeError, before any picture is read.
function checkPictureOptions(options) {
  if (options !== undefined && options !== null && (typeof options !== 'object' || Array.isArray(options))) {
    throw new TypeError('options must be an object');
  }
  const checked = { side: native.globe().facts.picture.defaultSide, orientation: GLOBE_DEFAULTS.orientation };
  for (const [key, value] of Object.entries(options ?? {})) {
    if (!KEYS.includes(key)) throw new TypeError(`Unknown picture option ${JSON.stringify(key)}; known: ${KEYS.join(', ')}`);
    if (value !== undefined) checked[key] = value;
  }
  native.globe().checkPictureOptions(checked);
  if (checked.orientation === 'apply') {
    const { supported, message } = orientationSupport();
    if (!supported) throw new RangeError(message);
  }
  return checked;
}

// picture: a Buffer or Uint8Array of a picture file, or its path. Returns
// { format, width, height, orientation, hasAlpha, thumbnail }: width and
// height as stored, orientation the file's EXIF value (1 to 8, 1 when none),
// thumbnail a Buffer holding a PNG file whose longest side is at most
// options.side. A file that is no picture the module reads throws an Error
// with code 'ERR_NOT_A_PICTURE' before anything is decoded; a damaged one
// throws the decoder's words.
function describePicture(picture, options) {
  const checked = checkPictureOptions(options);
  return native.globe().describePicture(readPicture(picture), checked);
}

module.exports = { describePicture, checkPictureOptions };
