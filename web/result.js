// The globe made and the inputs now on the page: a result made from other
// inputs is marked as such (on the view and on its download), the view then
// shows the live globe of the inputs now; a picture refused clears it.
import { $, page, hooks } from './state.js';
import { valueNamed } from './form.js';
import { wallOptions } from './options.js';
import { viewer } from './view.js';
import { labelDownload } from './download.js';

// What a globe is made of: the picture chosen (its run, as a file of the
// same name may be another), the sizes and the wall's options. The light
// shapes only the photometric wall.
function keyOf(fileRun, params, wall) {
  const options = { ...wall };
  if (options.tone !== 'photometric') delete options.transmission;
  return JSON.stringify([fileRun, page.parameters.map((p) => params[p.name]), options]);
}

function inputsNow() {
  return Object.fromEntries(page.parameters.map((p) => [p.name, valueNamed(p.name)]));
}

// The globe just made, from these inputs: the picture it was made of is the
// one chosen when it was started (fileRun), whatever has been chosen since.
export function recordResult(file, fileRun, params, wall) {
  page.result = { key: keyOf(fileRun, params, wall), name: file.name, diameter: params.diameter };
  followInputs();
}

export function forgetResult() {
  page.result = null;
  followInputs();
}

// Whether the result on offer was made from the inputs now on the page.
export function resultIsCurrent() {
  return !!page.result && keyOf(page.fileRun, inputsNow(), wallOptions()) === page.result.key;
}

// The mark, the download's label and what the view shows, for the inputs
// now.
export function followInputs() {
  const result = page.result;
  const stale = !!result && !resultIsCurrent();
  page.stale = stale;
  const note = $('result-note');
  if (stale) {
    const why = page.sizeErrors.length ? 'the sizes now on the page are refused' : 'Generate again for the new settings';
    note.textContent = `The file on offer was made from ${result.name} at ${+result.diameter.toFixed(2)} mm: ${why}.`;
  }
  note.hidden = !stale;
  document.body.dataset.result = !result ? 'none' : stale ? 'stale' : 'current';
  hooks.stale = stale;
  labelDownload();
  if (result && !stale) viewer.setMode('mesh');
  else if (viewer.live) viewer.setMode('live');
  else if (!result) viewer.setMode('none');
  hooks.view = viewer.mode;
  if (viewer.mode !== 'none') $('placeholder').hidden = true;
}
