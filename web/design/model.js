// The design being edited: layers of pictures and text laid on the globe,
// over the background (the picture chosen above, with its fit), with an
// undo and redo history. Plain data, no page: the editor (editor.js) shows
// it, the store (store.js) keeps it, and toEngine() hands it to the engine
// in the design file's own keys.
//
// A layer's picture or font file is named by a name given when it was
// added (fileName), never used again for other bytes, so that a name stands for its
// bytes in the engine's key and in the 3MF.

export const MAX_LAYERS = 64;
export const FONTS = ['sans', 'serif', 'script', 'display'];

// Each layer key the page edits: its kind, range and default, in the core's
// terms (src/design/design_reader.cpp reads the same keys).
export const KEYS = {
  turn: { min: -180, max: 180, default: 0, wraps: true },
  height: { min: -45, max: 45, default: 0 },
  rotate: { min: -180, max: 180, default: 0, wraps: true },
  width: { min: 1, max: 1000, default: 40 },
  size: { min: 1, max: 1000, default: 10 },
  outline: { min: 0, max: 5, default: 0 },
  brightness: { min: -100, max: 100, default: 0 },
  contrast: { min: -100, max: 100, default: 0 },
};

// A value brought within its key's range: an angle wrapped into one turn,
// a length or percentage held at its ends.
export function clampKey(key, value) {
  const k = KEYS[key];
  if (!k || !Number.isFinite(value)) return k ? k.default : value;
  if (k.wraps) return ((((value + 180) % 360) + 360) % 360) - 180;
  return Math.min(k.max, Math.max(k.min, value));
}

// The file's own name in a name fileName gave.
export const ownName = (name) => String(name).replace(/^(picture|font)-\d+-/, '');

export function pictureLayer(picture, label) {
  return { kind: 'picture', picture, label, turn: 0, height: 0, width: KEYS.width.default, rotate: 0, brightness: 0, contrast: 0, hidden: false };
}

// A new text stands under the picture's middle, dark, at a size that prints;
// outline is its rim of the other tone in mm (0 for none).
export function textLayer(text = 'Your text', outline = 0) {
  return { kind: 'text', text, font: 'sans', size: KEYS.size.default, turn: 0, height: -25, rotate: 0, tone: 'dark', outline, hidden: false };
}

// The narrowest line the wall prints, in mm, rounded up to a tenth: two of
// its cells (the ring step of the globe's grid at this detail; rings is the
// grid's at detail 1) and never under two lines of a 0.4 mm nozzle. A rim
// narrower than this is lost in the wall, so it is what a new text over a
// photo is given to read on it, dark on light and light on dark alike.
export function printableLine(diameter, rings, detail) {
  const cell = (Math.PI * (diameter / 2)) / ((rings - 1) * detail);
  const least = Math.max(2 * cell, 0.8);
  if (!Number.isFinite(least)) return 0.8;
  return Math.min(KEYS.outline.max, Math.ceil(least * 10 - 1e-9) / 10);
}

const copy = (value) => JSON.parse(JSON.stringify(value));

// The design and its history. state is { layers: [...] } (each layer with
// an id), plus nextId; selected is not part of the history.
export class Design {
  constructor(state = { layers: [], nextId: 1, nextFile: 1 }) {
    this.state = copy(state);
    this.state.nextFile ??= 1;
    this.past = [];
    this.future = [];
    this.selected = null;
    this.pending = null; // the state before a gesture under way
    this.listeners = new Set();
  }

  onChange(fn) {
    this.listeners.add(fn);
  }

  // how: 'edit' (one step of history), 'live' (a gesture under way: no step
  // yet), 'history' (undo or redo), 'load'.
  changed(how) {
    for (const fn of this.listeners) fn(how);
  }

  get layers() {
    return this.state.layers;
  }

  layer(id) {
    return this.state.layers.find((l) => l.id === id) ?? null;
  }

  // A name for new bytes, numbered and then the file's own name as far as
  // it is plain: picture-3-dog.png, font-4-Mine.ttf.
  fileName(kind, name) {
    const plain = String(name || kind).replace(/^.*[\\/]/, '').replace(/[^A-Za-z0-9._-]+/g, '_').slice(-40) || kind;
    return `${kind}-${this.state.nextFile++}-${plain}`;
  }

  // fn changes the state in place; one step of history, unless a gesture is
  // under way (then the gesture's end makes the step).
  edit(fn, { live = false } = {}) {
    const before = this.pending ?? JSON.stringify(this.state);
    fn(this.state);
    if (live) {
      this.pending = before;
      this.changed('live');
      return;
    }
    this.pending = null;
    if (before === JSON.stringify(this.state)) return;
    this.past.push(before);
    this.future = [];
    this.changed('edit');
  }

  // The end of a gesture: the step of history for all its moves.
  settle() {
    if (this.pending === null) return;
    const before = this.pending;
    this.pending = null;
    if (before === JSON.stringify(this.state)) return;
    this.past.push(before);
    this.future = [];
    this.changed('edit');
  }

  get canUndo() {
    return this.past.length > 0 || this.pending !== null;
  }

  get canRedo() {
    return this.future.length > 0;
  }

  undo() {
    this.settle();
    if (!this.past.length) return;
    this.future.push(JSON.stringify(this.state));
    this.restore(this.past.pop());
  }

  redo() {
    if (!this.future.length) return;
    this.past.push(JSON.stringify(this.state));
    this.restore(this.future.pop());
  }

