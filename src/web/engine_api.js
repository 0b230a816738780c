// The engine's script entries, added to the module that emscripten makes
// (linked in with --post-js, so the runtime's helpers are in scope): the
// native globe module's (quorvel_globe.node) on the same core, taking what
// its entries take, read the way it reads them, returning the same values
// and throwing the same errors (message, class and code):
//   facts                                                  the module's facts
//   globeDimensions(params)                                the solid's measures
//   describePicture(bytes, options?)                       { format, width, height,
//                                                            orientation, hasAlpha, thumbnail }
//   generateGlobe(bytes, params, options?, write?)         the STL
//   generateGlobeModel(bytes, params, options?, write?)    the 3MF model text (UTF-8)
//   generateGlobePackage(bytes, params, options, entries, write?)
//                                                          the 3MF package: entries
//                                                          [name, bytes], null the model's
//   renderPreview(bytes, params, options)                  { globe, band }, two PNG files
//   checkGlobeOptions(options)                             throws what generateGlobe would
//   checkDesign(design, params, options?)                  { warnings, notes, sizes }
//   readDesignFromPackage(bytes)                           { design, files }, the design
//                                                          a 3MF carries
//   generateFilamentZip(bytes, params, options, write?)    a colour lamp: a zip of one
//                                                          closed STL per filament
//   checkColour(bytes, params, options)                    a colour lamp's report (below)
//   colourPlan(bytes, params, options)                     its zone map (below)
//   suggestFilaments(bytes, params, options, count)        { filaments, text } (below)
//   readFilaments(text)                                    [{ colour, transmission }], the
//                                                          list as the core reads it
// A colour lamp: options.filaments is the list's text, "white,#2050c0:0.2,
// green" (2 to 8 entries COLOUR[:TRANSMISSION], the first the base), which
// the core reads (this file does not); options.zoneWidth the narrowest
// zone kept, in mm. With filaments, generateGlobePackage writes the painted
// 3MF and generateGlobe and generateGlobeModel refuse them (RangeError). A
// colour lamp's file handed to write returns checkColour's report.
//   report = checkColour(...) = { zones, boundaryCells, clippedCells,
//     filaments: [{ colour: '#rrggbb', transmission, volume }] }, volume the
//     mm^3 of the solid printed in that filament, in the list's order.
//   plan = colourPlan(...) = { segments, bandRings, zones, clipped, report,
//     filaments }: zones a Uint8Array of segments x bandRings bytes, the
//     filament (index into filaments) of each grid point of the band, rows
//     (band rings) from the ring nearest the top pole down, each from
//     segment 0; a point's cell runs to the next ring and segment. clipped
//     the same layout, 1 where the filament cannot reach the picture's
//     brightness. report is checkColour's; filaments the list as the core
//     read it, [{ colour: '#rrggbb', transmission }].
//   suggestFilaments(...) = { filaments: [{ colour, transmission }], text }:
//     count (2 to 8) filaments for the picture, mapped onto
//     options.filaments when given; text is their list as options.filaments
//     takes it.
// Wherever a picture's bytes are taken, a design is taken too, as the native
// module takes it: { design: <JSON text>, files: { <name>: Uint8Array } }.
// Its text and its files' bytes go to the core as they are, which reads the
// design (this file does not), so both engines make the same bytes of it.
// Files come back as Uint8Arrays of their own, or, given write, are handed
// to write(chunk, length) a block of up to a megabyte at a time as they are
// written, and the call returns undefined: chunk is a view of the engine's
// memory, valid only during the call (the writer copies what it keeps), so
// the whole file is never held twice. What write throws ends the call and
// is thrown from it. A job the engine's memory cannot hold fails as the
// native module does, with std::bad_alloc's message, and the engine goes on.

var QV_PARAMS = ['diameter', 'thicknessMax', 'thicknessMin', 'topHoleDiameter', 'cylinderOuter', 'ledgeOuter',
  'cylinderHeight', 'cylinderThickness', 'xShift'];
// The globe options in the order the native module reads them, so that the
// first refusal is the same.
var QV_GLOBE_OPTIONS = [['tone', 'word'], ['transmission', 'number'], ['sampling', 'word'], ['detail', 'number'],
  ['fit', 'word'], ['repeat', 'number'], ['orientation', 'word'], ['mount', 'word'], ['limitInputPixels', 'number'],
  ['filaments', 'text'], ['zoneWidth', 'number']];
