// quorvel-stl serve under a burst: 100 generations of the sample at once,
// from one client process, against a server in its own process, admitting
// 4 jobs and then as many as it admits by default (twice its pool, which
// starts a worker per core at once). Each answer is a whole STL or a 503
// that says when to come back, the server's memory stays within what its
// admitted jobs can hold, and it answers at once afterwards.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { spawn, execFile } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { poolSize } = require('../lib/async');

const ROOT = path.join(__dirname, '..');
const BIN = path.join(ROOT, 'bin', 'quorvel-stl.js');
const CLIENT = path.join(__dirname, 'support', 'load-client.js');
const SAMPLE = path.join(ROOT, 'samples', 'earth.jpg');
const REQUESTS = 100;
const MIB = 1024 * 1024;
// The server's peak is held to what its jobs can hold: its own memory
// (SERVER_BASE), the working memory of each job a worker runs beside its
// result (JOB_WORK: the worker's heap, the module's mesh and arrays), and
// each admitted job's upload and STL until sent. Measured on 15 cores over
// 11 runs, the peak was 292 to 329 MiB at --queue 4 and 1,167 to 1,421 MiB
// at the default 30 (the server idle, before its workers start, is 53 MiB).
// The bound is about 15% above the highest of those at the default queue
// and as far below what the server reaches when it keeps one more copy of
// every STL (1,909 to 2,108 MiB: the STL copied before it is sent, or
// cloned rather than moved out of the worker), which it must fail. At
// --queue 4 the jobs' working memory outweighs their results and such a copy
// stays within the runs' spread (352 to 405 MiB), so there the bound holds
// only the jobs' own share. The constants are per server and per job, so
// the bound follows the pool's size and the queue whatever the machine.
const SERVER_BASE = 96 * MIB;
const JOB_WORK = 44 * MIB;
// The sanitizer build's allocator keeps freed memory on purpose, and Windows
// has no /proc: there only the answers are checked.
const NO_PEAK = process.platform === 'win32' || /asan/.test(process.env.LD_PRELOAD || '');

// The server process's peak resident memory, in bytes.
function peakRss(pid) {
  const m = /^VmHWM:\s+(\d+) kB$/m.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'));
  assert.ok(m, 'no VmHWM line');
  return Number(m[1]) * 1024;
}

function get(port, urlPath) {
  return new Promise((resolve, reject) => {
    http.get({ host: '127.0.0.1', port, path: urlPath, agent: false }, (res) => {
      const parts = [];
      res.on('data', (c) => parts.push(c));
      res.on('end', () => resolve({ status: res.statusCode, body: Buffer.concat(parts) }));
    }).on('error', reject);
  });
}

for (const [flags, queue] of [[['--queue', '4'], 4], [[], 2 * poolSize()]]) {
  test(`${REQUESTS} generations at once against ${flags.join(' ') || 'the default queue'} (${queue}): 200 or 503, bounded memory, still answering`, { timeout: 300000 }, async (t) => {
    const server = spawn(process.execPath, [BIN, 'serve', '--port', '0', ...flags], { stdio: ['ignore', 'pipe', 'pipe'] });
    t.after(() => server.kill());
    let stderr = '';
    server.stderr.on('data', (c) => (stderr += c));
    const port = await new Promise((resolve, reject) => {
      let out = '';
      server.stdout.on('data', (c) => {
        out += c;
        const m = /http:\/\/127\.0\.0\.1:(\d+)\//.exec(out);
        if (m) resolve(Number(m[1]));
      });
      server.on('exit', (code) => reject(new Error(`the server exited with ${code}: ${stderr}`)));
    });

    const stdout = await new Promise((resolve, reject) => {
      execFile(process.execPath, [CLIENT, String(port), '/api/generate', String(REQUESTS), SAMPLE], { maxBuffer: 1 << 20, timeout: 240000 }, (err, out, errOut) => {
        if (err) reject(new Error(`the client failed: ${err.message}\n${errOut}`));
        else resolve(out);
      });
    });
    const answers = JSON.parse(stdout);
    assert.equal(answers.length, REQUESTS);
    const ok = answers.filter((a) => a.status === 200);
    const busy = answers.filter((a) => a.status === 503);
    t.diagnostic(`200: ${ok.length}, 503: ${busy.length}`);
    assert.equal(ok.length + busy.length, REQUESTS, JSON.stringify(answers.filter((a) => a.status !== 200 && a.status !== 503)));
    // The first `queue` requests all find a place, and each must succeed.
    assert.ok(ok.length >= queue, `only ${ok.length} of the ${queue} admitted jobs succeeded`);
    assert.ok(busy.length >= 1, `${queue} admitted jobs at a time, yet no request was refused`);
    for (const a of ok) assert.equal(a.length, 84 + 50 * a.triangles, 'a whole STL');
    for (const a of busy) {
      assert.match(a.retryAfter, /^\d+$/);
      assert.match(a.error, new RegExp(`^The server is busy: ${queue} jobs are running or waiting`));
    }

    const params = await get(port, '/api/parameters');
    assert.equal(params.status, 200);
    assert.equal(JSON.parse(params.body).parameters.length, 10);

    if (!NO_PEAK) {
      // At most `queue` jobs hold memory at once, each its upload and then
      // its result until it is sent; those a worker runs hold the module's
      // working memory too (see SERVER_BASE).
      const running = Math.min(queue, poolSize());
      const bound = SERVER_BASE + running * JOB_WORK + queue * (ok[0].length + fs.statSync(SAMPLE).size);
      const peak = peakRss(server.pid);
      t.diagnostic(`server peak RSS: ${(peak / MIB).toFixed(0)} MiB of a bound of ${(bound / MIB).toFixed(0)} MiB`);
      assert.ok(peak < bound, `the server's peak RSS, ${(peak / MIB).toFixed(0)} MiB, is over the ${(bound / MIB).toFixed(0)} MiB ` +
        `that ${running} running and ${queue} admitted jobs can hold: something holds more than each job's upload and STL`);
    }
    assert.equal(stderr, '');
  });
}
