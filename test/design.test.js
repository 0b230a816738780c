// Designs through the package: a background alone is today's globe, the
// files a design names are read by the package and named when missing, the
// core's refusals and warnings come through, and, read back from the STL's
// wall, a text stands where its turn and height put it, at its size,
// upright and not mirrored seen from outside, and a round picture stays
// round at 30 degrees up.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const q = require('..');
const native = require('../lib/native');
const { rgbaPng } = require('./support/png');

const designBuilt = native.globe().facts.design === true;
const skip = designBuilt ? false : 'this build of the module has no design library (facts.design is false)';
const photo = path.join(__dirname, '..', 'samples', 'earth.jpg');

test('a design without the design library is refused with how to get it', { skip: designBuilt && 'the design library is built in' }, () => {
  assert.throws(() => q.generateGlobe({ layers: [] }), /^Error: This build of quorvel-stl has no design support \(text and layers\): build it from source/);
});

test('a background alone gives the single picture\'s bytes, STL and 3MF, sync and async', { skip }, async () => {
  const bytes = fs.readFileSync(photo);
  assert.ok(q.generateGlobe(bytes).equals(q.generateGlobe({ background: { picture: bytes } })));
  // The background's turn is --turn.
  const options = { fit: 'fill', format: '3mf' };
  const turned = q.generateGlobe(photo, { xShift: q.turnToXShift(40) }, options);
  const design = { background: { picture: photo, fit: 'fill', turn: 40 } };
  assert.ok(q.generateGlobe(design, {}, options).equals(turned));
  assert.ok((await q.generateGlobeAsync(design, {}, options)).equals(turned));
  // A hidden layer makes the same wall (the 3MF carries the design, layer and all).
  const hidden = { ...design, layers: [{ text: 'Anna', hidden: true }] };
  assert.ok(q.generateGlobe(hidden, {}, { fit: 'fill' }).equals(q.generateGlobe(photo, { xShift: q.turnToXShift(40) }, { fit: 'fill' })));
});

test('a design with text makes the same bytes sync, async and written', { skip }, async (t) => {
  const design = { background: { picture: fs.readFileSync(photo) }, layers: [{ text: 'Anna 2027', size: 12, height: -25, font: 'display' }] };
  const sync = q.generateGlobe(design);
  assert.ok(!sync.equals(q.generateGlobe(photo)), 'the text changes the globe');
  assert.ok((await q.generateGlobeAsync(design)).equals(sync));
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-design-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  await q.writeGlobeAsync(design, path.join(dir, 'a.stl'));
  q.writeGlobe(design, path.join(dir, 'b.stl'));
  assert.ok(fs.readFileSync(path.join(dir, 'a.stl')).equals(sync));
  assert.ok(fs.readFileSync(path.join(dir, 'b.stl')).equals(sync));
  const preview = q.renderPreview(design, {}, { size: 64, bandWidth: 64 });
  assert.ok(!preview.band.equals(q.renderPreview(photo, {}, { size: 64, bandWidth: 64 }).band));
});

