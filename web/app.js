// The page: picture in, parameters and globe options from the server's
// tables, Generate, then the globe in 3D, the backlit band, the numbers and
// the download as STL or 3MF.
import { GlobeViewer } from './viewer.js';

const $ = (id) => document.getElementById(id);
const MB = 1024 * 1024;

// How the form groups the ten parameters; any the table adds later lands in
// the last group.
const GROUPS = [
  { title: 'Globe', names: ['diameter', 'thicknessMax', 'thicknessMin', 'xShift', 'flattenBottom'] },
  { title: 'Neck and ledge', names: ['cylinderOuter', 'cylinderThickness', 'cylinderHeight', 'ledgeOuter', 'topHoleDiameter'] },
];

const page = {
  parameters: [],
  globeOptions: [],
  maxUploadBytes: Infinity,
  file: null,
  busy: false,
  lastParams: null, // the params of the globe on show
  lastWall: null, // and its wall options
  stl: null, // its STL, as a Blob
  download: null, // the download's blob URL
  previewRun: 0,
  downloadRun: 0,
};

// A word of explanation for each word of the options, shown under the choice.
const WORDS = {
  tone: {
    photometric: ['Photometric', 'the glow follows the picture\'s own light: dark and middle tones glow as dark as they look'],
    linear: ['Linear', 'the wall follows the plain mean of red, green and blue: dark and middle tones glow brighter than they look'],
  },
  fit: {
    stretch: ['Stretch', 'all of the picture goes once around, stretched to the band'],
    fill: ['Fill', 'the middle of the picture, undistorted; what does not fit the band is cut off'],
    repeat: ['Repeat', 'the picture goes around several times, each copy undistorted'],
  },
};

// What the browser test reads.
window.quorvel = { renders: 0, generations: 0, triangles: 0, bytes: 0, wallMin: NaN, wallMax: NaN, neckTopZ: NaN, tone: null };

const grouped = (n) => n.toLocaleString('en-US');
const seconds = (ms) => `${(ms / 1000).toFixed(2)} s`;
const megabytes = (bytes) => `${+(bytes / MB).toFixed(bytes < 10 * MB ? 2 : 1)} MB`;
const labelOf = (p) => p.option.charAt(0).toUpperCase() + p.option.slice(1).replaceAll('-', ' ');

function describeDefault(p) {
  if (p.type === 'boolean') return p.default ? 'on' : 'off';
  return `${p.default} ${p.unit}`;
}

function setState(state) {
  document.body.dataset.state = state;
}

function setStatus(text) {
  $('status').textContent = text;
}

// ---- the form --------------------------------------------------------------

function buildForm() {
  const form = $('params');
  const byName = new Map(page.parameters.map((p) => [p.name, p]));
  const placed = new Set(GROUPS.flatMap((g) => g.names));
  const groups = GROUPS.map((g) => ({ ...g, names: g.names.filter((n) => byName.has(n)) }));
  groups[groups.length - 1].names.push(...page.parameters.map((p) => p.name).filter((n) => !placed.has(n)));
  for (const group of groups) {
    const fieldset = document.createElement('fieldset');
    const legend = document.createElement('legend');
    legend.textContent = group.title;
    fieldset.append(legend);
    for (const name of group.names) fieldset.append(fieldFor(byName.get(name)));
    form.append(fieldset);
  }
}

function fieldFor(p) {
  const field = document.createElement('div');
  field.className = 'field';
  const hint = document.createElement('p');
  hint.className = 'hint';
  hint.textContent = `${p.meaning} · default ${describeDefault(p)}`;
  const input = document.createElement('input');
  input.id = `p-${p.name}`;
  input.name = p.name;
  if (p.type === 'boolean') {
    const label = document.createElement('label');
    label.className = 'check';
    input.type = 'checkbox';
    input.checked = p.default;
    label.append(input, ` ${labelOf(p)}`);
    field.append(label, hint);
  } else {
    const row = document.createElement('div');
    row.className = 'field-row';
    const label = document.createElement('label');
    label.htmlFor = input.id;
    label.textContent = labelOf(p);
    const box = document.createElement('span');
    box.className = 'number';
    input.type = 'number';
    input.step = p.unit === 'turns' ? '0.05' : '0.1';
    input.inputMode = 'decimal';
    input.value = String(p.default);
    const unit = document.createElement('span');
    unit.className = 'unit';
    unit.textContent = p.unit;
    box.append(input, unit);
    row.append(label, box);
    field.append(row, hint);
  }
  input.addEventListener('input', () => {
    input.closest('.field').classList.toggle('changed', valueOf(p) !== p.default);
    if (page.lastParams) setStatus('Changed since the last globe: press Generate to update.');
  });
  return field;
}

