#!/usr/bin/env node
// Builds quorvel_stl.node in Release through CMake; `npm install` runs this.
// Extra arguments go to the CMake configure step (e.g. -DQUORVEL_TESTS=ON).
'use strict';

const { execFileSync } = require('node:child_process');
const path = require('node:path');
const os = require('node:os');

const root = path.resolve(__dirname, '..');
const buildDir = process.env.QUORVEL_BUILD_DIR || path.join(root, 'build');
const headers = require('node-api-headers').include_dir;
const jobs = String(Math.max(1, os.availableParallelism ? os.availableParallelism() : os.cpus().length));

function run(command, args) {
  execFileSync(command, args, { stdio: 'inherit', cwd: root });
}

try {
  run('cmake', ['-S', root, '-B', buildDir, '-DCMAKE_BUILD_TYPE=Release',
    `-DNODE_API_HEADERS_DIR=${headers}`, ...process.argv.slice(2)]);
  run('cmake', ['--build', buildDir, '--parallel', jobs]);
} catch (err) {
  console.error('quorvel-stl: building the native module failed. It needs cmake, g++, pkg-config and the ' +
    'picture libraries (Debian: apt-get install -y cmake g++ pkg-config libspng-dev libjpeg-dev ' +
    'libgif-dev libtiff-dev libwebp-dev libexif-dev).');
  process.exit(typeof err.status === 'number' && err.status !== 0 ? err.status : 1);
}