test('checkDesign gives the notes and warnings; refusals name the file, the names, the limit', { skip }, async () => {
  const long = 'Happy birthday to the whole family, from all of us '.repeat(2);
  const report = q.checkDesign({ layers: [{ text: '' }, { text: 'Anna', size: 3 }, { text: long, size: 20 }] });
  assert.deepEqual(report.notes, ['design.layers[0]: the text is empty, so the layer is left out']);
  assert.match(report.warnings[0], /^'Anna': strokes 0\.\d mm wide; at least \d+ mm tall prints them$/);
  assert.match(report.warnings[1], /mm long, longer than the \d+ mm around the globe at its height$/);
  assert.equal(report.warnings.length, 2);
  // The least sizes as numbers, by the layers' places in the design.
  assert.deepEqual(report.sizes.map((s) => s.layer), [1, 2]);
  assert.ok(report.warnings[0].endsWith(`at least ${report.sizes[0].leastSize} mm tall prints them`));
  assert.ok(report.sizes[1].leastSize <= 20 && report.sizes[1].stroke > 1, 'text 20 mm tall prints');

  const cases = [
    [{ layers: [{ picture: '/no/such/dog.png' }] }, /^Error: Cannot read picture file "\/no\/such\/dog\.png": no such file or directory \(ENOENT\)$/],
    [{ layers: [{ text: 'x', font: '/no/such/font.otf' }] }, /^Error: Cannot read font file "\/no\/such\/font\.otf"/],
    [{ layers: [{ text: 'x', font: 'comic' }] }, /^Error: design\.layers\[0\]\.font must be 'sans', 'serif', 'script' or 'display', or a font file/],
    [{ layers: Array.from({ length: 65 }, () => ({ text: 'a' })) }, /^Error: design\.layers holds 65 layers, over the limit of 64$/],
    [{ layers: [{ text: 'x', font: Buffer.from('not a font at all') }] }, /not a font file that can be read/],
    [{ layers: [{ text: 'x', height: 60 }] }, /^Error: design\.layers\[0\]\.height must be a number from -45 to 45/],
  ];
  for (const [design, message] of cases) {
    assert.throws(() => q.checkDesign(design), message);
    await assert.rejects(q.generateGlobeAsync(design), message);
  }
  assert.throws(() => q.generateGlobe({ layers: [{ picture: '/no/such/dog.png' }] }), (err) => err.code === 'ENOENT' && err.path === '/no/such/dog.png');
});

// The wall read back from the STL's vertices. The band's wall lies either
// side of one middle sphere, the outer and inner vertex of a grid point each
// half its thickness from it: a vertex is dark where it stands more than a
// quarter of the two thicknesses' sum away.
function darkPoints(stl) {
  const count = stl.readUInt32LE(80);
  const seen = new Set();
  const points = [];
  let low = Infinity;
  let high = 0;
  for (let i = 0; i < count; i++) {
    for (let k = 0; k < 3; k++) {
      const at = 84 + i * 50 + 12 + k * 12;
      const key = stl.toString('latin1', at, at + 12);
      if (seen.has(key)) continue;
      seen.add(key);
      const p = [stl.readFloatLE(at), stl.readFloatLE(at + 4), stl.readFloatLE(at + 8)];
      const r = Math.hypot(...p);
      if (Math.abs(Math.asin(p[2] / r)) > (44 * Math.PI) / 180) continue;  // the caps
      low = Math.min(low, r);
      high = Math.max(high, r);
      points.push([p[0] / r, p[1] / r, p[2] / r, r]);
    }
  }
  const middle = (low + high) / 2;
  const thick = (q.defaults.thicknessMin + q.defaults.thicknessMax) / 2;
  assert.ok(Math.abs(high - low - q.defaults.thicknessMax) < 1e-3, 'the thickest wall is there to read');
  return { dark: points.filter((p) => 2 * Math.abs(p[3] - middle) > thick).map((p) => p.slice(0, 3)), outer: high };
}

const dot = (a, b) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
const cross = (a, b) => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
const unit = (a) => a.map((v) => v / Math.hypot(...a));

// The dark points in mm on the surface about the point that turn and height
// name, as a viewer outside the standing lamp sees them: x to the right, y up.
function seenFromOutside(dark, radius, turn, height) {
  // Turn 0 is where the picture's middle sits with --turn 0 (the -x side),
  // a positive turn goes the way --turn moves the picture.
  const probe = q.generateGlobe({ layers: [{ text: 'H', size: 6, turn, height }] });
  const centre = unit(darkPoints(probe).dark.reduce((s, p) => [s[0] + p[0], s[1] + p[1], s[2] + p[2]], [0, 0, 0]));
  const up = unit(cross(cross(centre, [0, 0, 1]), centre));  // toward the top pole, away from the neck
  const right = cross(up, centre);
  return {
    centre,
    points: dark.map((p) => {
      const angle = Math.acos(Math.min(1, dot(p, centre)));
      if (angle === 0) return [0, 0];
      const along = unit(p.map((v, i) => v - dot(p, centre) * centre[i]));
      return [radius * angle * dot(along, right), radius * angle * dot(along, up)];
    }),
  };
}

const extent = (values) => values.reduce(([lo, hi], v) => [Math.min(lo, v), Math.max(hi, v)], [Infinity, -Infinity]);

