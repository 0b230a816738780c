// Which way up the picture reads on the lamp, found from the walls of the
// mesh itself: for each mount and each EXIF orientation, a marked picture
// goes through the package's API and the STL's outer surface is read back.
// Standing, the lamp rests on its ledge with the neck down, so "up" is the
// file's +z; hanging, the neck is up and "up" is the file's -z. Either way
// the picture must read upright and left to right, seen from outside.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const { generateGlobe } = require('..');
const { facetCount } = require('./support/stl');
const { rgbaPng, withOrientation } = require('./support/png');

const WINDOWS = process.platform === 'win32';

// The picture as it should read: 64 x 16 (the band's 4 to 1), white, with
// its top three rows black, and an arrow pointing right: a black bar across
// columns 20 to 43 on rows 9 and 10, with a black tick at its left end
// (columns 20 to 23, rows 6 to 13). The bar's middle is the picture's.
const WIDTH = 64;
const HEIGHT = 16;
function uprightDark(x, y) {
  if (y < 3) return true;
  if (x >= 20 && x < 44 && (y === 9 || y === 10)) return true;
  return x >= 20 && x < 24 && y >= 6 && y < 14;
}

// Where the stored pixel lies that a viewer shows at (x, y) of the picture
// turned upright by EXIF orientation `o`, for a stored picture w x h.
function storedPixel(o, x, y, w, h) {
  switch (o) {
    case 1: return [x, y];
    case 2: return [w - 1 - x, y]; // mirrored
    case 3: return [w - 1 - x, h - 1 - y]; // half turn
    case 4: return [x, h - 1 - y]; // mirrored upside down
    case 5: return [y, x]; // transposed
    case 6: return [y, h - 1 - x]; // to be turned a quarter clockwise
    case 7: return [w - 1 - y, h - 1 - x]; // transversed
    case 8: return [w - 1 - y, x]; // to be turned a quarter anticlockwise
    default: throw new Error(`orientation ${o}`);
  }
}

// The stored picture that orientation `o` shows as the upright one: its
// pixels found by the viewer's mapping, each stored pixel once.
function storedPicture(o) {
  const quarter = o >= 5;
  const w = quarter ? HEIGHT : WIDTH;
  const h = quarter ? WIDTH : HEIGHT;
  const dark = new Uint8Array(w * h);
  const seen = new Uint8Array(w * h);
  for (let y = 0; y < HEIGHT; y++) {
    for (let x = 0; x < WIDTH; x++) {
      const [sx, sy] = storedPixel(o, x, y, w, h);
      assert.ok(sx >= 0 && sx < w && sy >= 0 && sy < h && !seen[sy * w + sx], `orientation ${o} maps (${x}, ${y}) badly`);
      seen[sy * w + sx] = 1;
      dark[sy * w + sx] = uprightDark(x, y) ? 1 : 0;
    }
  }
  return rgbaPng(w, h, (x, y) => (dark[y * w + x] ? [0, 0, 0, 255] : [255, 255, 255, 255]));
}


// The band's outer surface as the lamp shows it: each outer corner on the
// band (by its distance from the centre; the inner surface lies at least
// 0.6 mm deeper), as (s, t, dark). s runs 0 to 1 down the band from its
// upper edge as the lamp is seen, t is the longitude toward the viewer's
// right seen from outside (the file's longitude when +z is up, its negative
// when -z is up), dark where the outer surface has not been thinned (a
// bright wall gives up to 0.9 mm of it with the default walls).
function outerBand(stl, up, radius = 40) {
  const count = facetCount(stl);
  const points = [];
  const band = Math.PI / 2;
  for (let k = 0; k < count; k++) {
    const o = 84 + 50 * k + 12;
    for (let c = 0; c < 3; c++) {
      const x = stl.readFloatLE(o + 12 * c);
      const y = stl.readFloatLE(o + 12 * c + 4);
      const z = stl.readFloatLE(o + 12 * c + 8);
      const r = Math.hypot(x, y, z);
      if (r < radius - 1.1) continue;
      const theta = Math.acos(z / r);
      const s = up > 0 ? (theta - Math.PI / 4) / band : (3 * Math.PI / 4 - theta) / band;
      if (!(s > 0 && s < 1)) continue;
      const phi = Math.atan2(y, x);
      points.push({ s, t: up > 0 ? phi : -phi, phi, dark: r > radius - 0.45 });
    }
  }
  return points;
}

// The circular mean of angles.
function meanAngle(angles) {
  const x = angles.reduce((sum, a) => sum + Math.cos(a), 0);
  const y = angles.reduce((sum, a) => sum + Math.sin(a), 0);
  return Math.atan2(y, x);
}

// a - b wrapped to (-pi, pi].
function turnBetween(a, b) {
  let d = (a - b) % (2 * Math.PI);
  if (d > Math.PI) d -= 2 * Math.PI;
  if (d <= -Math.PI) d += 2 * Math.PI;
  return d;
}