function valueOf(p) {
  const input = $(`p-${p.name}`);
  if (p.type === 'boolean') return input.checked;
  return input.value.trim() === '' ? NaN : Number(input.value);
}

// All ten, or a message naming the first one that is not a number.
function readParams() {
  const params = {};
  for (const p of page.parameters) {
    const value = valueOf(p);
    if (p.type === 'number' && !Number.isFinite(value)) {
      return { problem: `${labelOf(p)} needs a number in ${p.unit}.` };
    }
    params[p.name] = value;
  }
  return { params };
}

function resetForm() {
  for (const p of page.parameters) {
    const input = $(`p-${p.name}`);
    if (p.type === 'boolean') input.checked = p.default;
    else input.value = String(p.default);
    input.closest('.field').classList.remove('changed');
  }
}

// ---- the globe options --------------------------------------------------------

const optionRow = (name) => page.globeOptions.find((p) => p.name === name);

function fillChoice(select, name, label) {
  const row = optionRow(name);
  select.replaceChildren(...row.values.map((value) => {
    const option = document.createElement('option');
    option.value = String(value);
    option.textContent = label(value);
    return option;
  }));
  select.value = String(row.default);
}

function buildOptions() {
  fillChoice($('tone'), 'tone', (v) => WORDS.tone[v]?.[0] ?? v);
  fillChoice($('fit'), 'fit', (v) => WORDS.fit[v]?.[0] ?? v);
  const detail = optionRow('detail');
  const levels = [];
  for (let n = detail.range.min; n <= detail.range.max; n++) levels.push(n);
  const select = $('detail');
  select.replaceChildren(...levels.map((n) => {
    const option = document.createElement('option');
    option.value = String(n);
    option.textContent = n === 1 ? '1 (standard)' : `${n} (${n} × finer)`;
    return option;
  }));
  select.value = String(detail.default);
  const repeat = optionRow('repeat');
  $('repeat').min = String(repeat.range.min);
  $('repeat').max = String(repeat.range.max);
  const transmission = optionRow('transmission');
  setTransmissionShown(transmission.default);
  // Where the server reads no EXIF data, 'apply' is not among the words.
  const orientation = optionRow('orientation');
  const canTurn = orientation.values.includes('apply');
  $('orientation').checked = canTurn && orientation.default === 'apply';
  $('orientation').disabled = !canTurn;
  if (!canTurn) $('orientation-hint').textContent = 'this server reads no EXIF data: the pixels are used as stored';
  explainOptions();
}

function explainOptions() {
  $('tone-hint').textContent = WORDS.tone[$('tone').value]?.[1] ?? '';
  $('fit-hint').textContent = WORDS.fit[$('fit').value]?.[1] ?? '';
  $('repeat-row').hidden = $('fit').value !== 'repeat';
}

function setTransmissionShown(share) {
  $('transmission').value = String(share);
  $('transmission-value').textContent = `${Math.round(share * 100)} %`;
  viewer.setTransmission(share);
}

// The options that shape the wall, as the server's query takes them.
function wallOptions() {
  const options = {
    tone: $('tone').value,
    transmission: Number($('transmission').value),
    detail: Number($('detail').value),
    fit: $('fit').value,
    orientation: $('orientation').checked ? 'apply' : 'ignore',
  };
  if (options.fit === 'repeat') options.repeat = Number($('repeat').value);
  return options;
}

// A changed option makes the globe on show again, so that the 3D view and
// the band show what it gives; before the first globe it only waits.
function optionChanged() {
  explainOptions();
  if (!page.lastParams || !page.file) return;
  if (page.busy) {
    setStatus('Changed while working: press Generate again to update.');
    return;
  }
  generate();
}

// ---- the download -----------------------------------------------------------

const chosenFormat = () => ($('format-3mf').checked ? '3mf' : 'stl');

// The picture's name and the settings that tell two globes of it apart:
// earth-80mm.stl, earth-100mm-linear-detail2.3mf.
function downloadName(file, params, wall, format) {
  const base = file.name.replace(/\.[^.]*$/, '') || 'globe';
  const defaults = Object.fromEntries(page.globeOptions.map((p) => [p.name, p.default]));
  const parts = [base, `${+params.diameter.toFixed(2)}mm`];
  if (wall.tone !== defaults.tone) parts.push(wall.tone);
  if (wall.tone === 'photometric' && wall.transmission !== defaults.transmission) parts.push(`t${Math.round(wall.transmission * 100)}`);
  if (wall.detail !== defaults.detail) parts.push(`detail${wall.detail}`);
  if (wall.fit === 'fill') parts.push('fill');
  if (wall.fit === 'repeat') parts.push(`repeat${wall.repeat}`);
  return `${parts.join('-')}.${format}`;
}

