// The backlit preview: how the printed globe looks lit from inside, as two PNG
// files (the side view and the unwrapped picture band). The renderer is the
// native module quorvel_preview.node, loaded on first use so that a build
// without it leaves the rest of the package working.
'use strict';

const path = require('node:path');
const { readPicture } = require('./picture');

const root = path.join(__dirname, '..');
const candidates = [
  process.env.QUORVEL_PREVIEW_NATIVE,
  path.join(root, 'build', 'quorvel_preview.node'),
  path.join(root, 'build', 'Release', 'quorvel_preview.node'),
].filter(Boolean);

let loaded = null;

function loadNative() {
  if (loaded) return loaded;
  const failures = [];
  for (const file of candidates) {
    try {
      loaded = require(file);
      return loaded;
    } catch (err) {
      failures.push(`  ${file}: ${err.code === 'MODULE_NOT_FOUND' ? 'not found' : err.message}`);
    }
  }
  throw new Error(
    'quorvel-stl: the native module quorvel_preview.node could not be loaded. Tried:\n' +
      failures.join('\n') +
      '\nBuild it with `npm run build` in ' + root +
      ' (needs cmake, g++, pkg-config, libspng-dev and libjpeg-dev).'
  );
}

const MAX_SIDE = 4096;
const MIN_SIDE = 16;

// Every option, its check and the message a wrong value gets.
const OPTIONS = {
  transmission: {
    valid: (v) => typeof v === 'number' && v >= 0 && v <= 1,
    message: 'options.transmission must be a number from 0 to 1 (the share of light a 1 mm wall lets through)',
  },
  size: {
    valid: (v) => Number.isInteger(v) && v >= MIN_SIDE && v <= MAX_SIDE,
    message: `options.size must be a whole number of pixels from ${MIN_SIDE} to ${MAX_SIDE}`,
  },
  bandWidth: {
    valid: (v) => Number.isInteger(v) && v >= MIN_SIDE && v <= MAX_SIDE,
    message: `options.bandWidth must be a whole number of pixels from ${MIN_SIDE} to ${MAX_SIDE}`,
  },
  neckDown: {
    valid: (v) => typeof v === 'boolean',
    message: 'options.neckDown must be a boolean',
  },
};

// Only the keys that are set reach the native module; absent and undefined
// keys keep its defaults.
function checkOptions(options) {
  if (options === undefined || options === null) return {};
  if (typeof options !== 'object' || Array.isArray(options)) {
    throw new TypeError('options must be an object');
  }
  const checked = {};
  for (const [key, value] of Object.entries(options)) {
    const rule = OPTIONS[key];
    if (!rule) {
      throw new TypeError(`Unknown preview option ${JSON.stringify(key)}; known: ${Object.keys(OPTIONS).join(', ')}`);
    }
    if (value === undefined) continue;
    if (!rule.valid(value)) {
      throw new (typeof value === 'number' ? RangeError : TypeError)(rule.message);
    }
    checked[key] = value;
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
  const bytes = readPicture(picture);
  const native = loadNative();
  return native.renderPreview(bytes.toString('base64'), params ?? {}, checked);
}

module.exports = { renderPreview };
