// The page: a picture in, the shape and the globe options from the engine's
// tables, Generate, then the globe in 3D, the backlit band, the numbers and
// the download as STL or 3MF. This file connects the engine and wires the
// parts together: the form (form.js, options.js), the picture (picture.js),
// the views (band.js, view.js), Generate (generate.js) and the download
// (download.js).
import { connect } from './engine/index.js';
import { EngineError } from './engine/errors.js';
import { $, page, hooks, turnOf, setStatus } from './state.js';
import { mebibytes, percent } from './format.js';
import { buildForm, checkFields, resetForm, valueNamed, updateGenerate, readyText, paramsNow } from './form.js';
import { buildOptions, explainPicture, explainMount, wallOptions } from './options.js';
import { choose, describe, watchDrops } from './picture.js';
import { startEditor, render as renderEditor } from './design/editor.js';
import { watchGlobe } from './design/globe-drag.js';
import { previewing, follow as followDrag } from './design/drag-preview.js';
import { placeFront, scheduleBand } from './band.js';
import { followInputs } from './result.js';
import { watchScroll } from './panel.js';
import { viewer, showError } from './view.js';
import { generate, optionChanged } from './generate.js';
import { prepareDownload, followFormats } from './download.js';
import { buildFilaments, takeSuggestion } from './filaments.js';
import { watchZones } from './zones.js';
import { sourceNow, sourceReady } from './design/source.js';

// A palette for the picture, as the lamp lays it (the list on the page
// left out: the suggestion is a fresh one), taken as the filaments.
async function suggest(count) {
  const status = $('suggest-status');
  if (!page.engine || !sourceReady()) {
    status.textContent = 'Choose a picture first: the colours come from it.';
    return;
  }
  const wall = wallOptions();
  delete wall.filaments;
  delete wall.zoneWidth;
  $('suggest').disabled = true;
  status.textContent = `Suggesting ${count} filaments…`;
  try {
    const colours = await page.engine.suggestFilaments(sourceNow(wall).source, count, paramsNow(), wall);
    takeSuggestion(colours);
    status.textContent = `${colours.length} filaments suggested from the picture, the lightest the base.`;
  } catch (err) {
    status.textContent = `No suggestion: ${err.title || err.message}${err.advice ? `. ${err.advice}` : ''}`;
  } finally {
    $('suggest').disabled = false;
  }
}

// The lamp's filaments changed: the formats and a text's filament choice
// follow, and the band (or the globe on show) is made again.
function filamentsChanged() {
  followFormats();
  if (page.design) renderEditor();
  optionChanged();
}

function wire() {
  watchDrops();
  $('generate').addEventListener('click', generate);
  $('reset').addEventListener('click', () => {
    resetForm();
    placeFront();
    viewer.setTurn(turnOf(valueNamed('xShift')));
    followInputs();
    scheduleBand();
  });
  $('transmission').addEventListener('input', (event) => {
    const share = Number(event.target.value);
    $('transmission-value').textContent = percent(share);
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
  for (const id of ['format-stl', 'format-3mf', 'format-zip', 'slicer-hints']) $(id).addEventListener('change', prepareDownload);
  watchZones();
  $('lamp').addEventListener('change', (event) => viewer.setLamp(event.target.checked));
  for (const id of ['mount-standing', 'mount-hanging']) {
    $(id).addEventListener('change', () => {
      explainMount();
      placeFront();
      optionChanged();
    });
  }
  // Every change of a control marks the globe on offer if it no longer
  // matches (the file input's own listener has run by then).
  for (const type of ['input', 'change']) $('panel').addEventListener(type, followInputs);
  watchScroll();
  watchGlobe(viewer);
}

// A field of the shape changed (the form has checked it).
function shapeChanged(p) {
  if (p.name === 'xShift') {
    placeFront();
    viewer.setTurn(turnOf(valueNamed('xShift')));
  }
  scheduleBand();
}

// The design changed: the band follows, at once while a layer is dragged
// (the engine's reply to the last move is all that is shown; a layer
// moved is drawn on the band by the page meanwhile, and the engine's band
// then waits for the pointer to rest a moment), and the globe on offer is
// marked if it no longer matches.
function designChanged(how) {
  if (how === 'live') followDrag();
  scheduleBand(how === 'live' ? (previewing() ? 80 : 0) : 150);
  followInputs();
  updateGenerate();
  if (!page.file && !page.busy && !page.result && !page.sizeErrors.length) setStatus(readyText());
}

async function start() {
  wire();
  try {
    // A picture chosen before the engine is ready waits for it.
    page.connecting = connect();
    const engine = await page.connecting;
    page.engine = engine;
    page.parameters = engine.parameters;
    page.globeOptions = engine.globeOptions;
    page.maxUploadBytes = engine.maxUploadBytes;
    viewer.setFacts(engine.facts);
    hooks.tone = engine.facts.tone;
    buildOptions();
    buildFilaments({ changed: filamentsChanged, suggest });
    followFormats();
    buildForm(shapeChanged);
    checkFields();
    placeFront();
    await startEditor({ onChange: designChanged, choose });
    if (Number.isFinite(page.maxUploadBytes)) $('file-info').textContent += ` · up to ${mebibytes(page.maxUploadBytes)}`;
    document.body.dataset.loaded = 'true';
  } catch (err) {
    showError(err instanceof EngineError ? err : new EngineError('The page could not start', '', err.message));
  }
}

start();
