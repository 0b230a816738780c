#!/usr/bin/env node
// quorvel-stl PICTURE [-o OUT.stl] [options]: writes the lithophane globe of a
// picture as binary STL, and on request its backlit preview.
//
// Exit codes, one per class of failure, so scripts can tell them apart.
// Outputs are written to a temporary file beside the target and renamed into
// place only when complete, so a failed run never leaves a partial file.
//
// A run loads only what it uses: one globe is made on this thread, straight
// from the native module; the worker pool (for the preview beside it) and
// the server are loaded when asked for.
'use strict';

const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { PARAMETERS, PREVIEW_OPTIONS } = require('../lib/defaults');
const { readPicture } = require('../lib/picture');
const { parseCommand, parseNumber, UsageError } = require('../lib/cli-args');

const EXIT = { ok: 0, internal: 1, usage: 2, input: 3, module: 4, output: 5 };
const NAME = 'quorvel-stl';

class CliError extends Error {
  constructor(exitCode, message) {
    super(message);
    this.exitCode = exitCode;
  }
}

const usageError = (message) => new CliError(EXIT.usage, `${message} (see ${NAME} --help)`);

const PLACEHOLDER = { mm: 'MM', turns: 'TURNS', share: 'SHARE', px: 'PX' };

function describeDefault(p) {
  if (p.type === 'boolean') return p.default ? 'on' : 'off';
  return p.unit === 'share' ? String(p.default) : `${p.default} ${p.unit}`;
}

const SHAPE = PARAMETERS.map((p) => ({ ...p, key: p.name }));
const PREVIEW = PREVIEW_OPTIONS.map((p) => ({ ...p, key: p.name }));
const NUMBER_OPTIONS = new Set([...SHAPE, ...PREVIEW].filter((p) => p.type === 'number').map((p) => p.option));

const OPTIONS = {
  output: { type: 'string', short: 'o' },
  preview: { type: 'string' },
  verbose: { type: 'boolean' },
  help: { type: 'boolean', short: 'h' },
  version: { type: 'boolean', short: 'v' },
};
for (const p of [...SHAPE, ...PREVIEW]) OPTIONS[p.option] = { type: p.type === 'boolean' ? 'boolean' : 'string' };

function helpText() {
  const row = (flags, text) => `  ${flags.padEnd(30)} ${text}`;
  const option = (p) => row(`    --${p.option}${p.type === 'boolean' ? '' : ` ${PLACEHOLDER[p.unit]}`}`,
    `${p.meaning} (default: ${describeDefault(p)})`);
  return [
    `Usage: ${NAME} PICTURE [-o OUT.stl] [options]`,
    '',
    'Writes a printable lithophane globe of PICTURE (PNG, JPEG, ...) as binary STL:',
    'a shell whose wall is thin where the picture is bright and thick where it is',
    'dark, a neck, a ledge to stand on, and a bore for a light.',
    '',
    'Output:',
    row('-o, --output FILE', 'the STL file (default: the picture\'s name with .stl, in the current folder)'),
    row('    --preview FILE', 'also render the globe lit from inside as a PNG file, and the'),
    row('', 'unwrapped band beside it as FILE-band.png'),
    '',
    'Shape (lengths in mm):',
    ...SHAPE.map(option),
    '',
    'Preview:',
    ...PREVIEW.map(option),
    '',
    'Other:',
    row('    --verbose', 'print the module\'s whole error report'),
    row('-h, --help', 'print this help'),
    row('-v, --version', 'print the version'),
    '',
    `Exit codes: ${EXIT.usage} usage, ${EXIT.input} unreadable picture, ${EXIT.module} failure in the module,`,
    `${EXIT.output} cannot write an output.`,
    '',
  ].join('\n');
}

// parseArgs takes "-0.25" for an option; joining it to its option as
// "--x-shift=-0.25" lets negative numbers be written the usual way.
function joinNegativeNumbers(args) {
  const out = [];
  for (let i = 0; i < args.length; i++) {
    const m = /^--([\w-]+)$/.exec(args[i]);
    if (m && NUMBER_OPTIONS.has(m[1]) && i + 1 < args.length && /^-\.?\d/.test(args[i + 1])) {
      out.push(`${args[i]}=${args[++i]}`);
    } else {
      out.push(args[i]);
    }
  }
  return out;
}

