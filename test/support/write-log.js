// Preloaded (node -r) into a child process, where it runs in the main thread
// and in every worker thread: each write the process makes to a file through
// node:fs is logged to the file QUORVEL_TEST_WRITE_LOG names, one line per
// write, "<bytes>\t<path>" (the path the file was opened by, or the one
// written to). With QUORVEL_TEST_FAIL_WRITE=N, the Nth write to a file
// whose name ends in .tmp throws ENOSPC instead, as a full disk would, to
// fail a run midway through its file.
//
// The write calls of node:fs are wrapped (the synchronous and callback ones,
// writeFile and appendFile of all three kinds, and write streams, which go
// through fs.write), so a whole file written at once shows as one long
// line whichever of them wrote it.
'use strict';

const fs = require('node:fs');

const logPath = process.env.QUORVEL_TEST_WRITE_LOG;
const failAt = Number(process.env.QUORVEL_TEST_FAIL_WRITE) || 0;

if (logPath) {
  const original = {
    openSync: fs.openSync,
    open: fs.open,
    closeSync: fs.closeSync,
    close: fs.close,
    writeSync: fs.writeSync,
    write: fs.write,
    writevSync: fs.writevSync,
    writev: fs.writev,
    writeFileSync: fs.writeFileSync,
    writeFile: fs.writeFile,
    appendFileSync: fs.appendFileSync,
    appendFile: fs.appendFile,
  };
  const log = original.openSync(logPath, 'a');
  const paths = new Map(); // fd -> path
  // Across threads the count is per thread: a run writes its file on one.
  let tempWrites = 0;

  const bytesOf = (data, args) => {
    if (typeof data === 'string') return Buffer.byteLength(data, typeof args[0] === 'string' ? args[0] : 'utf8');
    if (ArrayBuffer.isView(data)) {
      const [offset, length] = args;
      if (typeof length === 'number') return length;
      if (typeof offset === 'object' && offset !== null && typeof offset.length === 'number') return offset.length;
      return data.byteLength - (typeof offset === 'number' ? offset : 0);
    }
    return 0;
  };

  // Logs a write of `bytes` to `file` (an fd or a path); throws the failure
  // asked for.
  const record = (file, bytes) => {
    const name = typeof file === 'number' ? paths.get(file) : String(file);
    if (name === undefined) return; // stdout, stderr, or a file opened before
    if (failAt && name.endsWith('.tmp') && ++tempWrites === failAt) {
      throw Object.assign(new Error(`ENOSPC: no space left on device, write`), { code: 'ENOSPC', errno: -28, syscall: 'write' });
    }
    original.writeSync(log, `${bytes}\t${name}\n`);
  };

  fs.openSync = function openSync(file, ...rest) {
    const fd = original.openSync.call(fs, file, ...rest);
    paths.set(fd, String(file));
    return fd;
  };
  fs.open = function open(file, ...rest) {
    const callback = rest.pop();
    return original.open.call(fs, file, ...rest, (err, fd) => {
      if (!err) paths.set(fd, String(file));
      callback(err, fd);
    });
  };
  fs.closeSync = function closeSync(fd) {
    paths.delete(fd);
    return original.closeSync.call(fs, fd);
  };
  fs.close = function close(fd, ...rest) {
    paths.delete(fd);
    return original.close.call(fs, fd, ...rest);
  };
  fs.writeSync = function writeSync(fd, data, ...args) {
    record(fd, bytesOf(data, args));
    return original.writeSync.call(fs, fd, data, ...args);
  };
  fs.write = function write(fd, data, ...args) {
    record(fd, bytesOf(data, args.filter((a) => typeof a !== 'function')));
    return original.write.call(fs, fd, data, ...args);
  };
  fs.writevSync = function writevSync(fd, buffers, ...args) {
    record(fd, buffers.reduce((n, b) => n + b.byteLength, 0));
    return original.writevSync.call(fs, fd, buffers, ...args);
  };
  fs.writev = function writev(fd, buffers, ...args) {
    record(fd, buffers.reduce((n, b) => n + b.byteLength, 0));
    return original.writev.call(fs, fd, buffers, ...args);
  };
  for (const name of ['writeFileSync', 'writeFile', 'appendFileSync', 'appendFile']) {
    fs[name] = function wrapped(file, data, ...args) {
      const options = args.find((a) => typeof a === 'string' || (typeof a === 'object' && a !== null));
      const encoding = typeof options === 'string' ? options : options && options.encoding;
      const bytes = typeof data === 'string' ? Buffer.byteLength(data, encoding || 'utf8') : bytesOf(data, []);
      // A path is logged as itself, an fd by the path it was opened by.
      record(file, bytes);
      return original[name].call(fs, file, data, ...args);
    };
  }
  for (const name of ['writeFile', 'appendFile']) {
    const promised = fs.promises[name];
    fs.promises[name] = function wrapped(file, data, ...args) {
      if (typeof file === 'string' || file instanceof URL || Buffer.isBuffer(file)) {
        record(String(file), typeof data === 'string' ? Buffer.byteLength(data) : bytesOf(data, []));
      }
      return promised.call(fs.promises, file, data, ...args);
    };
  }
}
