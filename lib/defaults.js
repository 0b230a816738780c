// The ten shape parameters of a globe, in the order the native module reads
// them, and the globe's and the preview's options. The API, the command
// line, its help text, the types and the README all follow these tables;
// test/types.test.js checks the documents against them.
'use strict';

const PARAMETERS = [
  { name: 'diameter', type: 'number', unit: 'mm', default: 80, option: 'diameter',
    meaning: 'outer diameter of the globe' },
  { name: 'thicknessMax', type: 'number', unit: 'mm', default: 2.4, option: 'thickness-max',
    meaning: 'wall where the picture is darkest; also the thickness of the ledge' },
  { name: 'thicknessMin', type: 'number', unit: 'mm', default: 0.6, option: 'thickness-min',
    meaning: 'wall where the picture is brightest' },
  { name: 'topHoleDiameter', type: 'number', unit: 'mm', default: 0, option: 'top-hole-diameter',
    meaning: 'has no effect: accepted for compatibility, the top stays closed' },
  { name: 'cylinderOuter', type: 'number', unit: 'mm', default: 17.4, option: 'cylinder-outer',
    meaning: 'outer diameter of the neck below the globe' },
  { name: 'ledgeOuter', type: 'number', unit: 'mm', default: 20, option: 'ledge-outer',
    meaning: 'outer diameter of the ledge the globe stands on' },
  { name: 'cylinderHeight', type: 'number', unit: 'mm', default: 4, option: 'cylinder-height',
    meaning: 'height of the neck below the sphere' },
  { name: 'cylinderThickness', type: 'number', unit: 'mm', default: 2, option: 'cylinder-thickness',
    meaning: 'wall of the neck around the bore' },
  { name: 'xShift', type: 'number', unit: 'turns', default: 0.5, option: 'x-shift',
    meaning: 'turns the picture around the vertical axis; 0.5 is no turn' },
  { name: 'flattenBottom', type: 'boolean', unit: null, default: false, option: 'flatten-bottom',
    meaning: 'pushes the lower rings toward the bottom pole' },
].map((p) => Object.freeze(p));

// The globe options, in the same shape. `values` lists the words an option
// takes, `range` a number's limits (`whole` for whole numbers, `above` when
// the least value itself is refused); the limits are the native module's
// (test/api.test.js holds them against its facts). The defaults are the
// package's, chosen for a better lamp; the module's own defaults are the
// neutral values that give generateSTL's bytes (tone 'linear', sampling
// 'nearest', detail 1, fit 'stretch', repeat 1, orientation 'ignore', mount
// 'hanging'). `scope` says
// what an option changes: 'mesh' the solid (the preview takes these too),
// 'file' only the file it is written to. A row with `switch` is a switch
// on the command line that sets that one value.
const GLOBE_OPTIONS = [
  { name: 'tone', type: 'string', values: ['linear', 'photometric'], default: 'photometric', option: 'tone', scope: 'mesh',
    meaning: 'photometric makes the glow follow the picture\'s light; linear is generateSTL\'s plain rule' },
  { name: 'transmission', type: 'number', unit: 'share', range: { min: 0, max: 1, above: true }, default: 0.5, option: 'transmission', scope: 'mesh',
    meaning: 'share of light a 1 mm wall lets through, above 0 and at most 1; shapes the photometric wall, lights the preview' },
  { name: 'sampling', type: 'string', values: ['nearest', 'area'], default: 'area', option: 'sampling', scope: 'mesh',
    meaning: 'area averages the pixels under each cell of the wall; nearest reads one pixel per point' },
  { name: 'detail', type: 'number', unit: null, range: { min: 1, max: 4, whole: true }, default: 1, option: 'detail', scope: 'mesh',
    meaning: 'N times the rings and segments: a finer picture, about N squared times the triangles' },
  { name: 'fit', type: 'string', values: ['stretch', 'fill', 'repeat'], default: 'stretch', option: 'fit', scope: 'mesh',
    meaning: 'stretch shows all of the picture; fill its middle, undistorted; repeat tiles it around' },
  // Used with fit 'repeat' only: with the other fits the module takes 1.
  { name: 'repeat', type: 'number', unit: null, range: { min: 1, max: 64, whole: true }, default: 2, option: 'repeat', scope: 'mesh',
    meaning: 'tiles around the globe, with fit repeat' },
  // On the command line a switch that sets 'ignore'.
  { name: 'orientation', type: 'string', values: ['ignore', 'apply'], default: process.platform === 'win32' ? 'ignore' : 'apply',
    option: 'ignore-orientation', scope: 'mesh',
    meaning: 'apply turns the picture upright as its EXIF orientation says; ignore keeps it as stored (the Windows build reads no EXIF data: its default is ignore)',
    switch: Object.freeze({ sets: 'ignore', meaning: 'keeps the picture as stored, not turned upright by its EXIF orientation (always so on Windows)' }) },
  { name: 'mount', type: 'string', values: ['hanging', 'standing'], default: 'standing', option: 'mount', scope: 'mesh',
    meaning: 'which way up the picture reads: standing on its ledge, neck down (on a light base), or hanging, neck up (a pendant)' },
  // The server takes it from its own command line, never from a request.
  { name: 'limitInputPixels', type: 'number', unit: null, range: { min: 0, max: Number.MAX_SAFE_INTEGER, whole: true }, default: 268402689,
    option: 'limit-input-pixels', scope: 'mesh',
    meaning: 'refuses a picture that declares more pixels than this, before any pixel buffer exists (16383 squared); 0 for no limit' },
  { name: 'format', type: 'string', values: ['stl', '3mf', 'zip'], default: 'stl', option: 'format', scope: 'file',
    meaning: 'binary STL, or a 3MF package (zipped, about a fifth of the size; with filaments, painted); zip: a colour lamp\'s STL per filament' },
  { name: 'slicerHints', type: 'string', values: [null, 'prusa', 'bambu', 'orca'], default: null, option: 'slicer-hints', scope: 'file', placeholder: 'SLICER',
    meaning: 'with 3mf, settings in the package for prusa (PrusaSlicer), bambu (Bambu Studio) or orca (OrcaSlicer): 100% infill, 0.2 mm layers, 8 walls, no supports, a 5 mm brim' },
].map((p) => Object.freeze({ ...p, ...(p.values && { values: Object.freeze(p.values) }), ...(p.range && { range: Object.freeze(p.range) }) }));

