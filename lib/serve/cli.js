// quorvel-stl serve [--port N] [--host ADDRESS] [--max-upload MB]
// [--queue N] [--limit-input-pixels N]: starts the server and tells where the page is.
'use strict';

const { parseCommand, parseNumber, UsageError } = require('../cli-args');
const { bracket } = require('./guard');
const { startServer, DEFAULTS } = require('./index');
// The command line's one table of exit codes.
const { EXIT } = require('../cli/common');

const NAME = 'quorvel-stl serve';

function helpText() {
  const row = (flags, text) => `  ${flags.padEnd(24)} ${text}`;
  return [
    `Usage: ${NAME} [--port N] [--host ADDRESS] [--max-upload MB] [--queue N] [--limit-input-pixels N]`,
    '',
    'Starts a local web page: drop a picture, tune the globe, see it lit from',
    'inside in 3D and download the STL. Nothing is written to disk; the browser',
    'saves the downloads. The server answers only requests addressed to itself.',
    '',
    row('--port N', `port to listen on (default: ${DEFAULTS.port}; 0 picks a free one)`),
    row('--host ADDRESS', `address to listen on (default: ${DEFAULTS.host}, this machine only)`),
    row('--max-upload MB', `largest picture accepted, in MB of 1,048,576 bytes (default: ${DEFAULTS.maxUploadMB})`),
    row('--queue N', `jobs running or waiting at once; more get 503 (default: ${DEFAULTS.queue},`),
    row('', 'twice the worker threads)'),
    row('--limit-input-pixels N', 'largest picture, in pixels it declares, of any request; 0 for'),
    row('', `no limit (default: ${DEFAULTS.limitInputPixels}, 16383 squared)`),
    row('-h, --help', 'print this help'),
    '',
  ].join('\n');
}

function parseCommandLine(args) {
  const { values } = parseCommand({
    args,
    options: {
      port: { type: 'string' },
      host: { type: 'string' },
      'max-upload': { type: 'string' },
      queue: { type: 'string' },
      'limit-input-pixels': { type: 'string' },
      help: { type: 'boolean', short: 'h' },
    },
    allowPositionals: false,
  });
  const options = { help: values.help === true };
  if (values.port !== undefined) {
    if (!/^\d{1,5}$/.test(values.port) || Number(values.port) > 65535) {
      throw new UsageError(`--port expects a whole number from 0 to 65535, got ${JSON.stringify(values.port)}`);
    }
    options.port = Number(values.port);
  }
  if (values.host !== undefined) {
    if (values.host === '') throw new UsageError('--host expects an address, got ""');
    options.host = values.host;
  }
  if (values['max-upload'] !== undefined) {
    const text = values['max-upload'];
    const mb = parseNumber(text);
    if (!(mb > 0)) throw new UsageError(`--max-upload expects a number of MB above 0, got ${JSON.stringify(text)}`);
    options.maxUploadMB = mb;
  }
  if (values.queue !== undefined) {
    if (!/^\d{1,9}$/.test(values.queue) || Number(values.queue) < 1) {
      throw new UsageError(`--queue expects a whole number of jobs from 1 up, got ${JSON.stringify(values.queue)}`);
    }
    options.queue = Number(values.queue);
  }
  const limit = values['limit-input-pixels'];
  if (limit !== undefined) {
    if (!/^\d{1,16}$/.test(limit) || !Number.isSafeInteger(Number(limit))) {
      throw new UsageError(`--limit-input-pixels expects a whole number of pixels from 0 up (0 for no limit), got ${JSON.stringify(limit)}`);
    }
    options.limitInputPixels = Number(limit);
  }
  return options;
}

const LISTEN_ERRORS = {
  EADDRINUSE: 'the port is already in use; choose another with --port',
  EACCES: 'this user may not use that port; choose one above 1023 with --port',
  EADDRNOTAVAIL: 'the address is not one of this machine\'s',
  ENOTFOUND: 'the host name is not known',
};

// Resolves with the exit code once the server has stopped; until then it
// serves. The command line's own signal handling ends the process on Ctrl-C.
async function main(args) {
  let options;
  try {
    options = parseCommandLine(args);
  } catch (err) {
    if (!(err instanceof UsageError)) throw err;
    process.stderr.write(`${NAME}: ${err.message} (see ${NAME} --help)\n`);
    return EXIT.usage;
  }
  if (options.help) {
    process.stdout.write(helpText());
    return EXIT.ok;
  }
  let running;
  try {
    running = await startServer(options);
  } catch (err) {
    const why = LISTEN_ERRORS[err.code];
    if (!why) throw err;
    const where = `${bracket(options.host ?? DEFAULTS.host)}:${options.port ?? DEFAULTS.port}`;
    process.stderr.write(`${NAME}: cannot listen on ${where}: ${why} (${err.code})\n`);
    return EXIT.usage;
  }
  process.stdout.write(`${NAME}: the page is at ${running.url} (Ctrl-C stops the server)\n`);
  await new Promise((resolve) => running.server.on('close', resolve));
  return EXIT.ok;
}

module.exports = { main };
