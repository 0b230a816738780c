#!/usr/bin/env node
// quorvel-stl PICTURE [-o OUT.stl|OUT.3mf] [options]: writes the lithophane
// globe of a picture as binary STL or a 3MF package, and on request its
// backlit preview. quorvel-stl calibrate writes the calibration strip.
//
// Exit codes, one per class of failure, so scripts can tell them apart.
// A run commits all its outputs or none: every target is checked before any
// work, each output is written to a temporary file beside its target, and
// the files are renamed into place only when all are complete, the globe's
// last, so a failed run never leaves a partial file or a new preview beside
// an old globe.
//
// A run loads only what it uses: one globe is made on this thread, straight
// from the native module; the worker pool (for the preview beside it) and
// the server are loaded when asked for.
'use strict';

const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { PARAMETERS, PREVIEW_OPTIONS, GLOBE_OPTIONS, DEFAULTS } = require('../lib/defaults');
const { checkSizes, explainFailure } = require('../lib/rules');
const { callModule, isModuleFailure } = require('../lib/module-failure');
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
  if (p.switch) return 'off';
  if (p.values) return p.default === null ? 'none' : p.default;
  if (p.type === 'boolean') return p.default ? 'on' : 'off';
  return p.unit === 'share' || !p.unit ? String(p.default) : `${p.default} ${p.unit}`;
}

// What follows an option in the help: its words, a placeholder, or nothing
// for a switch.
function argumentOf(p) {
  if (p.switch || p.type === 'boolean') return '';
  if (p.values) return ` ${p.values.filter((v) => v !== null).join('|')}`;
  return ` ${p.unit ? PLACEHOLDER[p.unit] : 'N'}`;
}

const SHAPE = PARAMETERS.map((p) => ({ ...p, key: p.name }));
const PREVIEW = PREVIEW_OPTIONS.map((p) => ({ ...p, key: p.name }));
const WALL = GLOBE_OPTIONS.filter((p) => p.scope === 'mesh').map((p) => ({ ...p, key: p.name }));
const FILE = GLOBE_OPTIONS.filter((p) => p.scope === 'file').map((p) => ({ ...p, key: p.name }));
const ALL = [...SHAPE, ...PREVIEW, ...WALL, ...FILE];
const NUMBER_OPTIONS = new Set([...ALL.filter((p) => p.type === 'number').map((p) => p.option), 'thickness-min', 'thickness-max', 'steps']);

const OPTIONS = {
  output: { type: 'string', short: 'o' },
  preview: { type: 'string' },
  verbose: { type: 'boolean' },
  help: { type: 'boolean', short: 'h' },
  version: { type: 'boolean', short: 'v' },
};
for (const p of ALL) OPTIONS[p.option] = { type: p.type === 'boolean' || p.switch ? 'boolean' : 'string' };

const row = (flags, text) => `  ${flags.padEnd(30)} ${text}`;
const optionRow = (p) => row(`    --${p.option}${argumentOf(p)}`, `${p.switch ? p.switch.meaning : p.meaning} (default: ${describeDefault(p)})`);

