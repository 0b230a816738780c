// The 3MF package as readers we did not write see it: python's zipfile opens
// the archive and checks every entry's CRC, and its ElementTree parses the
// content types, the relationships and the model; the package of a globe
// holds the very solid of its STL. Then the globe written to a path as it is
// made: the same bytes, a block at a time from the API, its pool and the
// command line alike, and a failed write told as the output's, leaving any
// older file as it was.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const native = require('../lib/native');
const { globeFile, fileWriter, isWriteFailure } = require('../lib/globe-file');
const { isModuleFailure } = require('../lib/module-failure');
const { gradientPng } = require('./support/png');
const { generateGlobe, generateGlobeAsync, writeGlobe, writeGlobeAsync } = require('..');

const PICTURE = gradientPng(16, 8);

const CORE_NS = 'http://schemas.microsoft.com/3dmanufacturing/core/2015/02';

// Prints one JSON object: the entries in archive order, the first entry whose
// CRC is wrong (or null), and the parsed XML files.
const READER = String.raw`
import hashlib, json, sys, zipfile
import xml.etree.ElementTree as ET
CT = '{http://schemas.openxmlformats.org/package/2006/content-types}'
RELS = '{http://schemas.openxmlformats.org/package/2006/relationships}'
CORE = '{${CORE_NS}}'
with zipfile.ZipFile(sys.argv[1]) as z:
    out = {'bad': z.testzip(), 'entries': []}
    for info in z.infolist():
        data = z.read(info)
        # The model is tens of MB: its digest stands for its text.
        out['entries'].append({'name': info.filename, 'deflated': info.compress_type == zipfile.ZIP_DEFLATED,
                               'time': list(info.date_time), 'sha256': hashlib.sha256(data).hexdigest(),
                               'text': None if info.filename == '3D/3dmodel.model' else data.decode('utf-8')})
    types = ET.fromstring(z.read('[Content_Types].xml'))
    out['defaults'] = {d.get('Extension'): d.get('ContentType') for d in types.findall(CT + 'Default')}
    out['relationships'] = [r.attrib for r in ET.fromstring(z.read('_rels/.rels')).findall(RELS + 'Relationship')]
    model = ET.fromstring(z.read('3D/3dmodel.model'))
    mesh = model.find(CORE + 'resources/' + CORE + 'object/' + CORE + 'mesh')
    out['model'] = {
        'unit': model.get('unit'),
        'vertices': len(mesh.find(CORE + 'vertices')),
        'triangles': len(mesh.find(CORE + 'triangles')),
    }
print(json.dumps(out))
`;

// Writes to argv[2] the model's vertex and triangle counts (uint32), its
// vertices as float32 (the text read as a double, then rounded to float32 as
// a slicer loads it) and its triangles' vertex numbers (uint32), little
// endian; prints the archive's names and its first bad CRC (or null).
const MESH_READER = String.raw`
import json, struct, sys, zipfile
import xml.etree.ElementTree as ET
CORE = '{${CORE_NS}}'
with zipfile.ZipFile(sys.argv[1]) as z:
    bad = z.testzip()
    names = z.namelist()
    model = ET.fromstring(z.read('3D/3dmodel.model'))
mesh = model.find(CORE + 'resources/' + CORE + 'object/' + CORE + 'mesh')
vertices = mesh.find(CORE + 'vertices')
triangles = mesh.find(CORE + 'triangles')
with open(sys.argv[2], 'wb') as out:
    out.write(struct.pack('<II', len(vertices), len(triangles)))
    out.write(struct.pack('<%df' % (3 * len(vertices)), *[float(v.get(a)) for v in vertices for a in 'xyz']))
    out.write(struct.pack('<%dI' % (3 * len(triangles)), *[int(t.get(a)) for t in triangles for a in ('v1', 'v2', 'v3')]))
print(json.dumps({'names': names, 'bad': bad}))
`;

