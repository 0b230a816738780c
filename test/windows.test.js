// What only the Windows module has: the Node-API imports bound to whatever
// executable hosts it, and the COM apartment rules of the picture decoder.
// Needs the test tools built beside the module (npm run test:windows does
// both and runs this under Wine).
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { generateSTL, nativePath } = require('..');
const native = require('../lib/native');
const { gradientPng, rgbaPng } = require('./support/png');

const skip = process.platform === 'win32'
  ? false
  : 'Windows only: these test the Windows build of the module in a Windows node.exe (npm run test:windows)';
const toolsDir = process.env.QUORVEL_WINDOWS_TEST_TOOLS || path.join(path.dirname(nativePath), 'test-tools');
const PICTURE = gradientPng(16, 8);

// The delay-load helper's exception for a module it cannot find:
// VcppException(ERROR_SEVERITY_ERROR, ERROR_MOD_NOT_FOUND).
const DELAY_LOAD_MODULE_NOT_FOUND = 0xc06d007e;

function sha256(buf) {
  return crypto.createHash('sha256').update(buf).digest('hex');
}

function tool(name) {
  const file = path.join(toolsDir, name);
  assert.ok(fs.existsSync(file), `${file} is missing: build it with npm run test:windows`);
  return file;
}

describe('the host executable', { skip }, () => {
  let dir;
  let host;
  let child;
  let expected;

  before(() => {
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-host-'));
    // A copy of this very node.exe under another name, alone in its folder,
    // so that no file called node.exe can be found from there.
    host = path.join(dir, 'lamp-host.exe');
    fs.copyFileSync(process.execPath, host);
    child = path.join(dir, 'child.js');
    fs.writeFileSync(child, [
      "'use strict';",
      "const fs = require('node:fs');",
      "const crypto = require('node:crypto');",
      'const [modulePath, pictureFile, outFile] = process.argv.slice(2);',
      // quorvel_globe.node takes the file's bytes, quorvel_stl.node its base64 text.
      'const m = require(modulePath);',
      'const bytes = fs.readFileSync(pictureFile);',
      "const stl = m.generateGlobe ? m.generateGlobe(bytes, {}) : m.generateSTL(bytes.toString('base64'), 16, 8, {});",
      "fs.writeFileSync(outFile, JSON.stringify({ host: process.execPath, length: stl.length, sha256: crypto.createHash('sha256').update(stl).digest('hex') }));",
    ].join('\n'));
    fs.writeFileSync(path.join(dir, 'picture.png'), PICTURE);
    expected = generateSTL(PICTURE.toString('base64'), 16, 8, {});
  });

  after(() => {
    if (dir) fs.rmSync(dir, { recursive: true, force: true });
  });

  // Runs child.js in `executable` with `modulePath`; the result file is
  // there only if the module loaded and the call returned.
  function runChild(executable, modulePath, name) {
    const outFile = path.join(dir, `${name}.json`);
    const systemRoot = process.env.SystemRoot || 'C:\\windows';
    const run = spawnSync(executable, [child, modulePath, path.join(dir, 'picture.png'), outFile], {
      cwd: dir,
      // Nothing on the search path holds a node.exe.
      env: { SystemRoot: systemRoot, PATH: `${systemRoot}\\system32;${systemRoot}`, TEMP: os.tmpdir() },
      encoding: 'utf8',
      timeout: 120000,
    });
    const result = fs.existsSync(outFile) ? JSON.parse(fs.readFileSync(outFile, 'utf8')) : null;
    return { run, result };
  }

  for (const [name, modulePath] of [['quorvel_stl.node', nativePath], ['quorvel_globe.node', native.pathOf('globe')]]) {
    test(`under a host renamed from node.exe ${name} loads and gives the same bytes`, () => {
      const { run, result } = runChild(host, modulePath, `renamed-${name}`);
      assert.equal(run.status, 0, `renamed host failed (${run.status}): ${run.stderr}`);
      assert.equal(path.basename(result.host).toLowerCase(), 'lamp-host.exe');
      assert.equal(result.length, expected.length);
      assert.equal(result.sha256, sha256(expected));
    });
  }

  // The same module built without the loader hook shows what the hook does:
  // it works under node.exe and fails under the renamed host, where the
  // loader looks for a file called node.exe and finds none.
  test('without the hook the module works under node.exe only', () => {
    const unhooked = tool('quorvel_stl_unhooked.node');
    const control = runChild(process.execPath, unhooked, 'unhooked-node');
    assert.equal(control.run.status, 0, `unhooked module under node.exe failed: ${control.run.stderr}`);
    assert.equal(control.result.sha256, sha256(expected));

    const renamed = runChild(host, unhooked, 'unhooked-renamed');
    assert.equal(renamed.result, null, 'the unhooked module must not work under a renamed host');
    assert.equal(renamed.run.status >>> 0, DELAY_LOAD_MODULE_NOT_FOUND,
      `expected the delay-load failure 0x${DELAY_LOAD_MODULE_NOT_FOUND.toString(16)}, got status ${renamed.run.status}: ${renamed.run.stderr}`);
  });
});

