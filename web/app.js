// The page: picture in, parameters and globe options from the server's
// tables, Generate, then the globe in 3D, the backlit band, the numbers and
// the download as STL or 3MF.
import { GlobeViewer } from './viewer.js';

const $ = (id) => document.getElementById(id);
const MiB = 1024 * 1024;
// The sizes' rules, from /rules.js: the same table the server and the
// command line check against. Absent, the server's 400 still tells.
const rules = globalThis.quorvelRules || null;
// What the band spans: 2 pi R around by (pi / 2) R high.
const BAND_ASPECT = 4;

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
  picture: null, // the module's description of the chosen file
  fileRun: 0, // counts the files chosen
  pictureRun: 0,
  fileProblem: null, // why the chosen file cannot be used, or null
  checking: false, // the file is being read by the server
  sizeErrors: [],
  bandTimer: 0,
  bandAbort: null,
  bandKey: '', // the query of the band on show or on its way
  downloadRun: 0,
};

// The parameter that does nothing; the page leaves it at its default.
const HIDDEN = new Set(['topHoleDiameter']);

// Plainer words than the table's for the parameters whose meaning puzzles.
const MEANING = {
  xShift: 'turns the picture around the globe\'s axis in the file: where its seam (its left and right edges) lies in the slicer; 0.5 puts the seam toward +x and the picture\'s middle toward −x. The globe is round, so it prints the same; the views here always show the picture\'s middle, and the +x mark on the band shows where the file\'s +x falls on it',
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
  sampling: {
    area: ['Area average', 'each cell of the wall averages every pixel under it: a large picture comes out smooth'],
    nearest: ['Nearest pixel', 'each point of the wall reads the one pixel under it: a large picture can come out grainy'],
  },
};

// What the browser test reads.
window.quorvel = { bands: 0, renders: 0, generations: 0, triangles: 0, bytes: 0, wallMin: NaN, wallMax: NaN, neckTopZ: NaN, tone: null, front: NaN };

const grouped = (n) => n.toLocaleString('en-US');
const seconds = (ms) => `${(ms / 1000).toFixed(2)} s`;
const mebibytes = (bytes) => {
  if (bytes < 1024) return `${bytes} bytes`;
  if (bytes < MiB / 100) return `${+(bytes / 1024).toFixed(1)} KiB`;
  return `${+(bytes / MiB).toFixed(bytes < 10 * MiB ? 2 : 1)} MiB`;
};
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
    for (const name of group.names) if (!HIDDEN.has(name)) fieldset.append(fieldFor(byName.get(name)));
    form.append(fieldset);
  }
}

function fieldFor(p) {
  const field = document.createElement('div');
  field.className = 'field';
  const hint = document.createElement('p');
  hint.className = 'hint';
  hint.textContent = `${MEANING[p.name] ?? p.meaning} · default ${describeDefault(p)}`;
  const message = document.createElement('p');
  message.id = `m-${p.name}`;
  message.className = 'field-error';
  message.hidden = true;
  const input = document.createElement('input');
  input.id = `p-${p.name}`;
  input.name = p.name;
  if (p.type === 'boolean') {
    const label = document.createElement('label');
    label.className = 'check';
    input.type = 'checkbox';
    input.checked = p.default;
    label.append(input, ` ${labelOf(p)}`);
    field.append(label, message, hint);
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
    field.append(row, message, hint);
  }
  input.setAttribute('aria-describedby', message.id);
  input.addEventListener('input', () => {
    input.closest('.field').classList.toggle('changed', valueOf(p) !== p.default);
    checkFields();
    if (page.lastParams && !page.sizeErrors.length) setStatus('Changed since the last globe: press Generate to update.');
    if (p.name === 'xShift') placeFront();
    scheduleBand();
  });
  return field;
}

function valueOf(p) {
  const input = $(`p-${p.name}`);
  if (!input) return p.default;
  if (p.type === 'boolean') return input.checked;
  return input.value.trim() === '' ? NaN : Number(input.value);
}

// All ten, or the first refusal's message.
function readParams() {
  const { params, errors } = checkFields();
  return errors.length ? { problem: errors[0].message } : { params };
}