var QV_ENTRIES = 'generateGlobePackage: entries must be an array of [name, bytes]';
var QV_BYTES = 'Expected a Buffer or Uint8Array';
// The words of std::bad_alloc, which the native module throws when its
// memory runs out; the same for a copy the script side cannot make.
var QV_NO_MEMORY = 'std::bad_alloc';
// What the native module's optionalProperty finds for a key that is absent.
var QV_ABSENT = {};
var qvEncoder = new TextEncoder();

// The UTF-8 bytes of text in the engine's memory for the length of fn(at, size).
function qvWithText(text, fn) {
  var bytes = qvEncoder.encode(text);
  var at = qvAllocate(bytes.length + 1);
  try {
    HEAPU8.set(bytes, at);
    HEAPU8[at + bytes.length] = 0;
    return fn(at, bytes.length);
  } finally {
    _free(at);
  }
}

function qvAllocate(size) {
  var at = _malloc(Math.max(size, 1)) >>> 0;
  if (at === 0) throw new Error(QV_NO_MEMORY);
  return at;
}

// A value as the native messages show it: 'text', 5, true, null, an object.
function qvShown(value) {
  if (typeof value === 'string') return qvWithText(value, function (at, size) { return UTF8ToString(_qv_shown_text(at, size)); });
  if (typeof value === 'number') return UTF8ToString(_qv_shown_number(value));
  if (value === null || value === undefined || typeof value === 'boolean') return String(value);
  if (typeof value === 'function') return 'a function';
  if (typeof value === 'symbol') return 'a symbol';
  if (typeof value === 'bigint') return 'a bigint';
  return Array.isArray(value) ? 'an array' : 'an object';
}

// The value of a key, or QV_ABSENT, as the native module's optionalProperty
// reads it: from any value but null and undefined (which have no keys), a
// getter's failure in its words.
function qvProperty(object, key) {
  var has = false;
  try {
    has = object !== null && object !== undefined && key in Object(object);
  } catch (err) {
    has = false;
  }
  if (!has) return QV_ABSENT;
  try {
    return object[key];
  } catch (err) {
    throw new Error('Missing property: ' + key);
  }
}

// A key present and not undefined, else QV_ABSENT (the native optionValue).
function qvOption(object, key) {
  var value = qvProperty(object, key);
  return value === undefined ? QV_ABSENT : value;
}

// What the engine left in a failed call, as the script sees it.
function qvFailure(call) {
  if (_qv_call_error_kind(call) === 3) {
    var thrown = qvWriterError;
    qvWriterError = undefined;
    return thrown;
  }
  var message = UTF8ToString(_qv_call_error(call));
  var kind = _qv_call_error_kind(call);
  var error = kind === 1 ? new TypeError(message) : kind === 2 ? new RangeError(message) : new Error(message);
  var code = UTF8ToString(_qv_call_error_code(call));
  if (code) error.code = code;
  return error;
}

// Runs fn(call, check) on a fresh call, the call freed after; check(false)
// throws the call's failure.
function qvWithCall(fn) {
  var call = _qv_call_new() >>> 0;
  if (call === 0) throw new Error(QV_NO_MEMORY);
  try {
    return fn(call, function (ok) {
      if (!ok) throw qvFailure(call);
    });
  } finally {
    _qv_call_free(call);
  }
}

function qvArguments(args, count, usage) {
  if (args.length < count) throw new Error(usage);
}

function qvIsBytes(value) {
  return ArrayBuffer.isView(value) && Object.prototype.toString.call(value) === '[object Uint8Array]';
}

function qvCheckBytes(value) {
  if (!qvIsBytes(value)) throw new Error(QV_BYTES);
  return value;
}

// The native isDesignObject: an object, not a typed array, with a design key.
function qvIsDesign(value) {
  if (value === null || typeof value !== 'object' || ArrayBuffer.isView(value) && !(value instanceof DataView)) {
    return false;
  }
  try {
    return 'design' in value;
  } catch (err) {
    return false;
  }
}

