// The download of the globe on show: its name, its STL as it is or its 3MF
// package asked of the engine, offered through a blob URL.
import { $, page, turnOf } from './state.js';
import { grouped, mebibytes } from './format.js';
import { EngineError } from './engine/errors.js';
import { showError } from './view.js';

import { colourOn, filamentCount } from './filaments.js';

const chosenFormat = () => ($('format-zip').checked ? 'zip' : $('format-3mf').checked ? '3mf' : 'stl');

// The format a globe made so is offered in: a colour lamp has no one STL
// (its zip has one per filament), a one-filament globe no zip.
const formatFor = (wall, format) => (wall?.filaments ? (format === 'stl' ? 'zip' : format) : (format === 'zip' ? 'stl' : format));

// The formats on offer follow the lamp: with filaments, the painted 3MF or
// the zip of one STL per filament, and why not the STL; without, STL and
// 3MF as ever.
// The STL chosen before the filaments were, chosen again without them.
let stlBefore = false;
export function followFormats() {
  const on = colourOn();
  $('format-stl').disabled = on;
  $('format-stl').closest('label').title = on ? $('format-note').textContent : '';
  $('format-note').hidden = !on;
  $('format-zip-label').hidden = !on;
  if (on && $('format-stl').checked) {
    stlBefore = true;
    $('format-3mf').checked = true;
  }
  if (!on && ($('format-zip').checked || stlBefore)) $('format-stl').checked = true;
  if (!on) stlBefore = false;
}

// The picture's name and the settings that tell two globes of it apart:
// earth-80mm.stl, earth-100mm-wall0.8-3-linear-detail2.3mf.
function downloadName(name, params, wall, format) {
  const base = name.replace(/\.[^.]*$/, '').replace(/[\s\\/:*?"<>|]+/g, '_') || 'globe';
  const defaults = Object.fromEntries(page.globeOptions.map((p) => [p.name, p.default]));
  const shape = Object.fromEntries(page.parameters.map((p) => [p.name, p.default]));
  const parts = [base, `${+params.diameter.toFixed(2)}mm`];
  if (params.thicknessMin !== shape.thicknessMin || params.thicknessMax !== shape.thicknessMax) {
    parts.push(`wall${+params.thicknessMin.toFixed(2)}-${+params.thicknessMax.toFixed(2)}`);
  }
  if (params.xShift !== shape.xShift) {
    parts.push(`turn${+turnOf(params.xShift).toFixed(2)}deg`);
  }
  if (wall.tone !== defaults.tone) parts.push(wall.tone);
  if (wall.tone === 'photometric' && wall.transmission !== defaults.transmission) parts.push(`t${Math.round(wall.transmission * 100)}`);
  if (wall.detail !== defaults.detail) parts.push(`detail${wall.detail}`);
  if (wall.sampling !== defaults.sampling) parts.push(wall.sampling);
  if (wall.fit === 'fill') parts.push('fill');
  if (wall.fit === 'repeat') parts.push(`repeat${wall.repeat}`);
  if (wall.mount && wall.mount !== defaults.mount) parts.push(wall.mount);
  if (wall.filaments) parts.push(`${filamentCount(wall.filaments)}colours`);
  return `${parts.join('-')}.${format}`;
}

// The blob URL on offer, given back.
function releaseDownload() {
  if (page.download) URL.revokeObjectURL(page.download);
  page.download = null;
}

// The download's words: a file made from other inputs than those on the
// page says so.
export function labelDownload() {
  const link = $('download');
  if (document.body.dataset.download === 'busy') return;
  const format = link.dataset.format || formatFor(page.lastWall, chosenFormat());
  link.textContent = `Download ${format.toUpperCase()}${page.stale ? ' (older settings)' : ''}`;
  link.title = page.stale ? $('result-note').textContent : '';
}

function offerDownload(blob, name, format) {
  releaseDownload();
  page.download = URL.createObjectURL(blob);
  const link = $('download');
  link.href = page.download;
  link.download = name;
  link.dataset.format = format;
  link.removeAttribute('aria-disabled');
  $('stat-size').textContent = mebibytes(blob.size);
  $('stat-size').title = `${grouped(blob.size)} bytes as ${name.slice(name.lastIndexOf('.') + 1).toUpperCase()}`;
  document.body.dataset.download = 'ready';
  labelDownload();
}

export function disableDownload() {
  const link = $('download');
  delete link.dataset.format;
  link.removeAttribute('href');
  link.setAttribute('aria-disabled', 'true');
  document.body.dataset.download = 'none';
}

// A new download run: the one before is dropped, and its 3MF packing
// stopped, so that it does not keep the engine from the next globe.
function nextDownloadRun() {
  if (page.downloadAbort) page.downloadAbort.abort();
  page.downloadAbort = new AbortController();
  return { run: ++page.downloadRun, signal: page.downloadAbort.signal };
}

// A new globe is on its way: nothing to download until it comes.
export function stopDownload() {
  nextDownloadRun();
  disableDownload();
}

// The globe on show is gone: nothing of it to download.
export function dropDownload() {
  page.stl = null;
  nextDownloadRun();
  releaseDownload();
  disableDownload();
}

// The download in the chosen format for the globe on show: its STL as it
// is, or a 3MF package of the same globe asked of the engine.
export async function prepareDownload() {
  $('slicer-hints').disabled = chosenFormat() !== '3mf';
  if (!page.stl || !page.lastParams) return;
  const { run, signal } = nextDownloadRun();
  const format = formatFor(page.lastWall, chosenFormat());
  const name = downloadName(page.lastSource.name, page.lastParams, page.lastWall, format);
  // The file made is the STL, or a colour lamp's zip: offered as it is.
  if (format === 'stl' || format === 'zip') {
    offerDownload(page.stl, name, format);
    return;
  }
  disableDownload();
  document.body.dataset.download = 'busy';
  $('download').textContent = 'Packing 3MF…';
  const hints = $('slicer-hints').value || null;
  try {
    const blob = await page.engine.package(page.lastSource.source, page.lastParams, page.lastWall, hints, signal);
    if (run !== page.downloadRun) return;
    offerDownload(blob, name, '3mf');
  } catch (err) {
    if (run !== page.downloadRun) return;
    document.body.dataset.download = 'failed';
    $('download').dataset.format = '3mf';
    labelDownload();
    showError(err instanceof EngineError ? err : new EngineError('The 3MF package could not be made', '', err.message));
  }
}
