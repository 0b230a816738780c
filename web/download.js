// The download of the globe on show: its name, its STL as it is or its 3MF
// package asked of the engine, offered through a blob URL.
import { $, page } from './state.js';
import { grouped, mebibytes } from './format.js';
import { EngineError } from './engine/errors.js';
import { showError } from './view.js';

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

// The blob URL on offer, given back.
function releaseDownload() {
  if (page.download) URL.revokeObjectURL(page.download);
  page.download = null;
}

function offerDownload(blob, name, label) {
  releaseDownload();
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

export function disableDownload() {
  const link = $('download');
  link.removeAttribute('href');
  link.setAttribute('aria-disabled', 'true');
  document.body.dataset.download = 'none';
}

// The globe on show is gone: nothing of it to download.
export function dropDownload() {
  page.stl = null;
  page.downloadRun++;
  releaseDownload();
}

// The download in the chosen format for the globe on show: its STL as it
// is, or a 3MF package of the same globe asked of the engine.
export async function prepareDownload() {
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
  const hints = $('slicer-hints').checked ? 'prusa' : null;
  try {
    const blob = await page.engine.package(page.file, page.lastParams, page.lastWall, hints);
    if (run !== page.downloadRun) return;
    offerDownload(blob, name, 'Download 3MF');
  } catch (err) {
    if (run !== page.downloadRun) return;
    $('download').textContent = 'Download 3MF';
    document.body.dataset.download = 'failed';
    showError(err instanceof EngineError ? err : new EngineError('The 3MF package could not be made', '', err.message));
  }
}
