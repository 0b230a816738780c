// The page's wall measure (web/walls.js) on shells built point by point on
// the module's grid, each point with a thickness of its own: every corner
// must get its own point's thickness, never a neighbour's, at the coarsest
// grid and the finest, where neighbours stand closest.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const globe = require('../lib/native').globe();

const walls = import(pathToFileURL(path.join(__dirname, '..', 'web', 'walls.js')).href);

const RADIUS = 40;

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
    const grid = gridForDetail(globe.facts.grid, c.detail);
    const { positions, normals, expected } = shell(grid, c.from, c.to);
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
