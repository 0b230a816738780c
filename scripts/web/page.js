#!/usr/bin/env node
// The static page, dist/web/: the page (web/) with the WebAssembly engine in
// place of the server, to put on any static host or open offline. Writes
// web/ as it is, lib/rules.js as rules.js, the three.js files the page
// imports, the engines (build-web/, npm run build:web) and their tables
// under engine/, the package's fonts under fonts/, index.html set to the
// browser engine, and sw.js with the list of every file and a version from
// their contents. Prints each file's size raw and gzipped, and refuses a
// first visit above the budget. The engine with text and the fonts are not
// part of the first visit: the page loads them on first use (BUILD.onDemand,
// which the service worker keeps once fetched).
'use strict';

const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');
const { PARAMETERS, PREVIEW_OPTIONS, GLOBE_OPTIONS, DEFAULTS } = require('../../lib/defaults');
const { MESH_DEFAULTS } = require('../../lib/options');
const { packageEntries, SLICER_HINTS } = require('../../lib/threemf');
const { THREE_FILES, listFiles, pagePolicy } = require('../../lib/serve/static');
const { PLA_DENSITY } = require('../../lib/filament');

const root = path.join(__dirname, '..', '..');
const out = path.resolve(process.env.QUORVEL_WEB_OUT || path.join(root, 'dist', 'web'));
const engineDir = path.resolve(process.env.QUORVEL_WEB_ENGINE || path.join(root, 'build-web'));
const threeDir = path.join(path.dirname(require.resolve('three')), '..');
const MB = 1024 * 1024;
// What a first visit may load, gzipped: the service worker fetches every
// file of the build on that visit but those loaded on first use.
const BUDGET = 1.5 * MB;
const ENGINE_FILES = ['quorvel_engine.js', 'quorvel_engine.wasm'];
// FreeType and HarfBuzz double the engine: it and the fonts come when a
// design first needs them.
const TEXT_ENGINE_FILES = ['quorvel_text_engine.js', 'quorvel_text_engine.wasm'];
const fontsDir = path.join(root, 'fonts');

// The orientation the engine reads: without 'apply' where it reads no EXIF
// data, as lib/options.js's globeOptionsHere says of the native module. It
// says so before reading a byte of the picture.
async function engineTakesOrientation() {
  const engine = await require(path.join(engineDir, 'quorvel_engine.js'))();
  try {
    engine.generateGlobe(new Uint8Array(0), {}, { orientation: 'apply' });
  } catch (err) {
    return !/^options\.orientation\b/.test(err.message);
  }
  return true;
}

// A colour lamp's package names its filaments' colours in the slicers'
// settings: its entries are made here with a mark in their place, which the
// page's engine replaces with the colours as the core read them; checked
// here against the entries of a list of three, so that a change of
// lib/threemf.js that the mark cannot stand for fails the build.
const COLOUR_MARK = '#C0105E';
function colourTemplate(hints, asText) {
  const template = asText(packageEntries(hints, [COLOUR_MARK]));
  const three = ['#102030', '#405060', '#708090'];
  const made = template.map(([name, text]) => [name, text === null ? null : text.split(COLOUR_MARK).join(three.join(';'))]);
  if (JSON.stringify(made) !== JSON.stringify(asText(packageEntries(hints, three)))) {
    throw new Error(`a colour lamp's package entries (slicer hints ${hints}) are not the mark's with the colours in its place`);
  }
  return template;
}

