// The globe made and the inputs now on the page: a result made from other
// inputs is marked as such (on the view and on its download), with what
// changed, the view then shows the live globe of the inputs now; a view
// that cannot show them (the sizes refused, its band not made) says so; a
// picture refused clears it.
import { $, page, hooks, setStatus } from './state.js';
import { paramsNow, describeParam } from './form.js';
import { wallOptions } from './options.js';
import { percent } from './format.js';
import { viewer } from './view.js';
import { labelDownload } from './download.js';
import { bandComing, bandQuery, markBand } from './band-query.js';
import { sourceKey, layersKey } from './design/source.js';
import { filamentCount } from './filaments.js';

const CHANGED = 'Changed since the last globe: press Generate to update.';

// The wall's options as they shape the globe: the light shapes only the
// photometric wall.
function shaping(wall) {
  const options = { ...wall };
  if (options.tone !== 'photometric') delete options.transmission;
  return options;
}

// What a globe is made of: the picture chosen (its run, as a file of the
// same name may be another) and the design's layers (design/source.js
// sourceKey), the sizes and the wall's options.
export function keyOf(source, params, wall) {
  return JSON.stringify([source, page.parameters.map((p) => params[p.name]), shaping(wall)]);
}

// The inputs now as keyOf keys them.
const keyNow = () => {
  const wall = wallOptions();
  return keyOf(sourceKey(wall), paramsNow(), wall);
};

// The globe just made, from these inputs: the picture it was made of is the
// one chosen when it was started (fileRun), whatever has been chosen since,
// and the layers then (source, sourceKey's); status is what the status line
// says of it while it is current.
export function recordResult({ name, fileRun, key, layers }, params, wall, status) {
  page.result = { key: keyOf(key, params, wall), name, fileRun, layers, params, wall: shaping(wall), status };
  followInputs();
}

export function forgetResult() {
  page.result = null;
  followInputs();
}

// Whether the result on offer was made from the inputs now on the page.
export function resultIsCurrent() {
  return !!page.result && keyNow() === page.result.key;
}

// The options' names and values as the page shows them.
const choiceText = (id, value) => [...$(id).options].find((o) => o.value === String(value))?.textContent ?? String(value);
const OPTIONS = {
  tone: ['Tone', (v) => choiceText('tone', v)],
  transmission: ['Light through 1 mm', percent],
  detail: ['Detail', String],
  sampling: ['Sampling', (v) => choiceText('sampling', v)],
  fit: ['Fit', (v) => choiceText('fit', v)],
  repeat: ['Times around', String],
  orientation: ['Turn the picture upright', (v) => (v === 'apply' ? 'on' : 'off')],
  mount: ['Mount', (v) => v.charAt(0).toUpperCase() + v.slice(1)],
  filaments: ['Filaments', (v) => String(filamentCount(v))],
  zoneWidth: ['Least zone width', (v) => `${v} mm`],
};

// Each input that differs between the result and the page now: its name,
// and its value then and now.
function differences(result) {
  const changes = [];
  if (result.fileRun !== page.fileRun) changes.push({ label: 'Picture', from: result.name, to: page.file?.name ?? 'none' });
  // The layers by their count; a layer moved or edited as "Layers changed".
  if (result.layers !== layersKey()) changes.push({ label: 'Layers', from: 'as made', to: 'changed', words: 'Layers changed' });
  const now = paramsNow();
  for (const p of page.parameters) {
    const [was, is] = [result.params[p.name], now[p.name]];
    if (was === is || (Number.isNaN(was) && Number.isNaN(is))) continue;
    const from = describeParam(p.name, was);
    const to = describeParam(p.name, is);
    changes.push({ label: from.label, from: from.text, to: to.text });
  }
  const wall = shaping(wallOptions());
  // The lamp turned to colour or back: the filaments are in one and not the
  // other.
  if (('filaments' in result.wall) !== ('filaments' in wall)) {
    changes.push({ label: 'Filaments', from: result.wall.filaments ? 'colour' : 'one', to: wall.filaments ? 'colour' : 'one', words: wall.filaments ? 'Filaments turned on' : 'Filaments turned off' });
  }
  for (const name of new Set([...Object.keys(result.wall), ...Object.keys(wall)])) {
    // Times around counts only for a fit that repeats, then and now; the
    // light only for the photometric tone.
    if (!(name in result.wall) || !(name in wall) || result.wall[name] === wall[name]) continue;
    // As many filaments as before, one of them changed.
    if (name === 'filaments' && OPTIONS.filaments[1](result.wall.filaments) === OPTIONS.filaments[1](wall.filaments)) {
      changes.push({ label: 'Filaments', words: 'Filaments changed' });
      continue;
    }
    const [label, text] = OPTIONS[name] ?? [name, String];
    changes.push({ label, from: text(result.wall[name]), to: text(wall[name]) });
  }
  return changes;
}

// "Turn 0° → 90°", and a second beside it; past two, how many and which.
function changeWords(changes) {
  const one = ({ label, from, to, words }) => {
    if (words) return words;
    // A unit the two share is said once: "Diameter 80 → 100 mm".
    const unit = / mm$/.test(from) && / mm$/.test(to) ? ' mm' : '';
    return `${label} ${unit ? from.slice(0, -3) : from} → ${to}`;
  };
  if (changes.length <= 2) return `Changed since the file on offer was made: ${changes.map(one).join('; ')}.`;
  const names = changes.map((c) => c.label);
  return `${changes.length} settings changed since the file on offer was made: ${names.slice(0, -1).join(', ')} and ${names.at(-1)}.`;
}

// Why the view cannot show the inputs now, when it shows others and no
// band of these is coming; null when it can, or does.
function viewBehind() {
  if (viewer.mode !== 'live' || page.liveKey === bandQuery().key || bandComing()) return null;
  if (page.sizeErrors.length) return 'The sizes now on the page are refused: the 3D view and the band still show the last ones accepted.';
  if (page.checking) return 'The 3D view still shows the picture before this one, until it is read.';
  if (document.body.dataset.band === 'failed') return 'The band of these settings could not be made: the 3D view still shows earlier ones.';
  return null;
}

// The mark, the download's label, what the view shows and the status line,
// for the inputs now.
export function followInputs() {
  const result = page.result;
  const stale = !!result && !resultIsCurrent();
  page.stale = stale;
  document.body.dataset.result = !result ? 'none' : stale ? 'stale' : 'current';
  hooks.stale = stale;
  if (result && !stale) viewer.setMode('mesh');
  else if (viewer.live) viewer.setMode('live');
  else if (!result) viewer.setMode('none');
  hooks.view = viewer.mode;
  if (viewer.mode !== 'none') $('placeholder').hidden = true;
  const behind = viewBehind();
  const words = [];
  if (stale) {
    words.push(changeWords(differences(result)));
    if (page.sizeErrors.length) {
      if (!behind) words.push('The sizes now on the page are refused.');
    } else if (page.busy && page.making === keyNow()) {
      words.push('The globe of these settings is being made.');
    } else {
      words.push('Generate again to update it.');
    }
  }
  if (behind) words.push(behind);
  const note = $('result-note');
  note.textContent = words.join(' ');
  note.hidden = !words.length;
  document.body.dataset.viewBehind = String(!!behind);
  markBand(behind ? 'The band shows the last settings accepted, not those on the page now.' : '');
  labelDownload();
  // The status line says what the download's label says, unless it tells
  // of a refusal, a picture being read or a globe being made.
  if (result && !page.busy && !page.checking && !page.fileProblem && !page.sizeErrors.length) setStatus(stale ? CHANGED : result.status);
}
