// The engine's script entries, added to the module that emscripten makes
// (linked in with --post-js, so the runtime's helpers are in scope). They
// take what the native globe module's entries take, read the values the way
// it reads them, and return the files as Uint8Arrays of their own:
//   generateGlobe(bytes, params, options?)       the STL
//   generateGlobeModel(bytes, params, options?)  the 3MF model text (UTF-8)
//   renderPreview(bytes, params, options?)       { globe, band }, two PNG files
//   checkGlobeOptions(options)                   throws what generateGlobe would
// A value the core refuses fails in the core's words; a value of the wrong
// type in the words the native module uses for it.

var QV_PARAMS = ['diameter', 'thicknessMax', 'thicknessMin', 'topHoleDiameter', 'cylinderOuter', 'ledgeOuter',
  'cylinderHeight', 'cylinderThickness', 'xShift'];
// The globe options in the order the native module reads them, so that the
// first refusal is the same.
var QV_GLOBE_OPTIONS = [['tone', 'word'], ['transmission', 'number'], ['sampling', 'word'], ['detail', 'number'],
  ['fit', 'word'], ['repeat', 'number'], ['orientation', 'word'], ['limitInputPixels', 'number']];

// A value as the native messages show it: 'text', 5, true, null, an object.
function qvShown(value) {
  if (typeof value === 'string') return "'" + (value.length > 40 ? value.slice(0, 40) + '...' : value) + "'";
  if (typeof value === 'number') return String(value);
  if (value === null || value === undefined || typeof value === 'boolean') return String(value);
  if (typeof value === 'function') return 'a function';
  if (typeof value === 'symbol') return 'a symbol';
  if (typeof value === 'bigint') return 'a bigint';
  return Array.isArray(value) ? 'an array' : 'an object';
}

function qvString(text) {
  var size = lengthBytesUTF8(text) + 1;
  var at = _malloc(size);
  stringToUTF8(text, at, size);
  return at;
}

// Runs fn(call) on a fresh call, the call freed after; a false result
// throws the call's message.
function qvWithCall(fn) {
  var call = _qv_call_new();
  try {
    return fn(call, function (ok) {
      if (!ok) throw new Error(UTF8ToString(_qv_call_error(call)));
    });
  } finally {
    _qv_call_free(call);
  }
}

function qvKeyed(call, key, fn) {
  var at = qvString(key);
  try {
    return fn(at);
  } finally {
    _free(at);
  }
}

function qvPresent(object, key) {
  return object !== null && typeof object === 'object' && key in object;
}

function qvSetParams(call, params) {
  if (params === null || typeof params !== 'object') throw new Error('Expected object');
  QV_PARAMS.forEach(function (key) {
    if (!(key in params)) return;
    if (typeof params[key] !== 'number') throw new Error('Expected number');
    qvKeyed(call, key, function (at) { _qv_call_param(call, at, params[key]); });
  });
  if ('flattenBottom' in params) {
    if (typeof params.flattenBottom !== 'boolean') throw new Error('Expected boolean');
    qvKeyed(call, 'flattenBottom', function (at) { _qv_call_param(call, at, params.flattenBottom ? 1 : 0); });
  }
}

// The globe options; absent or undefined keys keep the defaults, unknown
// keys are left to the caller, as the native module leaves them.
function qvSetGlobeOptions(entry, call, check, options, withTransmission) {
  if (options === undefined || options === null) return;
  if (typeof options !== 'object') throw new Error(entry + ': options must be an object, not ' + qvShown(options));
  QV_GLOBE_OPTIONS.forEach(function (option) {
    var key = option[0];
    var value = options[key];
    if (value === undefined || (key === 'transmission' && !withTransmission)) return;
    qvKeyed(call, key, function (at) {
      if (option[1] === 'word' && typeof value === 'string') {
        var word = qvString(value);
        try {
          check(_qv_call_word(call, at, word));
        } finally {
          _free(word);
        }
      } else if (option[1] === 'number' && typeof value === 'number') {
        check(_qv_call_number(call, at, value));
      } else {
        var shown = qvString(qvShown(value));
        try {
          _qv_call_refuse(call, at, shown);
        } finally {
          _free(shown);
        }
        check(false);
      }
    });
  });
  check(_qv_call_check_globe(call));
}

// The preview's own keys: transmission, size and bandWidth numbers,
// neckDown a boolean.
function qvSetPreviewOptions(call, check, options) {
  if (options !== undefined && options !== null && typeof options !== 'object') {
    throw new Error('renderPreview: options must be an object, not ' + qvShown(options));
  }
  ['transmission', 'size', 'bandWidth', 'neckDown'].forEach(function (key) {
    if (!qvPresent(options, key)) return;
    var value = options[key];
    if (key === 'neckDown' ? typeof value !== 'boolean' : typeof value !== 'number') {
      throw new Error(key === 'neckDown' ? 'options.neckDown must be a boolean' : 'Expected number');
    }
    qvKeyed(call, key, function (at) { _qv_call_preview_number(call, at, Number(value)); });
  });
  check(_qv_call_check_preview(call));
}

// The picture's bytes copied into the engine's memory for the length of fn.
function qvWithPicture(bytes, fn) {
  if (!(bytes instanceof Uint8Array)) throw new Error('Expected a Buffer or Uint8Array');
  var at = _malloc(Math.max(bytes.length, 1));
  try {
    HEAPU8.set(bytes, at);
    return fn(at, bytes.length);
  } finally {
    _free(at);
  }
}

function qvFile(call, index) {
  var at = _qv_call_file(call, index);
  return HEAPU8.slice(at, at + _qv_call_file_size(call, index));
}

function qvGlobe(entry, bytes, params, options, model) {
  return qvWithCall(function (call, check) {
    qvSetParams(call, params);
    qvSetGlobeOptions(entry, call, check, options, true);
    qvWithPicture(bytes, function (at, size) { check(_qv_call_globe(call, at, size, model)); });
    return qvFile(call, 0);
  });
}

Module['generateGlobe'] = function (bytes, params, options) { return qvGlobe('generateGlobe', bytes, params, options, 0); };
Module['generateGlobeModel'] = function (bytes, params, options) { return qvGlobe('generateGlobeModel', bytes, params, options, 1); };

Module['renderPreview'] = function (bytes, params, options) {
  return qvWithCall(function (call, check) {
    qvSetParams(call, params);
    qvSetPreviewOptions(call, check, options);
    qvSetGlobeOptions('renderPreview', call, check, options, false);
    qvWithPicture(bytes, function (at, size) { check(_qv_call_preview(call, at, size)); });
    return { globe: qvFile(call, 0), band: qvFile(call, 1) };
  });
};

Module['checkGlobeOptions'] = function (options) {
  qvWithCall(function (call, check) { qvSetGlobeOptions('checkGlobeOptions', call, check, options, true); });
};
