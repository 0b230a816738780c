// The design editor: Add picture, Add text, the list of layers (select,
// reorder, hide, delete), the selected layer's fields, undo and redo (the
// buttons, Ctrl+Z and Ctrl+Shift+Z), and the layers' boxes on the band
// view (handles.js). Every change is kept (store.js) and followed by the
// band and the 3D view, a moment after it, as every other setting is.
import { $, page, hooks, setStatus } from '../state.js';
import { Design, pictureLayer, textLayer, printableLine, ownName, layerName, FONTS, KEYS } from './model.js';
import { paramsNow } from '../form.js';
import { keep, bringBack } from './store.js';
import { showGlobe } from './source.js';
import { familyOf } from './fonts.js';
import { drawBoxes, watchBand } from './handles.js';
import { colour, colourName } from '../filaments.js';

// What the page's other parts do after a change: set by app.js (the band,
// the mark, Generate), so that this file needs none of them.
let follow = () => {};

const FONT_LABELS = { sans: 'Sans', serif: 'Serif', script: 'Script', display: 'Display' };

// The field of each key: its label, its unit and which kind has it.
const FIELDS = [
  { key: 'width', label: 'Width', unit: 'mm', kinds: ['picture'], step: 1 },
  { key: 'size', label: 'Capital height', unit: 'mm', kinds: ['text'], step: 0.5 },
  { key: 'turn', label: 'Turn', unit: '°', kinds: ['picture', 'text'], step: 1 },
  { key: 'height', label: 'Height', unit: '°', kinds: ['picture', 'text'], step: 1 },
  { key: 'rotate', label: 'Rotate', unit: '°', kinds: ['picture', 'text'], step: 1 },
  { key: 'outline', label: 'Outline', unit: 'mm', kinds: ['text'], step: 0.1 },
  { key: 'brightness', label: 'Brightness', unit: '%', kinds: ['picture'], step: 1 },
  { key: 'contrast', label: 'Contrast', unit: '%', kinds: ['picture'], step: 1 },
];

const HINTS = {
  turn: 'degrees around the globe; 0 is the picture\'s middle, and a positive turn moves the layer as Turn moves the picture',
  height: 'degrees above the equator as the lamp stands or hangs, from −45 to 45',
  rotate: 'degrees clockwise as seen from outside; 0 is upright',
  outline: 'a rim of the other tone around each letter, so that it reads on a photo; 0 for none',
};

// Shown, kept and followed after every change; a gesture under way is kept
// when it ends.
let keepTimer = 0;
function changed(how) {
  render();
  if (how === 'select') return;
  if (how !== 'live') {
    clearTimeout(keepTimer);
    keepTimer = setTimeout(keepDesign, 150);
  }
  hooks.designChanges = (hooks.designChanges ?? 0) + 1;
  follow(how);
}

// The design, its files and the background picture, into IndexedDB.
export async function keepDesign() {
  clearTimeout(keepTimer);
  const files = new Map([...page.designFiles].filter(([name]) => page.design.namedFiles().has(name)));
  const background = page.file ? { name: page.file.name, type: page.file.type } : null;
  if (page.file) files.set('~background', page.file);
  try {
    await keep({ state: page.design.state, background }, files);
    hooks.kept = (hooks.kept ?? 0) + 1;
  } catch {
    // A browser that keeps nothing (a private window): the page works on.
  }
}

function addFiles(kind, list) {
  const design = page.design;
  for (const file of list) {
    try {
      if (kind === 'picture') {
        const name = design.fileName('picture', file.name);
        page.designFiles.set(name, file);
        measurePicture(design.add(pictureLayer(name, file.name)), file);
      } else {
        const name = design.fileName('font', file.name);
        page.designFiles.set(name, file);
        design.set(design.selected, { font: name, fontLabel: file.name });
      }
    } catch (err) {
      showProblem(err.message);
      return;
    }
  }
  showProblem(null);
}

function showProblem(text) {
  $('layers-problem').textContent = text || '';
  $('layers-problem').hidden = !text;
}

function button(text, title, onClick, className = 'icon') {
  const b = document.createElement('button');
  b.type = 'button';
  b.className = className;
  b.textContent = text;
  b.title = title;
  b.setAttribute('aria-label', title);
  b.addEventListener('click', (event) => {
    event.stopPropagation();
    onClick();
  });
  return b;
}