describe('the 3MF package', () => {
  let dir;
  let serial = 0;

  function unpack(zipBytes) {
    const file = path.join(dir, `package-${serial++}.3mf`);
    fs.writeFileSync(file, zipBytes);
    const run = spawnSync('python3', ['-c', READER, file], { encoding: 'utf8', maxBuffer: 1 << 24 });
    if (run.error) throw new Error(`python3 is needed for this test and could not be run (${run.error.code})`);
    assert.equal(run.status, 0, `python could not read the package:\n${run.stderr}`);
    return JSON.parse(run.stdout);
  }

  before(() => {
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-threemf-'));
  });

  after(() => {
    if (dir) fs.rmSync(dir, { recursive: true, force: true });
  });

  test('holds the module\'s model text with its content types and root relationship, deflated', () => {
    const { mesh } = require('../lib/options').checkGlobeOptions({});
    const model = native.globe().generateGlobeModel(PICTURE, {}, mesh);
    const read = unpack(generateGlobe(PICTURE, {}, { format: '3mf' }));
    assert.equal(read.bad, null, 'an entry failed its CRC check');
    assert.deepEqual(read.entries.map((e) => e.name), ['[Content_Types].xml', '_rels/.rels', '3D/3dmodel.model']);
    for (const entry of read.entries) assert.ok(entry.deflated, `${entry.name} is stored, not deflated`);
    assert.equal(read.entries[2].sha256, crypto.createHash('sha256').update(model).digest('hex'));
    assert.deepEqual(read.defaults, {
      rels: 'application/vnd.openxmlformats-package.relationships+xml',
      model: 'application/vnd.ms-package.3dmanufacturing-3dmodel+xml',
    });
    assert.equal(read.relationships.length, 1);
    assert.equal(read.relationships[0].Target, '/3D/3dmodel.model');
    assert.equal(read.relationships[0].Type, 'http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel');
    assert.ok(read.relationships[0].Id, 'the relationship has no Id');
    assert.equal(read.model.unit, 'millimeter');
    assert.equal(read.model.triangles, generateGlobe(PICTURE).readUInt32LE(80));
    assert.ok(read.model.vertices > 0);
  });

  test("with the 'prusa' hints, adds the slicer's settings file: full infill, 0.2 mm layers, no supports", () => {
    const read = unpack(generateGlobe(PICTURE, {}, { format: '3mf', slicerHints: 'prusa' }));
    assert.equal(read.bad, null, 'an entry failed its CRC check');
    assert.deepEqual(read.entries.map((e) => e.name),
      ['[Content_Types].xml', '_rels/.rels', '3D/3dmodel.model', 'Metadata/Slic3r_PE.config']);
    assert.ok(read.entries[3].deflated);
    // Every file in the package has a content type.
    assert.equal(read.defaults.config, 'text/plain');
    const lines = read.entries[3].text.split('\n');
    assert.equal(lines.pop(), '', 'the last line is not ended');
    // The reader skips the first line as a header; a setting there would be lost.
    assert.match(lines[0], /^; generated by /);
    const settings = {};
    for (const line of lines.slice(1)) {
      const m = /^; ([a-z_]+) = (\S+)$/.exec(line);
      assert.ok(m, `not a "; key = value" line: ${JSON.stringify(line)}`);
      assert.ok(!(m[1] in settings), `${m[1]} is set twice`);
      settings[m[1]] = m[2];
    }
    assert.equal(settings.fill_density, '100%');
    assert.equal(settings.layer_height, '0.2');
    assert.equal(settings.support_material, '0');
    assert.equal(settings.fill_pattern, 'rectilinear');
    // Without hints, no settings file and no content type for one.
    const plain = unpack(generateGlobe(PICTURE, {}, { format: '3mf', slicerHints: null }));
    assert.equal(plain.entries.length, 3);
    assert.ok(!('config' in plain.defaults));
  });

  // Per triangle, its three corners as the STL holds them (float32, little
  // endian) and as the package's model names them: the same, in the same
  // order and winding.
  test('generateGlobeAsync with format 3mf holds the STL\'s solid, vertex for vertex and triangle for triangle', async () => {
    const sample = path.join(__dirname, '..', 'samples', 'earth.jpg');
    const cases = [
      [{ diameter: 60, flattenBottom: true }, { slicerHints: 'prusa' }],
      [{}, { tone: 'linear', fit: 'repeat', repeat: 3 }],
    ];
    for (const [params, options] of cases) {
      const [packed, stl] = await Promise.all([
        generateGlobeAsync(sample, params, { ...options, format: '3mf' }),
        generateGlobeAsync(sample, params, { ...options, slicerHints: undefined, format: 'stl' }),
      ]);
      const file = path.join(dir, `globe-${serial++}.3mf`);
      const meshFile = `${file}.mesh`;
      fs.writeFileSync(file, packed);
      fs.writeFileSync(meshFile, ''); // there beforehand, so that the Windows run's stand-in passes its path on
      const run = spawnSync('python3', ['-c', MESH_READER, file, meshFile], { encoding: 'utf8' });
      if (run.error) throw new Error(`python3 is needed for this test and could not be run (${run.error.code})`);
      assert.equal(run.status, 0, `python could not read the package:\n${run.stderr}`);
      const { names, bad } = JSON.parse(run.stdout);
      assert.equal(bad, null);
      assert.deepEqual(names, ['[Content_Types].xml', '_rels/.rels', '3D/3dmodel.model', ...(options.slicerHints ? ['Metadata/Slic3r_PE.config'] : [])]);
      const mesh = fs.readFileSync(meshFile);
      const vertexCount = mesh.readUInt32LE(0);
      const triangleCount = mesh.readUInt32LE(4);
      const vertices = mesh.subarray(8, 8 + 12 * vertexCount);
      const corners = mesh.subarray(8 + 12 * vertexCount);
      assert.equal(corners.length, 12 * triangleCount);
      assert.equal(triangleCount, stl.readUInt32LE(80), JSON.stringify(options));
      const fromModel = Buffer.alloc(36 * triangleCount);
      const fromStl = Buffer.alloc(36 * triangleCount);
      const used = new Uint8Array(vertexCount);
      for (let i = 0; i < triangleCount; i++) {
        stl.copy(fromStl, 36 * i, 84 + 50 * i + 12, 84 + 50 * i + 48);
        for (let k = 0; k < 3; k++) {
          const v = corners.readUInt32LE(12 * i + 4 * k);
          assert.ok(v < vertexCount, `triangle ${i} names vertex ${v} of ${vertexCount}`);
          used[v] = 1;
          vertices.copy(fromModel, 36 * i + 12 * k, 12 * v, 12 * v + 12);
        }
      }
      const first = fromModel.findIndex((b, i) => b !== fromStl[i]);
      assert.equal(first, -1, `triangle ${Math.floor(first / 36)} differs (${JSON.stringify(options)})`);
      assert.ok(used.every(Boolean), 'the model lists a vertex no triangle uses');
      // The package is far smaller than the STL.
      assert.ok(packed.length < stl.length / 3, `${packed.length} bytes against the STL's ${stl.length}`);
    }
  });

  test('one globe packs to the same bytes in any time zone', () => {
    const script = `const fs = require('node:fs'); const { generateGlobe } = require(${JSON.stringify(path.join(__dirname, '..'))});`
      + `process.stdout.write(generateGlobe(fs.readFileSync(0), {}, { format: '3mf', slicerHints: 'prusa' }).toString('base64'));`;
    const packed = ['UTC', 'Asia/Tokyo', 'America/New_York'].map((tz) => {
      const run = spawnSync(process.execPath, ['-e', script], { input: PICTURE, encoding: 'utf8', maxBuffer: 1 << 26, env: { ...process.env, TZ: tz } });
      assert.equal(run.status, 0, run.stderr);
      return run.stdout;
    });
    assert.ok(packed[0].length > 0);
    assert.equal(packed[1], packed[0]);
    assert.equal(packed[2], packed[0]);
    const read = unpack(Buffer.from(packed[0], 'base64'));
    for (const entry of read.entries) assert.deepEqual(entry.time, [1980, 1, 1, 0, 0, 0], entry.name);
  });

  test('written to a path as it is made: the bytes of the Buffer call, and no file left by a failed call', async () => {
    const sample = path.join(__dirname, '..', 'samples', 'earth.jpg');
    for (const options of [{}, { format: '3mf', slicerHints: 'prusa' }, { detail: 2, format: '3mf' }]) {
      const whole = generateGlobe(sample, {}, options);
      const target = path.join(dir, `written-${serial++}`);
      assert.deepEqual(writeGlobe(sample, target, {}, options), { path: target, bytes: whole.length });
      assert.ok(fs.readFileSync(target).equals(whole), JSON.stringify(options));
      const other = `${target}-async`;
      assert.deepEqual(await writeGlobeAsync(sample, other, {}, options), { path: other, bytes: whole.length });
      assert.ok(fs.readFileSync(other).equals(whole), JSON.stringify(options));
    }
    // A picture the module refuses: the older file stays, nothing is added.
    const kept = path.join(dir, 'kept.stl');
    fs.writeFileSync(kept, 'an older globe');
    const before = fs.readdirSync(dir).sort();
    assert.throws(() => writeGlobe(Buffer.from('not a picture'), kept), (err) => isModuleFailure(err));
    await assert.rejects(writeGlobeAsync(Buffer.from('not a picture'), kept), (err) => isModuleFailure(err));
    assert.throws(() => writeGlobe(PICTURE, path.join(dir, 'no-such-folder', 'g.stl')), { code: 'ENOENT' });
    assert.equal(fs.readFileSync(kept, 'utf8'), 'an older globe');
    assert.deepEqual(fs.readdirSync(dir).sort(), before);
  });

  // The three ways to a file, each run in a child with every write it makes
  // through node:fs logged (test/support/write-log.js, which also sees the
  // pool's worker threads); `env` may ask a write to fail.
  const ROOT = path.join(__dirname, '..');
  const SAMPLE = path.join(ROOT, 'samples', 'earth.jpg');
  const WAYS = {
    writeGlobe: (target, options) => ['-e',
      `const { writeGlobe } = require(${JSON.stringify(ROOT)});` +
      `writeGlobe(${JSON.stringify(SAMPLE)}, ${JSON.stringify(target)}, {}, ${JSON.stringify(options)});`],
    writeGlobeAsync: (target, options) => ['-e',
      `const { writeGlobeAsync } = require(${JSON.stringify(ROOT)});` +
      `writeGlobeAsync(${JSON.stringify(SAMPLE)}, ${JSON.stringify(target)}, {}, ${JSON.stringify(options)})` +
      '.catch((err) => { console.error(err.code, err.message); process.exitCode = 1; });'],
    'the command line': (target, options) => [path.join(ROOT, 'bin', 'quorvel-stl.js'), SAMPLE, '-o', target,
      ...Object.entries(options).flatMap(([key, value]) => [`--${key}`, String(value)])],
  };
  function runLogged(way, target, options, env = {}) {
    const log = path.join(dir, `writes-${serial++}.log`);
    const run = spawnSync(process.execPath, ['-r', path.join(__dirname, 'support', 'write-log.js'), ...WAYS[way](target, options)],
      { encoding: 'utf8', env: { ...process.env, QUORVEL_TEST_WRITE_LOG: log, ...env } });
    const writes = fs.readFileSync(log, 'utf8').split('\n').filter(Boolean).map((line) => {
      const [bytes, file] = line.split('\t');
      return { bytes: Number(bytes), file };
    });
    fs.rmSync(log);
    return { ...run, writes };
  }

  test('writeGlobe, writeGlobeAsync and the command line write the file a block at a time, never whole', () => {
    // Files of some tens of MB, where a block of the file is a small share.
    for (const options of [{}, { format: '3mf', detail: 2 }]) {
      const size = generateGlobe(SAMPLE, {}, options).length;
      for (const way of Object.keys(WAYS)) {
        const label = `${way}, ${JSON.stringify(options)}`;
        const target = path.join(dir, `streamed-${serial++}.${options.format || 'stl'}`);
        const run = runLogged(way, target, options);
        assert.equal(run.status, 0, `${label}: ${run.stderr}`);
        assert.equal(fs.statSync(target).size, size, label);
        // Every byte goes to the temporary file beside the target.
        const temp = new RegExp(`^\\.${path.basename(target).replace(/\./g, '\\.')}\\.\\d+-[0-9a-f]{8}\\.tmp$`);
        const elsewhere = run.writes.filter((w) => path.dirname(w.file) !== dir || !temp.test(path.basename(w.file)));
        assert.deepEqual(elsewhere, [], `${label}: writes to other files than the temporary one`);
        assert.equal(run.writes.reduce((n, w) => n + w.bytes, 0), size, label);
        const largest = Math.max(...run.writes.map((w) => w.bytes));
        assert.ok(largest <= size / 10,
          `${label}: one write took ${largest} of the file's ${size} bytes, so the file was held whole or nearly`);
      }
    }
  });

  test('a write that fails midway through the file leaves the older file as it was and no temporary file', () => {
    for (const way of Object.keys(WAYS)) {
      for (const options of [{}, { format: '3mf' }]) {
        const label = `${way}, ${JSON.stringify(options)}`;
        const folder = fs.mkdtempSync(path.join(dir, 'failing-'));
        const target = path.join(folder, `globe.${options.format || 'stl'}`);
        fs.writeFileSync(target, 'an older globe');
        // The third block of the file meets a full disk.
        const run = runLogged(way, target, options, { QUORVEL_TEST_FAIL_WRITE: '3' });
        assert.notEqual(run.status, 0, `${label}: the run did not fail`);
        assert.match(run.stderr, /ENOSPC/, label);
        assert.equal(run.writes.length, 2, `${label}: the run stopped at its first failed write`);
        assert.deepEqual(fs.readdirSync(folder), ['globe.' + (options.format || 'stl')], label);
        assert.equal(fs.readFileSync(target, 'utf8'), 'an older globe', label);
      }
    }
  });

  test('a write that fails mid-file is the output\'s failure, passed on unchanged, not the module\'s', () => {
    const { checkGlobeOptions } = require('../lib/options');
    const picture = fs.readFileSync(path.join(__dirname, '..', 'samples', 'earth.jpg'));
    for (const format of ['stl', '3mf']) {
      const fd = fs.openSync(path.join(dir, `failing-${serial++}.${format}`), 'w');
      const write = fileWriter(fd);
      let calls = 0;
      // The file is closed under the writer after its first block.
      const closing = (buffer, length) => {
        if (++calls === 2) fs.closeSync(fd);
        write(buffer, length);
      };
      const { mesh, file } = checkGlobeOptions({ format });
      assert.throws(() => globeFile(native.globe(), picture, {}, mesh, file, closing),
        (err) => err.code === 'EBADF' && isWriteFailure(err) && !isModuleFailure(err), format);
      assert.equal(calls, 2, format);
    }
  });
});

