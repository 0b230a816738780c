// Linked in with --pre-js. This emscripten fetches the .wasm file whenever
// the host has fetch, and node has it since version 18 but cannot fetch a
// path: under node the file is read from beside this script instead, unless
// the caller gave the bytes (wasmBinary) or its own instantiateWasm. The
// file is named after this script (quorvel_engine.js, quorvel_text_engine.js).
if (typeof process == 'object' && typeof process.versions == 'object' && typeof process.versions.node == 'string' &&
    !Module['wasmBinary'] && !Module['instantiateWasm']) {
  var qvWasmName = require('path').basename(__filename, '.js') + '.wasm';
  Module['wasmBinary'] = require('fs').readFileSync(
    Module['locateFile'] ? Module['locateFile'](qvWasmName, __dirname + '/') : __dirname + '/' + qvWasmName);
}
