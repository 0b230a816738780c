// Generate: the globe of the picture and the settings now, shown in 3D with
// its numbers and offered for download; the band made at the same time.
import { $, page, hooks, setState, setStatus } from './state.js';
import { grouped, seconds } from './format.js';
import { EngineError } from './engine/errors.js';
import { readParams, updateGenerate, readyText } from './form.js';
import { wallOptions, explainOptions, neckDown } from './options.js';
import { recordResult, forgetResult, followInputs, keyOf } from './result.js';
import { viewer, showStats, clearView, showError, hideError } from './view.js';
import { refreshBand, scheduleBand, cancelBand, zonePlan } from './band.js';
import { stopDownload, dropDownload, prepareDownload } from './download.js';
import { sourceNow, sourceReady, layersKey } from './design/source.js';
import { unzip } from './unzip.js';
import { gramsText } from './zones.js';

// A colour lamp's pieces from its zip, one closed STL per filament that
// prints any cell, each named after its place in the list
// (lamp-2-2050c0.stl: [{ filament: 1, bytes }]), and the triangles of all
// of them.
async function piecesOf(zip) {
  const stls = (await unzip(zip)).filter((e) => /\.stl$/i.test(e.name));
  const pieces = stls.map((e, i) => {
    const place = /-(\d+)-[0-9a-f]{6}\.stl$/i.exec(e.name);
    return { filament: place ? Number(place[1]) - 1 : i, bytes: e.bytes };
  });
  const triangles = pieces.reduce((n, { bytes }) => n + new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength).getUint32(80, true), 0);
  return { pieces, triangles };
}

function setBusy(on, started) {
  page.busy = on;
  updateGenerate();
  $('generate').textContent = on ? 'Working…' : 'Generate';
  $('busy').hidden = !on;
  clearInterval(page.ticker);
  if (on) {
    const tick = () => {
      const text = `Generating… ${seconds(performance.now() - started)}`;
      $('busy-text').textContent = text;
      setStatus(text);
    };
    tick();
    page.ticker = setInterval(tick, 100);
  }
}

export async function generate() {
  if (!sourceReady() || page.busy) return;
  hideError();
  const { params, problem } = readParams();
  // Generate is disabled then; a call that comes anyway changes nothing.
  if (problem || page.fileProblem || page.checking) return;
  const started = performance.now();
  // The inputs as they are now: a picture chosen or a layer changed while
  // the globe is made is not what it is made of.
  const wall = wallOptions();
  const made = { ...sourceNow(wall), fileRun: page.fileRun, layers: layersKey() };
  const down = neckDown();
  const abort = new AbortController();
  page.generateAbort = abort;
  page.making = keyOf(made.key, params, wall);
  stopDownload();
  setState('busy');
  setBusy(true, started);
  // The mark says the globe of these inputs is on its way.
  followInputs();
  // The band is made at the same time, by another worker.
  const band = refreshBand();
  const dimensions = page.engine.dimensions(params);
  // Settled here too, so that a failure before it is awaited is not
  // reported as unhandled.
  dimensions.catch(() => {});
  // Dropped (the picture chosen since was refused): nothing of it shows.
  const dropped = () => {
    setBusy(false);
    setState('empty');
    setStatus(readyText());
    hooks.view = viewer.mode;
  };
  // A colour lamp's zones and grams, asked beside the globe (the band's
  // own plan when it is of the same inputs).
  const planning = zonePlan(params, wall, abort.signal);
  planning?.catch(() => {});
  try {
    const globe = await page.engine.generate(made.source, params, wall, abort.signal);
    const { moduleMs, queueMs } = globe;
    let { triangles } = globe;
    const measures = await dimensions;
    if (abort.signal.aborted) {
      dropped();
      return;
    }
    let blob;
    let shown;
    let plan = null;
    if (globe.zip) {
      blob = new Blob([globe.zip], { type: 'application/zip' });
      const parts = await piecesOf(globe.zip);
      triangles = parts.triangles;
      plan = await planning;
      if (abort.signal.aborted) {
        dropped();
        return;
      }
      shown = viewer.showColour(parts.pieces, plan.filaments ?? plan.report.filaments, params, measures, wall.detail, down);
    } else {
      blob = new Blob([globe.stl], { type: 'model/stl' });
      // The view parses the STL at once; from then on its bytes are kept
      // only in the Blob, not twice while the wall is measured.
      shown = viewer.show(globe.stl, params, measures, wall.detail, down);
      globe.stl = null;
    }
    const measured = await shown;
    if (abort.signal.aborted) {
      viewer.dropMesh();
      dropped();
      return;
    }
    hooks.neckTopZ = measures.neckTopZ;
    const totalMs = performance.now() - started;
    page.lastSource = made;
    page.lastParams = params;
    page.lastWall = wall;
    page.stl = blob;
    // Only the server queues jobs for its workers; the page's own engine
    // has none to wait for.
    const waited = page.engine?.kind === 'server' ? `; the job waited ${seconds(queueMs)} for a free worker` : '';
    recordResult(made, params, wall, `Done in ${seconds(totalMs)}: ${grouped(triangles)} triangles${waited}.`);
    prepareDownload();
    showStats({ triangles, moduleMs, queueMs, totalMs, measured });
    $('stat-filaments').textContent = plan ? `Filaments: ${gramsText(plan.report)} (${plan.report.zones} zones)` : '';
    $('stat-filaments').hidden = !plan;
    Object.assign(hooks, { triangles, bytes: blob.size, wallMin: measured.wallMin, wallMax: measured.wallMax, madeGrams: plan ? plan.report.filaments.map((f) => f.grams) : null });
    hooks.generations++;
    setBusy(false);
    // The status of this globe, or, if the inputs changed while it was
    // made, that it is not theirs.
    followInputs();
    setState('ready');
  } catch (err) {
    if (abort.signal.aborted) {
      dropped();
      return;
    }
    setBusy(false);
    clearResults();
    showError(err instanceof EngineError ? err : new EngineError('The page could not show the globe', '', err.message));
    setStatus('Failed; see the message above the view.');
    setState('error');
  } finally {
    if (page.generateAbort === abort) {
      page.generateAbort = null;
      page.making = null;
    }
    await band;
  }
}

// The generation on its way is of no use any more (its picture is gone):
// stopped, so that the engine is free for the next.
export function dropGeneration() {
  if (page.generateAbort) page.generateAbort.abort();
  page.generateAbort = null;
}

// After a failure, or a picture refused, nothing of an older globe stays on
// show: its STL and band were made from other inputs.
export function clearResults(why = 'the globe could not be made', place = 'see the message above') {
  clearView(`No globe: ${place}.`);
  page.lastParams = null;
  page.lastWall = null;
  dropDownload();
  forgetResult();
  cancelBand(`No band: ${why}.`);
  Object.assign(hooks, { triangles: 0, bytes: 0, wallMin: NaN, wallMax: NaN, madeGrams: null });
  $('stat-filaments').hidden = true;
}

// A changed option makes the globe on show again, so that the 3D view and
// the band show what it gives; before the first globe only the band follows.
export function optionChanged() {
  explainOptions();
  followInputs();
  if (!page.lastParams || !sourceReady() || $('generate').disabled) {
    if (page.busy) setStatus('Changed while working: press Generate again to update.');
    scheduleBand();
    return;
  }
  generate();
}
