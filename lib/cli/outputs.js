// A run commits all its outputs or none: every target is checked before any
// work, each output is written to a temporary file beside its target, and
// the files are renamed into place only when all are complete, the first
// (the globe's) last, so a failed run never leaves a partial file or a new
// preview beside an old globe.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { EXIT, NAME, CliError } = require('./common');
const { fileWriter, isWriteFailure, tempPathFor } = require('../globe-file');

function reason(err) {
  const m = /^[A-Z0-9_]+: (.*?)(?:, \w+(?: '.*')?)?$/s.exec(err.message || '');
  return `${m ? m[1] : err.message}${err.code ? ` (${err.code})` : ''}`;
}

// An output on its way: a temporary file in the target's folder that becomes
// the target by one rename once every output is complete. Files are
// written with the synchronous calls, so the interrupt handler never runs
// while one of them is half done: it sees each file open or closed.
const pending = new Map(); // temp -> { target, temp, fd }

const cannotWrite = (target, err) => new CliError(EXIT.output, `cannot write ${JSON.stringify(target)}: ${reason(err)}`);

// The target must be a file that a rename can replace: a folder of that
// name (or, on Windows, a read-only file) is refused before any work.
function checkTarget(target) {
  let stat = null;
  try {
    stat = fs.statSync(target);
  } catch {
    return; // Absent (or its folder is): opening the temporary file tells.
  }
  if (stat.isDirectory()) throw new CliError(EXIT.output, `cannot write ${JSON.stringify(target)}: it is a folder (EISDIR)`);
  if (process.platform === 'win32') {
    try {
      fs.accessSync(target, fs.constants.W_OK);
    } catch (err) {
      throw cannotWrite(target, err);
    }
  }
}

function stage(target) {
  checkTarget(target);
  const temp = tempPathFor(target);
  try {
    const out = { target, temp, fd: fs.openSync(temp, 'wx', 0o666) };
    pending.set(temp, out);
    return out;
  } catch (err) {
    throw cannotWrite(target, err);
  }
}

function closeOut(out) {
  if (out.fd === null) return;
  const { fd } = out;
  out.fd = null;
  fs.closeSync(fd);
}

// Closed first, then unlinked: Windows refuses to unlink a file that is
// still open.
function discard(out) {
  try {
    closeOut(out);
  } catch {
    // Closed already.
  }
  try {
    fs.unlinkSync(out.temp);
  } catch {
    // Already gone.
  }
  pending.delete(out.temp);
}

// Every temporary file of the run closed and removed, at once: for the
// process's exit and its signals.
function removePendingNow() {
  for (const out of [...pending.values()]) discard(out);
}

// The end of a run stopped by the signal of that number: every temporary
// file removed, then the exit status a shell gives such a process.
function interrupt(number) {
  removePendingNow();
  process.exit(128 + number);
}

// produce(write) hands the output's bytes to write(buffer, length) as they
// are made; the file stays open for its commit. Returns the bytes written.
function streamInto(out, produce) {
  const write = fileWriter(out.fd);
  try {
    produce(write);
  } catch (err) {
    throw isWriteFailure(err) ? cannotWrite(out.target, err) : err;
  }
  return write.bytes;
}

// The output's bytes, or with undefined, those streamInto wrote already.
function fill(out, bytes) {
  try {
    if (bytes !== undefined) fs.writeFileSync(out.fd, bytes);
    fs.fsyncSync(out.fd);
    closeOut(out);
  } catch (err) {
    throw cannotWrite(out.target, err);
  }
}

// For the tests of an interrupted run: with QUORVEL_TEST_PAUSE=staged (every
// output's temporary file open, before any work) or =before-rename (every
// output written, before the renames) the run says so on stderr and waits
// for a line on stdin, or its end, to go on. A line "interrupt" instead
// does what Ctrl-C does, which a test under Windows cannot send.
function pause(point) {
  if (process.env.QUORVEL_TEST_PAUSE !== point) return null;
  process.stderr.write(`${NAME}: paused ${point === 'staged' ? 'with the outputs open' : 'before rename'}\n`);
  return new Promise((resolve) => {
    let text = '';
    const stop = () => process.stdin.off('data', onData).off('end', go).destroy();
    const go = () => {
      stop();
      resolve();
    };
    const onData = (chunk) => {
      text += chunk;
      if (!text.includes('\n') && !text.includes('interrupt')) return;
      if (text.includes('interrupt')) {
        stop();
        interrupt(2);
      } else {
        go();
      }
    };
    process.stdin.on('data', onData).on('end', go);
  });
}

function commit(out) {
  try {
    fs.renameSync(out.temp, out.target);
    pending.delete(out.temp);
  } catch (err) {
    throw cannotWrite(out.target, err);
  }
}

// Every output staged (each target checked, each temporary file open);
// then work(outs) gives each output's bytes (or undefined for one it
// streamed into its file); then all are written, and only then renamed, the
// first output last. Resolves with the outputs, in the order of targets.
async function writeAll(targets, work) {
  const outs = [];
  try {
    for (const target of targets) outs.push(stage(target));
    await pause('staged');
    const files = await work(outs);
    files.forEach((bytes, i) => fill(outs[i], bytes));
    await pause('before-rename');
    for (const out of [...outs.slice(1), outs[0]]) commit(out);
    return outs;
  } finally {
    outs.filter((out) => pending.has(out.temp)).forEach(discard);
  }
}

module.exports = { writeAll, streamInto, removePendingNow, interrupt };
