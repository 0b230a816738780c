// A design as the package takes it: a background and layers whose pictures
// and fonts are Buffers, file paths or the names of the fonts the package
// ships. The package reads nothing else of it: it turns it into the JSON
// text the core reads, with each Buffer or path replaced by a file name,
// and the files' bytes beside it. Everything else (keys, ranges, the font
// names, the limits) the core checks, in its own words.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { fileError, isBytes } = require('./picture');

// The named fonts and their files under fonts/ (fonts/README.md).
const FONT_FILES = Object.freeze({
  sans: 'OpenSans-Regular.ttf',
  serif: 'Gentium-R.ttf',
  script: 'DancingScript-Regular.otf',
  display: 'LeagueSpartan-Bold.otf',
});
const FONT_NAMES = Object.freeze(Object.keys(FONT_FILES));
const FONTS_DIR = path.join(__dirname, '..', 'fonts');
const FONT_FILE = /\.(ttf|otf|ttc)$/i;

// A design object, as against a picture (bytes or a path): an object with
// a background or layers.
function isDesign(value) {
  return value !== null && typeof value === 'object' && !isBytes(value) && !Array.isArray(value) &&
    (Object.hasOwn(value, 'layers') || Object.hasOwn(value, 'background'));
}

// Names for the design's files: a path keeps its own file name unless
// another file has it; bytes are numbered.
class FileNames {
  constructor() {
    this.sources = {};
    this.byBytes = new Map();
    this.byPath = new Map();
    this.count = 0;
  }

  free(name) {
    if (!Object.hasOwn(this.sources, name) && !Object.hasOwn(FONT_FILES, name)) return name;
    for (let n = 2; ; n++) if (!Object.hasOwn(this.sources, `${n}-${name}`)) return `${n}-${name}`;
  }

  bytes(bytes, kind) {
    if (this.byBytes.has(bytes)) return this.byBytes.get(bytes);
    const name = this.free(kind === 'font' ? `font-${++this.count}.ttf` : `picture-${++this.count}`);
    this.sources[name] = { bytes };
    this.byBytes.set(bytes, name);
    return name;
  }

  path(file, kind) {
    const key = `${kind}:${path.resolve(file)}`;
    if (this.byPath.has(key)) return this.byPath.get(key);
    const name = this.free(path.basename(file) || kind);
    this.sources[name] = { path: file, kind };
    this.byPath.set(key, name);
    return name;
  }

  font(name) {
    this.sources[name] = { font: name };
    return name;
  }
}

// The design's JSON text and where each of its files comes from (bytes, a
// path, a named font), the paths relative to `base` when one is given.
// Nothing is read yet: a worker reads the files itself.
function planDesign(design, base = null) {
  const names = new FileNames();
  const at = (file) => (base === null ? file : path.resolve(base, file));
  const picture = (value) => {
    if (isBytes(value)) return names.bytes(value, 'picture');
    if (typeof value === 'string' && value !== '') return names.path(at(value), 'picture');
    return value;  // the core says what is wrong with it
  };
  const font = (value) => {
    if (isBytes(value)) return names.bytes(value, 'font');
    if (typeof value !== 'string') return value;
    if (Object.hasOwn(FONT_FILES, value)) return names.font(value);
    // Neither a named font nor a font file: the core refuses it with the names.
    return FONT_FILE.test(value) ? names.path(at(value), 'font') : value;
  };
  const copy = { ...design };
  const background = design.background;
  if (background !== null && typeof background === 'object' && !isBytes(background) && 'picture' in background) {
    copy.background = { ...background, picture: picture(background.picture) };
  }
  if (Array.isArray(design.layers)) {
    copy.layers = design.layers.map((layer) => {
      if (layer === null || typeof layer !== 'object' || Array.isArray(layer)) return layer;
      const out = { ...layer };
      if ('picture' in layer) out.picture = picture(layer.picture);
      // A text in the default font takes the named sans's file.
      if ('text' in layer) out.font = font('font' in layer && layer.font !== undefined ? layer.font : 'sans');
      return out;
    });
  }
  return { json: JSON.stringify(copy), sources: names.sources };
}

const fontCache = new Map();

function namedFont(name) {
  if (!fontCache.has(name)) fontCache.set(name, fs.readFileSync(path.join(FONTS_DIR, FONT_FILES[name])));
  return fontCache.get(name);
}

function readSource(source) {
  if (source.bytes) return Buffer.isBuffer(source.bytes) ? source.bytes : Buffer.from(source.bytes.buffer, source.bytes.byteOffset, source.bytes.byteLength);
  if (source.font) return namedFont(source.font);
  try {
    return fs.readFileSync(source.path);
  } catch (err) {
    throw fileError(source.path, err, source.kind);
  }
}

// The design as the module takes it: { design: <JSON text>, files }.
function loadDesign({ json, sources }) {
  const files = {};
  for (const [name, source] of Object.entries(sources)) files[name] = readSource(source);
  return { design: json, files };
}

// A design file's text, its pictures and fonts relative to the file's
// folder. Text that is not JSON is handed over as it is, so that the core
// refuses it with its line and column.
function planDesignText(text, base) {
  let design;
  try {
    design = JSON.parse(text);
  } catch {
    return { json: text, sources: {} };
  }
  if (design === null || typeof design !== 'object' || Array.isArray(design)) return { json: text, sources: {} };
  return planDesign(design, base);
}

// A design already as the module takes it ({ design: <JSON text>, files }).
function isLoadedDesign(value) {
  return value !== null && typeof value === 'object' && !isBytes(value) && typeof value.design === 'string';
}

// Its plan again, for a worker: the same text and bytes.
function planOfLoaded({ design, files = {} }) {
  const sources = {};
  for (const [name, bytes] of Object.entries(files)) sources[name] = { bytes };
  return { json: design, sources };
}

// What a call takes as a picture, as the module takes it: a design's JSON
// and files, or a picture file's bytes.
function readInput(picture, readPicture) {
  if (isLoadedDesign(picture)) return picture;
  return isDesign(picture) ? loadDesign(planDesign(picture)) : readPicture(picture);
}

// The sizes and options a design's JSON text carries in its `globe` (a 3MF
// made from the design writes them there): { params, options }, each {}
// where it carries none, in the API's names. The core has checked them
// with the design; anything else is no settings.
function settingsOfDesign(text) {
  let globe;
  try {
    globe = JSON.parse(text)?.globe;
  } catch {
    globe = undefined;
  }
  const object = (value) => (value !== null && typeof value === 'object' && !Array.isArray(value) ? { ...value } : {});
  return { params: object(globe?.params), options: object(globe?.options) };
}

module.exports = { FONT_NAMES, settingsOfDesign, FONT_FILES, FONTS_DIR, isDesign, isLoadedDesign, planOfLoaded, planDesign, planDesignText, loadDesign, readInput };