// The ten as the fields hold them, checked by the sizes' rules: each refused
// field marked, with the rule's words under it; warnings shown, not refused.
function checkFields() {
  const params = {};
  const errors = [];
  for (const p of page.parameters) {
    const value = valueOf(p);
    if (p.type === 'number' && !Number.isFinite(value)) {
      errors.push({ field: p.name, message: `${p.name} needs a number in ${p.unit}.` });
    }
    params[p.name] = value;
  }
  let warnings = [];
  if (rules) {
    // The rules see every field; one that is not a number counts as its
    // default there, so the others are still checked.
    const filled = Object.fromEntries(page.parameters.map((p) => [p.name, Number.isNaN(params[p.name]) ? p.default : params[p.name]]));
    const checked = rules.checkSizes(filled);
    errors.push(...checked.errors.filter((e) => !errors.some((own) => own.field === e.field)));
    warnings = checked.warnings;
  }
  for (const p of page.parameters) {
    const input = $(`p-${p.name}`);
    if (!input) continue;
    const own = errors.filter((e) => e.field === p.name);
    const warned = warnings.filter((w) => w.field === p.name);
    const message = $(`m-${p.name}`);
    if (own.length) input.setAttribute('aria-invalid', 'true');
    else input.removeAttribute('aria-invalid');
    input.closest('.field').classList.toggle('refused', own.length > 0);
    message.classList.toggle('warning', !own.length && warned.length > 0);
    message.textContent = (own.length ? own : warned).map((e) => e.message).join(' ');
    message.hidden = !own.length && !warned.length;
  }
  // A refusal of a field the form does not show still holds Generate back.
  const unseen = errors.filter((e) => !$(`p-${e.field}`));
  $('sizes-problem').textContent = unseen.map((e) => e.message).join(' ');
  $('sizes-problem').hidden = !unseen.length;
  page.sizeErrors = errors;
  updateGenerate();
  if (errors.length) setStatus(`Refused: ${errors[0].message}`);
  else if (document.body.dataset.loaded === 'true' && /^Refused: /.test($('status').textContent)) setStatus(readyText());
  return { params, errors, warnings };
}

// Generate is offered only for a usable picture and sizes the rules take.
function updateGenerate() {
  $('generate').disabled = page.busy || !page.file || page.checking || !!page.fileProblem || page.sizeErrors.length > 0;
}

function readyText() {
  if (!page.file) return 'Choose a picture to start.';
  if (page.fileProblem) return page.fileProblem;
  return page.lastParams ? 'Changed since the last globe: press Generate to update.' : 'Ready: press Generate.';
}

function resetForm() {
  for (const p of page.parameters) {
    const input = $(`p-${p.name}`);
    if (!input) continue;
    if (p.type === 'boolean') input.checked = p.default;
    else input.value = String(p.default);
    input.closest('.field').classList.remove('changed');
  }
  checkFields();
  placeFront();
  scheduleBand();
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
  fillChoice($('sampling'), 'sampling', (v) => WORDS.sampling[v]?.[0] ?? v);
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
  $('transparency-hint').textContent = transparencyWords();
  $('fit-hint').textContent = WORDS.fit[$('fit').value]?.[1] ?? '';
  $('sampling-hint').textContent = WORDS.sampling[$('sampling').value]?.[1] ?? '';
  $('repeat-row').hidden = $('fit').value !== 'repeat';
  explainPicture();
}

// Transparent areas under each tone, as the module reads them.
function transparencyWords() {
  return $('tone').value === 'photometric'
    ? 'Transparent areas count as white: they print as the thinnest wall and glow brightest.'
    : 'Transparent areas: this tone reads the colour stored under them, whatever it is (often black, the thickest wall); the photometric tone prints them as white.';
}