// A design handed to the call: its JSON text, then each file's bytes by its
// name, refused where the native module refuses them. An engine without the
// design library refuses any design first, as the native module does.
function qvSetDesign(entry, call, check, value) {
  var prefix = entry + ': ';
  if (!qvIsDesign(value)) {
    throw new TypeError(prefix + 'expected a design, { design: <JSON text>, files: { <name>: bytes } }');
  }
  var text = qvProperty(value, 'design');
  var isText = typeof text === 'string';
  qvWithText(isText ? text : '', function (at, size) { check(_qv_call_design(call, at, size)); });
  if (!isText) {
    throw new TypeError(prefix + 'design must be the design\'s JSON text, not ' +
      (text === QV_ABSENT ? 'undefined' : qvShown(text)));
  }
  var files = qvOption(value, 'files');
  if (files === QV_ABSENT) return;
  if (files === null || typeof files !== 'object') {
    throw new TypeError(prefix + 'files must be an object of Buffers by name, not ' + qvShown(files));
  }
  Object.keys(files).forEach(function (name) {
    var bytes = files[name];
    if (!ArrayBuffer.isView(bytes) || bytes instanceof DataView) {
      throw new TypeError(prefix + 'files[' + qvShown(name) + '] must be a Buffer or Uint8Array, not ' + qvShown(bytes));
    }
    qvCheckBytes(bytes);
    qvWithText(name, function (at, size) {
      var place = _qv_call_design_file(call, at, size, bytes.length) >>> 0;
      check(place !== 0);
      HEAPU8.set(bytes, place);
    });
  });
}

// The first argument of a call that takes a picture: a design goes into the
// call, and the picture's bytes are then none.
var QV_NO_PICTURE = new Uint8Array(0);
function qvSetPicture(entry, call, check, value) {
  if (!qvIsDesign(value)) return qvCheckBytes(value);
  qvSetDesign(entry, call, check, value);
  return QV_NO_PICTURE;
}

function qvSetParams(call, params) {
  QV_PARAMS.forEach(function (key, index) {
    var value = qvProperty(params, key);
    if (value === QV_ABSENT) return;
    if (typeof value !== 'number') throw new Error('Expected number');
    _qv_call_param(call, index, value);
  });
  var flag = qvProperty(params, 'flattenBottom');
  if (flag === QV_ABSENT) return;
  if (typeof flag !== 'boolean') throw new Error('Expected boolean');
  _qv_call_param(call, QV_PARAMS.length, flag ? 1 : 0);
}

// The native isOptionsObject: true for an object, false for undefined or
// null, else the entry's refusal.
function qvIsOptions(entry, options, Kind) {
  if (options === undefined || options === null) return false;
  if (typeof options !== 'object') throw new Kind(entry + ': options must be an object, not ' + qvShown(options));
  return true;
}

// A value the script side found of the wrong type, refused in the words
// the engine gives for the key.
function qvRefuse(call, check, key, value, kind) {
  var shown = qvShown(value);
  qvWithText(key, function (at) {
    qvWithText(shown, function (text) { _qv_call_refuse(call, at, text, kind); });
  });
  check(false);
}

// The globe options; absent or undefined keys keep the defaults, unknown
// keys are left to the caller, as the native module leaves them.
function qvSetGlobeOptions(entry, call, check, options, withTransmission) {
  if (!qvIsOptions(entry, options, Error)) return;
  QV_GLOBE_OPTIONS.forEach(function (option) {
    var key = option[0];
    if (key === 'transmission' && !withTransmission) return;
    var value = qvOption(options, key);
    if (value === QV_ABSENT) return;
    if (option[1] === 'word' && typeof value === 'string') {
      qvWithText(key, function (at) {
        qvWithText(value, function (word) { check(_qv_call_word(call, at, word)); });
      });
    } else if (option[1] === 'number' && typeof value === 'number') {
      qvWithText(key, function (at) { check(_qv_call_number(call, at, value)); });
    } else if (option[1] === 'text' && typeof value === 'string') {
      qvWithText(value, function (at, size) { check(_qv_call_filaments(call, at, size)); });
    } else {
      qvRefuse(call, check, key, value, 0);
    }
  });
  check(_qv_call_check_globe(call));
}

// The preview's own keys: transmission, size and bandWidth numbers,
// neckDown a boolean.
function qvSetPreviewOptions(call, check, options) {
  if (!qvIsOptions('renderPreview', options, Error)) return;
  ['transmission', 'size', 'bandWidth', 'neckDown'].forEach(function (key) {
    var value = qvProperty(options, key);
    if (value === QV_ABSENT) return;
    if (key === 'neckDown' ? typeof value !== 'boolean' : typeof value !== 'number') {
      throw new Error(key === 'neckDown' ? 'options.neckDown must be a boolean' : 'Expected number');
    }
    qvWithText(key, function (at) { _qv_call_preview_number(call, at, Number(value)); });
  });
  check(_qv_call_check_preview(call));
}

