#!/usr/bin/env node
// Every test: checks that includes run down the stages, builds the modules
// and the C++ tests, runs them with ctest, then the script-level tests with
// node's test runner, and ends with a line naming the tests it skipped and
// why.
'use strict';

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const { testConcurrency } = require('./test-concurrency');
const { summary } = require('./test-skips');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const buildDir = process.env.QUORVEL_BUILD_DIR || path.join(root, 'build');
const extra = process.env.CI ? ['-DQUORVEL_WERROR=ON'] : [];

function run(command, args) {
  execFileSync(command, args, { stdio: 'inherit', cwd: root });
}

try {
  run(process.execPath, [path.join(__dirname, 'check-layers.js')]);
  run(process.execPath, [path.join(__dirname, 'build.js'), '-DQUORVEL_TESTS=ON', ...extra]);
  run('ctest', ['--test-dir', buildDir, '--output-on-failure', '--parallel', '4']);
  // Only *.test.js: the helpers under test/support are not tests.
  const jsTests = fs.readdirSync(path.join(root, 'test'))
    .filter((f) => f.endsWith('.test.js'))
    .map((f) => path.join('test', f));
  // A dot a test on a terminal (each failure told whole at the end), TAP
  // elsewhere, as CI's log reads it; and beside it the skipped tests into a
  // file.
  const skips = path.join(os.tmpdir(), `quorvel-test-skips-${process.pid}.jsonl`);
  try {
    run(process.execPath, ['--test', `--test-concurrency=${testConcurrency()}`,
      `--test-reporter=${process.stdout.isTTY ? 'dot' : 'tap'}`, '--test-reporter-destination=stdout',
      `--test-reporter=${path.join(__dirname, 'test-skips.js')}`, `--test-reporter-destination=${skips}`, ...jsTests]);
  } finally {
    if (fs.existsSync(skips)) {
      console.log(summary(skips, root));
      fs.rmSync(skips);
    }
  }
} catch (err) {
  process.exit(typeof err.status === 'number' && err.status !== 0 ? err.status : 1);
}
