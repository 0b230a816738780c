// The wall thickness of a globe, measured on its STL: every point of the
// spherical wall has a partner on the other surface in the same direction
// from the centre (the generator places both along one radius), so the
// thickness there is the difference of their distances from the centre.
//
// No three.js here: this works on the flat arrays STLLoader produces
// (positions and facet normals, three floats per corner), so it can be
// checked on its own.

// Directions are compared in cells of polar angle and longitude, square,
// CELLS_PER_STEP to the grid's finer step (the module's facts.grid: rings
// from pole to pole, segments around, each multiplied by the detail). A
// flattened bottom brings rings at most a quarter closer, so neighbouring
// samples of the wall always lie several cells apart, while the STL's float
// coordinates put a point's direction within 1e-6 of its partner's: a point
// and its partner lie in the same or adjacent cells and never near another
// sample's.
const CELLS_PER_STEP = 8;

// The grid of a globe of this detail, from the module's grid of detail 1:
// detail N makes N times the ring intervals and N times the segments.
export function gridForDetail({ rings, segments }, detail = 1) {
  return { rings: (rings - 1) * detail + 1, segments: segments * detail };
}

// The cells for a grid: how many in polar angle (pole to pole) and around,
// and their size in radians.
function cellsFor({ rings, segments }) {
  const step = Math.min(Math.PI / (rings - 1), (2 * Math.PI) / segments);
  const theta = Math.round(Math.PI / (step / CELLS_PER_STEP));
  const phi = 2 * theta;
  return { theta, phi, cellTheta: Math.PI / theta, cellPhi: (2 * Math.PI) / phi };
}

// An open-addressing table from cell to the outer and the inner radius seen
// there. Keys are cell numbers (theta cell * cells around + phi cell); at
// most `expected` of them, and the table is kept at most three quarters
// full, so a probe always ends.
class CellTable {
  constructor(expected) {
    let size = 1024;
    while (size < expected * 4 / 3) size *= 2;
    this.mask = size - 1;
    this.keys = new Int32Array(size).fill(-1);
    this.outer = new Float32Array(size).fill(NaN);
    this.inner = new Float32Array(size).fill(NaN);
  }

  slot(key, create) {
    let i = Math.imul(key, 0x9e3779b1) >>> 0 & this.mask;
    for (;;) {
      const k = this.keys[i];
      if (k === key) return i;
      if (k === -1) {
        if (!create) return -1;
        this.keys[i] = key;
        return i;
      }
      i = (i + 1) & this.mask;
    }
  }
}

function cellOf(cells, x, y, z) {
  const h = Math.sqrt(x * x + y * y);
  const theta = Math.atan2(h, z);
  const phi = h > 0 ? Math.atan2(y, x) : 0;
  const ct = Math.min(cells.theta, Math.max(0, Math.round(theta / cells.cellTheta)));
  const cp = ((Math.round(phi / cells.cellPhi) % cells.phi) + cells.phi) % cells.phi;
  return ct * cells.phi + cp;
}

// positions, normals: Float32Arrays of 9 floats per triangle. neckTopZ: the
// height of the neck's top circle, from the module's globeDimensions (the
// wall ends there; the neck and the ledge below it are not part of the
// wall). grid: the globe's { rings, segments } (gridForDetail).
// Returns per corner the wall thickness (`wall`) and whether one was found
// (`found`, 1 or 0), and the smallest and largest thickness seen.
// With sides, a triangle that faces across the wall rather than out of it
// or into it (a colour lamp's pieces meet on such faces, between the
// surfaces) is not taken for either surface.
export function measureWalls(positions, normals, neckTopZ, grid, { sides = false } = {}) {
  const cells = cellsFor(grid);
  const corners = positions.length / 3;
  // Each point of the grid, outer and inner alike, falls in a cell of its
  // own.
  const table = new CellTable(grid.rings * grid.segments);
  const slots = new Int32Array(corners).fill(-1);
  const isOuter = new Uint8Array(corners);
  const limit = neckTopZ + 1e-4;

  // Each corner of a wall triangle records its distance from the centre as
  // an outer or an inner one; outer triangles face away from the centre.
  for (let t = 0; t < corners; t += 3) {
    const o = t * 3;
    const cx = positions[o] + positions[o + 3] + positions[o + 6];
    const cy = positions[o + 1] + positions[o + 4] + positions[o + 7];
    const cz = positions[o + 2] + positions[o + 5] + positions[o + 8];
    const facing = cx * normals[o] + cy * normals[o + 1] + cz * normals[o + 2];
    if (facing === 0) continue;
    if (sides) {
      const n = Math.hypot(normals[o], normals[o + 1], normals[o + 2]) * Math.hypot(cx, cy, cz);
      if (Math.abs(facing) < 0.5 * n) continue;
    }
    const side = facing > 0 ? table.outer : table.inner;
    for (let c = 0; c < 3; c++) {
      const p = o + c * 3;
      const x = positions[p], y = positions[p + 1], z = positions[p + 2];
      if (!(z > limit)) continue;
      const i = table.slot(cellOf(cells, x, y, z), true);
      side[i] = Math.sqrt(x * x + y * y + z * z);
      slots[t + c] = i;
      isOuter[t + c] = facing > 0 ? 1 : 0;
    }
  }

  // Per cell, once: the thickness seen from a point of either surface there,
  // with its partner on the other surface in the same cell or one next to it.
  const size = table.keys.length;
  const fromOuter = new Float32Array(size).fill(NaN);
  const fromInner = new Float32Array(size).fill(NaN);
  const nearest = (key, radii) => {
    const ct = Math.floor(key / cells.phi);
    const cp = key - ct * cells.phi;
    for (let dt = -1; dt <= 1; dt++) {
      const t = ct + dt;
      if (t < 0 || t > cells.theta) continue;
      for (let dp = -1; dp <= 1; dp++) {
        const j = table.slot(t * cells.phi + ((cp + dp + cells.phi) % cells.phi), false);
        if (j >= 0 && !Number.isNaN(radii[j])) return radii[j];
      }
    }
    return NaN;
  };
  for (let i = 0; i < size; i++) {
    const key = table.keys[i];
    if (key < 0) continue;
    if (!Number.isNaN(table.outer[i])) fromOuter[i] = table.outer[i] - nearest(key, table.inner);
    if (!Number.isNaN(table.inner[i])) fromInner[i] = nearest(key, table.outer) - table.inner[i];
  }

  const wall = new Float32Array(corners);
  const found = new Float32Array(corners);
  let min = Infinity;
  let max = -Infinity;
  let matched = 0;
  for (let k = 0; k < corners; k++) {
    const i = slots[k];
    if (i < 0) continue;
    const t = isOuter[k] ? fromOuter[i] : fromInner[i];
    if (Number.isNaN(t)) continue;
    wall[k] = t;
    found[k] = 1;
    matched++;
    if (t < min) min = t;
    if (t > max) max = t;
  }
  return { wall, found, min: matched ? min : NaN, max: matched ? max : NaN, matched };
}
