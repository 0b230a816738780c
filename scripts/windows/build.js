#!/usr/bin/env node
// Cross-builds the Windows x86-64 modules, build-windows/quorvel_stl.node and
// build-windows/quorvel_globe.node (with the design, as the prebuilt one),
// with Debian's mingw-w64 (apt-get install -y cmake mingw-w64).
// Arguments go to the CMake configure step; QUORVEL_BUILD_TARGETS (space
// separated) builds other targets than the module, e.g. the test tools.
'use strict';

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..', '..');
const buildDir = process.env.QUORVEL_WINDOWS_BUILD_DIR || path.join(root, 'build-windows');
const targets = (process.env.QUORVEL_BUILD_TARGETS || 'quorvel_stl quorvel_globe').split(/\s+/).filter(Boolean);
const jobs = String(Math.max(1, os.availableParallelism ? os.availableParallelism() : os.cpus().length));

function run(command, args) {
  execFileSync(command, args, { stdio: 'inherit', cwd: root });
}

let headers;
try {
  headers = require('node-api-headers');
} catch {
  console.error('quorvel-stl: node-api-headers is missing: run `npm ci --ignore-scripts` first.');
  process.exit(1);
}

// The design's text libraries, as the prebuilt module links them: FreeType,
// HarfBuzz and FriBidi cross-built once from Debian's source packages
// (scripts/prebuild/deps-windows.sh, which needs dpkg-dev and Debian's
// source mirror), unless the arguments give a prefix of their own.
// QUORVEL_WINDOWS_DESIGN=0 builds without them: the module then refuses a
// design, as a source build without FreeType does.
function designArguments(args) {
  if (process.env.QUORVEL_WINDOWS_DESIGN === '0' || args.some((a) => a.startsWith('-DCMAKE_PREFIX_PATH='))) return [];
  let prefix;
  try {
    prefix = execFileSync('bash', [path.join(root, 'scripts', 'prebuild', 'deps-windows.sh')],
      { cwd: root, encoding: 'utf8', stdio: ['ignore', 'pipe', 'inherit'] }).trim();
  } catch (err) {
    console.error('quorvel-stl: building the design\'s text libraries for Windows failed (scripts/prebuild/deps-windows.sh); ' +
      'QUORVEL_WINDOWS_DESIGN=0 builds the module without the design.');
    process.exit(typeof err.status === 'number' && err.status !== 0 ? err.status : 1);
  }
  return [`-DCMAKE_PREFIX_PATH=${prefix}`, `-DCMAKE_FIND_ROOT_PATH=${prefix}`];
}

const args = process.argv.slice(2);
const design = designArguments(args);

try {
  run('cmake', ['-S', root, '-B', buildDir, '-DCMAKE_BUILD_TYPE=Release',
    `-DCMAKE_TOOLCHAIN_FILE=${path.join(root, 'cmake', 'mingw-w64.cmake')}`,
    `-DNODE_API_HEADERS_DIR=${headers.include_dir}`,
    `-DNODE_API_DEF_FILE=${headers.def_paths.node_api_def}`,
    ...design, ...args]);
  run('cmake', ['--build', buildDir, '--parallel', jobs, '--target', ...targets]);
} catch (err) {
  console.error('quorvel-stl: building the Windows module failed. It needs cmake and mingw-w64 ' +
    '(Debian: apt-get install -y cmake mingw-w64).');
  process.exit(typeof err.status === 'number' && err.status !== 0 ? err.status : 1);
}
for (const module of ['quorvel_stl', 'quorvel_globe']) {
  const built = path.join(buildDir, `${module}.node`);
  if (targets.includes(module) && fs.existsSync(built)) console.log(`quorvel-stl: built ${built}`);
}
