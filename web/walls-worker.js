// Measures the wall off the page's thread: a globe has about 1.8 million
// corners, which takes a few hundred milliseconds. The arrays come in and go
// back moved, not copied.
import { measureWalls } from './walls.js';

self.onmessage = ({ data }) => {
  const { positions, normals, neckTopZ, grid, sides } = data;
  const { wall, found } = measureWalls(positions, normals, neckTopZ, grid, { sides: !!sides });
  self.postMessage({ positions, normals, wall, found },
    [positions.buffer, normals.buffer, wall.buffer, found.buffer]);
};
