// Turns what a caller hands in as a picture (the bytes of a picture file, or
// the path of one) into a Buffer of the file's bytes.
'use strict';

const fs = require('node:fs');
const { isUint8Array } = require('node:util').types;

// A file that cannot be read is the caller's problem, not the module's: the
// error names the path and keeps the system's code (ENOENT, EACCES, ...).
// `kind` is what the file is to be: a picture, or a design's font.
function fileError(file, err, kind = 'picture') {
  // "ENOENT: no such file or directory, open 'x'" -> "no such file or directory"
  const m = /^[A-Z0-9_]+: (.*?)(?:, \w+(?: '.*')?)?$/s.exec(err.message || '');
  const reason = m ? m[1] : err.message || 'unknown error';
  const e = new Error(`Cannot read ${kind} file ${JSON.stringify(file)}: ${reason}${err.code ? ` (${err.code})` : ''}`, { cause: err });
  for (const key of ['code', 'errno', 'syscall']) if (err[key] !== undefined) e[key] = err[key];
  e.path = file;
  return e;
}

function pictureTypeError(picture) {
  const what = picture === null ? 'null' : Array.isArray(picture) ? 'an array' : typeof picture;
  return new TypeError(`picture must be a Buffer, a Uint8Array or a file path, got ${what}`);
}

function isBytes(picture) {
  return isUint8Array(picture);
}

// The file's bytes; a Buffer or Uint8Array is used as it is, without a copy.
function readPicture(picture) {
  if (typeof picture === 'string') {
    try {
      return fs.readFileSync(picture);
    } catch (err) {
      throw fileError(picture, err);
    }
  }
  if (Buffer.isBuffer(picture)) return picture;
  if (isBytes(picture)) return Buffer.from(picture.buffer, picture.byteOffset, picture.byteLength);
  throw pictureTypeError(picture);
}

module.exports = { readPicture, fileError, pictureTypeError, isBytes };
