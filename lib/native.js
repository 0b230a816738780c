// Finds and loads quorvel_stl.node. The worker threads load the same file by
// the path found here, so every thread runs the same build.
'use strict';

const path = require('node:path');

const root = path.join(__dirname, '..');
const candidates = [
  process.env.QUORVEL_STL_NATIVE,
  path.join(root, 'build', 'quorvel_stl.node'),
  path.join(root, 'build', 'Release', 'quorvel_stl.node'),
].filter(Boolean);

function loadNative() {
  const failures = [];
  for (const file of candidates) {
    try {
      return { native: require(file), nativePath: file };
    } catch (err) {
      failures.push(`  ${file}: ${err.code === 'MODULE_NOT_FOUND' ? 'not found' : err.message}`);
    }
  }
  throw new Error(
    'quorvel-stl: the native module quorvel_stl.node could not be loaded. Tried:\n' +
      failures.join('\n') +
      '\nBuild it with `npm run build` in ' + root +
      ' (needs cmake, g++, pkg-config, libspng-dev, libjpeg-dev, libgif-dev, libtiff-dev and libwebp-dev).'
  );
}

module.exports = loadNative();