function offerDownload(blob, name, label) {
  if (page.download) URL.revokeObjectURL(page.download);
  page.download = URL.createObjectURL(blob);
  const link = $('download');
  link.href = page.download;
  link.download = name;
  link.textContent = label;
  link.removeAttribute('aria-disabled');
  $('stat-size').textContent = megabytes(blob.size);
  $('stat-size').title = `${grouped(blob.size)} bytes as ${name.slice(name.lastIndexOf('.') + 1).toUpperCase()}`;
  document.body.dataset.download = 'ready';
}

// The download in the chosen format for the globe on show: its STL as it
// is, or a 3MF package of the same globe asked of the server.
async function prepareDownload() {
  $('slicer-hints').disabled = chosenFormat() !== '3mf';
  if (!page.stl || !page.lastParams) return;
  const run = ++page.downloadRun;
  const format = chosenFormat();
  const name = downloadName(page.file, page.lastParams, page.lastWall, format);
  if (format === 'stl') {
    offerDownload(page.stl, name, 'Download STL');
    return;
  }
  disableDownload();
  document.body.dataset.download = 'busy';
  $('download').textContent = 'Packing 3MF…';
  const query = { ...page.lastParams, ...page.lastWall, format: '3mf' };
  if ($('slicer-hints').checked) query.slicerHints = 'prusa';
  try {
    const res = await post('/api/generate', query, page.file);
    if (!res.ok) throw await failure(res);
    const blob = new Blob([await res.arrayBuffer()], { type: 'model/3mf' });
    if (run !== page.downloadRun) return;
    offerDownload(blob, name, 'Download 3MF');
  } catch (err) {
    if (run !== page.downloadRun) return;
    $('download').textContent = 'Download 3MF';
    document.body.dataset.download = 'failed';
    showError(err instanceof RequestError ? err : new RequestError('The 3MF package could not be made', '', err.message));
  }
}

// ---- the picture -------------------------------------------------------------

function choose(file) {
  if (!file) return;
  page.file = file;
  const info = $('file-info');
  const thumb = $('thumb');
  info.textContent = `${file.name} · ${megabytes(file.size)}`;
  $('drop').classList.add('chosen');
  $('drop-text').innerHTML = '<strong>Drop another picture</strong> or click to choose one';
  if (thumb.src) URL.revokeObjectURL(thumb.src);
  thumb.hidden = true;
  thumb.onload = () => {
    thumb.hidden = false;
    $('drop').classList.remove('no-thumb');
    info.textContent = `${file.name} · ${thumb.naturalWidth} × ${thumb.naturalHeight} · ${megabytes(file.size)}`;
  };
  // Formats the browser cannot show may still be ones the module reads.
  thumb.onerror = () => {
    thumb.hidden = true;
    $('drop').classList.add('no-thumb');
  };
  thumb.src = URL.createObjectURL(file);
  $('generate').disabled = page.busy;
  setStatus(file.size > page.maxUploadBytes
    ? `This file is larger than the server's limit of ${megabytes(page.maxUploadBytes)}.`
    : 'Ready: press Generate.');
}

function watchDrops() {
  const drop = $('drop');
  $('file').addEventListener('change', (event) => choose(event.target.files[0]));
  window.addEventListener('dragover', (event) => {
    event.preventDefault();
    drop.classList.add('over');
  });
  window.addEventListener('dragleave', (event) => {
    if (event.relatedTarget === null) drop.classList.remove('over');
  });
  window.addEventListener('drop', (event) => {
    event.preventDefault();
    drop.classList.remove('over');
    choose(event.dataTransfer.files[0]);
  });
}

// ---- talking to the server ----------------------------------------------------

class RequestError extends Error {
  constructor(title, text, message) {
    super(message);
    this.title = title;
    this.text = text;
  }
}

const EXPLAIN = {
  400: ['The request was refused', 'The server could not use what the page sent:'],
  403: ['The server refused the request', 'It answers only pages it served itself:'],
  413: ['The picture is too large', 'The server takes pictures up to its upload limit:'],
  422: ['The module could not make this globe', 'It answered:'],
  501: ['Not available', 'The server answered:'],
};