// The chosen picture's shape against the band's, and what the fit does with
// it. The band is 4 : 1 around the globe; a tile of repeat N is 4 / N : 1.
function explainPicture() {
  const note = $('aspect-note');
  const alpha = $('alpha-note');
  const picture = page.picture;
  if (!picture || !picture.width || page.fileProblem) {
    note.hidden = true;
    alpha.hidden = true;
    return;
  }
  alpha.hidden = !picture.hasAlpha;
  alpha.textContent = `This picture has transparent areas. ${transparencyWords()}`;
  const turned = $('orientation').checked && picture.orientation >= 5;
  const [w, h] = turned ? [picture.height, picture.width] : [picture.width, picture.height];
  const aspect = w / h;
  const fit = $('fit').value;
  const shape = `${w} × ${h}, ${ratio(aspect)} : 1 (the band is ${BAND_ASPECT} : 1 around)`;
  // Copies that keep a picture of this shape nearly whole.
  const copies = Math.min(64, Math.max(1, Math.round(BAND_ASPECT / aspect)));
  let text;
  if (fit === 'stretch') {
    const factor = BAND_ASPECT / aspect;
    if (factor > 1.1) {
      text = `Stretch: the picture is stretched ${ratio(factor)}× wider to go around; circles and letters come out ${ratio(factor)} times as wide. Fill keeps its shapes (only its middle strip shows)${copies > 1 ? `, or Repeat ${copies} lays ${copies} undistorted copies around` : ''}.`;
    } else if (factor < 1 / 1.1) {
      text = `Stretch: the picture is squeezed to ${ratio(factor)} of its width to fit once around. Fill keeps its shapes (its middle part only).`;
    } else {
      text = 'Stretch: the picture has nearly the band\'s shape; it goes around whole, hardly distorted.';
    }
  } else {
    const tiles = fit === 'repeat' ? Number($('repeat').value) || 1 : 1;
    const tile = BAND_ASPECT / tiles;
    const each = fit === 'repeat' ? `each of the ${tiles} copies` : 'the picture';
    if (Math.abs(aspect / tile - 1) < 0.01) {
      text = `${WORDS.fit[fit][0]}: ${each} shows whole, undistorted.`;
    } else if (aspect < tile) {
      text = `${WORDS.fit[fit][0]}: ${each} keeps the middle ${percent(aspect / tile)} of its height, undistorted; its top and bottom are cut off.`;
    } else {
      text = `${WORDS.fit[fit][0]}: ${each} keeps the middle ${percent(tile / aspect)} of its width, undistorted; its sides are cut off.`;
    }
    if (fit === 'repeat' && copies !== tiles) text += ` ${copies} copies would keep the most of it.`;
  }
  note.textContent = `Picture ${shape}. ${text}`;
  note.hidden = false;
}

const ratio = (x) => String(+x.toFixed(x < 10 ? 2 : 1));
const percent = (share) => `${Math.round(share * 100)} %`;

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
    sampling: $('sampling').value,
    orientation: $('orientation').checked ? 'apply' : 'ignore',
  };
  if (options.fit === 'repeat') options.repeat = Number($('repeat').value);
  return options;
}

// A changed option makes the globe on show again, so that the 3D view and
// the band show what it gives; before the first globe only the band follows.
function optionChanged() {
  explainOptions();
  if (!page.lastParams || !page.file || $('generate').disabled) {
    if (page.busy) setStatus('Changed while working: press Generate again to update.');
    scheduleBand();
    return;
  }
  generate();
}

// ---- the download -----------------------------------------------------------

const chosenFormat = () => ($('format-3mf').checked ? '3mf' : 'stl');