test('read back from the wall: a text stands at its turn and height, at its size, upright and unmirrored', { skip }, () => {
  const turn = 70;
  const height = -20;
  const size = 16;
  const { dark, outer } = darkPoints(q.generateGlobe({ layers: [{ text: 'F', size, turn, height }] }));
  // Where turn and height put it: the direction from the geometry alone.
  const phi = Math.PI + (turn * Math.PI) / 180;
  const lat = (height * Math.PI) / 180;
  const expected = [Math.cos(lat) * Math.cos(phi), Math.cos(lat) * Math.sin(phi), Math.sin(lat)];
  const { centre, points } = seenFromOutside(dark, outer, turn, height);
  assert.ok(Math.acos(dot(centre, expected)) * outer < 1, 'the probe stands where turn and height say');
  const [x0, x1] = extent(points.map((p) => p[0]));
  const [y0, y1] = extent(points.map((p) => p[1]));
  assert.ok(Math.abs(y1 - y0 - size) < 1.2, `a capital ${size} mm tall, read ${(y1 - y0).toFixed(2)} mm`);
  assert.ok(Math.abs((y0 + y1) / 2) < 1, 'centred on its height');
  assert.ok(Math.abs((x0 + x1) / 2) < 2, 'centred on its turn');
  // An F: its top bar reaches right across, its foot is the stem alone, on
  // the left; upside down or mirrored, one of the two is not so.
  const middle = (x0 + x1) / 2;
  const reach = (ps) => extent(ps.map((p) => p[0]))[1];
  const top = points.filter((p) => p[1] > y1 - (y1 - y0) * 0.15);
  const foot = points.filter((p) => p[1] < y0 + (y1 - y0) * 0.15);
  assert.ok(reach(top) > middle + (x1 - x0) * 0.3, 'the bar is at the top and reaches right');
  assert.ok(reach(foot) < middle, 'the foot is the stem alone, on the left');
});

// 18 mm across at 30 degrees keeps the disc within the band (to 45 degrees).
test('read back from the wall: a round picture at 30 degrees up comes out round', { skip }, () => {
  const side = 200;
  const disc = rgbaPng(side, side, (x, y) => {
    const inside = (x + 0.5 - side / 2) ** 2 + (y + 0.5 - side / 2) ** 2 <= (side / 2) ** 2;
    return inside ? [0, 0, 0, 255] : [255, 255, 255, 0];
  });
  const width = 18;
  const { dark, outer } = darkPoints(q.generateGlobe({ layers: [{ picture: disc, width, turn: -50, height: 30 }] }, {}, { detail: 2 }));
  const { points } = seenFromOutside(dark, outer, -50, 30);
  const [x0, x1] = extent(points.map((p) => p[0]));
  const [y0, y1] = extent(points.map((p) => p[1]));
  const across = x1 - x0;
  const down = y1 - y0;
  assert.ok(Math.abs(across / down - 1) < 0.03, `extents ${across.toFixed(2)} by ${down.toFixed(2)} mm`);
  assert.ok(Math.abs(across - width) < width * 0.05, `${across.toFixed(2)} mm across for ${width}`);
});

