// The globe options as the package takes them: the package's defaults put
// under what the caller sets, and one check before any work, whose limits
// and words are the native module's. This file adds only what the module
// cannot know: unknown keys, undefined meaning "the default", the file
// options (format, slicerHints), which never reach it, and the error
// classes (a value of the wrong type is a TypeError, a value of the right
// type that is refused a RangeError; the command line and the server tell
// the two apart).
'use strict';

const native = require('./native');
const { GLOBE_OPTIONS, PREVIEW_OPTIONS, COLOUR_OPTIONS, DEFAULTS } = require('./defaults');
const { checkSizes } = require('./rules');
const { packParams } = require('./jobs');

const GLOBE = new Map([...GLOBE_OPTIONS, ...COLOUR_OPTIONS].map((p) => [p.name, p]));
const MESH = GLOBE_OPTIONS.filter((p) => p.scope === 'mesh');

// The mesh options with the package's defaults under the given ones. The
// table's repeat is the tiles of fit 'repeat' (one tile would be fill); the
// module takes only 1 with the other fits, so there the default is 1. The
// colour options go only where given: without them the module gets what
// it got before they were.
function meshOptions(given) {
  const mesh = Object.fromEntries(MESH.map((p) => [p.name, p.name in given ? given[p.name] : p.default]));
  if (!('repeat' in given) && mesh.fit !== 'repeat') mesh.repeat = 1;
  for (const p of COLOUR_OPTIONS) if (p.name in given) mesh[p.name] = given[p.name];
  return mesh;
}
// What the module gets when nothing is given.
const MESH_DEFAULTS = Object.freeze(meshOptions({}));
const PREVIEW = new Map([...MESH, ...COLOUR_OPTIONS, ...PREVIEW_OPTIONS].map((p) => [p.name, p]));

// A value as the module's messages show it: 'text', 5, null, an object.
function shown(value) {
  if (typeof value === 'string') return `'${value.length > 40 ? `${value.slice(0, 40)}...` : value}'`;
  if (typeof value === 'number' || typeof value === 'boolean' || value === null || value === undefined) return String(value);
  if (typeof value === 'function') return 'a function';
  if (typeof value === 'symbol') return 'a symbol';
  if (typeof value === 'bigint') return 'a bigint';
  return Array.isArray(value) ? 'an array' : 'an object';
}

// 'a' or 'b'; null or 'a'.
function wordList(values) {
  const words = values.map((v) => (v === null ? 'null' : `'${v}'`));
  return words.length < 2 ? words.join('') : `${words.slice(0, -1).join(', ')} or ${words.at(-1)}`;
}

const fileMessage = (key, value) => `options.${key} must be ${wordList(GLOBE.get(key).values)}, not ${shown(value)}`;

function hasType(rule, value) {
  if (rule.values) return rule.values.includes(null) && value === null ? true : typeof value === 'string';
  if (rule.name === 'filaments') return typeof value === 'string' || Array.isArray(value);
  return typeof value === rule.type;
}

// The filaments as the module takes them, the list's text, which the core
// alone reads: a string as it is, an array's entries joined by commas, each
// a colour's text ('white', '#2050c0:0.2') or { colour, transmission }.
function filamentText(list) {
  if (typeof list === 'string') return list;
  return list.map((entry, i) => {
    const at = `options.filaments[${i}]`;
    if (typeof entry === 'string') {
      if (entry.includes(',')) throw new RangeError(`${at} must be one filament, not ${shown(entry)}`);
      return entry;
    }
    if (entry === null || typeof entry !== 'object' || Array.isArray(entry) || typeof entry.colour !== 'string') {
      throw new TypeError(`${at} must be a colour ('#rrggbb' or a name) or { colour, transmission }, not ${shown(entry)}`);
    }
    if (/[,:]/.test(entry.colour)) throw new RangeError(`${at}.colour must be one colour, not ${shown(entry.colour)}`);
    if (entry.transmission === undefined) return entry.colour;
    if (typeof entry.transmission !== 'number') {
      throw new TypeError(`${at}.transmission must be a number, not ${shown(entry.transmission)}`);
    }
    return `${entry.colour}:${entry.transmission}`;
  }).join(',');
}

// The module's message for a value of a mesh option, or null if it takes it.
function moduleMessage(options) {
  try {
    native.globe().checkGlobeOptions(options);
    return null;
  } catch (err) {
    return err.message;
  }
}

// Whether the module turns pictures by their EXIF orientation, and its
// message when it does not. It says so before reading a byte of the
// picture (an empty one is refused otherwise, in other words).
let orientation;
function orientationSupport() {
  if (orientation === undefined) {
    try {
      native.globe().generateGlobe(Buffer.alloc(0), {}, { orientation: 'apply' });
      orientation = { supported: true };
    } catch (err) {
      orientation = /^options\.orientation\b/.test(err.message) ? { supported: false, message: err.message } : { supported: true };
    }
  }
  return orientation;
}

