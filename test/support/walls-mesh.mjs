// Worker for test/walls.test.js: makes the default globe at the detail it is
// given, turns the STL into the arrays the page's STLLoader gives (9 floats
// per triangle, the facet's normal at each corner), says so, then measures
// the wall as the page does and posts what it found. The test arms its
// deadline at the first message, so only the measure is timed, never the
// generation.
import { parentPort, workerData } from 'node:worker_threads';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const root = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const require = createRequire(import.meta.url);
const { generateGlobe, defaults } = require(root);
const { globe: nativeGlobe } = require(path.join(root, 'lib', 'native.js'));
const { measureWalls, gridForDetail } = await import(pathToFileURL(path.join(root, 'web', 'walls.js')).href);

const { detail } = workerData;
const globe = nativeGlobe();
let positions;
let normals;
{
  const stl = generateGlobe(path.join(root, 'samples', 'earth.jpg'), {}, { detail });
  const count = stl.readUInt32LE(80);
  positions = new Float32Array(count * 9);
  normals = new Float32Array(count * 9);
  for (let t = 0; t < count; t++) {
    const o = 84 + 50 * t;
    for (let c = 0; c < 3; c++) {
      for (let k = 0; k < 3; k++) {
        normals[t * 9 + c * 3 + k] = stl.readFloatLE(o + 4 * k);
        positions[t * 9 + c * 3 + k] = stl.readFloatLE(o + 12 + 12 * c + 4 * k);
      }
    }
  }
}
const { neckTopZ } = globe.globeDimensions({});
// The wall's corners are all those above the neck's top circle.
let wallCorners = 0;
for (let k = 2; k < positions.length; k += 3) if (positions[k] > neckTopZ + 1e-4) wallCorners++;

parentPort.postMessage({ measuring: true });
const { matched, min, max } = measureWalls(positions, normals, neckTopZ, gridForDetail(globe.facts.grid, detail));
parentPort.postMessage({ wallCorners, matched, min, max, thicknessMin: defaults.thicknessMin, thicknessMax: defaults.thicknessMax });