// describePicture's options: a value of the wrong type a TypeError, one of
// the right type that is refused a RangeError.
function qvSetPictureOptions(call, check, options) {
  if (!qvIsOptions('describePicture', options, TypeError)) return;
  var side = qvOption(options, 'side');
  if (side !== QV_ABSENT) {
    if (typeof side !== 'number') qvRefuse(call, check, 'side', side, 1);
    check(_qv_call_picture_side(call, side));
  }
  var orientation = qvOption(options, 'orientation');
  if (orientation !== QV_ABSENT) {
    if (typeof orientation !== 'string') qvRefuse(call, check, 'orientation', orientation, 1);
    qvWithText(orientation, function (at) { check(_qv_call_picture_orientation(call, at)); });
  }
  var limit = qvOption(options, 'limitInputPixels');
  if (limit !== QV_ABSENT) {
    if (typeof limit !== 'number') qvRefuse(call, check, 'limitInputPixels', limit, 1);
    check(_qv_call_picture_limit(call, limit));
  }
}

// The package's entries, copied into the call as the native module copies
// them.
function qvSetEntries(call, check, entries) {
  if (!Array.isArray(entries)) throw new TypeError(QV_ENTRIES);
  for (var i = 0; i < entries.length; i++) {
    var pair, name, bytes;
    try {
      pair = entries[i];
      if (!Array.isArray(pair)) throw 0;
      name = pair[0];
      bytes = pair[1];
    } catch (err) {
      throw new TypeError(QV_ENTRIES);
    }
    if (typeof name !== 'string') throw new TypeError(QV_ENTRIES);
    if (bytes !== null) qvCheckBytes(bytes);
    qvWithText(name, function (at, size) {
      var model = bytes === null;
      var place = _qv_call_entry(call, at, size, model ? 0 : bytes.length, model ? 1 : 0) >>> 0;
      check(place !== 0);
      if (!model) HEAPU8.set(bytes, place);
    });
  }
}

// The optional writer at args[index], or null.
function qvWriter(entry, args, index) {
  if (args.length <= index || args[index] === undefined) return null;
  if (typeof args[index] !== 'function') {
    throw new TypeError(entry + ': write must be a function, not ' + qvShown(args[index]));
  }
  return args[index];
}

// The writer of the streaming call under way, and what it threw.
var qvCurrentWriter = null;
var qvWriterError;

// Called by the engine (qv_js_write) with a block of the file: 0 when the
// writer took it, 1 when it threw.
function qvHandOver(at, size) {
  try {
    qvCurrentWriter(HEAPU8.subarray(at, at + size), size);
    return 0;
  } catch (err) {
    qvWriterError = err;
    return 1;
  }
}

// The picture's bytes copied into the engine's memory for the length of fn.
function qvWithPicture(bytes, fn) {
  var at = qvAllocate(bytes.length);
  try {
    HEAPU8.set(bytes, at);
    return fn(at, bytes.length);
  } finally {
    _free(at);
  }
}

// File `index` of the call, copied out of the engine's memory.
function qvFile(call, index) {
  var at = _qv_call_file(call, index) >>> 0;
  var size = _qv_call_file_size(call, index) >>> 0;
  try {
    return HEAPU8.slice(at, at + size);
  } catch (err) {
    if (err instanceof RangeError) throw new Error(QV_NO_MEMORY);
    throw err;
  }
}

// model: 0 the STL, 1 the model text, 2 the package of entries, 3 the
// colour lamp's zip.
function qvGlobe(entry, usage, args, model) {
  qvArguments(args, model === 2 ? 4 : model === 3 ? 3 : 2, usage);
  return qvWithCall(function (call, check) {
    var bytes = qvSetPicture(entry, call, check, args[0]);
    qvSetParams(call, args[1]);
    qvSetGlobeOptions(entry, call, check, args.length < 3 ? undefined : args[2], true);
    if (model === 2) qvSetEntries(call, check, args[3]);
    var write = qvWriter(entry, args, model === 2 ? 4 : 3);
    var previous = qvCurrentWriter;
    qvCurrentWriter = write;
    try {
      qvWithPicture(bytes, function (at, size) { check(_qv_call_globe(call, at, size, model, write ? 1 : 0)); });
    } finally {
      qvCurrentWriter = previous;
    }
    // A colour lamp's file, streamed, gives its report, as the native module's does.
    if (write) return _qv_call_colour_number(call, 5) > 0 ? qvColourReport(call) : undefined;
    return qvFile(call, 0);
  });
}

