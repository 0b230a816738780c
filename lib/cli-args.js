// What the command line and the server share about reading text: which
// numbers they take, and parseArgs's errors in one short line each.
'use strict';

const { parseArgs } = require('node:util');

// Plain decimal numbers, as a person types them: no hex, no "Infinity", no
// empty text.
const NUMBER = /^[+-]?(?:\d+(?:\.\d*)?|\.\d+)(?:e[+-]?\d+)?$/i;

// The number the text spells, or undefined when it is not a finite one.
function parseNumber(text) {
  if (typeof text !== 'string' || !NUMBER.test(text)) return undefined;
  const value = Number(text);
  return Number.isFinite(value) ? value : undefined;
}

class UsageError extends Error {}

// parseArgs explains over several lines; keep the one that says what is
// wrong.
function explain(err) {
  const flag = /'(?:-\w, )?(--?[\w-]+)/.exec(err.message);
  if (err.code === 'ERR_PARSE_ARGS_UNKNOWN_OPTION' && flag) return `unknown option ${flag[1]}`;
  if (err.code === 'ERR_PARSE_ARGS_INVALID_OPTION_VALUE' && flag) return `option ${flag[1]} needs a value`;
  if (err.code === 'ERR_PARSE_ARGS_UNEXPECTED_POSITIONAL') return err.message.split('\n')[0].replace(/\. .*$/, '');
  return err.message.split('\n')[0];
}

// parseArgs in strict mode; a refusal is a UsageError of one line.
function parseCommand(config) {
  try {
    return parseArgs({ strict: true, ...config });
  } catch (err) {
    if (typeof err.code === 'string' && err.code.startsWith('ERR_PARSE_ARGS_')) throw new UsageError(explain(err));
    throw err;
  }
}

module.exports = { parseNumber, parseCommand, UsageError };