// engine/tables.js: what /api/parameters gives the page (the pixel limit
// left out: it is the package's, and no request sets it), the package's
// defaults that go under a request's options, as lib/options.js puts them,
// and the 3MF package's entries around the model, as lib/threemf.js makes
// them, as text (null: the model).
function tablesModule(orientation) {
  const globeOptions = GLOBE_OPTIONS
    .filter((p) => p.name !== 'limitInputPixels')
    .map((p) => (p.name === 'orientation' && !orientation ? { ...p, values: ['ignore'], default: 'ignore' } : p));
  const meshDefaults = { ...MESH_DEFAULTS, ...(!orientation && { orientation: 'ignore' }) };
  const asText = (list) => list.map(([name, bytes]) => [name, bytes === null ? null : bytes.toString('utf8')]);
  const entries = Object.fromEntries([null, ...Object.keys(SLICER_HINTS)].map((hints) => [String(hints), asText(packageEntries(hints))]));
  const colourEntries = Object.fromEntries([null, ...Object.keys(SLICER_HINTS)].map((hints) => [String(hints), colourTemplate(hints, asText)]));
  const line = (name, value, why) => `// ${why}\nexport const ${name} = ${JSON.stringify(value, null, 1)};\n`;
  return [
    '// Made by scripts/web/page.js from lib/defaults.js, lib/options.js and lib/threemf.js: do not edit.\n',
    line('parameters', PARAMETERS, 'The shape parameters, as /api/parameters gives them.'),
    line('previewOptions', PREVIEW_OPTIONS, 'The preview\'s options.'),
    line('globeOptions', globeOptions, 'The globe options a request may set.'),
    line('sizeDefaults', DEFAULTS, 'The sizes\' defaults, for the rules and the failures\' advice.'),
    line('meshDefaults', meshDefaults, 'The package\'s defaults under a request\'s mesh options, the pixel limit included.'),
    line('packageEntries', entries, 'The 3MF package\'s entries by slicer hints (\'null\' for none); null is the model.'),
    line('colourPackageEntries', colourEntries, `A colour lamp's entries by slicer hints, each ${COLOUR_MARK} where its filaments' colours go, joined by ';' in capitals.`),
    line('colourMark', COLOUR_MARK, 'What a colour lamp\'s entries hold in place of its colours.'),
    line('plaDensity', PLA_DENSITY, 'PLA\'s density in g/cm³, for a colour lamp\'s grams, as lib/filament.js takes it.'),
  ].join('\n');
}

// The page with the browser engine chosen and the server's security policy
// in a <meta> element (a static host sends no such header), before any
// script; its URLs must all be relative, for the build to work from any
// folder of a host.
function browserPage(html) {
  const meta = '<meta name="quorvel-engine" content="browser">';
  let page = /<meta name="quorvel-engine"[^>]*>/.test(html)
    ? html.replace(/<meta name="quorvel-engine"[^>]*>/, meta)
    : html.replace(/(<meta charset[^>]*>)/, `$1\n  ${meta}`);
  if (/http-equiv="Content-Security-Policy"/i.test(page)) throw new Error('web/index.html sets its own Content-Security-Policy: the build writes it');
  if (!/<meta charset[^>]*>/.test(page)) throw new Error('web/index.html has no <meta charset> for the policy to follow');
  const policy = `<meta http-equiv="Content-Security-Policy" content="${pagePolicy(page, { meta: true }).replace(/"/g, '&quot;')}">`;
  page = page.replace(/<meta charset[^>]*>/, (charset) => `${charset}\n  ${policy}`);
  const absolute = /(?:\b(?:src|href)="\/(?!\/))|(?:"\/vendor\/)/.exec(page);
  if (absolute) throw new Error(`web/index.html has an absolute URL (${absolute[0]}…): the static page needs relative ones`);
  return page;
}

function copy(from, to) {
  fs.mkdirSync(path.dirname(to), { recursive: true });
  fs.copyFileSync(from, to);
}

