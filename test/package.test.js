// The npm package: what `npm pack` puts in it, the install step that uses a
// prebuilt module when one loads and builds from source otherwise, and the
// prebuilt module of this platform against the source build.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { prebuildCandidates, hasPrebuild, MODULES, TARGETS, PREBUILDS_DIR } = require('../lib/prebuilds');
const { gradientPng } = require('./support/png');

const ROOT = path.join(__dirname, '..');
// The source build this process's modules come from: the folder the Wine
// runner names (build-windows) or build/.
const BUILD = process.env.QUORVEL_STL_NATIVE ? path.dirname(process.env.QUORVEL_STL_NATIVE)
  : process.env.QUORVEL_BUILD_DIR || path.join(ROOT, 'build');
// The largest file is the prebuilt x64 globe module, about 5.7 MB since it
// carries FreeType and HarfBuzz (about 2 MB of code) for the design.
const MAX_FILE_BYTES = 7 * 1024 * 1024;
// Under Wine there is no npm and no Unix shell for the stand-in cmake.
const NO_NPM = process.platform === 'win32' && 'npm and the install step are checked on Linux';
const BUILT = MODULES.every((m) => fs.existsSync(path.join(BUILD, `${m}.node`)));
const HAS_PREBUILDS = fs.existsSync(PREBUILDS_DIR);

const tempDirs = [];
after(() => tempDirs.forEach((d) => fs.rmSync(d, { recursive: true, force: true })));
function tempDir(prefix) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  tempDirs.push(dir);
  return dir;
}