// A colour lamp's options, in the same shape: they change the solid (and
// the preview) as the mesh options do. `filaments` is the list's text as
// the core reads it (lib/options.js turns the API's arrays into it);
// without it the lamp is one filament, every byte as before.
const COLOUR_OPTIONS = [
  { name: 'filaments', type: 'string', unit: null, default: null, option: 'filaments', scope: 'mesh', placeholder: 'LIST',
    meaning: 'a colour lamp of 2 to 8 filaments, the first the base: COLOUR[:TRANSMISSION],... with COLOUR #rrggbb or a common name (white,#2050c0:0.2,green,brown)' },
  { name: 'zoneWidth', type: 'number', unit: 'mm', range: { min: 0, max: 20 }, default: 3, option: 'zone-width', scope: 'mesh',
    meaning: 'with filaments, the narrowest island or strip of one filament kept; narrower ones go to their neighbours' },
].map((p) => Object.freeze(p));

// Options of the backlit preview, in the same shape. Their limits are the
// native module's (lib/preview.js asks it). The preview also takes the
// globe options of scope 'mesh', so that it shows the globe those make;
// their transmission is also the preview's light.
const PREVIEW_OPTIONS = [
  { name: 'size', type: 'number', unit: 'px', default: 800, option: 'preview-size',
    meaning: 'width and height of the globe view' },
  { name: 'bandWidth', type: 'number', unit: 'px', default: 1600, option: 'band-width',
    meaning: 'width of the band picture; it is a quarter as tall' },
  // Unset, it follows the mount; `default` is the default mount's, and
  // `unset` says what the help gives as its default.
  { name: 'neckDown', type: 'boolean', unit: null, default: GLOBE_OPTIONS.find((p) => p.name === 'mount').default === 'standing', option: 'neck-down',
    meaning: 'draws the globe neck down, standing on its ledge, even for a hanging lamp',
    unset: 'as the mount holds it: neck down when standing, neck up when hanging' },
].map((p) => Object.freeze(p));

const toDefaults = (table) => Object.freeze(Object.fromEntries(table.map((p) => [p.name, p.default])));

module.exports = {
  PARAMETERS: Object.freeze(PARAMETERS),
  DEFAULTS: toDefaults(PARAMETERS),
  PREVIEW_OPTIONS: Object.freeze(PREVIEW_OPTIONS),
  PREVIEW_DEFAULTS: toDefaults(PREVIEW_OPTIONS),
  GLOBE_OPTIONS: Object.freeze(GLOBE_OPTIONS),
  GLOBE_DEFAULTS: toDefaults(GLOBE_OPTIONS),
  COLOUR_OPTIONS: Object.freeze(COLOUR_OPTIONS),
  COLOUR_DEFAULTS: toDefaults(COLOUR_OPTIONS),
};
