// The backlit band: the picture's band unwrapped as the lamp shows it,
// following the picture and every setting it shows, a moment after the last
// change, from the picture alone (no globe needed); and the +x mark on it.
// What a band is made of, and its note, are in band-query.js, which the
// result and the dragged layer read without this file.
import { $, page, hooks, dataURL, turnOf } from './state.js';
import { checkFields, valueNamed } from './form.js';
import { viewer } from './view.js';
import { followInputs } from './result.js';
import { sourceNow, sourceReady } from './design/source.js';
import { bandQuery, bandComing } from './band-query.js';
import { hide as hideDragBand } from './design/drag-preview.js';
import { planFor, showZones } from './zones.js';
import { filamentsNow } from './filaments.js';
import { mountWord } from './options.js';

// The wall's options of a band's query: the side view's own left out.
function wallOf(options) {
  const wall = { ...options };
  delete wall.size;
  delete wall.neckDown;
  return wall;
}

// The colour lamp's zone map of these inputs (null for one filament), asked
// with the band and kept for the globe made of the same.
export function zonePlan(params, wall, signal) {
  if (!wall.filaments) return null;
  const made = sourceNow(wall);
  const key = JSON.stringify([made.key, params, wall]);
  return planFor(key, () => page.engine.colourPlan(made.source, params, wall, signal));
}

// Where the zone map lies on the band picture: turned over standing, and
// segment 0 at the file's +x, where the mark is.
export const zoneLay = (wall) => ({ standing: wall.mount === 'standing', front: hooks.front });

// The band always starts at the picture's left edge, so x shift, which turns
// the picture in the file, leaves it as it is; what moves is where the
// file's +x direction falls on it: at (0.5 − xShift) of a turn from the left
// edge when hanging. Standing, the lamp is turned over and the band, drawn
// as seen from outside, runs the other way around: +x falls at the mirror
// of that about the band's left edge. Placed at once, with no request.
export function placeFront() {
  const xShift = valueNamed('xShift');
  const mark = $('band-front');
  mark.style.visibility = Number.isFinite(xShift) ? '' : 'hidden';
  if (!Number.isFinite(xShift)) return;
  const turned = (((turnOf(xShift) / 360) % 1) + 1) % 1;
  const share = mountWord() === 'standing' ? (1 - turned) % 1 : turned;
  mark.style.left = `${(share * 100).toFixed(3)}%`;
  hooks.front = share;
}

// A newer request cancels the one on its way.
export function scheduleBand(delay = 300) {
  clearTimeout(page.bandTimer);
  page.bandScheduled = false;
  if (!bandReady()) {
    settleBand();
    return;
  }
  document.body.dataset.band = 'busy';
  page.bandScheduled = true;
  page.bandTimer = setTimeout(refreshBand, delay);
}

// With no band request waiting or on its way, the band on show (if any) is
// what the page says.
function settleBand() {
  if (document.body.dataset.band === 'busy' && !page.bandAbort) {
    document.body.dataset.band = $('band').hidden ? 'none' : 'shown';
  }
}

function bandReady() {
  return sourceReady() && !page.sizeErrors.length;
}

// After a band that came too late: the one on show stays, and the inputs
// now are asked for unless they already are, or cannot be; the mark
// follows.
function catchUp() {
  page.bandKey = page.liveKey;
  hooks.lateBands++;
  if (bandReady() && !bandComing()) scheduleBand();
  else if (!page.bandScheduled) settleBand();
  followInputs();
}

export function cancelBand(note) {
  clearTimeout(page.bandTimer);
  page.bandScheduled = false;
  if (page.bandAbort) page.bandAbort.abort();
  page.bandAbort = null;
  page.bandKey = '';
  $('band').hidden = true;
  hideDragBand();
  showZones(null);
  $('band-note').hidden = false;
  $('band-note').textContent = note;
  document.body.dataset.band = 'none';
}

// Asks for the band of the settings now, unless it is the one on show or on
// its way; resolves when it is shown or has failed.
export async function refreshBand() {
  clearTimeout(page.bandTimer);
  page.bandScheduled = false;
  if (!bandReady()) {
    settleBand();
    return;
  }
  checkFields();
  const { params, options, key } = bandQuery();
  if (key === page.bandKey) {
    if (page.bandAbort) await page.bandDone;
    else settleBand();
    return;
  }
  if (page.bandAbort) page.bandAbort.abort();
  const abort = new AbortController();
  page.bandAbort = abort;
  page.bandKey = key;
  const img = $('band');
  const note = $('band-note');
  document.body.dataset.band = 'busy';
  if (img.hidden) {
    note.textContent = 'Rendering the band…';
    note.hidden = false;
  }
  const done = (async () => {
    // The band's pixels for the live globe, until the viewer takes them: a
    // band dropped on the way closes its bitmap.
    let bitmap = null;
    let late = false;
    try {
      // The module's measures shape the live globe as it will be made.
      const dimensions = page.engine.dimensions(params);
      dimensions.catch(() => {});
      const wall = wallOf(options);
      const planning = zonePlan(params, wall, abort.signal);
      planning?.catch(() => {});
      const { band } = await page.engine.preview(sourceNow(options).source, params, options, abort.signal);
      const measures = await dimensions;
      const src = await dataURL(band);
      bitmap = await createImageBitmap(band);
      // Decoded apart, so that the band on show changes only with the live
      // globe, at once.
      const decoded = new Image();
      decoded.src = src;
      await decoded.decode();
      if (abort.signal.aborted) return;
      // Made from inputs that are no longer on the page (a field changed,
      // or was refused, while it was on its way): not shown.
      if (key !== bandQuery().key) {
        late = true;
        return;
      }
      img.src = src;
      img.hidden = false;
      note.hidden = true;
      hideDragBand();
      hooks.bands++;
      document.dispatchEvent(new CustomEvent('quorvel-band-drawn', { detail: { key, exact: true } }));
      // The same band on the live globe, as the lamp now stands.
      viewer.showLive(bitmap, params, { neckDown: options.neckDown, turn: turnOf(params.xShift), dimensions: measures, transmission: options.transmission, colour: wall.filaments ? filamentsNow() : null });
      bitmap = null;
      page.liveKey = key;
      hooks.liveKey = key;
      hooks.liveSizes = params;
      hooks.liveBands++;
      followInputs();
      // The zone map over it, once the engine has it; a map that fails
      // says so under the band, which stays.
      if (planning) {
        try {
          const plan = await planning;
          if (abort.signal.aborted || key !== bandQuery().key) return;
          showZones(plan, zoneLay(wall));
          viewer.setLiveFilaments(plan.filaments ?? plan.report.filaments, params);
        } catch (err) {
          if (abort.signal.aborted) return;
          showZones(null);
          note.textContent = `No zone map: ${err.title || 'it could not be made'}${err.advice ? `. ${err.advice}` : ''}`;
          note.hidden = false;
        }
      } else {
        showZones(null);
      }
      document.body.dataset.band = 'shown';
    } catch (err) {
      if (abort.signal.aborted) return;
      page.bandKey = '';
      img.hidden = true;
      hideDragBand();
      showZones(null);
      note.hidden = false;
      note.textContent = `No band: ${err.title || 'it could not be made'}${err.advice ? `. ${err.advice}` : ''}`;
      document.body.dataset.band = 'failed';
    } finally {
      if (bitmap) bitmap.close();
      if (page.bandAbort === abort) page.bandAbort = null;
      if (late) catchUp();
    }
  })();
  page.bandDone = done;
  await done;
}