Module['generateGlobe'] = function () {
  return qvGlobe('generateGlobe', 'generateGlobe(pictureBytes, params, options, write) expected', arguments, 0);
};
Module['generateGlobeModel'] = function () {
  return qvGlobe('generateGlobeModel', 'generateGlobeModel(pictureBytes, params, options) expected', arguments, 1);
};
Module['generateGlobePackage'] = function () {
  return qvGlobe('generateGlobePackage',
    'generateGlobePackage(pictureBytes, params, options, entries, write) expected', arguments, 2);
};

Module['generateFilamentZip'] = function () {
  return qvGlobe('generateFilamentZip', 'generateFilamentZip(pictureBytes, params, options, write) expected', arguments, 3);
};

// The filaments of list 0 (the options', as read) or 1 (a suggestion).
function qvFilaments(call, list, count) {
  var filaments = [];
  for (var i = 0; i < count; i++) {
    filaments.push({ colour: UTF8ToString(_qv_call_filament_colour(call, list, i)),
      transmission: _qv_call_filament_transmission(call, list, i) });
  }
  return filaments;
}

// The colour lamp's report, as the native module makes it.
function qvColourReport(call) {
  var filaments = qvFilaments(call, 0, _qv_call_colour_number(call, 5));
  filaments.forEach(function (filament, i) { filament.volume = _qv_call_colour_number(call, 6 + i); });
  return { zones: _qv_call_colour_number(call, 0), boundaryCells: _qv_call_colour_number(call, 1),
    clippedCells: _qv_call_colour_number(call, 2), filaments: filaments };
}

function qvColour(entry, args, plan) {
  qvArguments(args, 3, entry + '(pictureBytes, params, options) expected');
  return qvWithCall(function (call, check) {
    var bytes = qvSetPicture(entry, call, check, args[0]);
    qvSetParams(call, args[1]);
    qvSetGlobeOptions(entry, call, check, args[2], true);
    qvWithPicture(bytes, function (at, size) {
      qvWithText(entry, function (name) { check(_qv_call_colour(call, at, size, name)); });
    });
    var report = qvColourReport(call);
    if (!plan) return report;
    var plane = function (kind) {
      var at = _qv_call_colour_plane(call, kind) >>> 0;
      return HEAPU8.slice(at, at + (_qv_call_colour_plane_size(call, kind) >>> 0));
    };
    return { segments: _qv_call_colour_number(call, 3), bandRings: _qv_call_colour_number(call, 4), zones: plane(0),
      clipped: plane(1), report: report, filaments: qvFilaments(call, 0, _qv_call_colour_number(call, 5)) };
  });
}

Module['checkColour'] = function () { return qvColour('checkColour', arguments, false); };
Module['colourPlan'] = function () { return qvColour('colourPlan', arguments, true); };

Module['readFilaments'] = function (text) {
  qvArguments(arguments, 1, 'readFilaments(text) expected');
  if (typeof text !== 'string') throw new TypeError('readFilaments: expected the list\'s text');
  return qvWithCall(function (call, check) {
    qvWithText(text, function (at, size) { check(_qv_call_read_filaments(call, at, size)); });
    return qvFilaments(call, 0, _qv_call_colour_number(call, 5));
  });
};

Module['suggestFilaments'] = function (bytes, params, options, count) {
  qvArguments(arguments, 4, 'suggestFilaments(pictureBytes, params, options, count) expected');
  return qvWithCall(function (call, check) {
    bytes = qvSetPicture('suggestFilaments', call, check, bytes);
    qvSetParams(call, params);
    qvSetGlobeOptions('suggestFilaments', call, check, options, true);
    if (typeof count !== 'number') throw new TypeError(UTF8ToString(_qv_filament_count_message()));
    qvWithPicture(bytes, function (at, size) { check(_qv_call_suggest(call, at, size, count)); });
    return { filaments: qvFilaments(call, 1, _qv_call_suggested_count(call)),
      text: UTF8ToString(_qv_call_suggested_text(call)) };
  });
};

Module['renderPreview'] = function (bytes, params, options) {
  qvArguments(arguments, 3, 'renderPreview(pictureBytes, params, options) expected');
  return qvWithCall(function (call, check) {
    bytes = qvSetPicture('renderPreview', call, check, bytes);
    qvSetParams(call, params);
    qvSetPreviewOptions(call, check, options);
    qvSetGlobeOptions('renderPreview', call, check, options, false);
    qvWithPicture(bytes, function (at, size) { check(_qv_call_preview(call, at, size)); });
    return { globe: qvFile(call, 0), band: qvFile(call, 1) };
  });
};

