// What the commands of quorvel-stl share: the exit codes, the errors that
// carry one, how a failure is told on stderr, and the reading of options.
//
// Exit codes, one per class of failure, so scripts can tell them apart.
'use strict';

const { explainFailure } = require('../rules');
const { parseCommand, parseNumber, UsageError } = require('../cli-args');

const EXIT = { ok: 0, internal: 1, usage: 2, input: 3, module: 4, output: 5 };
const NAME = 'quorvel-stl';

class CliError extends Error {
  constructor(exitCode, message) {
    super(message);
    this.exitCode = exitCode;
  }
}

// A refusal of the words given, pointing at the help of the command they
// were given to ("calibrate", or none for the globe).
const usageError = (message, command) => new CliError(EXIT.usage, `${message} (see ${NAME}${command ? ` ${command}` : ''} --help)`);

// One line of a help text: the flags, then what they do.
const row = (flags, text) => `  ${flags.padEnd(30)} ${text}`;

// 604800 -> "604,800", the same on every locale.
const grouped = (n) => String(n).replace(/\B(?=(\d{3})+(?!\d))/g, ',');

// parseArgs takes "-0.25" for an option; joining it to its option as
// "--x-shift=-0.25" lets negative numbers be written the usual way.
function joinNegativeNumbers(args, numberOptions) {
  const out = [];
  for (let i = 0; i < args.length; i++) {
    const m = /^--([\w-]+)$/.exec(args[i]);
    if (m && numberOptions.has(m[1]) && i + 1 < args.length && /^-\.?\d/.test(args[i + 1])) {
      out.push(`${args[i]}=${args[++i]}`);
    } else {
      out.push(args[i]);
    }
  }
  return out;
}

// A command's words: options as parseArgs takes them, numberOptions the
// names of those that take a number, command the command's name for its help.
function parse(args, options, numberOptions, command) {
  try {
    return parseCommand({ args: joinNegativeNumbers(args, numberOptions), options, allowPositionals: true });
  } catch (err) {
    if (err instanceof UsageError) throw usageError(err.message, command);
    throw err;
  }
}

// A length may carry its unit as people write it: "80mm" or "80 mm".
function readNumber(values, option, unit, command) {
  const text = values[option];
  const value = parseNumber(unit === 'mm' && typeof text === 'string' ? text.replace(/\s*mm$/i, '') : text);
  if (value === undefined) {
    throw usageError(`--${option} expects a number${!unit || unit === 'share' ? '' : ` in ${unit}`}, got ${JSON.stringify(text)}`, command);
  }
  return value;
}

// The native module, or its loader's report as a failure of the module.
function loadGlobe() {
  try {
    return require('../native').globe();
  } catch (err) {
    throw new CliError(EXIT.module, err.message);
  }
}

// The failure of a run on stderr; returns its exit code. A failure of the
// module may carry the run's sizes (err.sizes), to point it at a field.
function report(err, verbose) {
  if (err instanceof CliError && err.exitCode !== EXIT.module) {
    process.stderr.write(`${NAME}: ${err.message}\n`);
    return err.exitCode;
  }
  // A picture the module refused for what it is: what it means and what to
  // do, then the module's words with its option named by the flag.
  if (err.exitCode === EXIT.input) {
    const { title, advice } = explainFailure(String(err.message), undefined, { words: 'flag' });
    const words = String(err.message).split('\n')[0].replace(/\(limitInputPixels\)/, '(--limit-input-pixels)');
    process.stderr.write(`${NAME}: ${title}\n${NAME}: ${advice}\n${NAME}: ${words}\n`);
    return EXIT.input;
  }
  if (err.exitCode === EXIT.module) {
    // What it means and what to do, then the module's message, unchanged;
    // a long report keeps its first line unless asked for in full.
    const { title, advice } = explainFailure(String(err.message), err.sizes, { words: 'flag' });
    process.stderr.write(`${NAME}: ${title}\n${NAME}: ${advice}\n`);
    const lines = String(err.message).replace(/\n+$/, '').split('\n');
    const more = lines.length > 1 && !verbose ? ` (${lines.length - 1} more lines with --verbose)` : '';
    const prefix = lines[0].startsWith(`${NAME}: `) ? '' : `${NAME}: `;
    process.stderr.write(`${prefix}${verbose ? lines.join('\n') : lines[0]}${more}\n`);
    return EXIT.module;
  }
  process.stderr.write(`${NAME}: internal error: ${verbose ? err.stack : err.message}\n`);
  return EXIT.internal;
}

module.exports = { EXIT, NAME, CliError, usageError, row, grouped, parse, readNumber, loadGlobe, report };