// The list, top layer first (as it lies over the others).
function renderList() {
  const design = page.design;
  const list = $('layers');
  list.replaceChildren();
  const layers = [...design.layers].reverse();
  for (const layer of layers) {
    const item = document.createElement('li');
    item.className = 'layer';
    item.dataset.id = layer.id;
    item.classList.toggle('selected', design.selected === layer.id);
    item.classList.toggle('hidden', layer.hidden);
    item.setAttribute('aria-selected', String(design.selected === layer.id));
    const name = document.createElement('span');
    name.className = 'layer-name';
    name.textContent = `${layer.kind === 'text' ? 'Text' : 'Picture'} ${layerName(layer)}`;
    const at = design.layers.indexOf(layer);
    item.append(name,
      button(layer.hidden ? 'Show' : 'Hide', `${layer.hidden ? 'Show' : 'Hide'} ${layerName(layer)}`, () => design.set(layer.id, { hidden: !layer.hidden }), 'link'),
      button('↑', `Move ${layerName(layer)} up`, () => design.move(layer.id, +1)),
      button('↓', `Move ${layerName(layer)} down`, () => design.move(layer.id, -1)),
      button('✕', `Delete ${layerName(layer)}`, () => design.remove(layer.id)));
    item.querySelector('[aria-label^="Move"][aria-label*=" up"]').disabled = at === design.layers.length - 1;
    item.querySelector('[aria-label^="Move"][aria-label*=" down"]').disabled = at === 0;
    item.addEventListener('click', () => design.select(layer.id));
    list.append(item);
  }
  $('layers-empty').hidden = layers.length > 0;
}

// The font list: each named font in its own face, the font files given,
// and a font file of one's own.
function fontList(layer) {
  const box = document.createElement('div');
  box.className = 'font-list';
  box.setAttribute('role', 'listbox');
  box.setAttribute('aria-label', 'Font');
  const files = [...new Set(page.design.layers.filter((l) => l.kind === 'text' && !FONTS.includes(l.font)).map((l) => l.font))];
  const choices = [...FONTS.map((f) => [f, FONT_LABELS[f]]), ...files.map((f) => [f, page.design.layers.find((l) => l.font === f)?.fontLabel || f])];
  for (const [font, label] of choices) {
    const option = document.createElement('button');
    option.type = 'button';
    option.className = 'font';
    option.setAttribute('role', 'option');
    option.dataset.font = font;
    option.setAttribute('aria-selected', String(layer.font === font));
    option.textContent = label;
    option.style.fontFamily = familyOf(font, page.designFiles.get(font));
    option.addEventListener('click', () => page.design.set(layer.id, { font }));
    box.append(option);
  }
  const own = button('Font file…', 'Use a font file (TTF or OTF)', () => $('font-file').click(), 'font own');
  box.append(own);
  return box;
}

// The selected layer's fields; rebuilt when another is selected, else only
// their values follow (so that a field being typed in keeps its focus).
let editing = null;
function renderEdit() {
  const design = page.design;
  const layer = design.layer(design.selected);
  const box = $('layer-edit');
  box.hidden = !layer;
  if (!layer) {
    editing = null;
    box.replaceChildren();
    return;
  }
  const shape = `${layer.id} ${layer.kind} ${layer.font} ${design.layers.filter((l) => l.kind === 'text').map((l) => l.font).join()}`;
  if (editing !== shape) {
    editing = shape;
    box.replaceChildren(...buildEdit(layer));
  }
  for (const f of FIELDS) {
    const input = box.querySelector(`[data-key="${f.key}"]`);
    if (input && document.activeElement !== input) input.value = String(+Number(layer[f.key]).toFixed(2));
  }
  const text = box.querySelector('#layer-text');
  if (text && document.activeElement !== text) text.value = layer.text;
  const tone = box.querySelector('#layer-tone');
  if (tone) tone.value = layer.tone;
  renderFilament(layer);
}