Module['checkGlobeOptions'] = function (options) {
  qvArguments(arguments, 1, 'checkGlobeOptions(options) expected');
  qvWithCall(function (call, check) { qvSetGlobeOptions('checkGlobeOptions', call, check, options, true); });
};

Module['checkDesign'] = function (design, params, options) {
  qvArguments(arguments, 2, 'checkDesign(design, params, options) expected');
  return qvWithCall(function (call, check) {
    qvSetDesign('checkDesign', call, check, design);
    qvSetParams(call, params);
    qvSetGlobeOptions('checkDesign', call, check, options, true);
    check(_qv_call_check_design(call));
    var report = function (kind) {
      var texts = [];
      for (var i = 0; i < _qv_call_report_count(call, kind); i++) texts.push(UTF8ToString(_qv_call_report_text(call, kind, i)));
      return texts;
    };
    // As the native module makes them: { layer, stroke, leastSize } for a
    // text, { layer, stroke, leastWidth } for a picture.
    var sizes = [];
    for (var j = 0; j < _qv_call_least_count(call); j++) {
      var size = { layer: _qv_call_least_field(call, j, 0), stroke: _qv_call_least_field(call, j, 1) };
      size[_qv_call_least_field(call, j, 3) === 1 ? 'leastSize' : 'leastWidth'] = _qv_call_least_field(call, j, 2);
      sizes.push(size);
    }
    return { warnings: report(0), notes: report(1), sizes: sizes };
  });
};

var qvDecoder = new TextDecoder();

Module['readDesignFromPackage'] = function (bytes) {
  qvArguments(arguments, 1, 'readDesignFromPackage(packageBytes) expected');
  if (!ArrayBuffer.isView(bytes) || bytes instanceof DataView) {
    throw new TypeError('readDesignFromPackage: expected a Buffer or Uint8Array');
  }
  qvCheckBytes(bytes);
  return qvWithCall(function (call, check) {
    qvWithPicture(bytes, function (at, size) { check(_qv_call_read_package(call, at, size)); });
    var carried = function (kind, index) {
      var at = _qv_call_carried_data(call, kind, index) >>> 0;
      var size = _qv_call_carried_size(call, kind, index) >>> 0;
      return HEAPU8.slice(at, at + size);
    };
    var files = {};
    for (var i = 0; i < _qv_call_carried_count(call); i++) files[qvDecoder.decode(carried(1, i))] = carried(2, i);
    return { design: qvDecoder.decode(carried(0, 0)), files: files };
  });
};

Module['globeDimensions'] = function (params) {
  qvArguments(arguments, 1, 'globeDimensions(params) expected');
  return qvWithCall(function (call, check) {
    qvSetParams(call, params);
    check(_qv_call_dimensions(call));
    var result = {};
    ['shellRadius', 'neckRadius', 'boreRadius', 'ledgeRadius', 'neckTopZ', 'neckBottomZ', 'ledgeBottomZ',
      'boreDiameter', 'boreDepth']
      .forEach(function (key, index) { result[key] = _qv_call_dimension(call, index); });
    return result;
  });
};

Module['describePicture'] = function (bytes, options) {
  qvArguments(arguments, 1, 'describePicture(pictureBytes, options) expected');
  if (!ArrayBuffer.isView(bytes) || bytes instanceof DataView) {
    throw new TypeError('describePicture: expected a Buffer or Uint8Array');
  }
  qvCheckBytes(bytes);
  return qvWithCall(function (call, check) {
    qvSetPictureOptions(call, check, options);
    qvWithPicture(bytes, function (at, size) { check(_qv_call_describe(call, at, size)); });
    return {
      format: UTF8ToString(_qv_call_summary_format(call)),
      width: _qv_call_summary_number(call, 0),
      height: _qv_call_summary_number(call, 1),
      orientation: _qv_call_summary_number(call, 2),
      hasAlpha: _qv_call_summary_number(call, 3) !== 0,
      thumbnail: qvFile(call, 0),
    };
  });
};

// The facts, read once from the engine when first asked for (the engine
// runs only once the module is ready).
var qvFacts;
Object.defineProperty(Module, 'facts', {
  enumerable: true,
  get: function () {
    if (qvFacts === undefined) qvFacts = JSON.parse(UTF8ToString(_qv_facts()));
    return qvFacts;
  },
});
