#!/usr/bin/env node
// quorvel-stl PICTURE [-o OUT.stl|OUT.3mf] [options]: writes the lithophane
// globe of a picture as binary STL or a 3MF package, and on request its
// backlit preview. quorvel-stl calibrate writes the calibration strip;
// quorvel-stl serve starts the local web page.
//
// This is the entry only: the first word picks the command (lib/cli/ and
// lib/serve/cli.js), whose module is loaded only then; a failure is told
// here and sets the exit code (lib/cli/common.js).
'use strict';

const { report } = require('../lib/cli/common');
const { removePendingNow, interrupt } = require('../lib/cli/outputs');

async function main(args) {
  if (args[0] === 'serve') return require('../lib/serve/cli').main(args.slice(1));
  if (args[0] === 'calibrate') return require('../lib/cli/calibrate').main(args.slice(1));
  return require('../lib/cli/globe').main(args);
}

// No temporary file outlives the process, however it ends; Ctrl-C (SIGINT,
// which node also raises for Ctrl-C on Windows) and SIGTERM exit with the
// status a shell gives a process ended by that signal.
process.on('exit', removePendingNow);
for (const [signal, number] of [['SIGINT', 2], ['SIGTERM', 15]]) process.on(signal, () => interrupt(number));

const args = process.argv.slice(2);
main(args).then(
  (code) => {
    process.exitCode = code;
  },
  (err) => {
    process.exitCode = report(err, args.includes('--verbose'));
  },
);
