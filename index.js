// quorvel-stl: loads the native module and re-exports generateSTL unchanged.
'use strict';

const path = require('node:path');

const candidates = [
  process.env.QUORVEL_STL_NATIVE,
  path.join(__dirname, 'build', 'quorvel_stl.node'),
  path.join(__dirname, 'build', 'Release', 'quorvel_stl.node'),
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
      '\nBuild it with `npm run build` in ' + __dirname +
      ' (needs cmake, g++, pkg-config, libspng-dev and libjpeg-dev).'
  );
}

const { native, nativePath } = loadNative();

module.exports = {
  generateSTL: native.generateSTL,
  nativePath,
};
