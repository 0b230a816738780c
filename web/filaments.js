// The colour lamp's filaments: off, the page makes the one-filament globe it
// always has; on, a list of 2 to 8 (the first the base printed in the
// caps, neck and ledge), each a colour and the light 1 mm of it lets
// through (blank: the core's default for the colour), the narrowest zone
// kept, and a palette suggested from the picture. The list goes to the
// engine as the core's list text, "#ffffff:0.5,#2050c0,..."; the core reads
// it, so the page never judges a colour twice. Kept in this browser
// (localStorage) across reloads.
import { $ } from './state.js';

export const MIN_FILAMENTS = 2;
export const MAX_FILAMENTS = 8;
const STORE_KEY = 'quorvel-filaments';
const ZONE_WIDTH = { min: 0, max: 20, default: 3 };

// Colours a maker finds on a spool's label, to start from; the colour
// picker sets any other. Only their codes: the transmission left blank
// takes the core's default for the colour.
export const PRESETS = [
  ['white', '#ffffff'], ['natural', '#f1e9d2'], ['beige', '#d9c7a3'], ['yellow', '#f5d000'],
  ['orange', '#f07c12'], ['red', '#c81e1e'], ['pink', '#ef7fb0'], ['purple', '#6f3a9a'],
  ['blue', '#2050c0'], ['light blue', '#6fb2e6'], ['green', '#2e9a3c'], ['brown', '#7a4a22'],
  ['grey', '#8a8a8a'], ['black', '#1a1a1a'],
];

const DEFAULT_LIST = [
  { colour: '#ffffff', transmission: 0.5 },
  { colour: '#2050c0', transmission: null },
];

// The state: whether the lamp is in colour, its filaments, the zones'
// least width in mm and how many filaments a suggestion gives.
export const colour = {
  on: false,
  list: DEFAULT_LIST.map((f) => ({ ...f })),
  zoneWidth: ZONE_WIDTH.default,
  count: 4,
  // What the engine read the list as (its transmissions), from the last
  // plan: shown where the maker left a transmission blank.
  read: null,
};

const HEX = /^#[0-9a-f]{6}$/;
const validTransmission = (t) => t === null || (typeof t === 'number' && t > 0 && t <= 1);

// The state kept from an earlier visit, where it reads as one; anything
// else is left at the defaults.
function restore() {
  let kept;
  try {
    kept = JSON.parse(localStorage.getItem(STORE_KEY) ?? 'null');
  } catch {
    return;
  }
  if (!kept || typeof kept !== 'object') return;
  const list = Array.isArray(kept.list) ? kept.list.filter((f) => f && HEX.test(f.colour) && validTransmission(f.transmission ?? null)) : [];
  if (list.length >= MIN_FILAMENTS && list.length <= MAX_FILAMENTS) colour.list = list.map((f) => ({ colour: f.colour, transmission: f.transmission ?? null }));
  colour.on = kept.on === true;
  if (Number.isFinite(kept.zoneWidth) && kept.zoneWidth >= ZONE_WIDTH.min && kept.zoneWidth <= ZONE_WIDTH.max) colour.zoneWidth = kept.zoneWidth;
  if (Number.isInteger(kept.count) && kept.count >= MIN_FILAMENTS && kept.count <= MAX_FILAMENTS) colour.count = kept.count;
}

function keep() {
  try {
    localStorage.setItem(STORE_KEY, JSON.stringify({ on: colour.on, list: colour.list, zoneWidth: colour.zoneWidth, count: colour.count }));
  } catch {
    // A browser that keeps nothing (private mode, storage full): the page
    // still works, for this visit.
  }
}

// The core's list text for the filaments now: "#ffffff:0.5,#2050c0".
export function listText(list = colour.list) {
  return list.map((f) => (f.transmission === null ? f.colour : `${f.colour}:${f.transmission}`)).join(',');
}

// What the engine takes with the globe options: nothing with the lamp in
// one filament, so every byte is as before.
export function filamentOptions() {
  if (!colour.on) return {};
  return { filaments: listText(), zoneWidth: colour.zoneWidth };
}

