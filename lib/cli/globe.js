// quorvel-stl PICTURE [-o OUT.stl|OUT.3mf] [options]: writes the lithophane
// globe of a picture as binary STL or a 3MF package, and on request its
// backlit preview; with --filaments, a colour lamp as a painted 3MF or a
// zip of one STL per filament.
//
// A run loads only what it uses: one globe is made on this thread, straight
// from the native module; the worker pool (for the preview beside it) is
// loaded when asked for.
'use strict';

const path = require('node:path');
const { PARAMETERS, PREVIEW_OPTIONS, GLOBE_OPTIONS, COLOUR_OPTIONS, DEFAULTS } = require('../defaults');
const fs = require('node:fs');
const { checkSizes, turnToXShift, xShiftToTurn, describeBore, explainFailure } = require('../rules');
const { planDesignText, loadDesign, FONT_NAMES } = require('../design');
const { isModuleFailure } = require('../module-failure');
const { readPicture } = require('../picture');
const { EXIT, NAME, CliError, usageError, row, grouped, parse, readNumber, loadGlobe } = require('./common');
const { writeAll, streamInto } = require('./outputs');
const { globeFile } = require('../globe-file');
const { SolidVolume, filamentFor, describeFilament } = require('../filament');
const { SLICER_NAMES } = require('../threemf');

const PLACEHOLDER = { mm: 'MM', turns: 'TURNS', share: 'SHARE', px: 'PX' };

function describeDefault(p) {
  if (p.unset) return p.unset;
  if (p.switch) return 'off';
  if (p.values) return p.default === null ? 'none' : p.default;
  if (p.type === 'boolean') return p.default ? 'on' : 'off';
  return p.unit === 'share' || !p.unit ? String(p.default) : `${p.default} ${p.unit}`;
}

// What follows an option in the help: its words, a placeholder, or nothing
// for a switch.
function argumentOf(p) {
  if (p.switch || p.type === 'boolean') return '';
  if (p.placeholder) return ` ${p.placeholder}`;
  if (p.values) return ` ${p.values.filter((v) => v !== null).join('|')}`;
  return ` ${p.unit ? PLACEHOLDER[p.unit] : 'N'}`;
}

const SHAPE = PARAMETERS.map((p) => ({ ...p, key: p.name }));
const PREVIEW = PREVIEW_OPTIONS.map((p) => ({ ...p, key: p.name }));
const WALL = GLOBE_OPTIONS.filter((p) => p.scope === 'mesh').map((p) => ({ ...p, key: p.name }));
const FILE = GLOBE_OPTIONS.filter((p) => p.scope === 'file').map((p) => ({ ...p, key: p.name }));
const COLOUR = COLOUR_OPTIONS.map((p) => ({ ...p, key: p.name }));
const ALL = [...SHAPE, ...PREVIEW, ...WALL, ...FILE, ...COLOUR];
const NUMBER_OPTIONS = new Set([...ALL.filter((p) => p.type === 'number').map((p) => p.option), 'turn', 'text-size', 'text-turn', 'text-height', 'text-outline', 'text-filament', 'suggest-filaments']);

// Taken and passed on, but changing nothing: left out of the help's list of
// shapes, and told in its footnote.
const KEPT = new Set(['topHoleDiameter']);

const OPTIONS = {
  output: { type: 'string', short: 'o' },
  preview: { type: 'string' },
  turn: { type: 'string' },
  design: { type: 'string' },
  text: { type: 'string' },
  'text-size': { type: 'string' },
  'text-turn': { type: 'string' },
  'text-height': { type: 'string' },
  'text-outline': { type: 'string' },
  'text-filament': { type: 'string' },
  font: { type: 'string' },
  'suggest-filaments': { type: 'string' },
  verbose: { type: 'boolean' },
  help: { type: 'boolean', short: 'h' },
  version: { type: 'boolean', short: 'v' },
};
for (const p of ALL) OPTIONS[p.option] = { type: p.type === 'boolean' || p.switch ? 'boolean' : 'string' };

