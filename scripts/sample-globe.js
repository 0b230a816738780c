#!/usr/bin/env node
// Writes a globe from a picture file: node scripts/sample-globe.js [PICTURE] [OUT.stl]
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { generateSTL } = require('..');

const picture = process.argv[2] || path.join(__dirname, '..', 'samples', 'earth.jpg');
const out = process.argv[3] || 'globe.stl';

const started = process.hrtime.bigint();
const stl = generateSTL(fs.readFileSync(picture).toString('base64'), 0, 0, {});
const ms = Number(process.hrtime.bigint() - started) / 1e6;
fs.writeFileSync(out, stl);
console.log(`${out}: ${stl.readUInt32LE(80)} triangles, ${stl.length} bytes, ${ms.toFixed(0)} ms`);
