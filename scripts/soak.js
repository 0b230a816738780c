#!/usr/bin/env node
// Many generations in a row against `quorvel-stl serve`, the way the page
// makes them: for each, the preview (for the band), the measures and the
// globe at once, with the page's default settings and samples/earth.jpg.
// Prints the server's resident memory after the 1st, 10th, 50th and last
// generation and the most it reached, so that growth between generations
// shows.
//
//   node scripts/soak.js [--count N] [--every K] [--pause S] [--rest S] [--picture FILE]
//
// After the last generation it waits --rest seconds (default 3) and prints
// the memory again: what the server keeps while nobody uses it.
// The server runs in a child process with this process's environment, so
// e.g. MALLOC_ARENA_MAX=2 node scripts/soak.js compares an allocator setting.
'use strict';

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { parseArgs } = require('node:util');
const { performance } = require('node:perf_hooks');
const { PARAMETERS, GLOBE_OPTIONS, PREVIEW_OPTIONS } = require('../lib/defaults');

const ROOT = path.join(__dirname, '..');
const BIN = path.join(ROOT, 'bin', 'quorvel-stl.js');
const MiB = 1024 * 1024;

// The settings the page sends with its form untouched: every parameter, the
// wall's options (the page has no control for sampling) and, for the band,
// which way up the globe stands.
const defaultsOf = (table, names) => Object.fromEntries(table.filter((p) => !names || names.includes(p.name)).map((p) => [p.name, p.default]));
const PARAMS = defaultsOf(PARAMETERS);
const WALL = defaultsOf(GLOBE_OPTIONS, ['tone', 'transmission', 'detail', 'fit', 'orientation']);
const VIEW = { ...WALL, ...defaultsOf(PREVIEW_OPTIONS, ['neckDown']) };

// Resident memory of a process, in bytes, as the kernel counts it.
function rssOf(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  const match = /^VmRSS:\s+(\d+) kB$/m.exec(status);
  if (!match) throw new Error(`no VmRSS for process ${pid}`);
  return Number(match[1]) * 1024;
}

