// quorvel-stl calibrate [-o STRIP.stl] [--thickness-min MM]
// [--thickness-max MM] [--steps N]: writes the calibration strip.
'use strict';

const path = require('node:path');
const { PARAMETERS } = require('../defaults');
const { EXIT, NAME, usageError, row, grouped, parse, readNumber, loadGlobe } = require('./common');
const { writeAll } = require('./outputs');

const OPTIONS = {
  output: { type: 'string', short: 'o' },
  'thickness-min': { type: 'string' },
  'thickness-max': { type: 'string' },
  steps: { type: 'string' },
  verbose: { type: 'boolean' },
  help: { type: 'boolean', short: 'h' },
};
const NUMBER_OPTIONS = new Set(['thickness-min', 'thickness-max', 'steps']);

const defaultOf = (name) => PARAMETERS.find((p) => p.name === name).default;
const COMMAND = 'calibrate';
const refuse = (message) => usageError(message, COMMAND);

function helpText(facts) {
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
    row('    --thickness-min MM', `the first tile (default: ${defaultOf('thicknessMin')} mm, the globe's thinnest wall)`),
    row('    --thickness-max MM', `the last tile, at most ${facts.maxThickness} mm (default: ${defaultOf('thicknessMax')} mm, the globe's thickest wall)`),
    row('    --steps N', `how many tiles, from ${facts.minSteps} to ${facts.maxSteps} (default: ${facts.maxSteps})`),
    row('-h, --help', 'print this help'),
    '',
  ].join('\n');
}

// The strip's tiles, thinnest first, as the module lays them.
function stripSteps(thicknessMin, thicknessMax, steps) {
  return Array.from({ length: steps }, (_, i) => (i + 1 >= steps ? thicknessMax : thicknessMin + (thicknessMax - thicknessMin) * (i / (steps - 1))));
}

async function main(args) {
  const { values, positionals } = parse(args, OPTIONS, NUMBER_OPTIONS, COMMAND);
  const globe = loadGlobe();
  const facts = globe.facts.calibrationStrip;
  if (values.help) {
    process.stdout.write(helpText(facts));
    return EXIT.ok;
  }
  if (positionals.length > 0) throw refuse(`calibrate takes no PICTURE, got ${positionals.join(' ')}`);
  const output = values.output ?? 'calibration-strip.stl';
  // The strip is STL only, and a name that says otherwise is refused.
  if (path.extname(output).toLowerCase() !== '.stl') {
    throw refuse(`calibrate writes STL only; name the output .stl, not ${JSON.stringify(output)}`);
  }
  const number = (option, fallback) => (values[option] === undefined ? fallback : readNumber(values, option, option === 'steps' ? null : 'mm', COMMAND));
  const thicknessMin = number('thickness-min', defaultOf('thicknessMin'));
  const thicknessMax = number('thickness-max', defaultOf('thicknessMax'));
  const steps = number('steps', facts.maxSteps);
  let strip;
  try {
    strip = globe.calibrationStrip(thicknessMin, thicknessMax, steps);
  } catch (err) {
    // Its only refusals are of the three numbers.
    const flags = { thicknessMin: '--thickness-min', thicknessMax: '--thickness-max', steps: '--steps' };
    throw refuse(err.message.replace(/^calibrationStrip: /, '').replace(/\b(thicknessMin|thicknessMax|steps)\b/g, (m) => flags[m]));
  }
  const [out] = await writeAll([output], async () => [strip]);
  const tiles = stripSteps(thicknessMin, thicknessMax, steps).map((t) => +t.toFixed(3));
  process.stdout.write(`Wrote ${out.target}: calibration strip, ${grouped(strip.readUInt32LE(80))} triangles, ${grouped(strip.length)} bytes\n`);
  process.stdout.write(`Tiles 1 to ${steps} (count the notches): ${tiles.join(', ')} mm\n`);
  return EXIT.ok;
}

module.exports = { main };