// The picture's name and the settings that tell two globes of it apart:
// earth-80mm.stl, earth-100mm-wall0.8-3-linear-detail2.3mf.
function downloadName(file, params, wall, format) {
  const base = file.name.replace(/\.[^.]*$/, '').replace(/[\s\\/:*?"<>|]+/g, '_') || 'globe';
  const defaults = Object.fromEntries(page.globeOptions.map((p) => [p.name, p.default]));
  const shape = Object.fromEntries(page.parameters.map((p) => [p.name, p.default]));
  const parts = [base, `${+params.diameter.toFixed(2)}mm`];
  if (params.thicknessMin !== shape.thicknessMin || params.thicknessMax !== shape.thicknessMax) {
    parts.push(`wall${+params.thicknessMin.toFixed(2)}-${+params.thicknessMax.toFixed(2)}`);
  }
  if (params.xShift !== shape.xShift) parts.push(`turn${+params.xShift.toFixed(3)}`);
  if (wall.tone !== defaults.tone) parts.push(wall.tone);
  if (wall.tone === 'photometric' && wall.transmission !== defaults.transmission) parts.push(`t${Math.round(wall.transmission * 100)}`);
  if (wall.detail !== defaults.detail) parts.push(`detail${wall.detail}`);
  if (wall.sampling !== defaults.sampling) parts.push(wall.sampling);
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
  $('stat-size').textContent = mebibytes(blob.size);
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

// A chosen file is read by the server at once: the module's own thumbnail,
// format and size, or its refusal, before anything is generated.
function choose(file) {
  if (!file) return;
  page.file = file;
  page.fileRun++;
  page.picture = null;
  page.fileProblem = null;
  // The band on show is another picture's.
  cancelBand('Reading the picture…');
  $('drop').classList.add('chosen');
  $('drop-text').innerHTML = '<strong>Drop another picture</strong> or click to choose one';
  $('file-info').textContent = `${file.name} · ${mebibytes(file.size)}`;
  showFileProblem(null);
  if (file.size > page.maxUploadBytes) {
    refuseFile(`This file has ${mebibytes(file.size)}, more than the server's limit of ${mebibytes(page.maxUploadBytes)}.`);
    return;
  }
  describe(file);
}

function refuseFile(message) {
  page.fileProblem = message;
  page.checking = false;
  showThumb(null);
  showFileProblem(message);
  explainPicture();
  updateGenerate();
  setStatus(message);
  cancelBand('No band: choose a picture the module reads.');
}

function showFileProblem(message) {
  $('file-problem').textContent = message || '';
  $('file-problem').hidden = !message;
  $('drop').classList.toggle('refused', !!message);
}

function showThumb(src) {
  const thumb = $('thumb');
  thumb.onload = null;
  thumb.onerror = null;
  if (thumb.src.startsWith('blob:')) URL.revokeObjectURL(thumb.src);
  thumb.hidden = !src;
  $('drop').classList.toggle('no-thumb', !src);
  if (src) thumb.src = src;
  else thumb.removeAttribute('src');
}

const orientationWord = () => ($('orientation').checked ? 'apply' : 'ignore');

// The module's description of the file (POST /api/picture), its thumbnail
// turned as the orientation choice says. A server without that call leaves
// the picture to the browser, and the module's answer to Generate.
async function describe(file) {
  const run = ++page.pictureRun;
  page.checking = true;
  updateGenerate();
  setStatus('Reading the picture…');
  let res;
  try {
    res = await post('/api/picture', { side: 256, orientation: orientationWord() }, file);
  } catch (err) {
    if (run !== page.pictureRun) return;
    refuseFile(`The picture could not be read: ${err.title}.`);
    return;
  }
  if (run !== page.pictureRun) return;
  if (res.status === 404 || res.status === 405) {
    describeInBrowser(file, run);
    return;
  }
  if (!res.ok) {
    const err = await failure(res);
    if (run !== page.pictureRun) return;
    // 415: not a picture the module reads; 422: a damaged one; 413: too large.
    refuseFile(res.status === 415 || res.status === 422 || res.status === 413
      ? `${file.name}: ${err.title}${err.advice && res.status !== 415 ? ` ${err.advice}` : ''}`
      : `The picture could not be checked: ${err.title}.`);
    if (err.raw) $('file-problem').title = err.raw;
    return;
  }
  const picture = await res.json();
  if (run !== page.pictureRun) return;
  page.picture = picture;
  page.checking = false;
  showThumb(`data:image/png;base64,${picture.thumbnail}`);
  $('file-info').textContent = `${file.name} · ${picture.format.toUpperCase()} · ${picture.width} × ${picture.height} · ${mebibytes(file.size)}`;
  explainPicture();
  updateGenerate();
  setStatus(page.sizeErrors.length ? `Refused: ${page.sizeErrors[0].message}` : readyText());
  scheduleBand(0);
}

function describeInBrowser(file, run) {
  const thumb = $('thumb');
  page.picture = { format: null, width: 0, height: 0, orientation: 1, hasAlpha: false };
  showThumb(URL.createObjectURL(file));
  thumb.onload = () => {
    if (run !== page.pictureRun) return;
    page.picture = { format: file.type.replace(/^image\//, '') || '?', width: thumb.naturalWidth, height: thumb.naturalHeight, orientation: 1, hasAlpha: false };
    $('file-info').textContent = `${file.name} · ${thumb.naturalWidth} × ${thumb.naturalHeight} · ${mebibytes(file.size)}`;
    explainPicture();
  };
  // Formats the browser cannot show may still be ones the module reads.
  thumb.onerror = () => showThumb(null);
  page.checking = false;
  updateGenerate();
  setStatus(readyText());
  scheduleBand(0);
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

// A failure as the page tells it: a title and advice first, the module's
// own text and its status code one click away.
class RequestError extends Error {
  constructor(title, advice, raw = '', code = null) {
    super(raw || title);
    this.title = title;
    this.advice = advice;
    this.raw = raw;
    this.code = code;
  }
}

// What the server's status says when the body has no better words.
const EXPLAIN = {
  400: ['The request was refused', 'The server could not use what the page sent.'],
  403: ['The server refused the request', 'It answers only pages it served itself.'],
  413: ['The picture is too large', 'The server takes pictures up to its upload limit (quorvel-stl serve --max-upload sets it).'],
  415: ['This file is not a picture quorvel-stl can read', 'Choose a PNG, JPEG, GIF, TIFF, WebP or BMP file.'],
  422: ['The module could not make this globe', ''],
  501: ['Not available', ''],
  503: ['The server is busy', 'Try again in a moment.'],
};

async function failure(res) {
  let body = null;
  try {
    body = await res.json();
  } catch {
    // Not JSON: the status says it all.
  }
  const raw = typeof body?.detail === 'string' ? body.detail
    : typeof body?.error === 'string' ? body.error : `${res.status} ${res.statusText}`;
  const [title, advice] = EXPLAIN[res.status] || ['Something went wrong on the server', ''];
  // The picture call's answer: its own plain words, the decoder's as detail.
  if (typeof body?.detail === 'string' && typeof body.error === 'string') {
    return new RequestError(body.error, advice, raw, codeOf(raw));
  }
  // The sizes the server refused: every rule's words.
  if (res.status === 400 && Array.isArray(body?.errors) && body.errors.length) {
    return new RequestError('These sizes are refused', body.errors.map((e) => e.message).join(' '), raw);
  }
  if (typeof body?.title === 'string') {
    return new RequestError(body.title, body.advice || '', body.raw || raw, body.code || codeOf(raw));
  }
  if ((res.status === 422 || res.status === 500) && rules) {
    const plain = rules.explainFailure(raw);
    return new RequestError(plain.title, plain.advice, plain.raw, plain.code);
  }
  return new RequestError(title, advice, raw, codeOf(raw));
}

// The status code a message carries, in hex, as the rules' explanation gives
// it; null without the rules.
const codeOf = (text) => (rules ? rules.explainFailure(text).code : null);

async function call(path, query, init) {
  try {
    return await fetch(`${path}?${new URLSearchParams(query)}`, init);
  } catch (err) {
    if (err.name === 'AbortError') throw err;
    throw new RequestError('The server could not be reached', 'Is quorvel-stl serve still running?', err.message);
  }
}

const post = (path, query, body, signal) => call(path, query, { method: 'POST', body, signal });

// The solid's measures for these params, as the module builds it: where the
// spherical wall ends and the neck begins.
async function dimensionsFor(params) {
  const res = await call('/api/dimensions', params);
  if (!res.ok) throw await failure(res);
  return res.json();
}

function showError(err) {
  $('error-title').textContent = err.title || 'Something went wrong';
  $('error-text').textContent = err.advice || '';
  $('error-message').textContent = err.raw || '';
  $('error-code').textContent = err.code ? `Status ${err.code}` : '';
  $('error-code').hidden = !err.code;
  $('error-details').hidden = !err.raw;
  $('error-details').open = false;
  $('error').hidden = false;
}

function hideError() {
  $('error').hidden = true;
}

// ---- Generate -----------------------------------------------------------------

function setBusy(on, started) {
  page.busy = on;
  updateGenerate();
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
  // Generate is disabled then; a call that comes anyway changes nothing.
  if (problem || page.fileProblem || page.checking) return;
  const started = performance.now();
  const file = page.file;
  const wall = wallOptions();
  page.downloadRun++;
  disableDownload();
  setState('busy');
  setBusy(true, started);
  // The band is made at the same time in another worker of the pool.
  const band = refreshBand();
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
  cancelBand('No band: the globe could not be made.');
  Object.assign(window.quorvel, { triangles: 0, bytes: 0, wallMin: NaN, wallMax: NaN });
}

// ---- the band ------------------------------------------------------------------

// The band always starts at the picture's left edge, so x shift, which turns
// the picture in the file, leaves it as it is; what moves is where the
// file's +x direction falls on it: at (0.5 − xShift) of a turn from the left
// edge. Placed at once, with no request.
function placeFront() {
  const p = page.parameters.find((q) => q.name === 'xShift');
  const turn = p ? valueOf(p) : NaN;
  const mark = $('band-front');
  mark.style.visibility = Number.isFinite(turn) ? '' : 'hidden';
  if (!Number.isFinite(turn)) return;
  const share = (((0.5 - turn) % 1) + 1) % 1;
  mark.style.left = `${(share * 100).toFixed(3)}%`;
  window.quorvel.front = share;
}

// The band follows the picture and every setting it shows, a moment after
// the last change: from the picture alone, no globe needed. A newer request
// cancels the one on its way.
function scheduleBand(delay = 300) {
  clearTimeout(page.bandTimer);
  if (!bandReady()) {
    settleBand();
    return;
  }
  document.body.dataset.band = 'busy';
  page.bandTimer = setTimeout(refreshBand, delay);
}

// With no band request waiting or on its way, the band on show (if any) is
// what the page says.
function settleBand() {
  if (document.body.dataset.band === 'busy' && !page.bandAbort) {
    document.body.dataset.band = $('band').hidden ? 'none' : 'shown';
  }
}

function bandReady() {
  return page.file && page.picture && !page.fileProblem && !page.checking && !page.sizeErrors.length;
}

function cancelBand(note) {
  clearTimeout(page.bandTimer);
  if (page.bandAbort) page.bandAbort.abort();
  page.bandAbort = null;
  page.bandKey = '';
  $('band').hidden = true;
  $('band-note').hidden = false;
  $('band-note').textContent = note;
  document.body.dataset.band = 'none';
}

// Asks for the band of the settings now, unless it is the one on show or on
// its way; resolves when it is shown or has failed.
async function refreshBand() {
  clearTimeout(page.bandTimer);
  if (!bandReady()) {
    settleBand();
    return;
  }
  const { params } = checkFields();
  // The side view comes with the band; the page shows only the band, so
  // the side view is asked at its least.
  const query = { ...params, ...viewOptions(), size: 16 };
  const key = `${page.fileRun} ${new URLSearchParams(query)}`;
  if (key === page.bandKey) {
    if (page.bandAbort) await page.bandDone;
    else settleBand();
    return;
  }
  if (page.bandAbort) page.bandAbort.abort();
  const abort = new AbortController();
  page.bandAbort = abort;
  page.bandKey = key;
  const img = $('band');
  const note = $('band-note');
  document.body.dataset.band = 'busy';
  if (img.hidden) {
    note.textContent = 'Rendering the band…';
    note.hidden = false;
  }
  const done = (async () => {
    try {
      const res = await post('/api/preview', query, page.file, abort.signal);
      if (!res.ok) throw await failure(res);
      const { band } = await res.json();
      if (abort.signal.aborted) return;
      img.src = `data:image/png;base64,${band}`;
      await img.decode();
      if (abort.signal.aborted) return;
      img.hidden = false;
      note.hidden = true;
      window.quorvel.bands++;
      document.body.dataset.band = 'shown';
    } catch (err) {
      if (abort.signal.aborted) return;
      page.bandKey = '';
      img.hidden = true;
      note.hidden = false;
      note.textContent = `No band: ${err.title || 'it could not be made'}${err.advice ? `. ${err.advice}` : ''}`;
      document.body.dataset.band = 'failed';
    } finally {
      if (page.bandAbort === abort) page.bandAbort = null;
    }
  })();
  page.bandDone = done;
  await done;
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
    else scheduleBand();
  });
  for (const id of ['tone', 'detail', 'fit', 'sampling', 'repeat']) $(id).addEventListener('change', optionChanged);
  // The thumbnail is the module's, turned or not as the choice says.
  $('orientation').addEventListener('change', () => {
    optionChanged();
    if (page.file && page.picture) describe(page.file);
  });
  $('repeat').addEventListener('input', explainPicture);
  for (const id of ['format-stl', 'format-3mf', 'slicer-hints']) $(id).addEventListener('change', prepareDownload);
  $('lamp').addEventListener('change', (event) => viewer.setLamp(event.target.checked));
  $('neck-down').addEventListener('change', (event) => {
    viewer.setNeckDown(event.target.checked);
    scheduleBand();
  });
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
    checkFields();
    placeFront();
    $('file-info').textContent += ` · up to ${mebibytes(page.maxUploadBytes)}`;
    document.body.dataset.loaded = 'true';
  } catch (err) {
    showError(err instanceof RequestError ? err : new RequestError('The page could not start', '', err.message));
  }
}

start();