// A few words on what the module's most common answers mean.
function plainWords(message) {
  if (/non-manifold/i.test(message)) return 'These sizes give a shape that cannot be closed into one solid; try other values (the neck must be narrower than the globe and the ledge). The module answered:';
  if (/decod|image|picture|format|base64/i.test(message)) return 'The file is not a picture the module can read, or it is damaged. The module answered:';
  return null;
}

async function failure(res) {
  let message = `${res.status} ${res.statusText}`;
  try {
    const body = await res.json();
    if (body && typeof body.error === 'string') message = body.error;
  } catch {
    // Not JSON: keep the status line.
  }
  const [title, text] = EXPLAIN[res.status] || ['Something went wrong on the server', 'It answered:'];
  return new RequestError(title, (res.status === 422 && plainWords(message)) || text, message);
}

async function call(path, query, init) {
  try {
    return await fetch(`${path}?${new URLSearchParams(query)}`, init);
  } catch (err) {
    throw new RequestError('The server could not be reached', 'Is quorvel-stl serve still running?', err.message);
  }
}

const post = (path, query, body) => call(path, query, { method: 'POST', body });

// The solid's measures for these params, as the module builds it: where the
// spherical wall ends and the neck begins.
async function dimensionsFor(params) {
  const res = await call('/api/dimensions', params);
  if (!res.ok) throw await failure(res);
  return res.json();
}

function showError(err) {
  $('error-title').textContent = err.title || 'Something went wrong';
  $('error-text').textContent = err.text || '';
  $('error-message').textContent = err.message;
  $('error').hidden = false;
}

function hideError() {
  $('error').hidden = true;
}

// ---- Generate -----------------------------------------------------------------

function setBusy(on, started) {
  page.busy = on;
  $('generate').disabled = on || !page.file;
  $('generate').textContent = on ? 'Working…' : 'Generate';
  $('busy').hidden = !on;
  clearInterval(page.ticker);
  if (on) {
    const tick = () => {
      const text = `Generating… ${seconds(performance.now() - started)}`;
      $('busy-text').textContent = text;
      setStatus(text);
    };
    tick();
    page.ticker = setInterval(tick, 100);
  }
}

function viewOptions() {
  return { ...wallOptions(), neckDown: $('neck-down').checked };
}

async function generate() {
  if (!page.file || page.busy) return;
  hideError();
  const { params, problem } = readParams();
  if (problem) {
    showError(new RequestError('Check the parameters', problem, ''));
    setStatus(problem);
    return;
  }
  if (page.file.size > page.maxUploadBytes) {
    showError(new RequestError('The picture is too large', `The server takes pictures up to ${megabytes(page.maxUploadBytes)}; this one has ${megabytes(page.file.size)}.`, ''));
    return;
  }
  const started = performance.now();
  const file = page.file;
  const wall = wallOptions();
  page.downloadRun++;
  disableDownload();
  setState('busy');
  setBusy(true, started);
  // The band is made at the same time in another worker of the pool.
  const band = showBand(file, params);
  const dimensions = dimensionsFor(params);
  // Settled here too, so that a failure before it is awaited is not
  // reported as unhandled.
  dimensions.catch(() => {});
  try {
    const res = await post('/api/generate', { ...params, ...wall }, file);
    if (!res.ok) throw await failure(res);
    const triangles = Number(res.headers.get('X-Triangle-Count'));
    // The module's own time, and how long the job waited for a worker.
    const moduleMs = Number(res.headers.get('X-Generation-Ms'));
    const queueMs = Number(res.headers.get('X-Queue-Ms'));
    const stl = await res.arrayBuffer();
    const blob = new Blob([stl], { type: 'model/stl' });
    const measured = await viewer.show(stl, params, await dimensions);
    window.quorvel.neckTopZ = (await dimensions).neckTopZ;
    const totalMs = performance.now() - started;
    page.lastParams = params;
    page.lastWall = wall;
    page.stl = blob;
    prepareDownload();
    $('stat-triangles').textContent = grouped(triangles);
    $('stat-time').textContent = `${seconds(moduleMs)} in the module`;
    $('stat-time').title = `${seconds(queueMs)} waiting for a free worker; ${seconds(totalMs)} in all, with upload and display`;
    $('stat-wall').textContent = `${measured.wallMin.toFixed(2)}–${measured.wallMax.toFixed(2)} mm`;
    $('stat-wall').title = 'thinnest and thickest wall, measured on the STL';
    $('placeholder').hidden = true;
    Object.assign(window.quorvel, { triangles, bytes: blob.size, wallMin: measured.wallMin, wallMax: measured.wallMax });
    window.quorvel.generations++;
    setBusy(false);
    setStatus(`Done in ${seconds(totalMs)}: ${grouped(triangles)} triangles; the job waited ${seconds(queueMs)} for a free worker.`);
    setState('ready');
  } catch (err) {
    setBusy(false);
    clearResults();
    showError(err instanceof RequestError ? err : new RequestError('The page could not show the globe', '', err.message));
    setStatus('Failed; see the message above the view.');
    setState('error');
  }
  await band;
}

