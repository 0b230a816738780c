#!/usr/bin/env node
// One table of every benchmark: the C++ stages and whole globe (default grid
// and the doubled grid), the memory floor, whole generateSTL calls from a
// script with their peak RSS, the command line as a whole process, and the
// static page's WebAssembly engine in chromium. Needs libbenchmark-dev,
// Debian's chromium and the static page (npm run build:web).
'use strict';

const { execFileSync } = require('node:child_process');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const buildDir = path.join(root, 'build-bench');
const headers = require('node-api-headers').include_dir;
const jobs = String(os.availableParallelism ? os.availableParallelism() : os.cpus().length);
const quiet = { cwd: root, stdio: ['ignore', 'ignore', 'inherit'] };

execFileSync('cmake', ['-S', root, '-B', buildDir, '-DCMAKE_BUILD_TYPE=Release', '-DQUORVEL_BENCHMARKS=ON',
  `-DNODE_API_HEADERS_DIR=${headers}`], quiet);
execFileSync('cmake', ['--build', buildDir, '--parallel', jobs], quiet);
// The script figures need the Release module in build/.
execFileSync(process.execPath, [path.join(__dirname, 'build.js')], quiet);

function gbench(binary, filter) {
  const out = execFileSync(path.join(buildDir, 'bench', binary),
    [`--benchmark_filter=${filter}`, '--benchmark_repetitions=9', '--benchmark_format=json'],
    { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'], maxBuffer: 1 << 26 });
  // Median and minimum over the repetitions: this machine's timings spread
  // widely, and the median is what the targets use.
  const runs = new Map();
  for (const b of JSON.parse(out).benchmarks) {
    if (b.run_type !== 'iteration') continue;
    const ms = b.real_time * { ns: 1e-6, us: 1e-3, ms: 1, s: 1e3 }[b.time_unit];
    if (!runs.has(b.run_name)) runs.set(b.run_name, { times: [], facets: b.facets });
    runs.get(b.run_name).times.push(ms);
  }
  const result = new Map();
  for (const [name, r] of runs) {
    r.times.sort((x, y) => x - y);
    result.set(name, { ms: r.times[r.times.length >> 1], min: r.times[0], facets: r.facets });
  }
  return result;
}

const base = gbench('quorvel_bench', '.');
const doubled = gbench('quorvel_bench_x2', 'WholeCallNative');
const script = JSON.parse(execFileSync(process.execPath, [path.join(root, 'bench', 'node_bench.js'), '20', '--json'],
  { encoding: 'utf8', cwd: root }));

// The command line writing the sample's globe against a bare node started in
// the same run, alternating so that both see the same machine.
function processTimes(runs) {
  const out = path.join(os.tmpdir(), `quorvel-bench-${process.pid}.stl`);
  const cli = [path.join(root, 'bin', 'quorvel-stl.js'), path.join(root, 'samples', 'earth.jpg'), '-o', out];
  const time = (args) => {
    const start = process.hrtime.bigint();
    execFileSync(process.execPath, args, { stdio: 'ignore' });
    return Number(process.hrtime.bigint() - start) / 1e6;
  };
  const bare = [];
  const whole = [];
  time(cli);  // warm the file cache
  for (let i = 0; i < runs; i++) {
    bare.push(time(['-e', '0']));
    whole.push(time(cli));
  }
  require('node:fs').rmSync(out, { force: true });
  const median = (xs) => xs.sort((a, b) => a - b)[xs.length >> 1];
  return { bare: median(bare), cli: median(whole) };
}
const processes = processTimes(15);
// The command line's daily paths, interleaved (bench/cli_paths.js; needs
// cjpeg, Debian's libjpeg-turbo-progs, for the stand-in phone photos).
const paths = JSON.parse(execFileSync(process.execPath, [path.join(root, 'bench', 'cli_paths.js'), '5', '--json'],
  { encoding: 'utf8', cwd: root }));
// What scaled decoding would change in the walls, on the stand-in photos
// and the sample.
const scaled = (() => {
  const { makePhoto } = require(path.join(root, 'bench', 'phone_photo.js'));
  const dir = require('node:fs').mkdtempSync(path.join(os.tmpdir(), 'quorvel-scaled-'));
  try {
    const photos = [makePhoto(path.join(dir, 'phone-hard.jpg')), makePhoto(path.join(dir, 'phone-scene.jpg'), undefined, undefined, true)];
    return execFileSync(path.join(buildDir, 'bench', 'quorvel_scaled_decoding'), [...photos, path.join(root, 'samples', 'earth.jpg')],
      { encoding: 'utf8' });
  } finally {
    require('node:fs').rmSync(dir, { recursive: true, force: true });
  }
})();

// The static page's engine in chromium against the native module, on the
// sample at the defaults (bench/web_engine.js; needs npm run build:web and
// Debian's chromium).
const web = JSON.parse(execFileSync(process.execPath, [path.join(root, 'bench', 'web_engine.js'), '7', '--json'],
  { encoding: 'utf8', cwd: root }));

const rows = [];
for (const [name, r] of base) rows.push([name.replace(/^BM_/, ''), `${r.ms.toFixed(2)} ms (min ${r.min.toFixed(2)})`]);
const whole = base.get('BM_WholeCallNative');
const wholeX2 = doubled.get('BM_WholeCallNative');
rows.push(['WholeCallNative, 401 x 1600 grid', `${wholeX2.ms.toFixed(2)} ms (min ${wholeX2.min.toFixed(2)})`]);
rows.push(['generateSTL from a script, median of 20', `${script.calls.median.toFixed(2)} ms (p10 ${script.calls.p10.toFixed(1)}, p90 ${script.calls.p90.toFixed(1)})`]);
rows.push(['command line, whole process, median of 15', `${processes.cli.toFixed(0)} ms (bare node ${processes.bare.toFixed(0)} ms)`]);
rows.push(['peak RSS: module loaded / one call', `${script.loadedMiB.toFixed(1)} / ${script.calledMiB.toFixed(1)} MiB`]);

const floor = base.get('BM_Floor').ms;
const perFacet = whole.ms / whole.facets;
const perFacetX2 = wholeX2.ms / wholeX2.facets;
const targets = [
  ['1. script call / floor (target <= 1.4)', (script.calls.median / floor).toFixed(2)],
  ['2. RSS added by one call (target <= 45 MiB)', `${(script.calledMiB - script.loadedMiB).toFixed(1)} MiB`],
  ['3. time per facet, doubled / default (target <= 1.3)', `${(perFacetX2 / perFacet).toFixed(2)} (${wholeX2.facets} vs ${whole.facets} facets)`],
  ['4. command line / bare node (target <= 3.5)', (processes.cli / processes.bare).toFixed(2)],
];

console.log(`quorvel-stl benchmarks, ${os.cpus().length} cores, median (and minimum) of 9 repetitions`);
for (const [k, v] of rows) console.log(`  ${k.padEnd(44)} ${v}`);
console.log('targets');
for (const [k, v] of targets) console.log(`  ${k.padEnd(54)} ${v}`);

console.log(`the command line's daily paths, whole processes, median of ${paths.rounds} interleaved rounds, largest peak RSS`);
for (const r of paths.table) console.log(`  ${r.name.padEnd(44)} ${r.ms.toFixed(0).padStart(6)} ms ${r.peakMB.toFixed(0).padStart(6)} MB`);
const detail4 = paths.table.filter((r) => r.name.includes('--detail 4'));
for (const [k, v] of [
  ['5. -o .3mf / -o .stl at detail 1 (target <= 1.3)', paths.ratios.threeMfDetail1.toFixed(2)],
  ['6. -o .3mf / -o .stl at detail 4 (target <= 1.3)', paths.ratios.threeMfDetail4.toFixed(2)],
  ['7. peak RSS at detail 4, STL and 3MF (target <= 400 MB)', detail4.map((r) => `${r.peakMB.toFixed(0)} MB`).join(', ')],
  ['8. 24 MP photo / sample at detail 1 (target <= 1.3)', `${paths.ratios.photoScene.toFixed(2)} (a scene), ${paths.ratios.photoHard.toFixed(2)} (the hard case)`],
  ['9. static page in chromium / native (target <= 2)', `${web.ratio.toFixed(2)} (${web.page.toFixed(0)} vs ${web.native.toFixed(0)} ms, the sample)`],
]) console.log(`  ${k.padEnd(54)} ${v}`);
console.log('scaled decoding against the whole picture, walls of area sampling (not used by the package)');
process.stdout.write(scaled.replace(/^/gm, '  '));