function helpText() {
  return [
    `Usage: ${NAME} PICTURE [-o OUT.stl|OUT.3mf] [options]`,
    `       ${NAME} calibrate [-o STRIP.stl] [--thickness-min MM] [--thickness-max MM] [--steps N]`,
    `       ${NAME} serve [options]`,
    '',
    'Writes a printable lithophane globe of PICTURE (PNG, JPEG, ...) as binary STL',
    'or as a 3MF package: a shell whose wall is thin where the picture is bright',
    'and thick where it is dark, a neck, a ledge to stand on, and a bore for a light.',
    `"${NAME} calibrate" writes a strip of steps to measure your plastic with;`,
    `"${NAME} serve" starts the local web page (each has its own --help).`,
    '',
    'Output:',
    row('-o, --output FILE', 'the globe\'s file; .3mf writes a 3MF package (default: the picture\'s'),
    row('', 'name with .stl, or .3mf with --format 3mf, in the current folder)'),
    ...FILE.map(optionRow),
    row('    --preview FILE', 'also render the globe lit from inside as a PNG file, and the'),
    row('', 'unwrapped band beside it as FILE-band.png'),
    '',
    'Shape (lengths in mm):',
    ...SHAPE.map(optionRow),
    '',
    'Picture and wall:',
    ...WALL.map(optionRow),
    '',
    'Preview:',
    ...PREVIEW.map(optionRow),
    '',
    'Other:',
    row('    --verbose', 'print the module\'s whole error report'),
    row('-h, --help', 'print this help'),
    row('-v, --version', 'print the version'),
    '',
    `Exit codes: ${EXIT.usage} usage or sizes refused, ${EXIT.input} unreadable picture, ${EXIT.module} failure in`,
    `the module, ${EXIT.output} cannot write an output.`,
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

function parse(args, options) {
  try {
    return parseCommand({ args: joinNegativeNumbers(args), options, allowPositionals: true });
  } catch (err) {
    if (err instanceof UsageError) throw usageError(err.message);
    throw err;
  }
}

function readNumber(values, option, unit) {
  const text = values[option];
  const value = parseNumber(text);
  if (value === undefined) {
    throw usageError(`--${option} expects a number${!unit || unit === 'share' ? '' : ` in ${unit}`}, got ${JSON.stringify(text)}`);
  }
  return value;
}

// The values of a table's options that were given, by key.
function readTable(values, table) {
  const out = {};
  for (const p of table) {
    const value = values[p.option];
    if (value === undefined) continue;
    if (p.switch) out[p.key] = p.switch.sets;
    else if (p.type === 'number') out[p.key] = readNumber(values, p.option, p.unit);
    else out[p.key] = value;
  }
  return out;
}

// A refusal of the options' checks, in the command line's words: the flag
// for each options.<key>.
function flagsError(err) {
  if (!(err instanceof TypeError || err instanceof RangeError)) return err;
  return usageError(err.message.replace(/\boptions\.(\w+)/g, (_, key) => flagOf(key)));
}

const flagOf = (key) => `--${(ALL.find((p) => p.key === key) || { option: key }).option}`;

// Every size refused, one a line with its flag; the warnings on stderr.
function checkShape(params) {
  const { errors, warnings } = checkSizes({ ...DEFAULTS, ...params });
  if (errors.length) {
    const lines = errors.map((e) => `${e.message} (${flagOf(e.field)})`);
    throw usageError(lines.join(`\n${NAME}: `));
  }
  for (const w of warnings) process.stderr.write(`${NAME}: warning: ${w.message} (${flagOf(w.field)})\n`);
  shape = { ...DEFAULTS, ...params };
}

// The sizes of the run, for pointing a module failure at a field.
let shape = null;

function parseCommandLine(args) {
  const { values, positionals } = parse(args, OPTIONS);
  const params = readTable(values, SHAPE);
  const previewOptions = readTable(values, PREVIEW);
  const wallOptions = readTable(values, WALL);
  const fileOptions = readTable(values, FILE);
  const stray = PREVIEW.find((p) => values[p.option] !== undefined);
  if (stray && values.preview === undefined) throw usageError(`--${stray.option} only applies with --preview`);
  return { values, positionals, params, previewOptions, wallOptions, fileOptions };
}

// The format the run writes: --format, else the output's extension, else STL.
function outputFormat(values, fileOptions) {
  const ext = values.output === undefined ? '' : path.extname(values.output).toLowerCase();
  const fromName = { '.stl': 'stl', '.3mf': '3mf' }[ext];
  const format = fileOptions.format ?? fromName ?? 'stl';
  const known = FILE.find((p) => p.key === 'format').values.includes(fileOptions.format);
  if (known && fromName !== undefined && fromName !== fileOptions.format) {
    throw usageError(`--format ${fileOptions.format} does not match the output ${JSON.stringify(values.output)}`);
  }
  return format;
}

// 604800 -> "604,800", the same on every locale.
const grouped = (n) => String(n).replace(/\B(?=(\d{3})+(?!\d))/g, ',');

function reason(err) {
  const m = /^[A-Z0-9_]+: (.*?)(?:, \w+(?: '.*')?)?$/s.exec(err.message || '');
  return `${m ? m[1] : err.message}${err.code ? ` (${err.code})` : ''}`;
}

// An output on its way: a temporary file in the target's folder that becomes
// the target by one rename once every output is complete. Files are
// written with the synchronous calls, so the interrupt handler below never
// runs while one of them is half done: it sees each file open or closed.
const pending = new Map(); // temp -> { target, temp, fd }

const cannotWrite = (target, err) => new CliError(EXIT.output, `cannot write ${JSON.stringify(target)}: ${reason(err)}`);

// The target must be a file that a rename can replace: a folder of that
// name (or, on Windows, a read-only file) is refused before any work.
function checkTarget(target) {
  let stat = null;
  try {
    stat = fs.statSync(target);
  } catch {
    return; // Absent (or its folder is): opening the temporary file tells.
  }
  if (stat.isDirectory()) throw new CliError(EXIT.output, `cannot write ${JSON.stringify(target)}: it is a folder (EISDIR)`);
  if (process.platform === 'win32') {
    try {
      fs.accessSync(target, fs.constants.W_OK);
    } catch (err) {
      throw cannotWrite(target, err);
    }
  }
}

function stage(target) {
  checkTarget(target);
  const dir = path.dirname(path.resolve(target));
  const temp = path.join(dir, `.${path.basename(target)}.${process.pid}-${crypto.randomBytes(4).toString('hex')}.tmp`);
  try {
    const out = { target, temp, fd: fs.openSync(temp, 'wx', 0o666) };
    pending.set(temp, out);
    return out;
  } catch (err) {
    throw cannotWrite(target, err);
  }
}

function closeOut(out) {
  if (out.fd === null) return;
  const { fd } = out;
  out.fd = null;
  fs.closeSync(fd);
}

// Closed first, then unlinked: Windows refuses to unlink a file that is
// still open.
function discard(out) {
  try {
    closeOut(out);
  } catch {
    // Closed already.
  }
  try {
    fs.unlinkSync(out.temp);
  } catch {
    // Already gone.
  }
  pending.delete(out.temp);
}

function removePendingNow() {
  for (const out of [...pending.values()]) discard(out);
}

function fill(out, bytes) {
  try {
    fs.writeFileSync(out.fd, bytes);
    fs.fsyncSync(out.fd);
    closeOut(out);
  } catch (err) {
    throw cannotWrite(out.target, err);
  }
}

// For the tests of an interrupted run: with QUORVEL_TEST_PAUSE=staged (every
// output's temporary file open, before any work) or =before-rename (every
// output written, before the renames) the run says so on stderr and waits
// for a line on stdin, or its end, to go on. A line "interrupt" instead
// does what Ctrl-C does, which a test under Windows cannot send.
function pause(point) {
  if (process.env.QUORVEL_TEST_PAUSE !== point) return null;
  process.stderr.write(`${NAME}: paused ${point === 'staged' ? 'with the outputs open' : 'before rename'}\n`);
  return new Promise((resolve) => {
    let text = '';
    const stop = () => process.stdin.off('data', onData).off('end', go).destroy();
    const go = () => {
      stop();
      resolve();
    };
    const onData = (chunk) => {
      text += chunk;
      if (!text.includes('\n') && !text.includes('interrupt')) return;
      if (text.includes('interrupt')) {
        stop();
        interrupt(2);
      } else {
        go();
      }
    };
    process.stdin.on('data', onData).on('end', go);
  });
}

function commit(out) {
  try {
    fs.renameSync(out.temp, out.target);
    pending.delete(out.temp);
  } catch (err) {
    throw cannotWrite(out.target, err);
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

// The one globe of a run, made on this thread (a 3MF package is zipped
// asynchronously after); settles as the preview beside it does.
async function makeGlobe(globe, bytes, params, mesh, file) {
  const started = process.hrtime.bigint();
  if (file.format === '3mf') {
    const model = callModule(() => globe.generateGlobeModel(bytes, params, mesh));
    const result = await require('../lib/threemf').packThreeMf(model, { slicerHints: file.slicerHints });
    return { result, took: seconds(started) };
  }
  return { result: callModule(() => globe.generateGlobe(bytes, params, mesh)), took: seconds(started) };
}

function describeGlobe(file, bytes, took) {
  if (file.format === '3mf') return `3MF package${file.slicerHints ? ` with ${file.slicerHints} slicer settings` : ''}, ${grouped(bytes.length)} bytes, ${took}`;
  return `${grouped(bytes.readUInt32LE(80))} triangles, ${grouped(bytes.length)} bytes, ${took}`;
}

// Every output staged (each target checked, each temporary file open);
// then `work` gives each output's bytes; then all are written, and only then
// renamed, the first output (the globe's) last.
async function writeAll(targets, work) {
  const outs = [];
  try {
    for (const target of targets) outs.push(stage(target));
    await pause('staged');
    const files = await work();
    files.forEach((bytes, i) => fill(outs[i], bytes));
    await pause('before-rename');
    for (const out of [...outs.slice(1), outs[0]]) commit(out);
    return outs;
  } finally {
    outs.filter((out) => pending.has(out.temp)).forEach(discard);
  }
}

async function generate(options) {
  const { values, positionals, params, previewOptions, wallOptions, fileOptions } = options;
  if (positionals.length === 0) throw usageError('missing PICTURE');
  if (positionals.length > 1) throw usageError(`one PICTURE expected, got ${positionals.length}: ${positionals.join(' ')}`);
  const picture = positionals[0];
  const format = outputFormat(values, fileOptions);
  if (fileOptions.slicerHints !== undefined && format !== '3mf') {
    throw usageError('--slicer-hints only applies to a 3MF package (-o FILE.3mf or --format 3mf)');
  }
  // The sizes and the options are refused before anything is read or
  // written; what may be intended is said and the run goes on.
  checkShape(params);
  const globe = loadGlobe();
  const { checkGlobeOptions, checkPreviewOptions } = require('../lib/options');
  let mesh;
  let file;
  try {
    ({ mesh, file } = checkGlobeOptions({ ...wallOptions, ...fileOptions, format }));
    if (values.preview !== undefined) checkPreviewOptions({ ...wallOptions, ...previewOptions });
  } catch (err) {
    throw flagsError(err);
  }
  const globePath = values.output ?? `${path.parse(picture).name}.${format}`;
  const targets = [globePath];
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

  const lines = [];
  const outs = await writeAll(targets, async () => {
    // The preview goes to a worker first, so that it is made while this
    // thread makes the globe.
    const previewJob = values.preview === undefined
      ? null
      : timed(() => require('../lib/async').renderPreviewAsync(bytes, params, { ...wallOptions, ...previewOptions }));
    const settled = await Promise.allSettled([makeGlobe(globe, bytes, params, mesh, file), ...(previewJob ? [previewJob] : [])]);
    const failure = settled.find((s) => s.status === 'rejected');
    // Only the module's own failures are told as such; ours are internal.
    if (failure) throw isModuleFailure(failure.reason) ? Object.assign(failure.reason, { exitCode: EXIT.module }) : failure.reason;
    const made = settled[0].value;
    lines.push(describeGlobe(file, made.result, made.took));
    const files = [made.result];
    if (previewJob) {
      const { result, took } = settled[1].value;
      files.push(result.globe, result.band);
      lines.push(`backlit globe, ${pngSize(result.globe)}${grouped(result.globe.length)} bytes, ${took}`);
      lines.push(`unwrapped band, ${pngSize(result.band)}${grouped(result.band.length)} bytes`);
    }
    return files;
  });
  for (const [i, text] of lines.entries()) process.stdout.write(`Wrote ${outs[i].target}: ${text}\n`);
  return EXIT.ok;
}

const CALIBRATE_OPTIONS = {
  output: { type: 'string', short: 'o' },
  'thickness-min': { type: 'string' },
  'thickness-max': { type: 'string' },
  steps: { type: 'string' },
  verbose: { type: 'boolean' },
  help: { type: 'boolean', short: 'h' },
};

function calibrateHelp(facts) {
  const min = PARAMETERS.find((p) => p.name === 'thicknessMin').default;
  const max = PARAMETERS.find((p) => p.name === 'thicknessMax').default;
  return [
    `Usage: ${NAME} calibrate [-o STRIP.stl] [--thickness-min MM] [--thickness-max MM] [--steps N]`,
    '',
    'Writes a calibration strip as binary STL: a row of 10 mm square tiles, each',
    'thicker than the one before, evenly from the thinnest wall to the thickest.',
    'Tile N has N notches in its front edge. Print it in the globe\'s plastic,',
    'hold it to a light, and find the tile that lets through half the light of',
    'the first; the README turns that into --transmission.',
    '',
    row('-o, --output FILE', 'the strip\'s STL file (default: calibration-strip.stl)'),
    row('    --thickness-min MM', `the first tile (default: ${min} mm, the globe's thinnest wall)`),
    row('    --thickness-max MM', `the last tile, at most ${facts.maxThickness} mm (default: ${max} mm, the globe's thickest wall)`),
    row('    --steps N', `how many tiles, from ${facts.minSteps} to ${facts.maxSteps} (default: ${facts.maxSteps})`),
    row('-h, --help', 'print this help'),
    '',
  ].join('\n');
}

// The strip's tiles, thinnest first, as the module lays them.
function stripSteps(thicknessMin, thicknessMax, steps) {
  return Array.from({ length: steps }, (_, i) => (i + 1 >= steps ? thicknessMax : thicknessMin + (thicknessMax - thicknessMin) * (i / (steps - 1))));
}

async function calibrate(args) {
  const { values, positionals } = parse(args, CALIBRATE_OPTIONS);
  const globe = loadGlobe();
  const facts = globe.facts.calibrationStrip;
  if (values.help) {
    process.stdout.write(calibrateHelp(facts));
    return EXIT.ok;
  }
  if (positionals.length > 0) throw usageError(`calibrate takes no PICTURE, got ${positionals.join(' ')}`);
  const output = values.output ?? 'calibration-strip.stl';
  if (path.extname(output).toLowerCase() === '.3mf') throw usageError('calibrate writes STL only; name the output .stl');
  const number = (option, fallback) => (values[option] === undefined ? fallback : readNumber(values, option, option === 'steps' ? null : 'mm'));
  const thicknessMin = number('thickness-min', PARAMETERS.find((p) => p.name === 'thicknessMin').default);
  const thicknessMax = number('thickness-max', PARAMETERS.find((p) => p.name === 'thicknessMax').default);
  const steps = number('steps', facts.maxSteps);
  let strip;
  try {
    strip = globe.calibrationStrip(thicknessMin, thicknessMax, steps);
  } catch (err) {
    // Its only refusals are of the three numbers.
    const flags = { thicknessMin: '--thickness-min', thicknessMax: '--thickness-max', steps: '--steps' };
    throw usageError(err.message.replace(/^calibrationStrip: /, '').replace(/\b(thicknessMin|thicknessMax|steps)\b/g, (m) => flags[m]));
  }
  const [out] = await writeAll([output], async () => [strip]);
  const tiles = stripSteps(thicknessMin, thicknessMax, steps).map((t) => +t.toFixed(3));
  process.stdout.write(`Wrote ${out.target}: calibration strip, ${grouped(strip.readUInt32LE(80))} triangles, ${grouped(strip.length)} bytes\n`);
  process.stdout.write(`Tiles 1 to ${steps} (count the notches): ${tiles.join(', ')} mm\n`);
  return EXIT.ok;
}

async function main(args) {
  if (args[0] === 'serve') {
    const code = await require('../lib/serve').main(args.slice(1));
    return typeof code === 'number' ? code : EXIT.ok;
  }
  if (args[0] === 'calibrate') return calibrate(args.slice(1));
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
    // What it means and what to do, then the module's message, unchanged;
    // a long report keeps its first line unless asked for in full.
    const { title, advice } = explainFailure(String(err.message), shape ?? undefined);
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

// Ctrl-C (SIGINT, which node also raises for Ctrl-C on Windows) and SIGTERM:
// every temporary file closed and removed, then the exit status a shell
// gives a process ended by that signal.
function interrupt(number) {
  removePendingNow();
  process.exit(128 + number);
}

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