test('the command line: --text, --design relative to its file, and its refusals with their exit codes', { skip }, (t) => {
  const { spawnSync } = require('node:child_process');
  const bin = path.join(__dirname, '..', 'bin', 'quorvel-stl.js');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-design-cli-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const run = (...args) => spawnSync(process.execPath, [bin, ...args], { cwd: dir, encoding: 'utf8' });

  // --text at the front under the picture's middle, at the least size that
  // prints as the core gives it: larger than 10 mm at detail 1, smaller at
  // detail 4, and that of --text's own layer on top of a design file's.
  fs.mkdirSync(path.join(dir, 'lamp'));
  fs.copyFileSync(photo, path.join(dir, 'lamp', 'photo.jpg'));
  const design = { background: { picture: 'photo.jpg', fit: 'fill' }, layers: [{ text: 'Anna', size: 12, font: 'serif', turn: 30 }] };
  fs.writeFileSync(path.join(dir, 'lamp', 'lamp.json'), JSON.stringify(design));
  const inLamp = { ...design, background: { ...design.background, picture: path.join(dir, 'lamp', 'photo.jpg') } };
  const defaults = [
    [[photo, '--text', 'Anna 2027'], { background: { picture: photo }, layers: [] }, { text: 'Anna 2027' }, {}],
    [['--text', 'Anna 2027', '--detail', '4'], { layers: [] }, { text: 'Anna 2027' }, { detail: 4 }],
    [['--design', path.join('lamp', 'lamp.json'), '--text', 'Rex', '--font', 'display'], inLamp, { text: 'Rex', font: 'display' }, {}],
  ];
  const sizes = [];
  for (const [args, under, text, options] of defaults) {
    const layer = { size: 10, turn: 0, height: -25, ...text };
    const { sizes: least } = q.checkDesign({ ...under, layers: [...under.layers, layer] }, {}, options);
    const size = least.find((s) => s.layer === under.layers.length).leastSize;
    sizes.push(size);
    const r = run(...args, '-o', 'text.stl');
    assert.equal(r.status, 0, r.stderr);
    assert.doesNotMatch(r.stderr, new RegExp(`'${text.text}': strokes`), 'the size chosen prints');
    // Over a picture the text gets a light outline as wide as its stroke at
    // the least size that prints, rounded up to 0.1 mm; on white, none.
    const sized = { ...layer, size };
    if (under.background) {
      const { sizes: at } = q.checkDesign({ ...under, layers: [...under.layers, sized] }, {}, options);
      sized.outline = Math.ceil(at.find((s) => s.layer === under.layers.length).stroke * 10) / 10;
      assert.ok(sized.outline >= 0.8, `outline ${sized.outline} mm prints`);
    }
    const api = q.generateGlobe({ ...under, layers: [...under.layers, sized] }, {}, options);
    assert.ok(fs.readFileSync(path.join(dir, 'text.stl')).equals(api), `${args.join(' ')}: not the API's globe at ${size} mm`);
  }
  assert.ok(sizes[0] > 10 && sizes[1] < 10 && sizes[2] !== sizes[0], `least sizes ${sizes}`);
  {
    const r0 = run(photo, '--text', 'Anna 2027', '--text-size', '14', '--text-outline', '0', '-o', 'plain.stl');
    assert.equal(r0.status, 0, r0.stderr);
    const plain = q.generateGlobe({ background: { picture: photo }, layers: [{ text: 'Anna 2027', size: 14, turn: 0, height: -25 }] });
    assert.ok(fs.readFileSync(path.join(dir, 'plain.stl')).equals(plain), '--text-outline 0: no outline');
  }
  let r = run('--text', 'Anna', '--text-size', '3', '-o', 'small.stl');
  assert.equal(r.status, 0, r.stderr);
  assert.match(r.stderr, /^quorvel-stl: warning: 'Anna': strokes .* wide; at least \d+ mm tall prints them$/m);

  r = run('--design', path.join('lamp', 'lamp.json'), '-o', 'lamp.stl');
  assert.equal(r.status, 0, r.stderr);
  const fromApi = q.generateGlobe(inLamp);
  assert.ok(fs.readFileSync(path.join(dir, 'lamp.stl')).equals(fromApi));

  fs.writeFileSync(path.join(dir, 'bad.json'), '{\n  "layers": [}\n');
  fs.writeFileSync(path.join(dir, 'gone.json'), '{"layers": [{"picture": "dog.png"}]}');
  for (const [args, status, message] of [
    [['--design', 'bad.json'], 3, /The design is not valid JSON: line 2, column 14/],
    [['--design', 'gone.json'], 3, /cannot read picture file ".*dog\.png": no such file or directory \(ENOENT\)/],
    [['--design', 'none.json'], 3, /cannot read design file "none\.json"/],
    [['--text', 'x', '--font', 'comic'], 3, /font must be 'sans', 'serif', 'script' or 'display'/],
    [['--font', 'serif', photo], 2, /--font only applies with --text/],
    [['--design', 'bad.json', photo], 2, /give PICTURE or --design, not both/],
  ]) {
    r = run(...args);
    assert.equal(r.status, status, `${args.join(' ')}: ${r.stderr}`);
    assert.match(r.stderr, message);
  }
});
