// The ten shape parameters of a globe, in the order the native module reads
// them. The API, the command line, its help text, the types and the README
// all follow this one table; test/types.test.js checks the documents against it.
'use strict';

const PARAMETERS = [
  { name: 'diameter', type: 'number', unit: 'mm', default: 80, option: 'diameter',
    meaning: 'outer diameter of the globe' },
  { name: 'thicknessMax', type: 'number', unit: 'mm', default: 2.4, option: 'thickness-max',
    meaning: 'wall where the picture is darkest; also the thickness of the ledge' },
  { name: 'thicknessMin', type: 'number', unit: 'mm', default: 0.6, option: 'thickness-min',
    meaning: 'wall where the picture is brightest' },
  { name: 'topHoleDiameter', type: 'number', unit: 'mm', default: 0, option: 'top-hole-diameter',
    meaning: 'accepted for compatibility; the top stays closed' },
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

// Options of the backlit preview, in the same shape. Their limits are the
// native module's own (lib/preview.js asks it).
const PREVIEW_OPTIONS = [
  { name: 'transmission', type: 'number', unit: 'share', default: 0.5, option: 'transmission',
    meaning: 'share of light that a 1 mm wall lets through, from 0 to 1' },
  { name: 'size', type: 'number', unit: 'px', default: 800, option: 'preview-size',
    meaning: 'width and height of the globe view' },
  { name: 'bandWidth', type: 'number', unit: 'px', default: 1600, option: 'band-width',
    meaning: 'width of the band picture; it is a quarter as tall' },
  { name: 'neckDown', type: 'boolean', unit: null, default: false, option: 'neck-down',
    meaning: 'shows the globe standing on its ledge, neck down, instead of neck up' },
].map((p) => Object.freeze(p));

const toDefaults = (table) => Object.freeze(Object.fromEntries(table.map((p) => [p.name, p.default])));

module.exports = {
  PARAMETERS: Object.freeze(PARAMETERS),
  DEFAULTS: toDefaults(PARAMETERS),
  PREVIEW_OPTIONS: Object.freeze(PREVIEW_OPTIONS),
  PREVIEW_DEFAULTS: toDefaults(PREVIEW_OPTIONS),
};