// --turn, beside the --x-shift it sets.
const TURN_ROWS = [
  row('    --turn DEG', 'turns the picture around the vertical axis by DEG degrees instead,'),
  row('', 'counterclockwise seen from the pole opposite the neck (default: 0)'),
];

const optionRow = (p) => row(`    --${p.option}${argumentOf(p)}`, `${p.switch ? p.switch.meaning : p.meaning} (default: ${describeDefault(p)})`);

// Words in lines of at most `width` characters.
function wrapped(text, width) {
  const lines = [];
  for (const word of text.split(' ')) {
    if (lines.length && lines[lines.length - 1].length + 1 + word.length <= width) lines[lines.length - 1] += ` ${word}`;
    else lines.push(word);
  }
  return lines;
}

// The colour lamp's flags, the filaments' common names beside them.
function colourRows(names) {
  return [
    row('    --filaments LIST', 'a colour lamp of 2 to 8 filaments, the first the base that the caps,'),
    row('', 'neck and ledge print in: COLOUR[:TRANSMISSION] entries separated by'),
    row('', 'commas, COLOUR #rrggbb or a common name, TRANSMISSION the share of'),
    row('', 'light 1 mm of it lets through (default: the colour\'s usual), e.g.'),
    row('', 'white,#2050c0:0.2,green,brown. Written as a painted 3MF (-o LAMP.3mf)'),
    row('', 'or a zip of one STL per filament (-o LAMP.zip), never as one STL'),
    ...(names.length === 0 ? [] : wrapped(`(names: ${names.join(', ')})`, 68).map((line) => row('', line))),
    row('    --zone-width MM', 'with --filaments, the narrowest island or strip of one filament kept;'),
    row('', `narrower ones go to their neighbours (default: ${COLOUR.find((p) => p.key === 'zoneWidth').default} mm)`),
    row('    --suggest-filaments N', 'print N filaments (2 to 8) suggested for the picture, as one --filaments'),
    row('', 'list (mapped onto --filaments when given), and write nothing'),
  ];
}