// A text's filament on a colour lamp: as the picture (the zones decide) or
// one of the list, each with its swatch and number; hidden with one
// filament. A choice past the list (shortened since) shows as not there,
// and its letters go to the engine without it (model.js layerKeys).
let filamentShape = '';
function renderFilament(layer) {
  const field = document.getElementById('layer-filament-field');
  if (!field) return;
  field.hidden = !colour.on;
  const chosen = Number.isInteger(layer.filament) ? layer.filament : 0;
  const count = colour.list.length;
  const shape = `${layer.id} ${colour.on} ${colour.list.map((f) => f.colour).join()} ${chosen}`;
  if (filamentShape === shape && field.childElementCount) return;
  filamentShape = shape;
  const label = document.createElement('span');
  label.className = 'label';
  label.textContent = 'Filament';
  const list = document.createElement('div');
  list.id = 'layer-filament';
  list.className = 'font-list';
  list.setAttribute('role', 'radiogroup');
  list.setAttribute('aria-label', 'Filament of the letters');
  const choice = (n, words, hex, title) => {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = 'font filament-choice';
    b.dataset.filament = String(n);
    b.setAttribute('role', 'radio');
    b.setAttribute('aria-checked', String(chosen === n));
    b.setAttribute('aria-selected', String(chosen === n));
    b.title = title;
    if (hex) {
      const swatch = document.createElement('span');
      swatch.className = 'swatch';
      swatch.style.background = hex;
      b.append(swatch);
    }
    b.append(words);
    b.addEventListener('click', () => page.design.set(layer.id, { filament: n === 0 ? undefined : n }));
    list.append(b);
    return b;
  };
  choice(0, 'As the picture', null, 'the zones decide, from the picture under the letters');
  colour.list.forEach((f, i) => choice(i + 1, `${i + 1} ${f.colour}`, f.colour, `${colourName(f.colour)}${i === 0 ? ', the base' : ''}`));
  const hint = document.createElement('p');
  hint.className = 'hint';
  if (chosen > count) {
    choice(chosen, `${chosen} not in the list`, null, `the list has ${count} filaments`).classList.add('refused');
    hint.classList.add('field-error');
    hint.textContent = `Filament ${chosen} is not in the list of ${count}: the zones decide these letters until you choose another or add a filament.`;
  } else {
    hint.textContent = 'the letters print in this filament, whatever the picture under them';
  }
  field.replaceChildren(label, list, hint);
}

function buildEdit(layer) {
  const design = page.design;
  const out = [];
  if (layer.kind === 'text') {
    const field = document.createElement('div');
    field.className = 'field';
    const label = document.createElement('label');
    label.htmlFor = 'layer-text';
    label.textContent = 'Text';
    const area = document.createElement('textarea');
    area.id = 'layer-text';
    area.rows = 2;
    area.value = layer.text;
    area.addEventListener('input', () => design.set(layer.id, { text: area.value }, { live: true }));
    area.addEventListener('change', () => design.settle());
    const hint = document.createElement('p');
    hint.className = 'hint';
    hint.textContent = 'a line or a few; double-click the text on the band to edit it there';
    field.append(label, area, hint);
    const fonts = document.createElement('div');
    fonts.className = 'field';
    const fontLabel = document.createElement('span');
    fontLabel.className = 'label';
    fontLabel.textContent = 'Font';
    fonts.append(fontLabel, fontList(layer));
    const toneRow = document.createElement('div');
    toneRow.className = 'field-row';
    const toneLabel = document.createElement('label');
    toneLabel.htmlFor = 'layer-tone';
    toneLabel.textContent = 'Tone';
    const tone = document.createElement('select');
    tone.id = 'layer-tone';
    tone.className = 'choice';
    for (const [value, text] of [['dark', 'Dark (thick wall)'], ['light', 'Light (thin wall)']]) tone.add(new Option(text, value));
    tone.value = layer.tone;
    tone.addEventListener('change', () => design.set(layer.id, { tone: tone.value }));
    toneRow.append(toneLabel, tone);
    const toneField = document.createElement('div');
    toneField.className = 'field';
    toneField.append(toneRow);
    const filamentField = document.createElement('div');
    filamentField.className = 'field';
    filamentField.id = 'layer-filament-field';
    filamentShape = '';
    out.push(field, fonts, toneField, filamentField);
  }
  for (const f of FIELDS.filter((g) => g.kinds.includes(layer.kind))) {
    const field = document.createElement('div');
    field.className = 'field';
    const row = document.createElement('div');
    row.className = 'field-row';
    const label = document.createElement('label');
    label.htmlFor = `layer-${f.key}`;
    label.textContent = f.label;
    const number = document.createElement('span');
    number.className = 'number';
    const input = document.createElement('input');
    input.type = 'number';
    input.id = `layer-${f.key}`;
    input.dataset.key = f.key;
    input.step = String(f.step);
    input.min = String(KEYS[f.key].wraps ? '' : KEYS[f.key].min);
    input.max = String(KEYS[f.key].wraps ? '' : KEYS[f.key].max);
    input.inputMode = 'decimal';
    input.value = String(layer[f.key]);
    input.addEventListener('input', () => {
      if (input.value.trim() !== '' && Number.isFinite(Number(input.value))) design.set(layer.id, { [f.key]: Number(input.value) }, { live: true });
    });
    input.addEventListener('change', () => {
      design.settle();
      renderEdit();
    });
    const unit = document.createElement('span');
    unit.className = 'unit';
    unit.textContent = f.unit;
    number.append(input, unit);
    row.append(label, number);
    field.append(row);
    if (HINTS[f.key]) {
      const hint = document.createElement('p');
      hint.className = 'hint';
      hint.textContent = HINTS[f.key];
      field.append(hint);
    }
    out.push(field);
  }
  return out;
}

