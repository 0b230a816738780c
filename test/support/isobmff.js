// The first bytes of an ISO-BMFF file (HEIF, AVIF, MP4): its ftyp box, then
// the head of the box that follows. Enough for the module's sniffing, which
// reads no further.
'use strict';

function ftyp(major, compatible = []) {
  const size = 16 + 4 * compatible.length;
  const box = Buffer.alloc(size);
  box.writeUInt32BE(size, 0);
  box.write('ftyp', 4, 'latin1');
  box.write(major, 8, 'latin1');
  compatible.forEach((brand, i) => box.write(brand, 16 + 4 * i, 'latin1'));
  return Buffer.concat([box, Buffer.from([0, 0, 0, 8]), Buffer.from('mdat', 'latin1')]);
}

// What a phone's camera writes, and what a picture exported as AVIF is.
const HEIC = ftyp('heic', ['mif1', 'heic']);
const AVIF = ftyp('avif', ['mif1', 'miaf']);

module.exports = { ftyp, HEIC, AVIF };