function disableDownload() {
  const link = $('download');
  link.removeAttribute('href');
  link.setAttribute('aria-disabled', 'true');
  document.body.dataset.download = 'none';
}

// After a failure nothing of an older globe stays on show: its STL and band
// were made from other settings.
function clearResults() {
  viewer.clear();
  page.lastParams = null;
  page.lastWall = null;
  page.stl = null;
  page.downloadRun++;
  if (page.download) URL.revokeObjectURL(page.download);
  page.download = null;
  for (const id of ['stat-triangles', 'stat-size', 'stat-time', 'stat-wall']) {
    $(id).textContent = '–';
    $(id).removeAttribute('title');
  }
  $('placeholder').querySelector('p').textContent = 'No globe: see the message above.';
  $('placeholder').hidden = false;
  page.previewRun++;
  $('band').hidden = true;
  $('band-note').hidden = false;
  $('band-note').textContent = 'No band: the globe could not be made.';
  document.body.dataset.band = 'none';
  Object.assign(window.quorvel, { triangles: 0, bytes: 0, wallMin: NaN, wallMax: NaN });
}

// The band for the picture and params; a failure shows in the band's place
// (the globe's own failure, if any, says the same above).
async function showBand(file, params) {
  const img = $('band');
  const note = $('band-note');
  const run = ++page.previewRun;
  document.body.dataset.band = 'busy';
  note.textContent = 'Rendering the band…';
  note.hidden = false;
  try {
    const res = await post('/api/preview', { ...params, ...viewOptions() }, file);
    if (!res.ok) throw await failure(res);
    const { band } = await res.json();
    if (run !== page.previewRun) return;
    img.src = `data:image/png;base64,${band}`;
    await img.decode();
    img.hidden = false;
    note.hidden = true;
    document.body.dataset.band = 'shown';
  } catch (err) {
    if (run !== page.previewRun) return;
    img.hidden = true;
    note.hidden = false;
    note.textContent = `No band: ${err.message.split('\n')[0]}`;
    document.body.dataset.band = 'failed';
  }
}

// ---- start ------------------------------------------------------------------

const viewer = new GlobeViewer($('view'));
viewer.onRender = (count) => {
  window.quorvel.renders = count;
};

async function start() {
  watchDrops();
  $('generate').addEventListener('click', generate);
  $('reset').addEventListener('click', resetForm);
  $('transmission').addEventListener('input', (event) => {
    const share = Number(event.target.value);
    $('transmission-value').textContent = `${Math.round(share * 100)} %`;
    viewer.setTransmission(share);
  });
  // On release: the linear wall does not depend on the light, so only the
  // band follows (the 3D view has followed all along); the photometric
  // wall is made for it, so the globe is made again.
  $('transmission').addEventListener('change', () => {
    if ($('tone').value === 'photometric') optionChanged();
    else if (page.lastParams && page.file && !page.busy) showBand(page.file, page.lastParams);
  });
  for (const id of ['tone', 'detail', 'fit', 'repeat', 'orientation']) $(id).addEventListener('change', optionChanged);
  for (const id of ['format-stl', 'format-3mf', 'slicer-hints']) $(id).addEventListener('change', prepareDownload);
  $('lamp').addEventListener('change', (event) => viewer.setLamp(event.target.checked));
  $('neck-down').addEventListener('change', (event) => viewer.setNeckDown(event.target.checked));
  try {
    const res = await fetch('/api/parameters');
    if (!res.ok) throw await failure(res);
    const info = await res.json();
    page.parameters = info.parameters;
    page.globeOptions = info.globeOptions;
    page.maxUploadBytes = info.maxUploadBytes;
    viewer.setTone(info.facts.tone);
    window.quorvel.tone = info.facts.tone;
    buildOptions();
    buildForm();
    $('file-info').textContent += ` · up to ${megabytes(page.maxUploadBytes)}`;
    document.body.dataset.loaded = 'true';
  } catch (err) {
    showError(err instanceof RequestError ? err : new RequestError('The page could not start', '', err.message));
  }
}

start();
