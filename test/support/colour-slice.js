// A colour lamp through Debian's PrusaSlicer: the painted 3MF read back (each
// triangle's filament, as the slicer reads its paint), sliced with one
// extruder per filament, and the G-code's moves laid back on the globe's
// grid, to see which tool prints each cell.
'use strict';

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const { readGcode, gcodeSettings } = require('./gcode');
const { zipEntries } = require('./zip');

// The extruder (1-based; 0 unpainted, the object's own) of a triangle that
// PrusaSlicer's paint serialisation leaves whole: hex nibbles read from
// the last; the first nibble's low two bits 0 (not split), its high two the
// state, 3 meaning the state is the next nibble plus 3.
function paintedExtruder(code) {
  if (code === undefined || code === '') return 0;
  const nibbles = [...code].reverse().map((c) => parseInt(c, 16));
  if (nibbles.some(Number.isNaN) || (nibbles[0] & 3) !== 0) throw new Error(`a split or unreadable paint: "${code}"`);
  const state = nibbles[0] >> 2;
  return state === 3 ? 3 + nibbles[1] : state;
}

// The model of a painted 3MF: its vertices and each triangle's corners and
// filament (0-based: the extruder less one, the unpainted the base).
function paintedModel(packageBytes) {
  const text = zipEntries(packageBytes).get('3D/3dmodel.model').toString('utf8');
  const vertices = [];
  for (const m of text.matchAll(/<vertex x="([^"]+)" y="([^"]+)" z="([^"]+)"\/>/g)) vertices.push(Number(m[1]), Number(m[2]), Number(m[3]));
  const corners = [];
  const filament = [];
  const paint = { prusa: 0, bambu: 0, agree: 0 };
  for (const m of text.matchAll(/<triangle ([^>]*)\/>/g)) {
    const attr = {};
    for (const a of m[1].matchAll(/([\w:]+)="([^"]*)"/g)) attr[a[1]] = a[2];
    corners.push(Number(attr.v1), Number(attr.v2), Number(attr.v3));
    const extruder = paintedExtruder(attr['slic3rpe:mmu_segmentation']);
    if ('slic3rpe:mmu_segmentation' in attr) paint.prusa++;
    if ('paint_color' in attr) {
      paint.bambu++;
      if (paintedExtruder(attr.paint_color) === extruder) paint.agree++;
    }
    filament.push(Math.max(0, extruder - 1));
  }
  return { vertices, corners, filament, paint, namespaces: /<model [^>]*>/.exec(text)[0] };
}

// The globe's grid at the default shape (201 rings of 800 segments at
// detail 1, unflattened): the zone of every band cell, from the model's
// own paint. A cell's triangles (outer and inner) are all of one filament;
// those the triangle filter merged across cells are left out.
function zonesOfModel(model, { rings = 201, segments = 800 } = {}) {
  const intervals = rings - 1;
  const votes = new Map();
  const { vertices: v, corners: c } = model;
  for (let t = 0; t < model.filament.length; t++) {
    let x = 0;
    let y = 0;
    let z = 0;
    for (let k = 0; k < 3; k++) {
      x += v[3 * c[3 * t + k]];
      y += v[3 * c[3 * t + k] + 1];
      z += v[3 * c[3 * t + k] + 2];
    }
    const theta = Math.atan2(Math.hypot(x, y), z);
    const ring = Math.floor((theta / Math.PI) * intervals);
    const segment = Math.floor((((Math.atan2(y, x) / (2 * Math.PI)) % 1 + 1) % 1) * segments);
    const key = ring * segments + segment;
    const f = model.filament[t];
    const seen = votes.get(key);
    if (seen === undefined) votes.set(key, f);
    else if (seen !== f) votes.set(key, -1);
  }
  const bandFirst = intervals / 4;
  const bandRings = intervals / 2 + 1;
  const zone = new Int16Array(bandRings * segments).fill(-1);
  for (let r = 0; r < bandRings; r++) {
    for (let j = 0; j < segments; j++) {
      const f = votes.get((bandFirst + r) * segments + j);
      if (f !== undefined) zone[r * segments + j] = f;
    }
  }
  return { intervals, segments, bandFirst, bandRings, zone };
}

// The grid's zones as a plan of the package's own (colourPlan: rows top
// ring first, segment 0 first) at the default shape.
function zonesOfPlan(plan) {
  const intervals = (plan.bandRings - 1) * 2;
  return { intervals, segments: plan.segments, bandFirst: intervals / 4, bandRings: plan.bandRings, zone: Int16Array.from(plan.zones) };
}