async function main() {
  for (const file of [...ENGINE_FILES, ...TEXT_ENGINE_FILES]) {
    if (!fs.existsSync(path.join(engineDir, file))) throw new Error(`${path.join(engineDir, file)} is missing: npm run build:web makes it`);
  }
  fs.rmSync(out, { recursive: true, force: true });
  fs.mkdirSync(out, { recursive: true });
  const webDir = path.join(root, 'web');
  for (const rel of listFiles(webDir)) copy(path.join(webDir, rel), path.join(out, rel));
  copy(path.join(root, 'lib', 'rules.js'), path.join(out, 'rules.js'));
  for (const rel of THREE_FILES) copy(path.join(threeDir, rel), path.join(out, 'vendor', 'three', rel));
  for (const file of [...ENGINE_FILES, ...TEXT_ENGINE_FILES]) copy(path.join(engineDir, file), path.join(out, 'engine', file));
  const fonts = fs.existsSync(fontsDir) ? listFiles(fontsDir) : [];
  for (const rel of fonts) copy(path.join(fontsDir, rel), path.join(out, 'fonts', rel));
  const onDemand = new Set([...TEXT_ENGINE_FILES.map((file) => `engine/${file}`),
    ...fonts.filter((rel) => /\.(ttf|otf|ttc)$/i.test(rel)).map((rel) => `fonts/${rel}`)]);
  fs.writeFileSync(path.join(out, 'engine', 'tables.js'), tablesModule(await engineTakesOrientation()));
  fs.writeFileSync(path.join(out, 'index.html'), browserPage(fs.readFileSync(path.join(webDir, 'index.html'), 'utf8')));

  // The service worker's lists: every file but itself, and the page's
  // folder (a visit asks for ./, not ./index.html), kept on install; the
  // files loaded on first use, kept when first fetched. The version changes
  // with any byte of any file, so a new build installs a new cache.
  const all = listFiles(out).filter((rel) => rel !== 'sw.js').sort();
  const hash = crypto.createHash('sha256');
  for (const rel of all) hash.update(`${rel}\0`).update(fs.readFileSync(path.join(out, rel))).update('\0');
  const build = { version: hash.digest('hex').slice(0, 16), files: ['./', ...all.filter((rel) => !onDemand.has(rel))],
    onDemand: all.filter((rel) => onDemand.has(rel)) };
  const sw = fs.readFileSync(path.join(webDir, 'sw.js'), 'utf8');
  const placeholder = /^const BUILD = .*;$/m;
  if (!placeholder.test(sw)) throw new Error('web/sw.js has no "const BUILD = ...;" line for the build to fill');
  fs.writeFileSync(path.join(out, 'sw.js'), sw.replace(placeholder, () => `const BUILD = ${JSON.stringify(build)};`));

  let raw = 0;
  let gzipped = 0;
  let laterRaw = 0;
  let laterGzipped = 0;
  const rows = listFiles(out).sort().map((rel) => {
    const bytes = fs.readFileSync(path.join(out, rel));
    const packed = zlib.gzipSync(bytes, { level: 9 }).length;
    if (onDemand.has(rel)) {
      laterRaw += bytes.length;
      laterGzipped += packed;
    } else {
      raw += bytes.length;
      gzipped += packed;
    }
    return [rel, bytes.length, packed];
  });
  const kb = (n) => `${(n / 1024).toFixed(1)} KiB`.padStart(12);
  console.log(`static page in ${path.relative(process.cwd(), out) || '.'}, version ${build.version}: raw, gzipped`);
  for (const [rel, size, packed] of rows) {
    console.log(`  ${(onDemand.has(rel) ? `${rel} (on first use)` : rel).padEnd(44)} ${kb(size)} ${kb(packed)}`);
  }
  console.log(`  ${'first visit (every file but those on first use)'.padEnd(44)} ${kb(raw)} ${kb(gzipped)}  (budget ${kb(BUDGET).trim()} gzipped)`);
  console.log(`  ${'on first use (text engine and fonts)'.padEnd(44)} ${kb(laterRaw)} ${kb(laterGzipped)}`);
  if (gzipped > BUDGET) throw new Error(`the first visit loads ${(gzipped / MB).toFixed(2)} MB gzipped, above the budget of ${BUDGET / MB} MB`);
}

main().catch((err) => {
  console.error(`page: ${err.message}`);
  process.exit(1);
});
