// Linked in with --pre-js. This emscripten fetches the .wasm file whenever
// the host has fetch, and node has it since version 18 but cannot fetch a
// path: under node the file is read from beside this script instead, unless
// the caller gave the bytes (wasmBinary) or its own instantiateWasm.
if (typeof process == 'object' && typeof process.versions == 'object' && typeof process.versions.node == 'string' &&
    !Module['wasmBinary'] && !Module['instantiateWasm']) {
  Module['wasmBinary'] = require('fs').readFileSync(
    Module['locateFile'] ? Module['locateFile']('quorvel_engine.wasm', __dirname + '/') : __dirname + '/quorvel_engine.wasm');
}
