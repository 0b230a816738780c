#!/usr/bin/env node
// Fails when a source file under src/ includes a header of a stage that is
// not below its own: the core's stages depend only downward.
'use strict';

const fs = require('node:fs');
const path = require('node:path');

const src = path.resolve(__dirname, '..', 'src');

// Each folder and the folders it may include from, besides itself.
const ALLOWED = {
  common: [],
  image: ['common'],
  mesh: ['common'],
  output: ['common'],
  geometry: ['common', 'mesh'],
  preview: ['common', 'image', 'mesh', 'geometry'],
  colour: ['common', 'image', 'mesh', 'geometry'],
  design: ['common', 'image', 'mesh', 'geometry', 'colour'],
  pipeline: ['common', 'image', 'mesh', 'geometry', 'output', 'preview', 'design', 'package', 'colour'],
  package: ['common', 'output', 'design'],
  binding: ['common', 'image', 'mesh', 'geometry', 'output', 'preview', 'design', 'package', 'pipeline', 'colour'],
  web: ['common', 'image', 'mesh', 'geometry', 'output', 'preview', 'design', 'package', 'pipeline', 'colour'],
};

function* sources(dir) {
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) yield* sources(full);
    else if (/\.(h|hpp|cpp|cc)$/.test(entry.name)) yield full;
  }
}

const problems = [];
for (const file of sources(src)) {
  const stage = path.relative(src, file).split(path.sep)[0];
  const allowed = ALLOWED[stage];
  if (!allowed) {
    problems.push(`${path.relative(src, file)}: folder "${stage}" has no place in the layer table`);
    continue;
  }
  fs.readFileSync(file, 'utf8').split('\n').forEach((line, i) => {
    const m = /^\s*#\s*include\s+"([^/"]+)\//.exec(line);
    if (m && m[1] !== stage && !allowed.includes(m[1])) {
      problems.push(`${path.relative(src, file)}:${i + 1}: ${stage} must not include ${m[1]}/ (${line.trim()})`);
    }
  });
}

if (problems.length) {
  console.error(`check-layers: ${problems.length} include(s) against the layer order:\n  ${problems.join('\n  ')}`);
  process.exit(1);
}
console.log('check-layers: every include runs downward');
