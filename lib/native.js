// Finds and loads the two native modules: quorvel_stl.node (generateSTL, the
// entry as it always was) and quorvel_globe.node (the package's own calls:
// the globe and the preview from a picture file's bytes, and the facts the
// page draws with). Each is loaded on first use, so a run that needs one
// never pays for the other. The worker threads load the same files by the
// paths found here, so every thread runs the same build.
'use strict';

const path = require('node:path');
const { prebuildCandidates } = require('./prebuilds');

const root = path.join(__dirname, '..');

const MODULES = {
  stl: { file: 'quorvel_stl.node', env: 'QUORVEL_STL_NATIVE' },
  globe: { file: 'quorvel_globe.node', env: 'QUORVEL_GLOBE_NATIVE' },
};

// Where each module is looked for, in order: the file its variable names,
// the build folders, then the prebuilt module for this platform and arch.
// An installed package with a matching prebuild builds nothing, so a build
// folder exists only where someone built from source on purpose, and that
// build wins.
function candidates(name) {
  const { file, env } = MODULES[name];
  return [
    process.env[env],
    path.join(root, 'build', file),
    path.join(root, 'build', 'Release', file),
    ...prebuildCandidates(file.replace(/\.node$/, '')),
  ].filter(Boolean);
}

const loaded = new Map(); // name -> { exports, path }

// { exports, path } of the module, or { failures } saying what each
// candidate gave.
function attempt(name) {
  if (loaded.has(name)) return loaded.get(name);
  const failures = [];
  for (const file of candidates(name)) {
    try {
      const found = { exports: require(file), path: file };
      loaded.set(name, found);
      return found;
    } catch (err) {
      failures.push(`  ${file}: ${err.code === 'MODULE_NOT_FOUND' ? 'not found' : err.message}`);
    }
  }
  return { failures };
}

// Loads every named module or throws one error naming each that could not be
// loaded, what was tried for it and how to build them.
function load(...names) {
  const results = names.map((name) => [name, attempt(name)]);
  const missing = results.filter(([, r]) => r.failures);
  if (missing.length > 0) {
    const files = missing.map(([name]) => MODULES[name].file);
    throw new Error(
      `quorvel-stl: the native module${files.length > 1 ? 's' : ''} ${files.join(' and ')} could not be loaded. Tried:\n` +
        missing.flatMap(([, r]) => r.failures).join('\n') +
        '\nBuild ' + (files.length > 1 ? 'them' : 'it') + ' with `npm run build` in ' + root +
        ' (needs cmake, g++, pkg-config, libspng-dev, libjpeg-dev, libgif-dev, libtiff-dev, libwebp-dev and libexif-dev).'
    );
  }
  return results.map(([, r]) => r.exports);
}

module.exports = {
  load,
  candidates,
  // The exports of one module, loaded on first use.
  stl: () => load('stl')[0],
  globe: () => load('globe')[0],
  // The file a module was loaded from (after it was loaded).
  pathOf: (name) => (load(name), loaded.get(name).path),
};
