// The globe options: the choices built from the engine's table (with the
// values this engine does not offer shown disabled, and why), the words that
// explain each, the picture's shape against the band's, and the options as
// the engine takes them.
import { $, page } from './state.js';
import { ratio, percent } from './format.js';
import { viewer } from './view.js';
import { filamentOptions } from './filaments.js';

// What the band spans: 2 pi R around by (pi / 2) R high.
const BAND_ASPECT = 4;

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

const optionRow = (name) => page.globeOptions.find((p) => p.name === name);

// Why this engine does not offer a value of an option, or undefined.
const whyNot = (name, value) => page.engine.unavailable?.[name]?.[value];

// The choice's values, those this engine does not offer disabled, with
// their reasons as a hint under the field; the default, or the first value
// offered.
function fillChoice(select, name, values, fallback, label) {
  const reasons = [];
  select.replaceChildren(...values.map((value) => {
    const option = document.createElement('option');
    option.value = String(value);
    option.textContent = label(value);
    const why = whyNot(name, value);
    if (why !== undefined) {
      option.disabled = true;
      reasons.push(`${label(value)}: ${why}`);
    }
    return option;
  }));
  const offered = values.filter((v) => whyNot(name, v) === undefined);
  select.value = String(offered.includes(fallback) || !offered.length ? fallback : offered[0]);
  showUnavailable(select, name, reasons);
}

function showUnavailable(control, name, reasons) {
  if (!reasons.length) return;
  const hint = document.createElement('p');
  hint.className = 'hint unavailable';
  hint.id = `${name}-unavailable`;
  hint.textContent = reasons.join(' ');
  control.closest('.field').append(hint);
}

export function buildOptions() {
  for (const name of ['tone', 'fit', 'sampling']) {
    const row = optionRow(name);
    fillChoice($(name), name, row.values, row.default, (v) => WORDS[name][v]?.[0] ?? v);
  }
  const detail = optionRow('detail');
  const levels = [];
  for (let n = detail.range.min; n <= detail.range.max; n++) levels.push(n);
  fillChoice($('detail'), 'detail', levels, detail.default, (n) => (n === 1 ? '1 (standard)' : `${n} (${n} × finer)`));
  const repeat = optionRow('repeat');
  $('repeat').min = String(repeat.range.min);
  $('repeat').max = String(repeat.range.max);
  $('repeat').value = String(repeat.default);
  buildMount();
  const transmission = optionRow('transmission');
  setTransmissionShown(transmission.default);
  // Where the engine reads no EXIF data, 'apply' is not among the words.
  const orientation = optionRow('orientation');
  const why = whyNot('orientation', 'apply');
  const canTurn = orientation.values.includes('apply') && why === undefined;
  $('orientation').checked = canTurn && orientation.default === 'apply';
  $('orientation').disabled = !canTurn;
  if (why !== undefined) $('orientation-hint').textContent = `turning the picture upright is not offered here: ${why}`;
  else if (!canTurn) $('orientation-hint').textContent = 'this server reads no EXIF data: the pixels are used as stored';
  explainOptions();
}

// A choice away from the table's default says so, as a changed size does.
const CHOICES = { tone: 'tone', detail: 'detail', sampling: 'sampling', fit: 'fit' };

function markChoices() {
  for (const [id, name] of Object.entries(CHOICES)) {
    const row = optionRow(name);
    if (!row) continue;
    const select = $(id);
    const field = select.closest('.field');
    const changed = select.value !== String(row.default);
    field.classList.toggle('changed', changed);
    const shown = [...select.options].find((o) => o.value === String(row.default))?.textContent ?? row.default;
    if (changed) field.title = `changed from the default, ${shown}`;
    else field.removeAttribute('title');
  }
}

export function explainOptions() {
  markChoices();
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
export function explainPicture() {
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
  const shape = `${w} × ${h} as shown, ${ratio(aspect)} : 1 (the band is ${BAND_ASPECT} : 1 around)`;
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

function setTransmissionShown(share) {
  $('transmission').value = String(share);
  $('transmission-value').textContent = percent(share);
  viewer.setTransmission(share);
}

export const orientationWord = () => ($('orientation').checked ? 'apply' : 'ignore');

// How the lamp is mounted, from the table's row: one drawing per value, the
// default chosen. An engine without the row shows no choice and stands the
// lamp as its preview does.
const MOUNT_WORDS = {
  standing: ['Standing', 'on its ledge, neck down, on a light base'],
  hanging: ['Hanging', 'a pendant, neck up, from a cord'],
};

function buildMount() {
  const row = optionRow('mount');
  const field = $('mount-field');
  field.hidden = !row;
  if (!row) return;
  for (const value of ['standing', 'hanging']) {
    const input = $(`mount-${value}`);
    input.closest('label').hidden = !row.values.includes(value);
    input.checked = value === row.default;
  }
  explainMount();
}

export function explainMount() {
  const word = mountWord();
  $('mount-hint').textContent = word ? `${MOUNT_WORDS[word]?.[1] ?? word}: the picture reads upright that way` : '';
}

// The chosen mount, or null where the engine has no such option.
export function mountWord() {
  if (!optionRow('mount')) return null;
  return $('mount-hanging').checked ? 'hanging' : 'standing';
}

// Neck down as the lamp stands; without a mount, the preview's own default.
export function neckDown() {
  const word = mountWord();
  if (word) return word === 'standing';
  const row = page.engine?.previewOptions?.find((p) => p.name === 'neckDown');
  return row ? row.default : false;
}

// The options that shape the wall, as the engine takes them.
export function wallOptions() {
  const options = {
    tone: $('tone').value,
    transmission: Number($('transmission').value),
    detail: Number($('detail').value),
    fit: $('fit').value,
    sampling: $('sampling').value,
    orientation: orientationWord(),
  };
  const mount = mountWord();
  if (mount) options.mount = mount;
  if (options.fit === 'repeat') options.repeat = Number($('repeat').value);
  // A colour lamp's filaments and zone width; none for one filament.
  Object.assign(options, filamentOptions());
  return options;
}

// The wall's options and the view's: what the band is made for.
export function viewOptions() {
  return { ...wallOptions(), neckDown: neckDown() };
}