function helpText(names = []) {
  return [
    `Usage: ${NAME} PICTURE [-o OUT.stl|OUT.3mf] [options]`,
    `       ${NAME} PICTURE --filaments LIST [-o LAMP.3mf|LAMP.zip] [options]`,
    `       ${NAME} [PICTURE] --text TEXT | --design FILE.json [-o OUT.stl|OUT.3mf] [options]`,
    `       ${NAME} LAMP.3mf [-o OUT.stl|OUT.3mf] [options]`,
    `       ${NAME} calibrate [-o STRIP.stl] [--thickness-min MM] [--thickness-max MM] [--steps N]`,
    `       ${NAME} serve [options]`,
    '',
    'Writes a printable lithophane globe of PICTURE (PNG, JPEG, ...) as binary STL',
    'or as a 3MF package: a shell whose wall is thin where the picture is bright',
    'and thick where it is dark, a neck, a ledge to stand on, and a bore for a light.',
    'In place of PICTURE, a 3MF package this command or the page wrote from a design',
    'gives that design again, its pictures and fonts carried inside.',
    `"${NAME} calibrate" writes a strip of steps to measure your plastic with;`,
    `"${NAME} serve" starts the local web page (each has its own --help).`,
    '',
    'Output:',
    row('-o, --output FILE', 'the globe\'s file, named .stl (binary STL) or .3mf (a 3MF package), or'),
    row('', 'for a colour lamp .3mf (painted) or .zip (one STL per filament)'),
    row('', '(default: the picture\'s name with .stl, or .3mf with --format 3mf or'),
    row('', '--filaments, in the current folder)'),
    ...FILE.map(optionRow),
    row('    --preview FILE.png', 'also render the globe lit from inside as a PNG picture, and the'),
    row('', 'unwrapped band beside it as FILE-band.png'),
    '',
    'Shape (lengths in mm, written 80 or 80mm):',
    ...SHAPE.filter((p) => !KEPT.has(p.key)).flatMap((p) => (p.key === 'xShift' ? [optionRow(p), ...TURN_ROWS] : [optionRow(p)])),
    '',
    'Design (text and layers):',
    row('    --design FILE.json', 'a background and layers of pictures and text; its pictures and'),
    row('', 'fonts are file names relative to FILE.json (instead of PICTURE)'),
    row('    --text TEXT', 'a line of text on the globe, at the front under the picture\'s middle'),
    row('    --text-size MM', 'the height of its capital letters (default: the least that prints)'),
    row('    --text-turn DEG', 'degrees around from the front, as --turn (default: 0)'),
    row('    --text-height DEG', 'degrees above the equator, -45 to 45 (default: -25)'),
    row('    --text-outline MM', 'an outline of the other tone, so that the text reads on a photo; 0 for none'),
    row('', '(default: over a picture, the least width that prints; on white, none)'),
    row('    --text-filament N', 'with --filaments, the letters print in filament N (1 the base), whatever'),
    row('', 'the picture under them'),
    row('    --font NAME|FILE', `${FONT_NAMES.join(', ')}, or a .ttf/.otf/.ttc file (default: sans)`),
    '',
    'Picture and wall:',
    ...WALL.map(optionRow),
    '',
    'Colour lamp:',
    ...colourRows(names),
    '',
    'Preview:',
    ...PREVIEW.map(optionRow),
    '',
    'Other:',
    row('    --verbose', 'print the module\'s whole error report'),
    row('-h, --help', 'print this help'),
    row('-v, --version', 'print the version'),
    '',
    `Exit codes: ${EXIT.usage} usage or sizes refused, ${EXIT.input} unreadable picture or design, ${EXIT.module} failure in`,
    `the module, ${EXIT.output} cannot write an output.`,
    '',
    `Kept for compatibility: ${SHAPE.filter((p) => KEPT.has(p.key)).map((p) => `--${p.option}${argumentOf(p)}`).join(', ')} is taken and changes`,
    'nothing (the top of the globe stays closed).',
    '',
  ].join('\n');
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

const flagOf = (key) => `--${(ALL.find((p) => p.key === key) || { option: key }).option}`;

// A refusal of the options' checks, in the command line's words: the flag
// for each options.<key>.
function flagsError(err) {
  if (!(err instanceof TypeError || err instanceof RangeError)) return err;
  return usageError(err.message.replace(/\boptions\.(\w+)/g, (_, key) => flagOf(key)));
}

// The options' check, the filaments' list first on its own, so that the
// core's words for an entry it cannot read are told as --filaments'.
function checkRunOptions(check, options) {
  if (options.filaments !== undefined) {
    try {
      check({ filaments: options.filaments });
    } catch (err) {
      if (err instanceof RangeError && !/^options\./.test(err.message)) throw usageError(`--filaments: ${err.message}`);
      throw flagsError(err);
    }
  }
  try {
    return check(options);
  } catch (err) {
    throw flagsError(err);
  }
}

// Every size refused, one a line, in the flags' words; the warnings on stderr.
function checkShape(params) {
  const { errors, warnings } = checkSizes({ ...DEFAULTS, ...params }, { words: 'flag' });
  if (errors.length) throw usageError(errors.map((e) => e.message).join(`\n${NAME}: `));
  for (const w of warnings) process.stderr.write(`${NAME}: warning: ${w.message}\n`);
}

// --turn DEG is --x-shift in degrees: both say where the picture faces, so
// only one may be given.
function readTurn(values, params) {
  if (values.turn === undefined) return params;
  if (values['x-shift'] !== undefined) throw usageError('--turn and --x-shift both turn the picture: give one of them');
  return { ...params, xShift: turnToXShift(readNumber(values, 'turn', 'degrees')) };
}

// The previews are PNG files whatever their names say, so a name that says
// otherwise is refused rather than given PNG data.
function checkPreviewName(values) {
  if (values.preview === undefined || /\.png$/i.test(values.preview)) return;
  throw usageError(`--preview writes PNG pictures: name the file .png, not ${JSON.stringify(values.preview)}`);
}

function parseCommandLine(args) {
  const { values, positionals } = parse(args, OPTIONS, NUMBER_OPTIONS);
  const params = readTurn(values, readTable(values, SHAPE));
  const previewOptions = readTable(values, PREVIEW);
  const wallOptions = readTable(values, WALL);
  const fileOptions = readTable(values, FILE);
  // The colour lamp's options shape the solid, and the preview, as the wall's do.
  Object.assign(wallOptions, readTable(values, COLOUR));
  const stray = PREVIEW.find((p) => values[p.option] !== undefined);
  if (stray && values.preview === undefined) throw usageError(`--${stray.option} only applies with --preview`);
  checkPreviewName(values);
  return { values, positionals, params, previewOptions, wallOptions, fileOptions };
}

const FORMAT_OF_EXTENSION = { '.stl': 'stl', '.3mf': '3mf', '.zip': 'zip' };
const FORMAT_WORDS = { stl: 'an STL file', '3mf': 'a 3MF package', zip: 'a zip of one STL per filament' };
const PICTURE_EXTENSIONS = new Set(['.png', '.jpg', '.jpeg', '.gif', '.tif', '.tiff', '.webp', '.bmp']);

// The format the run writes. The output's extension says it, .stl or .3mf,
// so that a file's name never hides what is in it: any other name is
// refused, and --format beside -o must agree with it. Without -o, --format
// names the output, else STL.
// A colour lamp's filaments come from --filaments or from the 3MF that
// stands for PICTURE.
function outputFormat(values, fileOptions, filaments) {
  const colour = filaments !== undefined;
  const format = outputFormatOfName(values, fileOptions, colour);
  if (colour && format === 'stl') {
    const stem = values.output === undefined ? 'LAMP' : values.output.slice(0, values.output.length - path.extname(values.output).length);
    const whose = values.filaments !== undefined ? '--filaments make' : 'the filaments of the 3MF make';
    throw usageError(`${whose} a colour lamp, which one STL cannot hold: write ${stem}.3mf (one painted solid) or ${stem}.zip (one STL per filament)`);
  }
  if (!colour && format === 'zip') throw usageError('a zip holds one STL per filament of a colour lamp: give --filaments too');
  return format;
}

// A colour lamp is a painted 3MF unless named otherwise.
function outputFormatOfName(values, fileOptions, colour) {
  if (values.output === undefined) return fileOptions.format ?? (colour ? '3mf' : 'stl');
  const ext = path.extname(values.output);
  const fromName = FORMAT_OF_EXTENSION[ext.toLowerCase()];
  if (fromName === undefined) {
    const stem = values.output.slice(0, values.output.length - ext.length);
    const picture = PICTURE_EXTENSIONS.has(ext.toLowerCase())
      ? `; for a picture of the globe lit from inside, add --preview ${stem}.png`
      : '';
    throw usageError(`-o ${JSON.stringify(values.output)} names neither an STL file nor a 3MF package: name it ${stem}.stl (binary STL) or ${stem}.3mf (3MF package)${picture}`);
  }
  const known = FILE.find((p) => p.key === 'format').values.includes(fileOptions.format);
  if (known && fromName !== fileOptions.format) {
    throw usageError(`--format ${fileOptions.format} does not match the output ${JSON.stringify(values.output)}, which names ${FORMAT_WORDS[fromName]}: give one of them`);
  }
  return fileOptions.format ?? fromName;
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

// The one globe of a run, made on this thread and written to its output as
// it is made; settles as the preview beside it does.
// An STL's solid is measured on the way, for the filament it takes.
// A colour lamp's module gives its report (zones, each filament's share).
async function makeGlobe(globe, bytes, params, mesh, file, out) {
  const started = process.hrtime.bigint();
  const solid = file.format === 'stl' ? new SolidVolume() : null;
  let colour;
  const written = streamInto(out, (write) => {
    colour = globeFile(globe, bytes, params, mesh, file,
      solid ? (chunk, length) => { solid.add(chunk, length); return write(chunk, length); } : write);
  });
  return { result: written, took: seconds(started), volume: solid?.volume, colour };
}

// What a colour lamp is made of: its zones, then each filament's share.
function describeColour(report) {
  const lines = [`${grouped(report.zones)} zones, ${grouped(report.boundaryCells)} boundary cells` +
    `${report.clippedCells ? `, ${grouped(report.clippedCells)} cells darker or lighter than their filament can show` : ''}`];
  report.filaments.forEach((f, i) => {
    lines.push(`  filament ${i + 1}${i === 0 ? ' (base)' : ''} ${f.colour}:${f.transmission}: about ${f.grams.toFixed(1)} g of PLA`);
  });
  return lines;
}

function describeGlobe(file, bytes, took, volume, colour) {
  const hints = file.slicerHints ? ` with ${SLICER_NAMES[file.slicerHints]} settings` : '';
  if (file.format === 'zip') return `zip of one STL per filament, ${grouped(bytes)} bytes, ${took}`;
  if (file.format === '3mf' && colour) return `painted 3MF package${hints}, ${grouped(bytes)} bytes, ${took}`;
  if (file.format === '3mf') return `3MF package${hints}, ${grouped(bytes)} bytes, ${took}`;
  // 84 bytes of header, then 50 a triangle.
  return `${grouped((bytes - 84) / 50)} triangles, ${grouped(bytes)} bytes, ${took}; takes ${describeFilament(filamentFor(volume))}`;
}

async function generate(options) {
  // A 3MF made from a design makes the globe it was made as: its sizes and
  // options where no flag gives them. Its design is read out once, here.
  if (isPackage(options.positionals[0])) options = withCarriedSettings(options, readPackage(loadGlobe(), options.positionals[0]));
  const { values, positionals, params, fileOptions, wallOptions } = options;
  const designed = values.design !== undefined || values.text !== undefined;
  if (positionals.length === 0 && !designed) throw usageError('missing PICTURE');
  if (values.design !== undefined && positionals.length > 0) throw usageError('--design gives the background: give PICTURE or --design, not both');
  const stray = ['text-size', 'text-turn', 'text-height', 'text-outline', 'text-filament', 'font'].find((o) => values[o] !== undefined);
  if (stray && values.text === undefined) throw usageError(`--${stray} only applies with --text`);
  if (positionals.length > 1) throw usageError(`one PICTURE expected, got ${positionals.length}: ${positionals.join(' ')}`);
  if (values['zone-width'] !== undefined && wallOptions.filaments === undefined) throw usageError('--zone-width only applies with --filaments');
  if (values['suggest-filaments'] !== undefined) return suggestRun(options);
  const format = outputFormat(values, fileOptions, wallOptions.filaments);
  if (fileOptions.slicerHints !== undefined && format !== '3mf') {
    throw usageError('--slicer-hints only applies to a 3MF package (-o FILE.3mf or --format 3mf)');
  }
  // The sizes and the options are refused before anything is read or
  // written; what may be intended is said and the run goes on.
  checkShape(params);
  try {
    return await makeOutputs(options, format);
  } catch (err) {
    // The run's sizes, for pointing a failure of the module at a field.
    if (err?.exitCode === EXIT.module) err.sizes = { ...DEFAULTS, ...params };
    throw err;
  }
}

// --suggest-filaments N: the list on stdout, one line --filaments takes,
// and no file written.
async function suggestRun(options) {
  const { values, positionals, params, wallOptions } = options;
  const extra = ['output', 'preview', 'format', 'slicer-hints'].find((o) => values[o] !== undefined);
  if (extra) throw usageError(`--suggest-filaments writes nothing: leave out --${extra}`);
  const count = readNumber(values, 'suggest-filaments');
  checkShape(params);
  const globe = loadGlobe();
  const { checkGlobeOptions } = require('../options');
  const { mesh } = checkRunOptions(checkGlobeOptions, wallOptions);
  const bytes = readRunInput(globe, values, positionals[0], params, mesh, options.carried);
  let suggested;
  try {
    suggested = globe.suggestFilaments(bytes, { ...params }, mesh, count);
  } catch (err) {
    if (/^suggestFilaments: count\b/.test(err?.message)) throw usageError(err.message.replace(/^suggestFilaments: count/, '--suggest-filaments N'));
    const refusal = explainFailure(String(err.message)).refusal;
    throw Object.assign(err, { exitCode: refusal ? EXIT.input : EXIT.module, sizes: { ...DEFAULTS, ...params } });
  }
  process.stdout.write(`${suggested.text}\n`);
  return EXIT.ok;
}

// The run's picture: the file's bytes, or the design it makes.
function readRunInput(globe, values, picture, params, mesh, carried) {
  try {
    return values.design !== undefined || values.text !== undefined || isPackage(picture)
      ? readDesign(globe, values, picture, params, mesh, carried)
      : readPicture(picture);
  } catch (err) {
    if (err instanceof CliError) throw err;
    throw new CliError(EXIT.input, err.message.replace(/^Cannot/, 'cannot'));
  }
}

// The run, once its sizes are accepted.
async function makeOutputs(options, format) {
  const { values, positionals, params, previewOptions, wallOptions, fileOptions } = options;
  const picture = positionals[0];
  const globe = loadGlobe();
  const { checkGlobeOptions, checkPreviewOptions } = require('../options');
  const { mesh, file } = checkRunOptions(checkGlobeOptions, { ...wallOptions, ...fileOptions, format });
  if (values.preview !== undefined) checkRunOptions(checkPreviewOptions, { ...wallOptions, ...previewOptions });
  const named = picture ?? values.design ?? 'globe';
  const globePath = values.output ?? `${path.parse(named).name}.${format}`;
  const targets = [globePath];
  if (values.preview !== undefined) {
    const ext = path.extname(values.preview);
    targets.push(values.preview, `${values.preview.slice(0, values.preview.length - ext.length)}-band${ext}`);
  }
  if (new Set(targets.map((t) => path.resolve(t))).size !== targets.length) {
    throw usageError(`the outputs must be different files: ${targets.join(', ')}`);
  }

  const bytes = readRunInput(globe, values, picture, params, mesh, options.carried);

  const lines = [];
  let colourLines = [];
  const outs = await writeAll(targets, async ([globeOut]) => {
    // The preview goes to a worker first, so that it is made while this
    // thread makes the globe.
    const previewJob = values.preview === undefined
      ? null
      : timed(() => require('../async').renderPreviewAsync(bytes, params, { ...wallOptions, ...previewOptions }));
    const settled = await Promise.allSettled([makeGlobe(globe, bytes, params, mesh, file, globeOut), ...(previewJob ? [previewJob] : [])]);
    const failure = settled.find((s) => s.status === 'rejected');
    // Only the module's own failures are told as such; ours are internal. A
    // picture it refuses for what it is (empty, too many pixels) is no
    // failure: that is told as a picture that cannot be read.
    if (failure) {
      const { reason } = failure;
      if (!isModuleFailure(reason)) throw reason;
      throw Object.assign(reason, { exitCode: explainFailure(String(reason.message)).refusal ? EXIT.input : EXIT.module });
    }
    const made = settled[0].value;
    lines.push(describeGlobe(file, made.result, made.took, made.volume, made.colour));
    colourLines = made.colour ? describeColour(made.colour) : [];
    const files = [undefined];
    if (previewJob) {
      const { result, took } = settled[1].value;
      files.push(result.globe, result.band);
      lines.push(`backlit globe, ${pngSize(result.globe)}${grouped(result.globe.length)} bytes, ${took}`);
      lines.push(`unwrapped band, ${pngSize(result.band)}${grouped(result.band.length)} bytes`);
    }
    return files;
  });
  for (const [i, text] of lines.entries()) {
    process.stdout.write(`Wrote ${outs[i].target}: ${text}\n`);
    if (i === 0) for (const line of colourLines) process.stdout.write(`${line}\n`);
  }
  // What the maker needs next: which light fits.
  process.stdout.write(`${describeBore(globe.globeDimensions({ ...DEFAULTS, ...params }))}\n`);
  return EXIT.ok;
}

// The design of the run: --design's file (pictures and fonts relative to
// it) or PICTURE as the background, with --text's layer on top. The core
// reads it; what it warns of is told on stderr and the run goes on.
function readDesign(globe, values, picture, params, mesh, carried) {
  let plan;
  if (values.design !== undefined) {
    let text;
    try {
      text = fs.readFileSync(values.design, 'utf8');
    } catch (err) {
      throw new CliError(EXIT.input, `cannot read design file ${JSON.stringify(values.design)}: ${err.code === 'ENOENT' ? 'no such file or directory' : err.message} (${err.code})`);
    }
    plan = planDesignText(text, path.dirname(path.resolve(values.design)));
  } else if (isPackage(picture)) {
    plan = require('../design').planDesign(require('../threemf').designOfPackage(carried));
  }
  // --turn turns the background, as it turns a single picture.
  const turn = params.xShift === undefined ? undefined : xShiftToTurn(params.xShift);
  const design = plan ? null : { layers: [] };
  if (design && picture !== undefined) {
    design.background = { picture: path.resolve(picture), turn: turn ?? 0 };
    if (mesh.fit !== undefined) design.background.fit = mesh.fit;
    if (mesh.repeat !== undefined && mesh.fit === 'repeat') design.background.repeat = mesh.repeat;
  }
  const layer = values.text === undefined ? null : {
    text: values.text,
    font: values.font === undefined ? 'sans' : (FONT_NAMES.includes(values.font) ? values.font : path.resolve(values.font)),
    size: values['text-size'] === undefined ? 10 : readNumber(values, 'text-size', 'mm'),
    turn: values['text-turn'] === undefined ? 0 : readNumber(values, 'text-turn', 'degrees'),
    height: values['text-height'] === undefined ? -25 : readNumber(values, 'text-height', 'degrees'),
  };
  if (layer && values['text-outline'] !== undefined) layer.outline = readNumber(values, 'text-outline', 'mm');
  if (layer && values['text-filament'] !== undefined) {
    if (mesh.filaments === undefined) throw usageError('--text-filament only applies with --filaments');
    const count = globe.readFilaments(mesh.filaments).length;
    const n = readNumber(values, 'text-filament');
    if (!Number.isInteger(n) || n < 1 || n > count) {
      throw usageError(`--text-filament must be a whole number from 1 to ${count} (the --filaments, counted from 1), not ${values['text-filament']}`);
    }
    layer.filament = n;
  }
  // Where --text's layer stands among the design's layers.
  let textLayer = design ? design.layers.length : null;
  const input = () => {
    if (!plan) return loadDesign(require('../design').planDesign(design));
    if (!layer) return loadDesign(plan);
    // --text on top of the design file's layers.
    let parsed;
    try {
      parsed = JSON.parse(plan.json);
    } catch {
      return loadDesign(plan);
    }
    const extra = require('../design').planDesign({ layers: [layer] });
    parsed.layers = [...(Array.isArray(parsed.layers) ? parsed.layers : []), ...JSON.parse(extra.json).layers];
    textLayer = parsed.layers.length - 1;
    return loadDesign({ json: JSON.stringify(parsed), sources: { ...extra.sources, ...plan.sources } });
  };
  if (design && layer) design.layers.push(layer);
  let loaded = input();
  let report = check(globe, loaded, params, mesh);
  // Without --text-size, the least size that prints at this detail, as the
  // core measures it.
  if (layer && values['text-size'] === undefined) {
    const least = report.sizes.find((s) => s.layer === textLayer);
    if (least && least.leastSize !== layer.size) {
      layer.size = least.leastSize;
      loaded = input();
      report = check(globe, loaded, params, mesh);
    }
  }
  // Dark text over a photo is lost where the photo is dark: without
  // --text-outline it gets a light outline as wide as the least stroke that
  // prints (the core's stroke scaled to its least size), over a picture only.
  const overPicture = design ? design.background !== undefined : backgroundOf(plan) !== undefined;
  if (layer && values['text-outline'] === undefined && overPicture) {
    const least = report.sizes.find((s) => s.layer === textLayer);
    if (least && least.stroke > 0 && least.leastSize > 0) {
      layer.outline = Math.min(5, Math.ceil((least.stroke * least.leastSize / layer.size) * 10) / 10);
      loaded = input();
      report = check(globe, loaded, params, mesh);
    }
  }
  for (const note of report.notes) process.stderr.write(`${NAME}: note: ${note}\n`);
  for (const warning of report.warnings) process.stderr.write(`${NAME}: warning: ${warning}\n`);
  return loaded;
}

// The background of a design file's text, or undefined (also for text that
// the core will refuse: it says why).
function backgroundOf(plan) {
  try {
    const background = JSON.parse(plan.json).background;
    return background && background.picture !== undefined ? background : undefined;
  } catch {
    return undefined;
  }
}

// A 3MF in place of PICTURE: the design it was made from, which it carries.
function isPackage(file) {
  return file !== undefined && path.extname(file).toLowerCase() === '.3mf';
}

// The run's options with the package's sizes and options under the flags,
// and the package's carried design (readPackage) kept for the run.
function withCarriedSettings(options, carried) {
  const settings = require('../design').settingsOfDesign(carried.design);
  return {
    ...options,
    carried,
    params: { ...settings.params, ...options.params },
    wallOptions: { ...settings.options, ...options.wallOptions },
  };
}

// The design a 3MF carries, as the module reads it out.
function readPackage(globe, file) {
  let bytes;
  try {
    bytes = fs.readFileSync(file);
  } catch (err) {
    throw new CliError(EXIT.input, `cannot read 3MF package ${JSON.stringify(file)}: ${err.code === 'ENOENT' ? 'no such file or directory' : err.message} (${err.code})`);
  }
  let carried;
  try {
    carried = globe.readDesignFromPackage(bytes);
  } catch (err) {
    throw new CliError(EXIT.input, `${JSON.stringify(file)}: ${err.message}`);
  }
  return carried;
}

function check(globe, loaded, params, mesh) {
  try {
    return globe.checkDesign(loaded, params, mesh);
  } catch (err) {
    throw new CliError(EXIT.input, err.message);
  }
}

// The filaments' common names, from the module's facts where it gives them.
function filamentNames() {
  try {
    const names = require('../native').globe().facts.colour?.names;
    return Array.isArray(names) ? names : [];
  } catch {
    return [];
  }
}

// The command without a first word: the globe, or the help or the version.
async function main(args) {
  const options = parseCommandLine(args);
  if (options.values.help) {
    process.stdout.write(helpText(filamentNames()));
    return EXIT.ok;
  }
  if (options.values.version) {
    process.stdout.write(`${require('../../package.json').version}\n`);
    return EXIT.ok;
  }
  return generate(options);
}

module.exports = { main };