export const colourOn = () => colour.on;

// How many filaments a list's text (options.filaments) holds.
export const filamentCount = (text) => text.split(',').length;

// The filaments now, each blank transmission as the engine last read it
// (or half the light until it has).
export function filamentsNow() {
  return colour.list.map((f, i) => ({ colour: f.colour, transmission: f.transmission ?? colour.read?.[i]?.transmission ?? 0.5 }));
}

// A filament's name for the page: its preset's, or its code.
export function colourName(hex) {
  return PRESETS.find(([, code]) => code === hex.toLowerCase())?.[0] ?? hex.toLowerCase();
}

// The list as the engine read it (its plan's filaments, [{ colour,
// transmission }]): each blank transmission shows the default it took.
export function showRead(read) {
  colour.read = read;
  const rows = $('filament-list')?.children ?? [];
  for (let i = 0; i < rows.length; i++) {
    const input = rows[i].querySelector('.filament-transmission');
    const t = read?.[i]?.transmission;
    input.placeholder = Number.isFinite(t) ? String(+t.toFixed(3)) : 'auto';
  }
}

let onChange = () => {};

// The section's rows, one a filament: its number (1 the base), the colour
// picker, a preset, the transmission, and up, down and remove.
function renderList() {
  const box = $('filament-list');
  box.replaceChildren(...colour.list.map((f, i) => row(f, i)));
  $('filament-add').disabled = colour.list.length >= MAX_FILAMENTS;
  showRead(colour.read);
}

function button(text, title, action, disabled = false) {
  const b = document.createElement('button');
  b.type = 'button';
  b.className = 'icon';
  b.textContent = text;
  b.title = title;
  b.setAttribute('aria-label', title);
  b.disabled = disabled;
  b.addEventListener('click', action);
  return b;
}

function row(f, i) {
  const li = document.createElement('li');
  li.className = 'filament';
  li.dataset.index = String(i);
  const number = document.createElement('span');
  number.className = 'filament-number';
  number.textContent = String(i + 1);
  number.title = i === 0 ? 'the base: the caps, the neck and the ledge print in it' : `filament ${i + 1}`;
  const picker = document.createElement('input');
  picker.type = 'color';
  picker.className = 'filament-colour';
  picker.value = f.colour;
  picker.setAttribute('aria-label', `Filament ${i + 1} colour`);
  picker.addEventListener('change', () => set(i, { colour: picker.value.toLowerCase() }));
  const preset = document.createElement('select');
  preset.className = 'choice filament-preset';
  preset.setAttribute('aria-label', `Filament ${i + 1} common colour`);
  const own = document.createElement('option');
  own.value = '';
  own.textContent = PRESETS.some(([, code]) => code === f.colour) ? 'custom…' : f.colour;
  preset.append(own, ...PRESETS.map(([name, code]) => {
    const option = document.createElement('option');
    option.value = code;
    option.textContent = name;
    return option;
  }));
  preset.value = PRESETS.some(([, code]) => code === f.colour) ? f.colour : '';
  preset.addEventListener('change', () => {
    if (preset.value) set(i, { colour: preset.value, transmission: null });
  });
  const transmission = document.createElement('input');
  transmission.type = 'number';
  transmission.className = 'filament-transmission';
  transmission.min = '0.01';
  transmission.max = '1';
  transmission.step = '0.01';
  transmission.inputMode = 'decimal';
  transmission.placeholder = 'auto';
  transmission.title = 'light through 1 mm of this filament; blank takes the usual value for its colour';
  transmission.setAttribute('aria-label', `Filament ${i + 1} light through 1 mm`);
  transmission.value = f.transmission === null ? '' : String(f.transmission);
  transmission.addEventListener('change', () => {
    const text = transmission.value.trim();
    const t = text === '' ? null : Number(text);
    const good = validTransmission(t);
    transmission.classList.toggle('refused', !good);
    $('filament-problem').hidden = good;
    $('filament-problem').textContent = good ? '' : `Filament ${i + 1}: the light through 1 mm is a share above 0 and at most 1 (blank for the usual value).`;
    if (good) set(i, { transmission: t });
  });
  const tools = document.createElement('span');
  tools.className = 'filament-tools';
  tools.append(
    button('↑', `Move filament ${i + 1} up`, () => move(i, -1), i === 0),
    button('↓', `Move filament ${i + 1} down`, () => move(i, 1), i === colour.list.length - 1),
    button('✕', `Remove filament ${i + 1}`, () => remove(i), colour.list.length <= MIN_FILAMENTS),
  );
  li.append(number, picker, preset, transmission, tools);
  return li;
}

