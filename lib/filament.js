// The plastic a globe takes, from its binary STL: the closed solid's volume
// by the divergence theorem (the sum over its triangles of the signed
// volumes of the tetrahedra they make with the origin), as grams and metres
// of PLA filament.
'use strict';

// PLA's usual density and the usual filament.
const PLA_DENSITY = 1.24; // g/cm³
const FILAMENT_DIAMETER = 1.75; // mm

const HEADER = 84;
const RECORD = 50;

// Fed the STL's bytes in pieces of any size, in order, as the module
// streams them; each piece is read at once, so a reused buffer is safe.
class SolidVolume {
  constructor() {
    this.seen = 0;
    this.carry = Buffer.alloc(RECORD);
    this.carried = 0;
    this.sixfold = 0;
  }

  add(chunk, length = chunk.length) {
    let bytes = Buffer.from(chunk.buffer, chunk.byteOffset, length);
    if (this.seen < HEADER) {
      const skip = Math.min(HEADER - this.seen, bytes.length);
      this.seen += skip;
      bytes = bytes.subarray(skip);
    }
    this.seen += bytes.length;
    let at = 0;
    if (this.carried > 0) {
      const take = Math.min(RECORD - this.carried, bytes.length);
      bytes.copy(this.carry, this.carried, 0, take);
      this.carried += take;
      at = take;
      if (this.carried < RECORD) return;
      this.sixfold += tetrahedron(this.carry, 0);
      this.carried = 0;
    }
    for (; at + RECORD <= bytes.length; at += RECORD) this.sixfold += tetrahedron(bytes, at);
    this.carried = bytes.copy(this.carry, 0, at);
  }

  // mm³; positive for a solid whose faces wind outwards.
  get volume() {
    return this.sixfold / 6;
  }
}

// Six times the signed volume of the tetrahedron of the record's triangle
// and the origin: a · (b × c). The normal (12 bytes) comes first.
function tetrahedron(buf, at) {
  const ax = buf.readFloatLE(at + 12), ay = buf.readFloatLE(at + 16), az = buf.readFloatLE(at + 20);
  const bx = buf.readFloatLE(at + 24), by = buf.readFloatLE(at + 28), bz = buf.readFloatLE(at + 32);
  const cx = buf.readFloatLE(at + 36), cy = buf.readFloatLE(at + 40), cz = buf.readFloatLE(at + 44);
  return ax * (by * cz - bz * cy) + ay * (bz * cx - bx * cz) + az * (bx * cy - by * cx);
}

function volumeOfStl(stl) {
  const sum = new SolidVolume();
  sum.add(stl);
  return sum.volume;
}

// Grams and metres of PLA filament for a solid of this many mm³.
function filamentFor(volume) {
  const section = Math.PI * (FILAMENT_DIAMETER / 2) ** 2;
  return { grams: (volume / 1000) * PLA_DENSITY, metres: volume / section / 1000 };
}

const describeFilament = ({ grams, metres }) => `about ${grams.toFixed(0)} g of PLA (${metres.toFixed(1)} m of ${FILAMENT_DIAMETER} mm filament)`;

module.exports = { SolidVolume, volumeOfStl, filamentFor, describeFilament, PLA_DENSITY, FILAMENT_DIAMETER };
