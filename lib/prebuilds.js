// Where the package's prebuilt native modules are: one folder per platform
// and arch, prebuilds/<platform>-<arch>/ (linux-x64, linux-arm64, win32-x64),
// the layout node-gyp-build reads. The files keep their plain names,
// quorvel_stl.node and quorvel_globe.node, rather than node-gyp-build's
// tagged ones (node.napi.node): there are two modules per folder, and a file
// copied out of the package still says what it is. Node-API makes one build
// serve every Node.js version, so no runtime or ABI tag is needed either.
'use strict';

const fs = require('node:fs');
const path = require('node:path');

const PREBUILDS_DIR = path.join(__dirname, '..', 'prebuilds');
const MODULES = ['quorvel_stl', 'quorvel_globe'];
// The folders scripts/prebuild/all.sh makes.
const TARGETS = ['linux-x64', 'linux-arm64', 'win32-x64'];

// The paths to try, in order, for moduleName ('quorvel_stl' or
// 'quorvel_globe', with or without '.node') on this platform and arch.
// `options` ({ platform, arch, dir }) stands in for the process's own.
// A list, so that a later folder (another C library, say) can follow.
function prebuildCandidates(moduleName, options = {}) {
  const { platform = process.platform, arch = process.arch, dir = PREBUILDS_DIR } = options;
  const name = String(moduleName).replace(/\.node$/, '');
  return [path.join(path.resolve(dir), `${platform}-${arch}`, `${name}.node`)];
}

// Whether every module has a prebuilt file for this platform and arch (found,
// not yet loaded: scripts/install.js loads them in a child process to see).
function hasPrebuild(options = {}) {
  return MODULES.every((m) => prebuildCandidates(m, options).some((file) => fs.existsSync(file)));
}

module.exports = { prebuildCandidates, hasPrebuild, PREBUILDS_DIR, MODULES, TARGETS };
