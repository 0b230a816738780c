// The page's wall measure (web/walls.js) on shells built point by point on
// the globe's grid, each point with a thickness of its own: every corner
// must get its own point's thickness, never a neighbour's, at the coarsest
// grid and the finest, where neighbours stand closest. Then on real globes
// above detail 1, measured in a worker with a deadline: a measure handed the
// wrong grid overfills its table and runs for minutes, which would hang the
// page's live view.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const { pathToFileURL } = require('node:url');
const globe = require('../lib/native').globe();

const walls = import(pathToFileURL(path.join(__dirname, '..', 'web', 'walls.js')).href);

const RADIUS = 40;

// The grid a globe of each detail is made on, written out rather than
// derived, so that the shells below do not share a fault with the measure's
// own gridForDetail: (200 d + 1) rings from pole to pole, 800 d segments.
const GRIDS = {
  1: { rings: 201, segments: 800 },
  2: { rings: 401, segments: 1600 },
  3: { rings: 601, segments: 2400 },
  4: { rings: 801, segments: 3200 },
};

// Thickness of point (ring i, segment j): neighbours around and along
// differ, so a partner taken from the wrong point shows. All of ring 0 is
// the one pole point, so its thickness cannot depend on j.
const thickness = (i, j) => 1 + (i > 0 ? 0.5 * (j % 2) : 0) + 0.1 * (i % 3);

// The outer and inner surfaces of rings `from` to `to` of the grid, as
// STLLoader gives them: 9 floats per triangle, facet normals facing out on
// the outer surface and in on the inner one. Returns the arrays and each
// corner's expected thickness.
function shell(grid, from, to) {
  const { rings, segments } = grid;
  const point = (i, j, inner) => {
    const theta = (Math.PI * i) / (rings - 1);
    const phi = (2 * Math.PI * (j % segments)) / segments;
    const r = inner ? RADIUS - thickness(i, j % segments) : RADIUS;
    return [r * Math.sin(theta) * Math.cos(phi), r * Math.sin(theta) * Math.sin(phi), r * Math.cos(theta)];
  };
  const triangles = (to - from) * segments * 4;
  const positions = new Float32Array(triangles * 9);
  const normals = new Float32Array(triangles * 9);
  const expected = new Float64Array(triangles * 3);
  let t = 0;
  const add = (corners, inner) => {
    const pts = corners.map(([i, j]) => point(i, j, inner));
    const c = [0, 1, 2].map((k) => pts[0][k] + pts[1][k] + pts[2][k]);
    const length = Math.hypot(...c);
    for (let v = 0; v < 3; v++) {
      for (let k = 0; k < 3; k++) {
        positions[t * 9 + v * 3 + k] = pts[v][k];
        normals[t * 9 + v * 3 + k] = ((inner ? -1 : 1) * c[k]) / length;
      }
      expected[t * 3 + v] = thickness(corners[v][0], corners[v][1] % segments);
    }
    t++;
  };
  for (let i = from; i < to; i++) {
    for (let j = 0; j < segments; j++) {
      for (const inner of [false, true]) {
        add([[i, j], [i + 1, j], [i + 1, j + 1]], inner);
        add([[i, j], [i + 1, j + 1], [i, j + 1]], inner);
      }
    }
  }
  return { positions, normals, expected };
}

test('the grid the page measures on is the globe\'s, at every detail', async () => {
  const { gridForDetail } = await walls;
  for (const [detail, grid] of Object.entries(GRIDS)) {
    assert.deepEqual(gridForDetail(globe.facts.grid, Number(detail)), grid, `detail ${detail}`);
  }
});

test('each corner of the wall gets its own point\'s thickness, at every detail', async () => {
  const { measureWalls, gridForDetail } = await walls;
  const maxDetail = 4;
  const cases = [
    { detail: 1, from: 0, to: 12 }, // from the top pole
    { detail: 1, from: 95, to: 105 }, // the equator
    { detail: maxDetail, from: 395, to: 405 },
    { detail: maxDetail, from: 780, to: 800 }, // down to the bottom pole
  ];
  for (const c of cases) {
    // The shell on the globe's grid, the measure on the page's.
    const { positions, normals, expected } = shell(GRIDS[c.detail], c.from, c.to);
    const grid = gridForDetail(globe.facts.grid, c.detail);
    const { wall, found, matched } = measureWalls(positions, normals, -Infinity, grid);
    let wrong = 0;
    let worst = 0;
    for (let k = 0; k < expected.length; k++) {
      const error = found[k] ? Math.abs(wall[k] - expected[k]) : Infinity;
      if (error > 1e-4) wrong++;
      if (error > worst) worst = error;
    }
    const label = `detail ${c.detail}, rings ${c.from} to ${c.to}`;
    assert.equal(matched, expected.length, label);
    assert.equal(wrong, 0, `${label}: ${wrong} corners off, by up to ${worst} mm`);
  }
});

// How long the measure of one globe may take before it counts as hung. It
// takes about 3 s at detail 4; handed a grid too coarse, over 3 minutes.
const MEASURE_DEADLINE_MS = 30_000;

// Measures the default globe of this detail in a worker (see
// test/support/walls-mesh.mjs); rejects when the measure outlasts the
// deadline, which starts once the mesh is made.
function measureRealGlobe(detail) {
  return new Promise((resolve, reject) => {
    const worker = new Worker(path.join(__dirname, 'support', 'walls-mesh.mjs'), { workerData: { detail } });
    let deadline = null;
    const finish = (settle, value) => {
      clearTimeout(deadline);
      worker.terminate().then(() => settle(value));
    };
    worker.on('message', (message) => {
      if (message.measuring) {
        deadline = setTimeout(() => finish(reject, new Error(
          `the wall measure of a detail-${detail} globe did not finish within ${MEASURE_DEADLINE_MS / 1000} s: ` +
          'it hangs, as with a grid that is not the globe\'s')), MEASURE_DEADLINE_MS);
      } else {
        finish(resolve, message);
      }
    });
    worker.on('error', (err) => finish(reject, err));
  });
}

test('on real globes of detail 2 and 4 every corner of the wall is measured, within the wall\'s limits', async () => {
  for (const detail of [2, 4]) {
    const { wallCorners, matched, min, max, thicknessMin, thicknessMax } = await measureRealGlobe(detail);
    const label = `detail ${detail}`;
    assert.equal(matched, wallCorners, `${label}: ${wallCorners - matched} corners of the wall without a thickness`);
    assert.ok(min >= thicknessMin - 1e-4 && max <= thicknessMax + 1e-4,
      `${label}: wall from ${min} to ${max} mm, outside ${thicknessMin} to ${thicknessMax}`);
  }
});