// Starts the server on a free port; resolves with { child, url } once it
// tells where the page is.
function startServer(env) {
  const child = spawn(process.execPath, [BIN, 'serve', '--port', '0'], {
    cwd: ROOT,
    env: { ...process.env, ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  return new Promise((resolve, reject) => {
    let out = '';
    let err = '';
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const match = /(http:\/\/\S+\/)/.exec(out);
      if (match) resolve({ child, url: match[1] });
    });
    child.stderr.on('data', (chunk) => {
      err += chunk;
    });
    child.on('error', reject);
    child.on('exit', (code) => reject(new Error(`the server stopped before it listened (exit ${code}): ${err.trim()}`)));
  });
}

async function post(url, query, body) {
  const res = await fetch(`${url}?${new URLSearchParams(query)}`, { method: 'POST', body });
  const bytes = Buffer.from(await res.arrayBuffer());
  if (!res.ok) throw new Error(`${url}: ${res.status} ${bytes.toString('utf8', 0, 500)}`);
  return { res, bytes };
}

// One generation as the page makes it; resolves with the module's time for
// the globe, as the server reported it.
async function generation(base, picture) {
  const preview = post(`${base}api/preview`, { ...PARAMS, ...VIEW }, picture);
  const dimensions = fetch(`${base}api/dimensions?${new URLSearchParams(PARAMS)}`).then((res) => res.json());
  const globe = await post(`${base}api/generate`, { ...PARAMS, ...WALL }, picture);
  await Promise.all([preview, dimensions]);
  const triangles = globe.bytes.readUInt32LE(80);
  if (globe.bytes.length !== 84 + 50 * triangles) throw new Error('the STL is not whole');
  return Number(globe.res.headers.get('X-Generation-Ms'));
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// How often the memory is read while waiting for restUntil.
const REST_POLL_MS = 100;

// The resident memory of process `pid` after restMs without work; with
// until, it is read every REST_POLL_MS and returned as soon as
// until(bytes) holds, or as it is at restMs.
async function restingRss(pid, restMs, until) {
  const deadline = performance.now() + restMs;
  for (;;) {
    await sleep(until ? Math.min(REST_POLL_MS, Math.max(0, deadline - performance.now())) : restMs);
    const bytes = rssOf(pid);
    if (!until || until(bytes) || performance.now() >= deadline) return bytes;
  }
}

// Runs `count` generations against a fresh server; `picture` is a file's
// path or its bytes. onGeneration(i, rss, ms) is called after each (i from
// 1). pauseMs is a wait between generations, as a person at the page
// makes; with restMs, the memory is read again after that long without work,
// or, with restUntil(bytes, rss), as soon as that holds of it (restMs is
// then the most to wait). Resolves with { rss: [bytes after each], ms: [wall
// time of each], moduleMs: [the module's time for each globe], max, rested }.
async function soak({ count = 100, picture = path.join(ROOT, 'samples', 'earth.jpg'), env = {}, pauseMs = 0, restMs = 0, restUntil, onGeneration } = {}) {
  const bytes = typeof picture === 'string' ? fs.readFileSync(picture) : picture;
  const { child, url } = await startServer(env);
  const rss = [];
  const ms = [];
  const moduleMs = [];
  let rested = null;
  try {
    for (let i = 1; i <= count; i++) {
      if (pauseMs > 0 && i > 1) await sleep(pauseMs);
      const started = performance.now();
      moduleMs.push(await generation(url, bytes));
      ms.push(performance.now() - started);
      rss.push(rssOf(child.pid));
      if (onGeneration) onGeneration(i, rss[i - 1], ms[i - 1]);
    }
    if (restMs > 0) rested = await restingRss(child.pid, restMs, restUntil && ((resident) => restUntil(resident, rss)));
  } finally {
    child.removeAllListeners('exit');
    child.kill();
  }
  return { rss, ms, moduleMs, max: Math.max(...rss), rested };
}

const mib = (bytes) => `${(bytes / MiB).toFixed(1)} MiB`;
const mean = (list) => list.reduce((a, b) => a + b, 0) / list.length;

async function main() {
  const { values } = parseArgs({
    options: {
      count: { type: 'string', default: '100' },
      every: { type: 'string', default: '0' },
      rest: { type: 'string', default: '3' },
      pause: { type: 'string', default: '0' },
      picture: { type: 'string' },
      help: { type: 'boolean', short: 'h' },
    },
  });
  if (values.help) {
    process.stdout.write('Usage: node scripts/soak.js [--count N] [--every K] [--pause S] [--rest S] [--picture FILE]\n' +
      '  --count N       generations in a row (default 100)\n' +
      '  --every K       also print the memory after every K-th generation\n' +
      '  --pause S       seconds to wait between generations (default 0: one right after another)\n' +
      '  --rest S        seconds to wait after the last one before reading the memory again (default 3)\n' +
      '  --picture FILE  the picture to send (default samples/earth.jpg)\n');
    return;
  }
  const count = Number(values.count);
  const every = Number(values.every);
  const restS = Number(values.rest);
  const pauseS = Number(values.pause);
  if (!(pauseS >= 0)) throw new Error(`--pause expects a number of seconds from 0 up, got ${values.pause}`);
  if (!Number.isSafeInteger(count) || count < 1) throw new Error(`--count expects a whole number from 1 up, got ${values.count}`);
  if (!(restS >= 0)) throw new Error(`--rest expects a number of seconds from 0 up, got ${values.rest}`);
  const marks = new Set([1, 10, 50, count]);
  const result = await soak({
    count,
    ...(values.picture && { picture: path.resolve(values.picture) }),
    restMs: restS * 1000,
    pauseMs: pauseS * 1000,
    onGeneration(i, rss, ms) {
      if (marks.has(i) || (every > 0 && i % every === 0)) {
        process.stdout.write(`after generation ${String(i).padStart(4)}: ${mib(rss).padStart(10)} resident (${ms.toFixed(0)} ms)\n`);
      }
    },
  });
  process.stdout.write(`most resident: ${mib(result.max)}\n`);
  if (result.rested !== null) process.stdout.write(`after ${restS} s without work: ${mib(result.rested)}\n`);
  if (count >= 10) process.stdout.write(`growth from the 10th to the last: ${mib(result.rss[count - 1] - result.rss[9])}\n`);
  // The first generations start workers and warm the caches: left out.
  const steady = result.ms.slice(Math.min(2, count - 1));
  const steadyModule = result.moduleMs.slice(Math.min(2, count - 1));
  process.stdout.write(`per generation from the 3rd on: ${mean(steady).toFixed(0)} ms in all, ${mean(steadyModule).toFixed(0)} ms in the module for the globe\n`);
}

if (require.main === module) {
  main().catch((err) => {
    process.stderr.write(`soak: ${err.stack || err.message}\n`);
    process.exit(1);
  });
}

module.exports = { soak, rssOf };
