// The picture: chosen or dropped, read by the engine at once (its own
// thumbnail, format and size, or its refusal) before anything is generated.
import { $, page, setStatus, dataURL } from './state.js';
import { mebibytes } from './format.js';
import { updateGenerate, readyText } from './form.js';
import { explainPicture, orientationWord } from './options.js';
import { cancelBand, scheduleBand } from './band.js';
import { clearResults, dropGeneration } from './generate.js';
import { followInputs } from './result.js';
import { viewer, clearView } from './view.js';
import { keepDesign } from './design/editor.js';

// The thumbnail's side, as the module makes it.
const THUMB_SIDE = 256;

export function choose(file) {
  if (!file) return;
  page.file = file;
  page.fileRun++;
  // Kept with the design, to come back after a reload.
  if (page.design) keepDesign();
  // A description of the file before, still on its way, is not this one's.
  page.pictureRun++;
  page.picture = null;
  page.fileProblem = null;
  // The band on show is another picture's.
  cancelBand('Reading the picture…');
  $('drop').classList.add('chosen');
  $('drop-text').innerHTML = '<strong>Drop another picture</strong> or click to choose one';
  $('file-info').textContent = `${file.name} · ${mebibytes(file.size)}`;
  showFileProblem(null);
  // The globe on offer is another picture's now.
  followInputs();
  if (file.size > page.maxUploadBytes) {
    refuseFile(`This file has ${mebibytes(file.size)}, more than the server's limit of ${mebibytes(page.maxUploadBytes)}.`);
    return;
  }
  describe(file);
}

function refuseFile(message) {
  // Nothing read of the file after this refusal may show over it.
  page.pictureRun++;
  page.fileProblem = message;
  page.checking = false;
  showThumb(null);
  showFileProblem(message);
  explainPicture();
  updateGenerate();
  setStatus(message);
  // Nothing made of an earlier picture stays on show or on offer, nor is
  // still made.
  dropGeneration();
  if (page.result) clearResults('choose a picture the module reads', 'choose a picture the module reads');
  else {
    viewer.clear();
    clearView('No globe: choose a picture the module reads.');
    followInputs();
  }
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

// The engine's description of the file, its thumbnail turned as the
// orientation choice says. An engine that cannot tell leaves the picture to
// the browser, and the module's answer to Generate.
export async function describe(file) {
  const run = ++page.pictureRun;
  page.checking = true;
  updateGenerate();
  setStatus('Reading the picture…');
  let picture;
  let thumbnail;
  try {
    const engine = page.engine ?? await page.connecting;
    picture = await engine.describe(file, { side: THUMB_SIDE, orientation: orientationWord() });
    if (picture) thumbnail = await dataURL(picture.thumbnail);
  } catch (err) {
    if (run !== page.pictureRun) return;
    // Not a picture the module reads, a damaged one, one too large: the
    // file's own fault; else the engine could not tell.
    // The title and the advice are two sentences.
    refuseFile(err.refusal === 'picture'
      ? `${file.name}: ${err.title}${err.advice ? `. ${err.advice}` : ''}`
      : `The picture could not be checked: ${err.title}.`);
    if (err.raw) $('file-problem').title = err.raw;
    return;
  }
  if (run !== page.pictureRun) return;
  if (!picture) {
    describeInBrowser(file, run);
    return;
  }
  page.picture = { ...picture, thumbnail };
  page.checking = false;
  showThumb(thumbnail);
  $('file-info').textContent = `${file.name} · ${picture.format.toUpperCase()} · ${picture.width} × ${picture.height} as stored · ${mebibytes(file.size)}`;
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
    $('file-info').textContent = `${file.name} · ${thumb.naturalWidth} × ${thumb.naturalHeight} as shown · ${mebibytes(file.size)}`;
    explainPicture();
  };
  // Formats the browser cannot show may still be ones the module reads.
  thumb.onerror = () => showThumb(null);
  page.checking = false;
  updateGenerate();
  setStatus(readyText());
  scheduleBand(0);
}

// The file input, and a picture dropped anywhere on the page.
export function watchDrops() {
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