function parseCommandLine(args) {
  let parsed;
  try {
    parsed = parseCommand({ args: joinNegativeNumbers(args), options: OPTIONS, allowPositionals: true });
  } catch (err) {
    if (err instanceof UsageError) throw usageError(err.message);
    throw err;
  }
  const { values, positionals } = parsed;
  const readNumber = (p) => {
    const text = values[p.option];
    const value = parseNumber(text);
    if (value === undefined) {
      throw usageError(`--${p.option} expects a number${p.unit === 'share' ? '' : ` in ${p.unit}`}, got ${JSON.stringify(text)}`);
    }
    return value;
  };
  const params = {};
  for (const p of SHAPE) {
    if (values[p.option] !== undefined) params[p.key] = p.type === 'boolean' ? values[p.option] : readNumber(p);
  }
  // Their limits are the preview's own; it refuses a value out of range
  // with a RangeError, which counts as a usage error below.
  const previewOptions = {};
  for (const p of PREVIEW) {
    if (values[p.option] !== undefined) previewOptions[p.key] = p.type === 'boolean' ? values[p.option] : readNumber(p);
  }
  const stray = PREVIEW.find((p) => values[p.option] !== undefined);
  if (stray && values.preview === undefined) throw usageError(`--${stray.option} only applies with --preview`);
  return { values, positionals, params, previewOptions };
}

// 604800 -> "604,800", the same on every locale.
const grouped = (n) => String(n).replace(/\B(?=(\d{3})+(?!\d))/g, ',');

function reason(err) {
  const m = /^[A-Z0-9_]+: (.*?)(?:, \w+(?: '.*')?)?$/s.exec(err.message || '');
  return `${m ? m[1] : err.message}${err.code ? ` (${err.code})` : ''}`;
}

// An output on its way: a temporary file in the target's folder that becomes
// the target by one rename once it is complete.
const pending = new Set();

async function stage(target) {
  const dir = path.dirname(path.resolve(target));
  const temp = path.join(dir, `.${path.basename(target)}.${process.pid}-${crypto.randomBytes(4).toString('hex')}.tmp`);
  try {
    const handle = await fs.promises.open(temp, 'wx', 0o666);
    pending.add(temp);
    return { target, temp, handle };
  } catch (err) {
    throw new CliError(EXIT.output, `cannot write ${JSON.stringify(target)}: ${reason(err)}`);
  }
}

async function discard(out) {
  await out.handle.close().catch(() => {});
  await fs.promises.unlink(out.temp).catch(() => {});
  pending.delete(out.temp);
}

function removePendingNow() {
  for (const temp of pending) {
    try {
      fs.unlinkSync(temp);
    } catch {
      // Already gone.
    }
  }
  pending.clear();
}

async function fill(out, bytes) {
  try {
    await out.handle.writeFile(bytes);
    await out.handle.sync();
    await out.handle.close();
  } catch (err) {
    throw new CliError(EXIT.output, `cannot write ${JSON.stringify(out.target)}: ${reason(err)}`);
  }
}

// For the test of an interrupted run: with QUORVEL_TEST_PAUSE_BEFORE_RENAME=1
// the run says so on stderr once every output is written to its temporary
// file, then waits for a line on stdin (or its end) before the renames.
function pauseBeforeRename() {
  if (process.env.QUORVEL_TEST_PAUSE_BEFORE_RENAME !== '1') return null;
  process.stderr.write(`${NAME}: paused before rename\n`);
  return new Promise((resolve) => {
    const go = () => {
      process.stdin.off('data', go).off('end', go).destroy();
      resolve();
    };
    process.stdin.on('data', go).on('end', go);
  });
}

async function commit(out) {
  try {
    await fs.promises.rename(out.temp, out.target);
    pending.delete(out.temp);
  } catch (err) {
    throw new CliError(EXIT.output, `cannot write ${JSON.stringify(out.target)}: ${reason(err)}`);
  }
}

function pngSize(png) {
  const signature = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  if (png.length < 24 || !png.subarray(0, 8).equals(signature)) return '';
  return `${png.readUInt32BE(16)} x ${png.readUInt32BE(20)} pixels, `;
}

const seconds = (started) => `${(Number(process.hrtime.bigint() - started) / 1e9).toFixed(2)} s`;

async function timed(fn) {
  const started = process.hrtime.bigint();
  const result = await fn();
  return { result, took: seconds(started) };
}

// The native module, or its loader's report as a failure of the module.
function loadGlobe() {
  try {
    return require('../lib/native').globe();
  } catch (err) {
    throw new CliError(EXIT.module, err.message);
  }
}

// The one globe of a run, made on this thread; settled the way
// Promise.allSettled reports the preview beside it.
function makeGlobe(globe, bytes, params) {
  const started = process.hrtime.bigint();
  try {
    return { status: 'fulfilled', value: { result: globe.generateGlobe(bytes, params), took: seconds(started) } };
  } catch (err) {
    return { status: 'rejected', reason: err };
  }
}