  restore(text) {
    // The file counter never goes back: a name once given is never given
    // to other bytes.
    const nextFile = this.state.nextFile;
    this.state = JSON.parse(text);
    this.state.nextFile = Math.max(nextFile, this.state.nextFile ?? 1);
    if (this.selected !== null && !this.layer(this.selected)) this.selected = null;
    this.changed('history');
  }

  // Layers: added on top and selected; a design holds at most MAX_LAYERS.
  add(layer) {
    if (this.layers.length >= MAX_LAYERS) {
      throw new RangeError(`A design holds at most ${MAX_LAYERS} layers; delete one to add another.`);
    }
    const id = this.state.nextId;
    this.edit((s) => {
      s.nextId++;
      s.layers.push({ ...layer, id });
    });
    this.select(id);
    return id;
  }

  set(id, changes, options) {
    this.edit((s) => {
      const layer = s.layers.find((l) => l.id === id);
      if (!layer) return;
      for (const [key, value] of Object.entries(changes)) layer[key] = key in KEYS ? clampKey(key, value) : value;
    }, options);
  }

  remove(id) {
    this.edit((s) => {
      s.layers = s.layers.filter((l) => l.id !== id);
    });
    if (this.selected === id) this.select(null);
  }

  // By steps: +1 one up (drawn later, over the next), -1 one down.
  move(id, by) {
    this.edit((s) => {
      const from = s.layers.findIndex((l) => l.id === id);
      const to = from + by;
      if (from < 0 || to < 0 || to >= s.layers.length) return;
      const [layer] = s.layers.splice(from, 1);
      s.layers.splice(to, 0, layer);
    });
  }

  select(id) {
    if (this.selected === id) return;
    this.selected = id;
    this.changed('select');
  }

  // The files the design names: pictures and font files.
  namedFiles() {
    const names = new Set();
    for (const l of this.layers) {
      if (l.kind === 'picture') names.add(l.picture);
      else if (!FONTS.includes(l.font)) names.add(l.font);
    }
    return names;
  }

  get hasVisibleLayer() {
    return this.layers.some((l) => !l.hidden && (l.kind === 'picture' || l.text.trim() !== ''));
  }
}

// One layer in the design file's keys; filaments is the lamp's count of
// them, where a text's filament past it is left out (the zones decide its
// letters, as the editor says), or undefined to carry every one.
function layerKeys(l, filaments) {
  const place = { turn: l.turn, height: l.height, rotate: l.rotate };
  if (l.kind === 'picture') return { picture: l.picture, ...place, width: l.width, brightness: l.brightness, contrast: l.contrast, hidden: l.hidden };
  // A colour lamp's filament for the letters, where one is chosen.
  const filament = Number.isInteger(l.filament) && !(l.filament > filaments) ? { filament: l.filament } : {};
  return { text: l.text, font: l.font, size: l.size, ...place, tone: l.tone, outline: l.outline, ...filament, hidden: l.hidden };
}

// The design in the design file's keys, as text; background is
// { name, fit, repeat } or null (white); filaments as layerKeys takes it.
export function designText(layers, background, filaments) {
  const design = {};
  if (background) {
    design.background = { picture: background.name, fit: background.fit };
    if (background.fit === 'repeat') design.background.repeat = background.repeat;
  }
  design.layers = layers.map((l) => layerKeys(l, filaments));
  return JSON.stringify(design);
}

// The names the engine is given for the files: each file's own name (the
// one it was chosen by), the first in the design's order keeping it and a
// later file of the same name numbered (2-dog.png), never a named font's.
// The package (lib/design.js) names the files of a design it reads from
// paths the same way, so the 3MF the core writes from either names its
// entries alike.
class EngineNames {
  constructor() {
    this.taken = new Set(FONTS);
    this.given = new Map();
  }

  of(name, own) {
    if (!this.given.has(name)) {
      const base = own || ownName(name);
      let chosen = base;
      for (let n = 2; this.taken.has(chosen); n++) chosen = `${n}-${base}`;
      this.taken.add(chosen);
      this.given.set(name, chosen);
    }
    return this.given.get(name);
  }
}

// What the engine takes: { design: JSON text, files: { name: Blob } } with
// the files the text names, the background's picture among them, each
// under its own name (EngineNames); filaments as layerKeys takes it.
export function toEngine(design, files, background, filaments) {
  for (const name of design.namedFiles()) {
    if (!files.has(name)) throw new Error(`The design names ${name}, which it does not hold`);
  }
  const names = new EngineNames();
  const used = {};
  let ground = null;
  if (background) {
    ground = { ...background, name: names.of(background.name, background.file?.name) };
    used[ground.name] = background.file;
  }
  const layers = design.layers.map((l) => {
    if (l.kind === 'picture') {
      const picture = names.of(l.picture, l.label);
      used[picture] = files.get(l.picture);
      return { ...l, picture };
    }
    if (FONTS.includes(l.font)) return l;
    const font = names.of(l.font, l.fontLabel);
    used[font] = files.get(l.font);
    return { ...l, font };
  });
  return { design: designText(layers, ground, filaments), files: used };
}

// A layer's name in the list and on its box: a text's first line, a
// picture's label.
export function layerName(layer) {
  if (layer.kind === 'text') return `“${layer.text.split('\n')[0] || ' '}”`;
  return layer.label || 'Picture';
}