// Whether band cell (r, j) has a cell of another zone within `mm` on the
// sphere of radius `radius`.
function nearBoundary(zones, r, j, mm, radius) {
  const { segments, bandRings, zone, intervals, bandFirst } = zones;
  const f = zone[r * segments + j];
  const ringStep = (Math.PI / intervals) * radius;
  const theta = ((bandFirst + r + 0.5) / intervals) * Math.PI;
  const segmentStep = ((2 * Math.PI) / segments) * radius * Math.sin(theta);
  const dr = Math.ceil(mm / ringStep);
  const dj = Math.ceil(mm / segmentStep);
  for (let a = Math.max(0, r - dr); a <= Math.min(bandRings - 1, r + dr); a++) {
    for (let b = -dj; b <= dj; b++) {
      if (zone[a * segments + (((j + b) % segments) + segments) % segments] !== f) return true;
    }
  }
  return false;
}

function run(command, args, cwd) {
  const r = spawnSync(command, args, { cwd, encoding: 'utf8', maxBuffer: 1 << 26 });
  if (r.error) throw new Error(`${command} could not be run (${r.error.code})`);
  if (r.status !== 0) throw new Error(`${command} ${args.join(' ')} failed:\n${r.stderr}`);
  return r.stdout;
}

// Slices `file` with one 0.4 mm extruder per filament, centred at 100, 100;
// `extra` are more of the slicer's options. Returns the G-code's text.
function slice(file, extruders, dir, extra = []) {
  const gcode = path.join(dir, `${path.basename(file, '.3mf')}.gcode`);
  const nozzles = Array(extruders).fill('0.4').join(',');
  run('prusa-slicer', ['--export-gcode', '--nozzle-diameter', nozzles, '--center', '100,100', ...extra, '-o', gcode, file], dir);
  return fs.readFileSync(gcode, 'utf8');
}

// The G-code read back: tool changes, filament per tool, the slicer's own
// figures, the layers whose object more than one tool prints, and for the
// layers nearest the heights `atZ` (in the model's coordinates), how many
// sampled points of each layer's moves lie on a
// cell of the tool's zone, away from other zones by `margin` mm.
function readSlice(text, model, zones, { atZ = [], margin = 1, step = 0.25 } = {}) {
  let minX = Infinity;
  let maxX = -Infinity;
  let minY = Infinity;
  let maxY = -Infinity;
  let minZ = Infinity;
  let radius = 0;
  const v = model.vertices;
  for (let i = 0; i < v.length; i += 3) {
    minX = Math.min(minX, v[i]);
    maxX = Math.max(maxX, v[i]);
    minY = Math.min(minY, v[i + 1]);
    maxY = Math.max(maxY, v[i + 1]);
    minZ = Math.min(minZ, v[i + 2]);
    radius = Math.max(radius, v[i + 2]);
  }
  // The slicer centres the model's box on the bed and sets it on z = 0.
  const dx = 100 - (minX + maxX) / 2;
  const dy = 100 - (minY + maxY) / 2;
  const layers = new Map();  // wanted layer z -> counts
  const wanted = (z, height) => atZ.find((target) => Math.abs(z - height / 2 + minZ - target) <= height / 2 + 1e-9);
  const { segments, intervals, bandFirst, bandRings, zone } = zones;
  const toolsOfLayer = new Map();
  const read = readGcode(text, (move) => {
    let tools = toolsOfLayer.get(move.z);
    if (!tools) toolsOfLayer.set(move.z, (tools = new Set()));
    tools.add(move.tool);
    const target = wanted(move.z, move.height);
    if (target === undefined) return;
    let counts = layers.get(target);
    if (!counts) layers.set(target, (counts = { points: 0, matched: 0, boundary: 0, boundaryMatched: 0, unknown: 0, byTool: {} }));
    const z = move.z - move.height / 2 + minZ;
    const length = Math.hypot(move.x1 - move.x0, move.y1 - move.y0);
    const n = Math.max(1, Math.round(length / step));
    for (let k = 0; k < n; k++) {
      const s = (k + 0.5) / n;
      const x = move.x0 + (move.x1 - move.x0) * s - dx;
      const y = move.y0 + (move.y1 - move.y0) * s - dy;
      const theta = Math.atan2(Math.hypot(x, y), z);
      const r = Math.floor((theta / Math.PI) * intervals) - bandFirst;
      const j = Math.floor((((Math.atan2(y, x) / (2 * Math.PI)) % 1 + 1) % 1) * segments);
      if (r < 0 || r >= bandRings || zone[r * segments + j] < 0) {
        counts.unknown++;
        continue;
      }
      const hit = zone[r * segments + j] === move.tool;
      counts.byTool[move.tool] = (counts.byTool[move.tool] ?? 0) + 1;
      if (nearBoundary(zones, r, j, margin, radius)) {
        counts.boundary++;
        if (hit) counts.boundaryMatched++;
      } else {
        counts.points++;
        if (hit) counts.matched++;
      }
    }
  });
  const severalTools = [...toolsOfLayer.values()].filter((tools) => tools.size > 1).length;
  return { ...read, settings: gcodeSettings(text), layers, severalTools, placed: { dx, dy, minZ, radius } };
}

module.exports = { paintedExtruder, paintedModel, zonesOfModel, zonesOfPlan, slice, readSlice };