describe('COM apartments in the picture decoder', { skip }, () => {
  // The probe decodes a file on fresh threads whose COM state it sets up
  // first, through the real imaging component, and reports per thread.
  const S_OK = '0x00000000';
  const S_FALSE = '0x00000001';
  const RPC_E_CHANGED_MODE = '0x80010106';
  let dir;
  const reports = {};

  before(() => {
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-com-'));
    const inputs = {
      // 3 x 2, top-left pixel (10, 20, 30, 40): straight RGBA in file order.
      picture: rgbaPng(3, 2, (x, y) => (x === 0 && y === 0 ? [10, 20, 30, 40] : [200, 100, 50, 255])),
      text: Buffer.from('hello, this is not a picture'),
    };
    for (const [name, bytes] of Object.entries(inputs)) {
      const file = path.join(dir, `${name}.bin`);
      fs.writeFileSync(file, bytes);
      const run = spawnSync(tool('apartment_probe.exe'), [file], { encoding: 'utf8', timeout: 120000 });
      assert.equal(run.status, 0, `apartment probe failed (${run.status}): ${run.stderr}`);
      reports[name] = Object.fromEntries(run.stdout.trim().split(/\r?\n/).map((line) => {
        const report = JSON.parse(line);
        return [report.setup, report];
      }));
    }
  });

  after(() => {
    if (dir) fs.rmSync(dir, { recursive: true, force: true });
  });

  const cases = [
    {
      name: 'a thread without COM: initialised with S_OK, uninitialised once, left without COM',
      setup: 'none',
      expect: { before: 'none', initStatuses: [S_OK], uninitializeCalls: 1, after: 'none' },
    },
    {
      name: 'a thread already multithreaded: S_FALSE, still balanced, the thread keeps its apartment',
      setup: 'multithreaded',
      expect: { setupStatus: S_OK, before: 'multithreaded', initStatuses: [S_FALSE], uninitializeCalls: 1, after: 'multithreaded', afterOwnUninitialize: 'none' },
    },
    {
      name: 'a single-threaded thread: RPC_E_CHANGED_MODE, works there, never uninitialises',
      setup: 'single-threaded',
      expect: { setupStatus: S_OK, before: 'single-threaded', initStatuses: [RPC_E_CHANGED_MODE], uninitializeCalls: 0, after: 'single-threaded', afterOwnUninitialize: 'none' },
    },
  ];
  for (const { name, setup, expect } of cases) {
    test(`${name}; the picture decodes`, () => {
      const { setup: _setup, width, height, firstPixel, ...apartment } = reports.picture[setup];
      assert.deepEqual(apartment, expect);
      assert.deepEqual({ width, height, firstPixel }, { width: 3, height: 2, firstPixel: [10, 20, 30, 40] });
    });
    test(`${name}; the same when the decode fails`, () => {
      const { setup: _setup, error, ...apartment } = reports.text[setup];
      assert.match(error, /^Failed to create PNG decoder from stream \(HRESULT=\d+\)$/);
      assert.deepEqual(apartment, expect);
    });
  }
});
