// The globe's file as the native module writes it: the STL, or the 3MF
// package around the model, returned whole or handed over a block at a
// time to a file as it is made, so that only the mesh is ever held.
'use strict';

const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { packageEntries } = require('./threemf');
const { markModuleFailure } = require('./module-failure');
const { withGrams } = require('./colour');

// Errors of writing the file, which pass through the module unchanged and
// are the output's fault, not the module's.
const writeFailures = new WeakSet();
const isWriteFailure = (err) => err !== null && typeof err === 'object' && writeFailures.has(err);

// The file of `file.format` for these mesh options: a Buffer, or, with
// write(buffer, length), nothing (a colour lamp: the module's report), its
// bytes given to write as they come. A colour lamp (mesh.filaments) is a
// painted 3MF or a zip of one STL per filament; its report comes with each
// filament's grams.
function globeFile(globe, input, params, mesh, file, write = undefined) {
  let made;
  try {
    // A colour lamp's package names its filaments' colours as the core read them.
    const filaments = file.format === '3mf' && mesh.filaments !== undefined ? globe.readFilaments(mesh.filaments) : null;
    const entries = file.format === '3mf' ? packageEntries(file.slicerHints, filaments) : null;
    if (entries) made = globe.generateGlobePackage(input, params, mesh, entries, write);
    else if (file.format === 'zip') made = globe.generateFilamentZip(input, params, mesh, write);
    else made = globe.generateGlobe(input, params, mesh, write);
  } catch (err) {
    throw isWriteFailure(err) ? err : markModuleFailure(err);
  }
  return write && made ? withGrams(made) : made;
}

// A write(buffer, length) into the open file `fd`, counting what it took.
function fileWriter(fd) {
  const writer = (buffer, length) => {
    try {
      for (let at = 0; at < length;) at += fs.writeSync(fd, buffer, at, length - at);
    } catch (err) {
      if (err !== null && typeof err === 'object') writeFailures.add(err);
      throw err;
    }
    writer.bytes += length;
  };
  writer.bytes = 0;
  return writer;
}

// A name for a file beside `target` that becomes it by one rename.
function tempPathFor(target) {
  const dir = path.dirname(path.resolve(target));
  return path.join(dir, `.${path.basename(target)}.${process.pid}-${crypto.randomBytes(4).toString('hex')}.tmp`);
}

// Writes produce(write)'s bytes to `target` through a temporary file beside
// it, renamed into place only once whole: a failure leaves no partial file
// and any older one as it was. Returns the count of bytes written.
function writeFileThrough(target, produce) {
  const temp = tempPathFor(target);
  let fd = fs.openSync(temp, 'wx', 0o666);
  try {
    const write = fileWriter(fd);
    produce(write);
    fs.fsyncSync(fd);
    fs.closeSync(fd);
    fd = null;
    fs.renameSync(temp, target);
    return write.bytes;
  } catch (err) {
    // Closed first: Windows refuses to remove an open file.
    if (fd !== null) fs.closeSync(fd);
    fs.rmSync(temp, { force: true });
    throw err;
  }
}

// The globe's file written to `target`; { path, bytes }, and for a colour
// lamp its report (checkColour's) as colour.
function writeGlobeFile(globe, input, params, mesh, file, target) {
  let report;
  const bytes = writeFileThrough(target, (write) => {
    report = globeFile(globe, input, params, mesh, file, write);
  });
  return report ? { path: target, bytes, colour: report } : { path: target, bytes };
}

module.exports = { globeFile, fileWriter, isWriteFailure, tempPathFor, writeGlobeFile };
