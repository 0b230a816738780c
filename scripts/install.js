#!/usr/bin/env node
// `npm install` runs this. When the package carries prebuilt modules for this
// platform and arch and they load here, nothing is built and no compiler is
// needed. Otherwise the modules are built from source with scripts/build.js,
// which says what the build needs when it fails.
// QUORVEL_BUILD_FROM_SOURCE=1 builds from source whatever the package carries.
'use strict';

const { spawnSync } = require('node:child_process');
const path = require('node:path');
const { prebuildCandidates, MODULES } = require('../lib/prebuilds');

// The function each module must export for its load to count.
const ENTRY = { quorvel_stl: 'generateSTL', quorvel_globe: 'generateGlobe' };
const folder = `${process.platform}-${process.arch}`;

// Loaded in a child process: a module that the loader rejects, or that takes
// its process down, must not take the installer with it, and a module loaded
// here could not be unloaded again.
function tryLoad(file, entry) {
  const probe = 'const m = require(process.argv[1]);' +
    'if (typeof m[process.argv[2]] !== "function") { console.error("it exports no " + process.argv[2]); process.exit(3); }';
  const child = spawnSync(process.execPath, ['-e', probe, file, entry], { encoding: 'utf8', timeout: 60_000 });
  if (child.status === 0) return null;
  const said = (child.stderr || '').split('\n').find((line) => /Error|exports no/.test(line));
  if (/MODULE_NOT_FOUND|Cannot find module/.test(child.stderr || '')) return 'not in the package';
  return (said || `exit ${child.status ?? child.signal}`).trim();
}

function prebuildProblems() {
  const problems = [];
  for (const name of MODULES) {
    const tried = prebuildCandidates(name).map((file) => ({ file, problem: tryLoad(file, ENTRY[name]) }));
    if (!tried.some((t) => t.problem === null)) {
      problems.push(...tried.map((t) => `  ${path.relative(process.cwd(), t.file) || t.file}: ${t.problem}`));
    }
  }
  return problems;
}

function buildFromSource() {
  const build = spawnSync(process.execPath, [path.join(__dirname, 'build.js')], { stdio: 'inherit' });
  if (build.error) throw build.error;
  process.exit(build.status ?? 1);
}

if (process.env.QUORVEL_BUILD_FROM_SOURCE) {
  console.log('quorvel-stl: QUORVEL_BUILD_FROM_SOURCE is set: building the native modules from source.');
  buildFromSource();
} else {
  const problems = prebuildProblems();
  if (problems.length === 0) {
    console.log(`quorvel-stl: using the prebuilt native modules for ${folder}; nothing to build.`);
  } else {
    console.log(`quorvel-stl: no usable prebuilt native modules for ${folder}:\n${problems.join('\n')}\n` +
      'quorvel-stl: building them from source.');
    buildFromSource();
  }
}
