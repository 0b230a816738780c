// The rules for the ten shape sizes, checked before any work by the API, the
// command line, the server and the page, and plain answers for the module's
// failures. It imports nothing: the page loads this very file as a classic
// script (it then sets globalThis.quorvelRules), so it carries its own data
// and lib/defaults.js stays the parameter table.
(function rules(root) {
  'use strict';

  // The largest length a printer makes: about a metre, beyond any build
  // volume we know of. The module's mesh keeps well past it (float32 STL
  // coordinates keep a thousandth of a millimetre up to a radius of 16 m; a
  // 1e9 mm globe falls apart into 100,000 parts), so this is the printer's
  // limit, not the mesh's.
  const MAX_LENGTH = 1000;

  // The shell grid's rings are pi / 200 of a half turn apart at its coarsest
  // (detail 1); at the bottom pole the last ring stands this far from the
  // axis, per millimetre of radius.
  const POLE_STEP = Math.sin(Math.PI / 200);

  // The picture covers polar angles down to 3 pi / 4; a neck wider than the
  // shell there meets the globe inside the picture, where the relief moves
  // the rings the neck is joined to.
  const BAND_EDGE = Math.sin(Math.PI / 4);

  // A wall thinner than this is below what most nozzles lay down.
  const THIN_WALL = 0.2;

  // The module drops triangles of less than 1e-6 mm² as degenerate, and a
  // solid that loses some of them no longer closes. Its smallest are at the
  // top of the hollow, at detail 4: measured, a hollow of 16 mm across fails
  // and one of 17.2 mm closes, so 20 mm; a lamp needs that room for its
  // light anyway. The walls' and the neck's floors keep the weld (1e-6 mm)
  // and that size floor far away while lying below anything printed.
  const MIN_HOLLOW = 20;
  const MIN_WALL = 0.05;
  const MIN_NECK_HEIGHT = 0.1;
  // A ledge a hair wider than the neck gives a face of triangles under the
  // size floor; as wide as the neck, its faces vanish and the solid closes.
  const MIN_RIM = 0.02;

  // Each field's names: `label` as the page shows it over its field, `flag`
  // as the command line takes it (after --). Messages name a field in the
  // words of whoever reads them (see wordsFor), so the page, the command
  // line and the API never tell the same rule in different names.
  const NAMES = {
    diameter: { label: 'Diameter', flag: 'diameter' },
    thicknessMax: { label: 'Thickness max', flag: 'thickness-max' },
    thicknessMin: { label: 'Thickness min', flag: 'thickness-min' },
    topHoleDiameter: { label: 'Top hole diameter', flag: 'top-hole-diameter' },
    // The part below the globe is the neck in every word people read; only
    // the property and flag names keep their older "cylinder".
    cylinderOuter: { label: 'Neck outer diameter', flag: 'cylinder-outer' },
    ledgeOuter: { label: 'Ledge outer diameter', flag: 'ledge-outer' },
    cylinderHeight: { label: 'Neck height', flag: 'cylinder-height' },
    cylinderThickness: { label: 'Neck wall', flag: 'cylinder-thickness' },
    xShift: { label: 'Turn', flag: 'x-shift' },
    flattenBottom: { label: 'Flatten bottom', flag: 'flatten-bottom' },
  };

  // How a message names a field: 'api' by its property name (the default),
  // 'flag' as the command line's --flag, 'label' as the page's field label.
  const NAMINGS = {
    api: (field) => field,
    flag: (field) => (NAMES[field] ? `--${NAMES[field].flag}` : field),
    label: (field) => (NAMES[field] ? NAMES[field].label : field),
  };
  const FIELD_NAME = new RegExp(`\\b(${Object.keys(NAMES).join('|')})\\b`, 'g');
  // The messages are written with the property names; this gives back a
  // message with every one of them, wherever it stands, in the words asked.
  function wordsFor(options) {
    const words = options?.words ?? 'api';
    const name = NAMINGS[words];
    if (!name) throw new TypeError(`words must be 'api', 'flag' or 'label', not ${JSON.stringify(words)}`);
    return words === 'api' ? (text) => text : (text) => text.replace(FIELD_NAME, name);
  }

  // A turn of the picture in degrees, counterclockwise seen from above the
  // top pole (0: none), as the xShift that makes it, in [0, 1). The module
  // lays picture column u at longitude 2 pi (u - xShift + 1/2), so the
  // picture's middle stands at -2 pi xShift: at -x for 0.5, and a turn of
  // `degrees` takes xShift down by degrees / 360.
  function turnToXShift(degrees) {
    const shift = 0.5 - degrees / 360;
    const wrapped = shift - Math.floor(shift);
    return wrapped >= 1 || wrapped === 0 ? 0 : wrapped;
  }

  // The turn an xShift makes, in degrees above -180 and up to 180, kept to
  // the nine decimals a person types.
  function xShiftToTurn(xShift) {
    const turns = 0.5 - xShift;
    const half = turns - Math.floor(turns + 0.5);
    const degrees = Math.round(half * 360 * 1e9) / 1e9;
    return degrees === -180 ? 180 : degrees + 0;
  }

  const radius = (p) => p.diameter / 2;
  // How far out the outer surface reaches: a negative pushes it beyond the
  // sphere by up to half the walls' difference.
  const bulge = (p) => radius(p) + Math.max(p.thicknessMin - p.thicknessMax, 0) / 2;
  // How near the axis the outer surface comes below the equator: the
  // picture sinks it by up to half the walls' difference, down to the
  // picture's lower edge.
  const reliefReach = (p) => (radius(p) - Math.max(p.thicknessMax - p.thicknessMin, 0) / 2) * BAND_EDGE;
  // The bore as the module makes it: never narrower than 0.1 mm in radius.
  const boreRadius = (p) => Math.max(p.cylinderOuter / 2 - p.cylinderThickness, 0.1);

  // Each field's own range. `above` (or `atLeast`) and `atMost` are the
  // bounds (null: none); `why` explains the first, `whyHigh` the second.
  const RANGES = [
    { field: 'diameter', above: 0, atMost: MAX_LENGTH,
      why: 'a globe needs a size', whyHigh: 'no printer makes a globe above a metre' },
    { field: 'thicknessMax', atLeast: MIN_WALL, atMost: null,
      why: 'the thickest wall needs some plastic in it, more than any printer lays down in one line' },
    { field: 'thicknessMin', atLeast: MIN_WALL, atMost: null,
      why: 'a wall of no plastic, or less, turns the shell inside out where the picture is bright' },
    { field: 'topHoleDiameter', above: null, atMost: null,
      why: 'accepted for compatibility; it has no effect' },
    { field: 'cylinderOuter', above: 0, atMost: null,
      why: 'the neck holds the globe on its ledge' },
    { field: 'ledgeOuter', above: 0, atMost: MAX_LENGTH,
      why: 'the ledge is what the globe stands on', whyHigh: 'no printer makes a ledge above a metre' },
    { field: 'cylinderHeight', atLeast: MIN_NECK_HEIGHT, atMost: MAX_LENGTH,
      why: 'a neck of no height, or less, pushes the ledge into the globe', whyHigh: 'no printer makes a neck above a metre' },
    { field: 'cylinderThickness', atLeast: MIN_WALL, atMost: null,
      why: 'the neck\'s wall around the bore needs some plastic in it' },
    { field: 'xShift', above: null, atMost: null,
      why: 'any number of turns; whole turns change nothing' },
  ];

  // Rules across fields, where the solid cannot close or is no globe. Each
  // bounds one field by the others (`bound`, worded by `boundText`); a field
  // gets at most one error, the first rule it breaks, and a rule is asked
  // only when the fields it reads are in their ranges.
  const ACROSS = [
    { field: 'thicknessMax', relation: 'below', reads: ['diameter'], rule: 'thicknessMax < diameter / 2',
      bound: (p) => radius(p), boundText: 'the globe\'s radius',
      why: 'the wall cannot be thicker than the globe is wide' },
    { field: 'diameter', relation: 'atLeast', reads: ['thicknessMax'], rule: `diameter ≥ ${MIN_HOLLOW} + 2 × thicknessMax`,
      bound: (p) => MIN_HOLLOW + 2 * p.thicknessMax, boundText: `a hollow of ${MIN_HOLLOW} mm across inside walls of thicknessMax`,
      why: 'a smaller hollow has no room for a light, and at high detail its top does not close' },
    { field: 'thicknessMin', relation: 'below', reads: ['diameter'], rule: 'thicknessMin < diameter / 2',
      bound: (p) => radius(p), boundText: 'the globe\'s radius',
      why: 'the wall cannot be thicker than the globe is wide' },
    { field: 'thicknessMin', relation: 'below', reads: ['diameter', 'thicknessMax'], rule: 'thicknessMin < thicknessMax + diameter × (√2 − 1)',
      bound: (p) => p.thicknessMax + p.diameter * (Math.SQRT2 - 1), boundText: 'thicknessMax and the deepest negative the globe leaves room for',
      why: 'a deeper negative bulges the picture\'s lower edge down past any neck' },
    { field: 'cylinderOuter', relation: 'atMost', reads: ['diameter', 'thicknessMax', 'thicknessMin'],
      rule: 'cylinderOuter ≤ 2 × √((diameter / 2)² − ((diameter / 2 + max(thicknessMin − thicknessMax, 0) / 2) × sin(π / 4))²)',
      bound: (p) => 2 * Math.sqrt(Math.max(radius(p) ** 2 - (bulge(p) * BAND_EDGE) ** 2, 0)),
      boundText: 'the globe\'s width below the picture\'s lower edge',
      why: 'the neck must meet the globe below the picture: a wider one cuts it off, and the picture\'s relief folds the shell over the neck\'s top' },
    { field: 'cylinderOuter', relation: 'above', reads: ['diameter'], rule: 'cylinderOuter > diameter × sin(π / 200)',
      bound: (p) => p.diameter * POLE_STEP, boundText: 'one step of the shell\'s rings at the bottom',
      why: 'a narrower neck meets the shell at its pole and hangs on a wall thinner than its own' },
    { field: 'ledgeOuter', relation: 'atLeast', reads: ['cylinderOuter'], rule: 'ledgeOuter ≥ cylinderOuter',
      bound: (p) => p.cylinderOuter, boundText: 'cylinderOuter',
      why: 'the ledge must be at least as wide as the neck standing on it, or its faces turn inside out' },
    { field: 'ledgeOuter', relation: 'atLeast', reads: ['cylinderOuter'], rule: `ledgeOuter = cylinderOuter or ledgeOuter ≥ cylinderOuter + ${MIN_RIM}`,
      bound: (p) => (p.ledgeOuter === p.cylinderOuter ? p.ledgeOuter : p.cylinderOuter + MIN_RIM), boundText: `cylinderOuter + ${MIN_RIM} mm, or just cylinderOuter`,
      why: 'a rim narrower than that is a face too thin for the module to keep, and the solid does not close' },
    { field: 'cylinderThickness', relation: 'below', reads: ['cylinderOuter'], rule: 'cylinderThickness < cylinderOuter / 2',
      bound: (p) => p.cylinderOuter / 2, boundText: 'the neck\'s radius',
      why: 'a thicker wall closes the bore the light goes in' },
    { field: 'cylinderThickness', relation: 'above', reads: ['diameter', 'cylinderOuter', 'thicknessMax', 'thicknessMin'],
      rule: 'cylinderOuter / 2 − cylinderThickness < (diameter / 2 − max(thicknessMax − thicknessMin, 0) / 2) × sin(π / 4)',
      bound: (p) => p.cylinderOuter / 2 - reliefReach(p), boundText: 'what keeps the bore inside the picture\'s lowest ring',
      why: 'a wider bore reaches the shell where the picture\'s relief sinks it, and the module cuts that part of the shell away with the bore' },
    { field: 'thicknessMax', relation: 'below', reads: ['diameter', 'cylinderOuter', 'cylinderThickness'],
      rule: 'thicknessMax < diameter / 2 − bore radius',
      bound: (p) => radius(p) - boreRadius(p), boundText: 'the globe\'s radius less the bore\'s',
      why: 'the hollow inside must be wider than the bore, or the bore\'s wall folds into the shell and the solid does not close' },
  ];

  // What is printable but may not be what was meant.
  const WARNINGS = [
    { field: 'thicknessMin', rule: 'thicknessMin > thicknessMax',
      applies: (p) => p.thicknessMin > p.thicknessMax,
      message: (p) => `thicknessMin ${mm(p.thicknessMin)} is above thicknessMax ${mm(p.thicknessMax)}: the globe comes out as a negative, thick where the picture is bright` },
    { field: 'topHoleDiameter', rule: 'topHoleDiameter ≠ 0',
      applies: (p) => p.topHoleDiameter !== 0,
      message: (p) => `topHoleDiameter ${mm(p.topHoleDiameter)} has no effect: the top of the globe stays closed` },
    { field: 'thicknessMin', rule: `min(thicknessMin, thicknessMax) < ${THIN_WALL}`,
      applies: (p) => Math.min(p.thicknessMin, p.thicknessMax) < THIN_WALL,
      message: (p) => `the thinnest wall, ${mm(Math.min(p.thicknessMin, p.thicknessMax))}, is below ${mm(THIN_WALL)}: most nozzles cannot lay it, and the slicer may leave holes there` },
  ];

  const FIELDS = ['diameter', 'thicknessMax', 'thicknessMin', 'topHoleDiameter', 'cylinderOuter', 'ledgeOuter',
    'cylinderHeight', 'cylinderThickness', 'xShift', 'flattenBottom'];

  const UNITS = { xShift: 'turns' };

  // 6.699999999999999 -> "6.7"; numbers as they are read, not in exponents
  // unless huge.
  function num(value) {
    if (typeof value !== 'number') return JSON.stringify(value) ?? String(value);
    if (!Number.isFinite(value)) return String(value);
    return String(+value.toFixed(3));
  }

  function mm(value, field) {
    const unit = UNITS[field] ?? 'mm';
    return `${num(value)} ${unit}`;
  }

  const WORDS = { above: 'above', below: 'below', atLeast: 'at least', atMost: 'at most' };

  function rangeError(p, range) {
    const value = p[range.field];
    const field = range.field;
    if (typeof value !== 'number' || !Number.isFinite(value)) {
      return { field, value, bound: null, message: `${field} must be a finite number, not ${num(value)}` };
    }
    if (range.above !== undefined && range.above !== null && !(value > range.above)) {
      return { field, value, bound: range.above, message: `${field} must be above ${mm(range.above, field)}, not ${mm(value, field)}: ${range.why}` };
    }
    if (range.atLeast !== undefined && !(value >= range.atLeast)) {
      return { field, value, bound: range.atLeast, message: `${field} must be at least ${mm(range.atLeast, field)}, not ${mm(value, field)}: ${range.why}` };
    }
    if (range.atMost !== null && !(value <= range.atMost)) {
      return { field, value, bound: range.atMost, message: `${field} must be at most ${mm(range.atMost, field)}, not ${mm(value, field)}: ${range.whyHigh}` };
    }
    return null;
  }

  const holds = (relation, value, bound) => (
    relation === 'below' ? value < bound
      : relation === 'above' ? value > bound
        : relation === 'atLeast' ? value >= bound
          : value <= bound);

  // params: all ten, defaults filled in. Errors refuse the shape; warnings
  // describe a shape that prints but may not be what was meant. options.words
  // ('api', the default, 'flag' or 'label') is how the messages name the
  // fields; `field` is always the property's name.
  function checkSizes(params, options) {
    const reword = wordsFor(options);
    const p = params ?? {};
    const errors = [];
    const failed = new Set();
    for (const range of RANGES) {
      const error = rangeError(p, range);
      if (error) {
        errors.push(error);
        failed.add(range.field);
      }
    }
    if (typeof p.flattenBottom !== 'boolean') {
      errors.push({ field: 'flattenBottom', value: p.flattenBottom, bound: null, message: `flattenBottom must be true or false, not ${num(p.flattenBottom)}` });
      failed.add('flattenBottom');
    }
    for (const rule of ACROSS) {
      if (failed.has(rule.field) || rule.reads.some((f) => failed.has(f))) continue;
      const value = p[rule.field];
      const bound = rule.bound(p);
      if (holds(rule.relation, value, bound)) continue;
      failed.add(rule.field);
      errors.push({
        field: rule.field,
        value,
        bound,
        message: `${rule.field} must be ${WORDS[rule.relation]} ${mm(bound)} (${rule.boundText}), not ${mm(value)}: ${rule.why}`,
      });
    }
    const warnings = [];
    if (errors.length === 0) {
      for (const w of WARNINGS) {
        if (w.applies(p)) warnings.push({ field: w.field, value: p[w.field], message: w.message(p) });
      }
    }
    for (const e of [...errors, ...warnings]) e.message = reword(e.message);
    return { errors, warnings };
  }

  // A status the module gives as a number ("HRESULT=2291674960") or in hex,
  // as 0x and eight upper-case digits.
  function statusCode(text) {
    const decimal = /HRESULT\s*[=:]?\s*(\d{6,10})\b/i.exec(text);
    if (decimal) return `0x${Number(decimal[1]).toString(16).toUpperCase().padStart(8, '0')}`;
    const hex = /\b0x([0-9a-f]{8})\b/i.exec(text);
    return hex ? `0x${hex[1].toUpperCase()}` : null;
  }

  const NOT_A_PICTURE = 'The file is not a picture quorvel-stl can read, or it is damaged';

  // The module's failures by class, first match wins: what it means, and
  // what the user can do; `picture` where the chosen file itself is the
  // cause, whatever the sizes; `refusal` where nothing failed: the file is
  // refused for what it is (no bytes, too many pixels), as a file that
  // cannot be read is.
  const FAILURES = [
    { test: /The file is empty/, title: 'The file is empty',
      advice: 'It holds no bytes, so no picture: choose the picture again, or save it again from a picture editor.', picture: true, refusal: true },
    { test: /^Picture of \d+ x \d+ pixels is over the limit of \d+ pixels\b/, title: 'The picture has more pixels than quorvel-stl takes',
      advice: 'Scale the picture down (a few thousand pixels across is plenty) and try again.', picture: true, refusal: true },
    { test: /non-manifold mesh|non-finite coordinates/i, title: 'These sizes cannot close into one solid: the module refused the shape it built',
      advice: 'Change the sizes: the neck (cylinderOuter) narrower than the globe, the ledge at least as wide as the neck, walls thinner than the radius, a bore that stays open.',
      sizes: true },
    // The module names the formats people meet that it does not read yet.
    { test: /HEIC photos are not read yet/, title: 'HEIC photos are not read yet',
      advice: 'Export it as JPEG, or set the camera to Most Compatible and take the photo again.', picture: true },
    { test: /AVIF pictures are not read yet/, title: 'AVIF pictures are not read yet',
      advice: 'Export it as JPEG or PNG.', picture: true },
    { test: /Not a picture|HRESULT=2291674960\b|0x88982F50|component.*not found/i, title: NOT_A_PICTURE,
      advice: 'Choose a PNG, JPEG, GIF, TIFF, WebP or BMP file; if it is one, save it again from a picture editor.', picture: true },
    { test: /^Empty \w+ picture/i, title: 'The picture has no pixels',
      advice: 'Save the picture again with a width and a height, or choose another file.', picture: true },
    { test: /picture too large|HRESULT=2147942487\b|0x80070057/i, title: 'The picture is too large to read',
      advice: 'Scale the picture down (a few thousand pixels across is plenty) and try again.', picture: true },
    { test: /Damaged|Failed to (decode|copy|create|read)|HRESULT|Invalid base64/i, title: NOT_A_PICTURE,
      advice: 'The file looks like a picture but its data is damaged or cut short: save it again from a picture editor, or choose another file.', picture: true },
    { test: /^Cannot read picture file/i, title: 'The picture file cannot be read',
      advice: 'Check the file\'s name and that you may read it.' },
    { test: /out of memory|bad_alloc|allocation/i, title: 'There was not enough memory for this globe',
      advice: 'Use a lower detail or a smaller picture, or close other programs.' },
    { test: /Too many triangles/i, title: 'The globe has too many triangles for one STL file',
      advice: 'Use a lower detail.' },
    { test: /^Expected (number|boolean)/i, title: 'A size is not a number',
      advice: 'Give every size as a number of millimetres and flattenBottom as true or false.' },
    { test: /^options\.|must be/i, title: 'An option was refused',
      advice: 'Set the option named in the message to one of the values it lists.' },
    { test: /Failed to encode PNG/i, title: 'The preview could not be written',
      advice: 'Try a smaller preview size.' },
  ];

  // message: a module failure's text. params, when given (all ten), point
  // a shape that cannot close at the field most likely at fault. options.words
  // names the fields in the title and advice as checkSizes does; the
  // module's own text stays as it is. `picture` tells a failure the chosen
  // file causes, `refusal` one that is no fault of the module's.
  function explainFailure(message, params, options) {
    const reword = wordsFor(options);
    const raw = typeof message === 'string' ? message : String(message?.message ?? message);
    const code = statusCode(raw);
    const match = FAILURES.find((f) => f.test.test(raw));
    if (!match) {
      return { title: 'The module failed', advice: 'Read its message below; if it persists, please report it with the picture and the sizes.', field: null, code, raw, picture: false, refusal: false };
    }
    let field = null;
    let advice = reword(match.advice);
    if (match.sizes && params) {
      const { errors } = checkSizes(params, options);
      if (errors.length) {
        field = errors[0].field;
        advice = `${errors[0].message}.`;
      }
    }
    return { title: reword(match.title), advice, field, code, raw, picture: Boolean(match.picture), refusal: Boolean(match.refusal) };
  }

  // The page's words for a file the module refused as no picture it reads
  // (its message starts "Not a picture"): a format it knows of but does not
  // read yet (a HEIC photo) named, with what to do, in the module's own
  // words after its refusal; else which formats to choose.
  function notAPictureWords(message) {
    const known = /^Not a picture [^.]*\. (.+)$/.exec(String(message));
    return known ? known[1] : 'The file is not a picture quorvel-stl can read: choose a PNG, JPEG, GIF, TIFF, WebP or BMP file';
  }

  // What light the bore takes, from globeDimensions' boreDiameter and
  // boreDepth, in a maker's words. The width is rounded down, so that a
  // light of the width said does fit.
  function describeBore(dimensions) {
    const across = Math.floor(dimensions.boreDiameter * 10 + 1e-6) / 10;
    const deep = Math.round(dimensions.boreDepth * 10) / 10;
    return `The bore takes a light of up to ${across} mm across; it is ${deep} mm deep, from the ledge's lower face up to where it opens into the globe.`;
  }

  const FIELD_NAMES = Object.freeze(Object.fromEntries(Object.entries(NAMES).map(([k, v]) => [k, Object.freeze({ ...v })])));

  const SIZE_RULES = Object.freeze({
    fields: Object.freeze(FIELDS),
    maxLength: MAX_LENGTH,
    ranges: Object.freeze(RANGES.map((r) => Object.freeze(r))),
    across: Object.freeze(ACROSS.map((r) => Object.freeze(r))),
    warnings: Object.freeze(WARNINGS.map((w) => Object.freeze(w))),
  });

  const api = { SIZE_RULES, FIELD_NAMES, checkSizes, explainFailure, notAPictureWords, describeBore, turnToXShift, xShiftToTurn };
  if (typeof module === 'object' && module.exports) module.exports = api;
  else root.quorvelRules = api;
}(typeof globalThis === 'object' ? globalThis : this));