const DEG = Math.PI / 180;

// What the walls show: the share of dark corners along the upper and lower
// edges as seen, and where the bar's middle and its tick lie around.
function reading(points) {
  const rows = (from, to) => points.filter((p) => p.s * HEIGHT > from && p.s * HEIGHT < to);
  const darkShare = (list) => list.filter((p) => p.dark).length / list.length;
  const bar = rows(9.2, 10.8).filter((p) => p.dark);
  const tick = rows(6.3, 8.7).filter((p) => p.dark);
  assert.ok(bar.length > 0 && tick.length > 0, 'no bar or no tick found on the wall');
  return {
    top: darkShare(rows(0.2, 2.6)),
    bottom: darkShare(rows(14.4, 15.8)),
    barPhi: meanAngle(bar.map((p) => p.phi)),
    tickRight: turnBetween(meanAngle(tick.map((p) => p.t)), meanAngle(bar.map((p) => p.t))),
  };
}

describe('the picture reads upright as the lamp is mounted, from the walls of the mesh', { skip: WINDOWS && 'this build reads no EXIF data' }, () => {
  const cases = [];
  for (const mount of ['standing', 'hanging']) {
    for (let orientation = 1; orientation <= 8; orientation++) cases.push({ mount, orientation, params: {}, options: {} });
    // The seam's rule and another fit, on a quarter-turned file.
    cases.push({ mount, orientation: 6, params: { xShift: 0.2 }, options: { fit: 'fill', sampling: 'nearest', tone: 'linear' } });
  }
  for (const { mount, orientation, params, options } of cases) {
    const name = `${mount}, EXIF orientation ${orientation}${Object.keys(options).length ? `, ${JSON.stringify({ ...params, ...options })}` : ''}`;
    test(name, () => {
      const stl = generateGlobe(withOrientation(storedPicture(orientation), orientation), params, { ...options, mount, orientation: 'apply' });
      const seen = reading(outerBand(stl, mount === 'standing' ? 1 : -1));
      // The picture's top edge is black, its bottom white.
      assert.ok(seen.top > 0.95, `the upper edge as the lamp stands is ${(seen.top * 100).toFixed(1)} % dark`);
      assert.ok(seen.bottom < 0.05, `the lower edge as the lamp stands is ${(seen.bottom * 100).toFixed(1)} % dark`);
      // The tick is at the bar's left end as seen from outside: 10 of the
      // picture's 64 columns (56 degrees) to the left of the bar's middle.
      assert.ok(Math.abs(seen.tickRight + 56 * DEG) < 8 * DEG, `the tick is ${(seen.tickRight / DEG).toFixed(1)} degrees to the right of the bar`);
      // The picture's middle lies where xShift puts it for either mount:
      // at longitude (1 - xShift) turns.
      const xShift = params.xShift ?? 0.5;
      assert.ok(Math.abs(turnBetween(seen.barPhi, 2 * Math.PI * (1 - xShift))) < 4 * DEG, `the picture's middle is at ${(seen.barPhi / DEG).toFixed(1)} degrees`);
    });
  }
});

// The same, through the command line: --mount and --turn reach the mesh,
// and the file reads upright as that mount holds it, turned as asked.
describe('the command line\'s --mount and --turn, from the walls of the file it writes', () => {
  const { spawnSync } = require('node:child_process');
  const fs = require('node:fs');
  const os = require('node:os');
  const path = require('node:path');
  const { turnToXShift } = require('../lib/rules');
  const BIN = path.join(__dirname, '..', 'bin', 'quorvel-stl.js');

  for (const [mount, turn] of [['standing', 0], ['hanging', 0], ['hanging', 90], ['standing', -120]]) {
    test(`--mount ${mount} --turn ${turn}`, (t) => {
      const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-mount-'));
      t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
      fs.writeFileSync(path.join(dir, 'arrow.png'), storedPicture(1));
      const run = spawnSync(process.execPath, [BIN, 'arrow.png', '-o', 'lamp.stl', '--mount', mount, '--turn', String(turn)], { cwd: dir, encoding: 'utf8' });
      assert.equal(run.status, 0, run.stderr);
      const seen = reading(outerBand(fs.readFileSync(path.join(dir, 'lamp.stl')), mount === 'standing' ? 1 : -1));
      assert.ok(seen.top > 0.95 && seen.bottom < 0.05, `upper edge ${(seen.top * 100).toFixed(1)} % dark, lower ${(seen.bottom * 100).toFixed(1)} %: not upright`);
      assert.ok(Math.abs(seen.tickRight + 56 * DEG) < 8 * DEG, `the tick is ${(seen.tickRight / DEG).toFixed(1)} degrees to the right of the bar`);
      const xShift = turnToXShift(turn);
      assert.ok(Math.abs(turnBetween(seen.barPhi, 2 * Math.PI * (1 - xShift))) < 4 * DEG, `the picture's middle is at ${(seen.barPhi / DEG).toFixed(1)} degrees`);
    });
  }
});