// The design a 3MF made from one carries, beside the mesh: entries of their
// own with their content types, which a package reader checks, and read
// back by the module into the design that makes the same globe.
const DESIGN_READER = String.raw`
import hashlib, json, sys, zipfile
import xml.etree.ElementTree as ET
CT = '{http://schemas.openxmlformats.org/package/2006/content-types}'
with zipfile.ZipFile(sys.argv[1]) as z:
    types = ET.fromstring(z.read('[Content_Types].xml'))
    defaults = {d.get('Extension').lower() for d in types.findall(CT + 'Default')}
    overrides = {o.get('PartName').lower(): o.get('ContentType') for o in types.findall(CT + 'Override')}
    names = z.namelist()
    print(json.dumps({
        'bad': z.testzip(),
        'names': names,
        # Every part but the content types has a type, by name or by extension.
        'untyped': [n for n in names if n != '[Content_Types].xml' and ('/' + n).lower() not in overrides
                    and n.rsplit('.', 1)[-1].lower() not in defaults],
        'overrides': overrides,
        'design': z.read('Metadata/quorvel/design.json').decode('utf-8') if 'Metadata/quorvel/design.json' in names else None,
        'sha256': {n: hashlib.sha256(z.read(n)).hexdigest() for n in names if n.startswith('Metadata/quorvel/files/')},
    }))
`;