function renderHistory() {
  $('undo').disabled = !page.design.canUndo;
  $('redo').disabled = !page.design.canRedo;
}

export function render() {
  renderList();
  renderEdit();
  renderHistory();
  drawBoxes();
  hooks.layers = page.design.layers.map((l) => ({ kind: l.kind, name: layerName(l), turn: l.turn, height: l.height, hidden: l.hidden }));
}

// Ctrl+Z and Ctrl+Shift+Z (and Ctrl+Y), but not while a text field takes
// them for its own text.
function watchKeys() {
  document.addEventListener('keydown', (event) => {
    if (!(event.ctrlKey || event.metaKey) || event.altKey) return;
    const key = event.key.toLowerCase();
    if (key !== 'z' && key !== 'y') return;
    const target = event.target;
    if (target instanceof HTMLTextAreaElement || (target instanceof HTMLInputElement && target.type === 'text')) return;
    event.preventDefault();
    if (key === 'y' || event.shiftKey) page.design.redo();
    else page.design.undo();
  });
}

// A layer as the design file has it, in the page's terms: the keys it
// lacks at the core's defaults, its file under the name rename gives.
function layerFrom(keys, rename) {
  const place = { turn: keys.turn ?? 0, height: keys.height ?? 0, rotate: keys.rotate ?? 0, hidden: keys.hidden === true };
  if ('picture' in keys) {
    return { ...pictureLayer(rename(keys.picture, 'picture'), ownName(keys.picture)), ...place, width: keys.width ?? KEYS.width.default, brightness: keys.brightness ?? 0, contrast: keys.contrast ?? 0 };
  }
  const font = FONTS.includes(keys.font ?? 'sans') ? keys.font ?? 'sans' : rename(keys.font, 'font');
  const filament = Number.isInteger(keys.filament) ? { filament: keys.filament } : {};
  return { ...textLayer(keys.text), ...place, font, fontLabel: ownName(keys.font), size: keys.size ?? KEYS.size.default, tone: keys.tone ?? 'dark', outline: typeof keys.outline === 'number' ? keys.outline : 0, ...filament };
}