describe('npm pack', { skip: NO_NPM }, () => {
  let files;
  before(() => {
    // --ignore-scripts: prepack would build every prebuild first.
    const out = execFileSync('npm', ['pack', '--dry-run', '--json', '--ignore-scripts'], {
      cwd: ROOT, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'],
    });
    files = new Map(JSON.parse(out)[0].files.map((f) => [f.path, f.size]));
  });

  test('leaves out the tests, the build folders and the development tools', () => {
    const leftOut = [/^test\//, /^tests\//, /^build[^/]*\//, /^fuzz\//, /^bench\//, /^\.ci\//,
      /^scripts\/(prebuild|windows|leaks)\//, /^prebuilds\/.*\.(pdb|log)$/];
    const wrong = [...files.keys()].filter((f) => leftOut.some((re) => re.test(f)));
    assert.deepEqual(wrong, []);
  });

  test('holds every file the package runs, and what the source build compiles', () => {
    const pkg = JSON.parse(fs.readFileSync(path.join(ROOT, 'package.json'), 'utf8'));
    const scriptFile = (command) => command.match(/^node (\S+)/)[1];
    const cmake = fs.readFileSync(path.join(ROOT, 'CMakeLists.txt'), 'utf8');
    const compiled = [...new Set(cmake.match(/\bsrc\/[\w/.-]+\.(?:cpp|c|h)\b/g))];
    assert.ok(compiled.length > 10, 'CMakeLists.txt names the sources');
    const needed = [pkg.main, ...Object.values(pkg.bin), scriptFile(pkg.scripts.install), 'scripts/build.js',
      'lib/prebuilds.js', 'lib/native.js', 'CMakeLists.txt', ...compiled];
    assert.deepEqual(needed.filter((f) => !files.has(f)), []);
  });

  test('every prebuild is in it when there is a prebuilds folder', { skip: !HAS_PREBUILDS && 'no prebuilds/ (scripts/prebuild/all.sh makes it)' }, () => {
    const expected = TARGETS.flatMap((t) => MODULES.map((m) => `prebuilds/${t}/${m}.node`));
    assert.deepEqual(expected.filter((f) => !files.has(f)), []);
    const stray = [...files.keys()].filter((f) => f.startsWith('prebuilds/') && !expected.includes(f));
    assert.deepEqual(stray, []);
  });

  test('no file is over 7 MB', () => {
    const large = [...files].filter(([, size]) => size > MAX_FILE_BYTES).map(([f, size]) => `${f}: ${size} bytes`);
    assert.deepEqual(large, []);
  });
});

// hasPrebuild: true only when every module has its file in this platform's
// and arch's folder.
test('hasPrebuild asks for every module in the folder of this platform and arch', () => {
  const dir = tempDir('quorvel-lookup-');
  const put = (folder, module) => {
    fs.mkdirSync(path.join(dir, folder), { recursive: true });
    fs.writeFileSync(path.join(dir, folder, `${module}.node`), '');
  };
  const here = { platform: 'linux', arch: 'arm64', dir };
  const steps = [
    { put: null, expected: false },
    { put: ['linux-x64', 'quorvel_stl'], expected: false },
    { put: ['linux-x64', 'quorvel_globe'], expected: false },
    { put: ['linux-arm64', 'quorvel_stl'], expected: false },
    { put: ['linux-arm64', 'quorvel_globe'], expected: true },
  ];
  for (const step of steps) {
    if (step.put) put(...step.put);
    assert.equal(hasPrebuild(here), step.expected, `after ${step.put}`);
  }
  assert.equal(hasPrebuild({ ...here, arch: 'x64' }), true);
  assert.equal(hasPrebuild({ ...here, platform: 'win32', arch: 'x64' }), false);
  for (const file of [...prebuildCandidates('quorvel_stl'), ...prebuildCandidates('quorvel_globe.node', here)]) {
    assert.ok(path.isAbsolute(file), file);
  }
});

// scripts/install.js in a copy of the package, with a stand-in cmake first on
// PATH that records its calls and fails: so a source build shows as a call,
// and no real compiler runs.
describe('install step', { skip: NO_NPM || (!BUILT && `no source build in ${BUILD}`) }, () => {
  const GARBAGE = Buffer.from('this is no shared object');

  function packageCopy({ prebuilt }) {
    const dir = tempDir('quorvel-install-');
    for (const file of ['scripts/install.js', 'scripts/build.js', 'lib/prebuilds.js']) {
      fs.mkdirSync(path.dirname(path.join(dir, file)), { recursive: true });
      fs.copyFileSync(path.join(ROOT, file), path.join(dir, file));
    }
    // Each module's file: bytes, or the name of a module of the source build.
    for (const [module, content] of Object.entries(prebuilt)) {
      const file = prebuildCandidates(module, { dir: path.join(dir, 'prebuilds') })[0];
      fs.mkdirSync(path.dirname(file), { recursive: true });
      if (Buffer.isBuffer(content)) fs.writeFileSync(file, content);
      else fs.copyFileSync(path.join(BUILD, `${content}.node`), file);
    }
    const bin = path.join(dir, 'fake-bin');
    fs.mkdirSync(bin);
    fs.writeFileSync(path.join(bin, 'cmake'), `#!/bin/sh\necho "$@" >> "${path.join(dir, 'cmake-calls')}"\nexit 1\n`,
      { mode: 0o755 });
    return dir;
  }

  function install(dir, env = {}) {
    const run = spawnSync(process.execPath, [path.join(dir, 'scripts', 'install.js')], {
      cwd: dir, encoding: 'utf8',
      env: { ...process.env, PATH: `${path.join(dir, 'fake-bin')}${path.delimiter}${process.env.PATH}`,
        NODE_PATH: path.join(ROOT, 'node_modules'), QUORVEL_BUILD_DIR: path.join(dir, 'build'),
        QUORVEL_BUILD_FROM_SOURCE: '', ...env },
    });
    const callsFile = path.join(dir, 'cmake-calls');
    const cmakeCalls = fs.existsSync(callsFile) ? fs.readFileSync(callsFile, 'utf8').trim().split('\n') : [];
    return { status: run.status, output: run.stdout + run.stderr, cmakeCalls };
  }

  const BOTH = { quorvel_stl: 'quorvel_stl', quorvel_globe: 'quorvel_globe' };
  const cases = [
    { name: 'both prebuilds load: nothing is built', prebuilt: BOTH,
      status: 0, builds: false, says: /using the prebuilt native modules for \S+; nothing to build/ },
    { name: 'no prebuilds folder: built from source', prebuilt: {},
      status: 1, builds: true, says: /quorvel_stl\.node: not in the package[\s\S]*building them from source/ },
    { name: 'one prebuild missing: built from source', prebuilt: { quorvel_stl: 'quorvel_stl' },
      status: 1, builds: true, says: /quorvel_globe\.node: not in the package/ },
    { name: 'a prebuild that does not load: built from source, with the loader\'s reason',
      prebuilt: { quorvel_stl: GARBAGE, quorvel_globe: 'quorvel_globe' },
      status: 1, builds: true, says: /quorvel_stl\.node: Error: .*(invalid ELF header|too short)/ },
    { name: 'a module that loads but is the other one: built from source',
      prebuilt: { quorvel_stl: 'quorvel_stl', quorvel_globe: 'quorvel_stl' },
      status: 1, builds: true, says: /quorvel_globe\.node: it exports no generateGlobe/ },
    { name: 'QUORVEL_BUILD_FROM_SOURCE: built from source whatever loads',
      prebuilt: BOTH, env: { QUORVEL_BUILD_FROM_SOURCE: '1' },
      status: 1, builds: true, says: /QUORVEL_BUILD_FROM_SOURCE is set/ },
  ];
  for (const c of cases) {
    test(c.name, () => {
      const run = install(packageCopy({ prebuilt: c.prebuilt }), c.env);
      assert.match(run.output, c.says);
      assert.equal(run.status, c.status, run.output);
      if (c.builds) {
        assert.match(run.cmakeCalls[0] ?? '', /-S .* -B .*-DCMAKE_BUILD_TYPE=Release/, 'cmake configure called');
        assert.match(run.output, /It needs cmake, g\+\+, pkg-config and the picture libraries/);
      } else {
        assert.deepEqual(run.cmakeCalls, []);
      }
    });
  }
});

// The prebuild of this platform and arch against the source build: the same
// globe and preview bytes from the same picture (and on an arch without a
// source build here, scripts/prebuild/compare-arches.sh does the same).
describe('prebuilt module of this platform', {
  skip: (!fs.existsSync(prebuildCandidates('quorvel_globe')[0]) && 'no prebuild for this platform') ||
    (!BUILT && `no source build in ${BUILD}`),
}, () => {
  test('writes the globe and the preview as the source build does', () => {
    const picture = path.join(tempDir('quorvel-prebuilt-'), 'gradient.png');
    fs.writeFileSync(picture, gradientPng(64, 32));
    const outputs = (dir) => {
      const out = tempDir('quorvel-prebuilt-out-');
      const run = spawnSync(process.execPath, [path.join(ROOT, 'scripts', 'prebuild', 'smoke.js'), dir, picture, out],
        { encoding: 'utf8' });
      assert.equal(run.status, 0, run.stderr);
      return run.stdout.split('\n').filter((l) => l && !l.startsWith('node '));
    };
    const prebuilt = outputs(path.dirname(prebuildCandidates('quorvel_globe')[0]));
    assert.ok(prebuilt.some((l) => l.startsWith('globe.stl ')), prebuilt.join('\n'));
    // Every prebuild carries the design (FreeType and HarfBuzz linked in).
    assert.ok(prebuilt.some((l) => l.startsWith('design.stl ')), prebuilt.join('\n'));
    let source = outputs(BUILD);
    // A source build without FreeType and HarfBuzz has no design to compare.
    if (source.includes('design: the globe module has no design support')) {
      source = source.filter((l) => !l.startsWith('design'));
      prebuilt.splice(0, prebuilt.length, ...prebuilt.filter((l) => !l.startsWith('design')));
    }
    assert.deepEqual(prebuilt, source);
  });
});
