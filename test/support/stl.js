// Reading binary STL files back: the header, the facet count and the facets,
// and a closedness check that works on the written float positions.
'use strict';

const HEADER_BYTES = 80;
const FACET_BYTES = 50;

function facetCount(buf) {
  return buf.readUInt32LE(HEADER_BYTES);
}

// Facets as flat Float32Arrays: normals (3 per facet) and corners (9 per
// facet, a, b, c), plus the attribute words.
function readFacets(buf) {
  const count = facetCount(buf);
  if (buf.length !== HEADER_BYTES + 4 + FACET_BYTES * count) {
    throw new Error(`file is ${buf.length} bytes, ${count} facets need ${HEADER_BYTES + 4 + FACET_BYTES * count}`);
  }
  const normals = new Float32Array(count * 3);
  const corners = new Float32Array(count * 9);
  const attributes = new Uint16Array(count);
  for (let k = 0; k < count; k++) {
    const o = HEADER_BYTES + 4 + FACET_BYTES * k;
    for (let i = 0; i < 3; i++) normals[k * 3 + i] = buf.readFloatLE(o + 4 * i);
    for (let i = 0; i < 9; i++) corners[k * 9 + i] = buf.readFloatLE(o + 12 + 4 * i);
    attributes[k] = buf.readUInt16LE(o + 48);
  }
  return { count, normals, corners, attributes };
}

// Identifies corners by their exact float bit patterns, since that is all a
// reader of the file can go by.
function cornerIds(buf, count) {
  const ids = new Uint32Array(count * 3);
  const byKey = new Map();
  for (let k = 0; k < count; k++) {
    const o = HEADER_BYTES + 4 + FACET_BYTES * k + 12;
    for (let c = 0; c < 3; c++) {
      const p = o + 12 * c;
      const key = `${buf.readUInt32LE(p)},${buf.readUInt32LE(p + 4)},${buf.readUInt32LE(p + 8)}`;
      let id = byKey.get(key);
      if (id === undefined) {
        id = byKey.size;
        byKey.set(key, id);
      }
      ids[k * 3 + c] = id;
    }
  }
  return { ids, vertexCount: byKey.size };
}

// Checks that every undirected edge is used by exactly two facets that run
// through it in opposite directions. Returns the vertex count and up to ten
// offending edges with how often each direction was seen.
function checkClosed(buf) {
  const count = facetCount(buf);
  const { ids, vertexCount } = cornerIds(buf, count);
  if (vertexCount >= 2 ** 26) throw new Error('too many vertices for the edge key');
  // Forward uses (lower id first) count 1, backward uses count 1024.
  const uses = new Map();
  for (let k = 0; k < count; k++) {
    for (let e = 0; e < 3; e++) {
      const a = ids[k * 3 + e];
      const b = ids[k * 3 + ((e + 1) % 3)];
      const key = a < b ? a * 2 ** 26 + b : b * 2 ** 26 + a;
      uses.set(key, (uses.get(key) || 0) + (a < b ? 1 : 1024));
    }
  }
  const bad = [];
  let badCount = 0;
  for (const [key, v] of uses) {
    if (v === 1025) continue;
    badCount++;
    if (bad.length < 10) {
      bad.push({ lo: Math.floor(key / 2 ** 26), hi: key % 2 ** 26, forward: v % 1024, backward: Math.floor(v / 1024) });
    }
  }
  return { vertexCount, edgeCount: uses.size, badCount, bad };
}

// Signed volume by the divergence theorem; positive when the facets are wound
// counter-clockwise seen from outside.
function signedVolume({ count, corners }) {
  let sum = 0;
  for (let k = 0; k < count; k++) {
    const q = k * 9;
    const ax = corners[q], ay = corners[q + 1], az = corners[q + 2];
    const bx = corners[q + 3], by = corners[q + 4], bz = corners[q + 5];
    const cx = corners[q + 6], cy = corners[q + 7], cz = corners[q + 8];
    sum += ax * (by * cz - bz * cy) - ay * (bx * cz - bz * cx) + az * (bx * cy - by * cx);
  }
  return sum / 6;
}

module.exports = { HEADER_BYTES, FACET_BYTES, facetCount, readFacets, checkClosed, signedVolume };
