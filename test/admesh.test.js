// An independent reader's view of a generated globe: admesh must find one
// closed, consistently wound part with nothing to repair.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { generateSTL } = require('..');
const { readFacets, signedVolume } = require('./support/stl');

const SAMPLE = fs.readFileSync(path.join(__dirname, '..', 'samples', 'earth.jpg')).toString('base64');

function field(report, label) {
  const m = new RegExp(`^${label}\\s*:\\s*(-?[\\d.]+)(?:\\s+(-?[\\d.]+))?`, 'm').exec(report);
  assert.ok(m, `admesh report has no "${label}" line:\n${report}`);
  return m[2] === undefined ? Number(m[1]) : [Number(m[1]), Number(m[2])];
}

describe('admesh', () => {
  let dir;
  let stl;
  let report;

  before(() => {
    const probe = spawnSync('admesh', ['--version'], { encoding: 'utf8' });
    if (probe.error) {
      throw new Error(`admesh is needed for this test and could not be run (${probe.error.code}): install it with apt-get install admesh`);
    }
    stl = generateSTL(SAMPLE, 2048, 1024, {});
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-admesh-'));
    const file = path.join(dir, 'globe.stl');
    fs.writeFileSync(file, stl);
    const run = spawnSync('admesh', ['--exact', '--normal-directions', '--normal-values', file], {
      encoding: 'utf8',
      maxBuffer: 1 << 20,
    });
    assert.equal(run.status, 0, `admesh failed: ${run.stderr}`);
    report = run.stdout;
  });

  after(() => {
    if (dir) fs.rmSync(dir, { recursive: true, force: true });
  });

  test('reads 604,800 facets and keeps them all', () => {
    assert.deepEqual(field(report, 'Number of facets'), [604800, 604800]);
    assert.equal(field(report, 'Facets removed'), 0);
    assert.equal(field(report, 'Facets added'), 0);
  });

  test('finds one part with no open edge', () => {
    assert.equal(field(report, 'Number of parts'), 1);
    assert.deepEqual(field(report, 'Total disconnected facets'), [0, 0]);
    assert.deepEqual(field(report, 'Facets with 1 disconnected edge'), [0, 0]);
    assert.equal(field(report, 'Edges fixed'), 0);
  });

  test('finds no degenerate facet and no facet wound the wrong way', () => {
    assert.equal(field(report, 'Degenerate facets'), 0);
    assert.equal(field(report, 'Backwards edges'), 0);
    assert.equal(field(report, 'Facets reversed'), 0);
  });

  test('finds every stored normal in agreement with its facet', () => {
    assert.equal(field(report, 'Normals fixed'), 0);
  });

  test('measures a positive volume that agrees with our own', () => {
    const volume = field(report, '.*Volume');
    assert.ok(volume > 0, `volume ${volume}`);
    const ours = signedVolume(readFacets(stl));
    assert.ok(Math.abs(volume - ours) < 1e-3 * ours, `admesh ${volume}, ours ${ours}`);
  });
});
