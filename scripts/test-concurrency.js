#!/usr/bin/env node
// How many script test files run at once: most of them mostly wait, on
// child processes, servers and a browser, so on a small machine more of
// them than node's default of one fewer than the cores. Printed when run,
// for .ci/run's sanitizer stage; required by scripts/test.js.
'use strict';

const os = require('node:os');

function testConcurrency() {
  const cores = typeof os.availableParallelism === 'function' ? os.availableParallelism() : os.cpus().length;
  return Math.max(3, cores - 1);
}

if (require.main === module) process.stdout.write(`${testConcurrency()}\n`);

module.exports = { testConcurrency };