function changed() {
  keep();
  renderList();
  explain();
  onChange();
}

function set(i, fields) {
  colour.list[i] = { ...colour.list[i], ...fields };
  // The engine's reading of the list is of the list before.
  colour.read = null;
  changed();
}

function move(i, by) {
  const j = i + by;
  if (j < 0 || j >= colour.list.length) return;
  [colour.list[i], colour.list[j]] = [colour.list[j], colour.list[i]];
  colour.read = null;
  changed();
}

function remove(i) {
  if (colour.list.length <= MIN_FILAMENTS) return;
  colour.list.splice(i, 1);
  colour.read = null;
  changed();
}

function add() {
  if (colour.list.length >= MAX_FILAMENTS) return;
  const taken = new Set(colour.list.map((f) => f.colour));
  const next = PRESETS.find(([, code]) => !taken.has(code)) ?? PRESETS[0];
  colour.list.push({ colour: next[1], transmission: null });
  colour.read = null;
  changed();
}

// The suggestion: the engine's colours for the picture, the transmissions
// left to the core's defaults for them.
export function takeSuggestion(colours) {
  colour.list = colours.slice(0, MAX_FILAMENTS).map((c) => ({ colour: c.toLowerCase(), transmission: null }));
  colour.read = null;
  changed();
}

function explain() {
  $('filaments-body').hidden = !colour.on;
  // A colour lamp's light is each filament's own.
  $('transmission').disabled = colour.on;
  $('transmission').closest('.field').title = colour.on ? 'with filaments, each has its own light through 1 mm (5 Filaments)' : '';
  document.body.dataset.colour = colour.on ? 'on' : 'off';
  $('filaments-field').classList.toggle('changed', colour.on);
}

// The section wired: onChange runs after every change the maker makes;
// suggest(count) asks the engine for a palette.
export function buildFilaments({ changed: after, suggest }) {
  restore();
  onChange = after;
  $('filaments-on').checked = colour.on;
  $('zone-width').value = String(colour.zoneWidth);
  $('suggest-count').value = String(colour.count);
  $('filaments-on').addEventListener('change', (event) => {
    colour.on = event.target.checked;
    changed();
  });
  $('filament-add').addEventListener('click', add);
  $('zone-width').addEventListener('change', (event) => {
    const w = Number(event.target.value);
    const good = event.target.value.trim() !== '' && Number.isFinite(w) && w >= ZONE_WIDTH.min && w <= ZONE_WIDTH.max;
    event.target.closest('.number').classList.toggle('refused', !good);
    $('filament-problem').hidden = good;
    $('filament-problem').textContent = good ? '' : `The least zone width is from ${ZONE_WIDTH.min} to ${ZONE_WIDTH.max} mm (0: no cleaning).`;
    if (!good) return;
    colour.zoneWidth = w;
    changed();
  });
  $('suggest-count').addEventListener('change', (event) => {
    const n = Math.round(Number(event.target.value));
    colour.count = Math.min(MAX_FILAMENTS, Math.max(MIN_FILAMENTS, Number.isFinite(n) ? n : 4));
    event.target.value = String(colour.count);
    keep();
  });
  $('suggest').addEventListener('click', () => suggest(colour.count));
  renderList();
  explain();
}