// The design a 3MF carries, in place of the one on the page (one step of
// history); its background becomes the picture chosen, with its fit.
async function openPackage(file, choose) {
  setStatus(`Reading the design in ${file.name}…`);
  let carried;
  let design;
  try {
    carried = await (page.engine ?? await page.connecting).openPackage(file);
    design = JSON.parse(carried.design);
  } catch (err) {
    const words = `${file.name}: ${err.title || err.message}${err.advice ? `. ${err.advice}` : ''}`;
    showProblem(words);
    setStatus(words);
    return;
  }
  showProblem(null);
  const names = new Map();
  const rename = (name, kind) => {
    if (!names.has(name)) {
      const mine = page.design.fileName(kind, ownName(name));
      names.set(name, mine);
      page.designFiles.set(mine, carried.files[name]);
    }
    return names.get(name);
  };
  const layers = (design.layers ?? []).map((keys) => layerFrom(keys, rename));
  page.design.edit((state) => {
    state.layers = layers.map((layer) => ({ ...layer, id: state.nextId++ }));
  });
  page.design.select(null);
  for (const layer of page.design.layers) if (layer.kind === 'picture') measurePicture(layer.id, page.designFiles.get(layer.picture));
  const background = design.background;
  if (background?.picture && carried.files[background.picture]) {
    if (background.fit) $('fit').value = background.fit;
    if (background.repeat) $('repeat').value = String(background.repeat);
    $('fit').dispatchEvent(new Event('change', { bubbles: true }));
    choose(new File([carried.files[background.picture]], background.picture));
  }
  // The sizes and options it was made with, where it carries them.
  showGlobe(design.globe);
  setStatus(`The design in ${file.name} is open: ${layers.length} ${layers.length === 1 ? 'layer' : 'layers'}.`);
}

// A picture layer's shape, for its box on the band.
function measurePicture(id, blob) {
  createImageBitmap(blob).then((bitmap) => {
    const layer = page.design.layer(id);
    if (layer) layer.aspect = bitmap.height / bitmap.width;
    bitmap.close();
    render();
  }, () => {});
}

// The design kept before, brought back; the background picture handed to
// choose (picture.js) as a file of its name.
async function restore(choose) {
  let kept = null;
  try {
    kept = await bringBack();
  } catch {
    return;
  }
  if (!kept) return;
  const { record, files } = kept;
  const background = files.get('~background');
  files.delete('~background');
  page.designFiles = files;
  page.design.state = { layers: [], nextId: 1, nextFile: 1, ...record.state };
  if (background && record.background) choose(new File([background], record.background.name, { type: record.background.type }));
  page.design.changed('load');
  if (page.design.layers.length) setStatus(page.file ? 'The design you were working on is back.' : 'The design you were working on is back: press Generate.');
}

// A new text over a photo gets a rim of the other tone as wide as the wall
// prints (dark text is lost on a dark photo without it); on white, none.
// Set once, when it is added: after that it is the user's.
function newOutline() {
  const overPhoto = !!page.file || page.design.layers.some((l) => l.kind === 'picture' && !l.hidden);
  if (!overPhoto) return 0;
  const diameter = paramsNow().diameter;
  return printableLine(Number.isFinite(diameter) && diameter > 0 ? diameter : 80, page.engine?.facts?.grid?.rings ?? 201, Number($('detail').value) || 1);
}

// Wires the editor; onChange(how) is called after every change of the
// design. Resolves once a kept design is back.
export function startEditor({ onChange, choose }) {
  follow = onChange;
  page.design = new Design();
  page.design.onChange(changed);
  $('add-picture').addEventListener('click', () => $('layer-file').click());
  $('layer-file').addEventListener('change', (event) => {
    addFiles('picture', [...event.target.files]);
    event.target.value = '';
  });
  $('add-text').addEventListener('click', () => {
    try {
      page.design.add(textLayer(undefined, newOutline()));
      showProblem(null);
      // Straight to its words.
      $('layer-text')?.select();
    } catch (err) {
      showProblem(err.message);
    }
  });
  $('font-file').addEventListener('change', (event) => {
    addFiles('font', [...event.target.files]);
    event.target.value = '';
  });
  $('open-3mf').addEventListener('click', () => $('package-file').click());
  $('package-file').addEventListener('change', (event) => {
    const [file] = event.target.files;
    event.target.value = '';
    if (file) openPackage(file, choose);
  });
  $('undo').addEventListener('click', () => page.design.undo());
  $('redo').addEventListener('click', () => page.design.redo());
  document.addEventListener('quorvel-font', () => {
    editing = null;
    render();
  });
  watchKeys();
  watchBand();
  // A closed tab keeps the gesture under way too.
  window.addEventListener('pagehide', () => {
    page.design.settle();
    keepDesign();
  });
  render();
  return restore(choose);
}