// The keys that are set, in the table's terms, each of the right type:
// absent and undefined keep their defaults.
function readKeys(options, table, kind) {
  if (options === undefined || options === null) return {};
  if (typeof options !== 'object' || Array.isArray(options)) throw new TypeError('options must be an object');
  const given = {};
  for (const [key, value] of Object.entries(options)) {
    const rule = table.get(key);
    if (!rule) throw new TypeError(`Unknown ${kind} option ${JSON.stringify(key)}; known: ${[...table.keys()].join(', ')}`);
    if (value === undefined) continue;
    if (!hasType(rule, value)) {
      if (rule.scope === 'file') throw new TypeError(fileMessage(key, value));
      if (key === 'filaments') throw new TypeError(`options.filaments must be the list's text or an array of filaments, not ${shown(value)}`);
      if (rule.scope === 'mesh') throw new TypeError(moduleMessage({ [key]: value }) ?? `options.${key} has the wrong type`);
      throw new TypeError(previewMessage(key));
    }
    given[key] = key === 'filaments' ? filamentText(value) : value;
  }
  return given;
}

function checkOrientation(mesh) {
  if (mesh.orientation !== 'apply') return;
  const { supported, message } = orientationSupport();
  if (!supported) throw new RangeError(message);
}

// The ten sizes as the module would read them, defaults under them, or null
// when one is of the wrong type or cannot be read: the module's reader
// refuses those in its own words.
function readSizes(params) {
  const { values, throwing } = packParams(params);
  if (throwing.length) return null;
  const sizes = { ...DEFAULTS };
  for (const [key, value] of Object.entries(values)) {
    if (typeof value !== typeof DEFAULTS[key]) return null;
    sizes[key] = value;
  }
  return sizes;
}

// The sizes' check before any work: a RangeError with the first refusal's
// words, carrying all of them (errors) and the warnings.
function checkParams(params) {
  const sizes = readSizes(params);
  if (!sizes) return { errors: [], warnings: [] };
  const result = checkSizes(sizes);
  if (result.errors.length) throw Object.assign(new RangeError(result.errors[0].message), result);
  return result;
}

// The options of generateGlobe: { mesh, file }, the mesh options with the
// package's defaults under the given ones (as the module takes them) and
// the file's format and slicer hints. With params, the sizes are checked
// too. Throws TypeError or RangeError.
function checkGlobeOptions(options, params = undefined) {
  const given = readKeys(options, GLOBE, 'globe');
  const mesh = meshOptions(given);
  const message = moduleMessage(mesh);
  if (message) throw new RangeError(message);
  checkOrientation(mesh);
  // A colour lamp is a painted 3MF unless asked for as a zip.
  const colour = mesh.filaments !== undefined;
  const format = given.format ?? (colour ? '3mf' : GLOBE.get('format').default);
  if (!GLOBE.get('format').values.includes(format)) throw new RangeError(fileMessage('format', format));
  if (colour && format === 'stl') {
    throw new RangeError('options.filaments make a colour lamp, which one STL cannot hold: write it with options.format '
      + '\'3mf\' (one painted solid) or \'zip\' (one STL per filament)');
  }
  if (!colour && format === 'zip') {
    throw new RangeError('options.format \'zip\' writes one STL per filament of a colour lamp: give options.filaments too');
  }
  const slicerHints = given.slicerHints ?? GLOBE.get('slicerHints').default;
  if (!GLOBE.get('slicerHints').values.includes(slicerHints)) throw new RangeError(fileMessage('slicerHints', slicerHints));
  if (slicerHints !== null && format !== '3mf') {
    throw new RangeError(`options.slicerHints must be null unless options.format is '3mf', not ${shown(slicerHints)} with format ${shown(format)}`);
  }
  if (params !== undefined) checkParams(params);
  return { mesh, file: { format, slicerHints } };
}

// The path a globe is written to: a non-empty string.
function checkTarget(target) {
  if (typeof target !== 'string' || target === '') {
    throw new TypeError(`the output path must be a non-empty string, not ${shown(target)}`);
  }
  return target;
}

// The module's message for a preview option when its value is wrong: asked
// of the module itself with a value no range admits (NaN for a number, null
// for a switch), so that a value of the wrong type is told the same words as
// one out of range.
function previewMessage(key) {
  const { type } = PREVIEW.get(key);
  try {
    native.globe().checkPreviewOptions({ [key]: type === 'number' ? NaN : null });
  } catch (err) {
    return err.message;
  }
  throw new Error(`quorvel-stl: the module took ${key} without a value`);
}

// The options of renderPreview: the preview's own and the mesh options,
// with the package's defaults under the given ones (neckDown, unless given,
// is left to the module, which turns the view as the mount stands the
// lamp); with params, the sizes are checked too.
function checkPreviewOptions(options, params = undefined) {
  const given = readKeys(options, PREVIEW, 'preview');
  const checked = { ...meshOptions(given), ...given };
  try {
    native.globe().checkPreviewOptions(checked);
  } catch (err) {
    throw new RangeError(err.message);
  }
  checkOrientation(checked);
  if (params !== undefined) checkParams(params);
  return checked;
}

// The table with the orientation's words as this build takes them: without
// 'apply' where the module reads no EXIF data (the page offers no switch).
function globeOptionsHere() {
  if (orientationSupport().supported) return GLOBE_OPTIONS;
  return GLOBE_OPTIONS.map((p) => (p.name === 'orientation' ? { ...p, values: ['ignore'] } : p));
}

module.exports = { checkGlobeOptions, checkTarget, checkPreviewOptions, checkParams, readSizes, orientationSupport, globeOptionsHere, MESH_DEFAULTS };