async function generate(options) {
  const { values, positionals, params, previewOptions } = options;
  if (positionals.length === 0) throw usageError('missing PICTURE');
  if (positionals.length > 1) throw usageError(`one PICTURE expected, got ${positionals.length}: ${positionals.join(' ')}`);
  const picture = positionals[0];
  const stlPath = values.output ?? `${path.parse(picture).name}.stl`;
  const targets = [stlPath];
  if (values.preview !== undefined) {
    const ext = path.extname(values.preview);
    targets.push(values.preview, `${values.preview.slice(0, values.preview.length - ext.length)}-band${ext || '.png'}`);
  }
  if (new Set(targets.map((t) => path.resolve(t))).size !== targets.length) {
    throw usageError(`the outputs must be different files: ${targets.join(', ')}`);
  }

  let bytes;
  try {
    bytes = readPicture(picture);
  } catch (err) {
    throw new CliError(EXIT.input, err.message.replace(/^Cannot/, 'cannot'));
  }
  const globe = loadGlobe();

  // Every output is staged first, so an unwritable folder is found before
  // any work is done.
  const outs = [];
  try {
    for (const target of targets) outs.push(await stage(target));
    // The preview goes to a worker first, so that it is made while this
    // thread makes the STL.
    const previewJob = values.preview === undefined
      ? null
      : timed(() => require('../lib/async').renderPreviewAsync(bytes, params, previewOptions));
    const settled = [makeGlobe(globe, bytes, params)];
    if (previewJob) settled.push(...(await Promise.allSettled([previewJob])));
    const [stlFailure, previewFailure] = settled.map((s) => (s.status === 'rejected' ? s.reason : null));
    if (previewFailure instanceof RangeError) {
      const flag = (key) => `--${(PREVIEW.find((p) => p.key === key) || { option: key }).option}`;
      throw usageError(previewFailure.message.replace(/\boptions\.(\w+)/g, (_, key) => flag(key)));
    }
    if (stlFailure || previewFailure) throw Object.assign(stlFailure || previewFailure, { exitCode: EXIT.module });
    const [stl, preview] = settled.map((s) => s.value);
    const lines = [
      [stl.result, `${grouped(stl.result.readUInt32LE(80))} triangles, ${grouped(stl.result.length)} bytes, ${stl.took}`],
    ];
    if (preview) {
      const { globe, band } = preview.result;
      lines.push([globe, `backlit globe, ${pngSize(globe)}${grouped(globe.length)} bytes, ${preview.took}`]);
      lines.push([band, `unwrapped band, ${pngSize(band)}${grouped(band.length)} bytes`]);
    }
    await Promise.all(lines.map(([data], i) => fill(outs[i], data)));
    await pauseBeforeRename();
    for (const out of outs) await commit(out);
    for (const [i, [, text]] of lines.entries()) process.stdout.write(`Wrote ${outs[i].target}: ${text}\n`);
    return EXIT.ok;
  } finally {
    await Promise.all(outs.filter((out) => pending.has(out.temp)).map(discard));
  }
}

async function main(args) {
  if (args[0] === 'serve') {
    const code = await require('../lib/serve').main(args.slice(1));
    return typeof code === 'number' ? code : EXIT.ok;
  }
  const options = parseCommandLine(args);
  if (options.values.help) {
    process.stdout.write(helpText());
    return EXIT.ok;
  }
  if (options.values.version) {
    process.stdout.write(`${require('../package.json').version}\n`);
    return EXIT.ok;
  }
  return generate(options);
}

function report(err, verbose) {
  if (err instanceof CliError && err.exitCode !== EXIT.module) {
    process.stderr.write(`${NAME}: ${err.message}\n`);
    return err.exitCode;
  }
  if (err.exitCode === EXIT.module) {
    // The module's message, unchanged; a long report keeps its first line
    // unless asked for in full.
    const lines = String(err.message).replace(/\n+$/, '').split('\n');
    const more = lines.length > 1 && !verbose ? ` (${lines.length - 1} more lines with --verbose)` : '';
    const prefix = lines[0].startsWith(`${NAME}: `) ? '' : `${NAME}: `;
    process.stderr.write(`${prefix}${verbose ? lines.join('\n') : lines[0]}${more}\n`);
    return EXIT.module;
  }
  process.stderr.write(`${NAME}: internal error: ${verbose ? err.stack : err.message}\n`);
  return EXIT.internal;
}

process.on('exit', removePendingNow);
for (const [signal, number] of [['SIGINT', 2], ['SIGTERM', 15]]) {
  process.on(signal, () => {
    removePendingNow();
    process.exit(128 + number);
  });
}

const args = process.argv.slice(2);
main(args).then(
  (code) => {
    process.exitCode = code;
  },
  (err) => {
    process.exitCode = report(err, args.includes('--verbose'));
  },
);