const designBuilt = native.globe().facts.design === true;

describe('the design a 3MF carries', { skip: !designBuilt && 'this build of the module has no design library (facts.design is false)' }, () => {
  const { designOfPackage } = require('../lib/threemf');
  const ROOT = path.join(__dirname, '..');
  const CLI = path.join(ROOT, 'bin', 'quorvel-stl.js');
  const FONT = path.join(ROOT, 'fonts', 'Gentium-R.ttf');
  let dir;
  let serial = 0;
  before(() => {
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-design-3mf-'));
  });
  after(() => {
    if (dir) fs.rmSync(dir, { recursive: true, force: true });
  });

  function read(bytes) {
    const file = path.join(dir, `design-${serial++}.3mf`);
    fs.writeFileSync(file, bytes);
    const run = spawnSync('python3', ['-c', DESIGN_READER, file], { encoding: 'utf8', maxBuffer: 1 << 24 });
    if (run.error) throw new Error(`python3 is needed for this test and could not be run (${run.error.code})`);
    assert.equal(run.status, 0, `python could not read the package:\n${run.stderr}`);
    return JSON.parse(run.stdout);
  }
  const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

  const dog = gradientPng(12, 12);
  const fontFile = fs.readFileSync(FONT);
  const design = {
    background: { picture: PICTURE, fit: 'fill', turn: 20 },
    layers: [
      { picture: dog, turn: 90, height: 10, width: 30, rotate: 12.5 },
      { text: 'Anna 2027', size: 9, height: -25, outline: 0.5 },
      { text: 'Ben', font: fontFile, size: 8, turn: 180, tone: 'light' },
    ],
  };

  test('its entries are typed and hold the design\'s own files; the design read back makes the same globe and package', () => {
    const threeMf = generateGlobe(design, {}, { format: '3mf' });
    const seen = read(threeMf);
    assert.equal(seen.bad, null);
    assert.deepEqual(seen.untyped, []);
    assert.deepEqual(seen.names.slice(3), [
      'Metadata/quorvel/design.json', 'Metadata/quorvel/files/picture-1', 'Metadata/quorvel/files/picture-2',
      'Metadata/quorvel/files/font-3.ttf']);
    assert.equal(seen.overrides['/metadata/quorvel/design.json'], 'application/json');
    // The named font ships with every engine: only the maker's files travel.
    assert.deepEqual(seen.sha256, {
      'Metadata/quorvel/files/picture-1': sha256(PICTURE),
      'Metadata/quorvel/files/picture-2': sha256(dog),
      'Metadata/quorvel/files/font-3.ttf': sha256(fontFile),
    });
    // Every key written out, in the reader's order, whatever the maker wrote.
    assert.deepEqual(Object.entries(JSON.parse(seen.design).layers[1]), Object.entries({
      text: 'Anna 2027', font: 'sans', size: 9, turn: 0, height: -25, rotate: 0, tone: 'dark', outline: 0.5, hidden: false }));

    const back = designOfPackage(native.globe().readDesignFromPackage(threeMf));
    assert.ok(generateGlobe(back).equals(generateGlobe(design)), 'the STL of the design read back differs');
    assert.ok(generateGlobe(back, {}, { format: '3mf' }).equals(threeMf), 'the package made again differs');
  });

  test('a globe of one picture, or of a design without layers, carries none, and reading one is refused', () => {
    const refusal = 'This 3MF carries no design: it was made from a single picture, or by another program';
    const single = generateGlobe(PICTURE, {}, { format: '3mf' });
    assert.ok(generateGlobe({ background: { picture: PICTURE }, layers: [] }, {}, { format: '3mf' }).equals(single));
    assert.deepEqual(read(single).names, ['[Content_Types].xml', '_rels/.rels', '3D/3dmodel.model']);
    assert.throws(() => native.globe().readDesignFromPackage(single), { message: refusal });
    assert.throws(() => native.globe().readDesignFromPackage(PICTURE),
      { message: "This 3MF's design cannot be read: it is not a zip: it has no end of central directory record" });
    assert.throws(() => native.globe().readDesignFromPackage('lamp.3mf'),
      { name: 'TypeError', message: 'readDesignFromPackage: expected a Buffer or Uint8Array' });
  });

  test('the command line makes from lamp.3mf the STL its design file makes, and refuses a 3MF without one', () => {
    fs.writeFileSync(path.join(dir, 'photo.png'), PICTURE);
    fs.mkdirSync(path.join(dir, 'more'), { recursive: true });
    fs.writeFileSync(path.join(dir, 'more', 'dog.png'), dog);
    fs.writeFileSync(path.join(dir, 'lamp.json'), JSON.stringify({
      background: { picture: 'photo.png', fit: 'fill' },
      layers: [{ picture: 'more/dog.png', turn: 90, width: 30 }, { text: 'Anna 2027', size: 9, height: -25 }],
    }));
    const cli = (...args) => spawnSync(process.execPath, [CLI, ...args], { cwd: dir, encoding: 'utf8' });
    for (const args of [['--design', 'lamp.json', '-o', 'lamp.3mf'], ['--design', 'lamp.json', '-o', 'direct.stl'],
      ['lamp.3mf', '-o', 'lamp.stl'], ['photo.png', '-o', 'plain.3mf']]) {
      const run = cli(...args);
      assert.equal(run.status, 0, `${args.join(' ')}: ${run.stderr}`);
    }
    assert.ok(fs.readFileSync(path.join(dir, 'lamp.stl')).equals(fs.readFileSync(path.join(dir, 'direct.stl'))));
    const refused = cli('plain.3mf', '-o', 'plain.stl');
    assert.equal(refused.status, 3);
    assert.equal(refused.stderr,
      'quorvel-stl: "plain.3mf": This 3MF carries no design: it was made from a single picture, or by another program\n');
    assert.equal(fs.existsSync(path.join(dir, 'plain.stl')), false);
  });

  // The page names the files by the names they were chosen by, numbered
  // where two share one; the package names a design file's files by their
  // paths' names. Either way the core names the entries, by the design's
  // order, so the same design, files and options make the same 3MF.
  test('the page\'s design and the command line\'s design file of the same layers and files make the same 3MF', async () => {
    const model = await import('../web/design/model.js');
    const other = gradientPng(10, 14);
    for (const [file, bytes] of [['my photo.png', PICTURE], ['a/dog.png', dog], ['b/dog.png', other], ['My Font.ttf', fontFile]]) {
      fs.mkdirSync(path.dirname(path.join(dir, file)), { recursive: true });
      fs.writeFileSync(path.join(dir, file), bytes);
    }
    fs.writeFileSync(path.join(dir, 'page.json'), JSON.stringify({
      background: { picture: 'my photo.png', fit: 'repeat', repeat: 3 },
      layers: [
        { picture: 'a/dog.png', turn: 90, height: 10, width: 30 },
        { text: 'Anna', font: 'My Font.ttf', size: 9, height: -25, tone: 'light', filament: 2 },
        { picture: 'b/dog.png', turn: -60, rotate: 20, hidden: true },
        { picture: 'my photo.png', turn: 170, width: 25, brightness: 10 },
        { text: '', font: 'serif' },
      ],
    }));
    const design = new model.Design();
    const files = new Map();
    const picture = (bytes, label) => {
      const name = design.fileName('picture', label);
      files.set(name, new Blob([bytes]));
      return design.add(model.pictureLayer(name, label));
    };
    design.set(picture(dog, 'dog.png'), { turn: 90, height: 10, width: 30 });
    const font = design.fileName('font', 'My Font.ttf');
    files.set(font, new Blob([fontFile]));
    design.set(design.add(model.textLayer('Anna')), { font, fontLabel: 'My Font.ttf', size: 9, height: -25, tone: 'light', filament: 2 });
    design.set(picture(other, 'dog.png'), { turn: -60, rotate: 20, hidden: true });
    design.set(picture(PICTURE, 'my photo.png'), { turn: 170, width: 25, brightness: 10 });
    design.set(design.add(model.textLayer('')), { font: 'serif', height: 0 });
    const background = { name: 'background.png', file: new File([PICTURE], 'my photo.png'), fit: 'repeat', repeat: 3 };
    const engine = model.toEngine(design, files, background);
    const loaded = { design: engine.design, files: {} };
    for (const [name, blob] of Object.entries(engine.files)) loaded.files[name] = Buffer.from(await blob.arrayBuffer());
    const fromPage = generateGlobe(loaded, { diameter: 90 }, { format: '3mf', detail: 1 });
    const run = spawnSync(process.execPath, [CLI, '--design', 'page.json', '--diameter', '90', '-o', 'page.3mf'], { cwd: dir, encoding: 'utf8' });
    assert.equal(run.status, 0, run.stderr);
    const seen = read(fromPage);
    assert.deepEqual(seen.names.slice(4), ['Metadata/quorvel/files/my_photo.png', 'Metadata/quorvel/files/dog.png',
      'Metadata/quorvel/files/My_Font.ttf', 'Metadata/quorvel/files/2-dog.png']);
    assert.ok(fromPage.equals(fs.readFileSync(path.join(dir, 'page.3mf'))), 'the page\'s 3MF differs from the command line\'s');
  });

  test('from lamp.3mf alone the command line makes the solid of the sizes and options it was made with; a flag given wins; one written before them opens at the defaults', () => {
    fs.writeFileSync(path.join(dir, 'photo.png'), PICTURE);
    fs.writeFileSync(path.join(dir, 'lamp.json'), JSON.stringify({
      background: { picture: 'photo.png', fit: 'fill' }, layers: [{ text: 'Anna', size: 9, height: -25 }] }));
    const cli = (...args) => {
      const run = spawnSync(process.execPath, [CLI, ...args], { cwd: dir, encoding: 'utf8' });
      assert.equal(run.status, 0, `${args.join(' ')}: ${run.stderr}`);
      return fs.readFileSync(path.join(dir, args[args.indexOf('-o') + 1]));
    };
    const flags = ['--diameter', '90', '--thickness-max', '3', '--flatten-bottom', '--tone', 'linear', '--sampling', 'nearest',
      '--detail', '2', '--mount', 'hanging', '--transmission', '0.3'];
    cli('--design', 'lamp.json', ...flags, '-o', 'made.3mf');
    const made = cli('--design', 'lamp.json', ...flags, '-o', 'made.stl');
    assert.ok(cli('made.3mf', '-o', 'again.stl').equals(made), 'the STL of the 3MF alone differs from its flags\'');
    const bigger = cli('made.3mf', '--diameter', '100', '--mount', 'standing', '-o', 'bigger.stl');
    assert.ok(bigger.equals(cli('--design', 'lamp.json', ...flags, '--diameter', '100', '--mount', 'standing', '-o', 'bigger-direct.stl')),
      'the flags given did not win over the 3MF\'s');
    assert.ok(!bigger.equals(made));
    // A 3MF whose design carries no settings, as one written before them.
    const strip = spawnSync('python3', ['-c', String.raw`
import io, json, sys, zipfile
packed = io.BytesIO()
with zipfile.ZipFile(sys.argv[1]) as z, zipfile.ZipFile(packed, 'w', zipfile.ZIP_DEFLATED) as out:
    for info in z.infolist():
        data = z.read(info)
        if info.filename == 'Metadata/quorvel/design.json':
            design = json.loads(data)
            del design['globe']
            data = json.dumps(design).encode()
        out.writestr(info.filename, data)
sys.stdout.buffer.write(packed.getvalue())
`, path.join(dir, 'made.3mf')], { maxBuffer: 1 << 26 });
    assert.equal(strip.status, 0, String(strip.stderr));
    fs.writeFileSync(path.join(dir, 'old.3mf'), strip.stdout);
    assert.ok(cli('old.3mf', '-o', 'old.stl').equals(cli('--design', 'lamp.json', '-o', 'plain-direct.stl')));
  });
});
