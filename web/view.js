// The 3D view and what is told beside it: the numbers of the globe on show,
// and the failure card above the view.
import { GlobeViewer } from './viewer.js';
import { $, hooks, page } from './state.js';
import { grouped, seconds } from './format.js';

export const viewer = new GlobeViewer($('view'));
viewer.onRender = (count) => {
  hooks.renders = count;
  hooks.view = 'mesh';
};
// The page's layout knows whether a globe is in view (a phone keeps the
// empty view small).
viewer.onMode = (mode) => {
  document.body.dataset.view = mode;
};
viewer.onLiveRender = (count) => {
  hooks.liveRenders = count;
  hooks.view = 'live';
  // Where the view looks from, for a test to find a point of the globe.
  hooks.camera = { position: viewer.camera.position.toArray(), fov: viewer.camera.fov, aspect: viewer.camera.aspect, turn: viewer.turn, neckDown: viewer.liveNeckDown, radius: viewer.liveDimensions?.shellRadius };
};

const STATS = ['stat-triangles', 'stat-size', 'stat-time', 'stat-wall'];

// The numbers of a globe made: its triangles, the times, the wall measured.
export function showStats({ triangles, moduleMs, queueMs, totalMs, measured }) {
  $('stat-triangles').textContent = grouped(triangles);
  $('stat-time').textContent = `${seconds(moduleMs)} in the module`;
  $('stat-time').title = page.engine?.kind === 'server'
    ? `${seconds(queueMs)} waiting for a free worker; ${seconds(totalMs)} in all, with upload and display`
    : `${seconds(totalMs)} in all, with display`;
  $('stat-wall').textContent = `${measured.wallMin.toFixed(2)}–${measured.wallMax.toFixed(2)} mm`;
  $('stat-wall').title = 'thinnest and thickest wall, measured on the STL';
  // What light the globe made takes, from the module's measures of it.
  $('stat-bore').textContent = viewer.dimensions ? globalThis.quorvelRules.describeBore(viewer.dimensions) : '';
  $('stat-bore').hidden = !viewer.dimensions;
  $('placeholder').hidden = true;
}

// The empty room, as after a failure.
export function clearView(text = 'No globe: see the message above.') {
  viewer.clear();
  for (const id of STATS) {
    $(id).textContent = '–';
    $(id).removeAttribute('title');
  }
  $('stat-bore').textContent = '';
  $('stat-bore').hidden = true;
  $('placeholder').querySelector('p').textContent = text;
  $('placeholder').hidden = false;
}

// A failure (an EngineError, or anything with its fields): its title and
// advice, the module's own text and status code folded away.
export function showError(err) {
  $('error-title').textContent = err.title || 'Something went wrong';
  $('error-text').textContent = err.advice || '';
  $('error-message').textContent = err.raw || '';
  $('error-code').textContent = err.code ? `Status ${err.code}` : '';
  $('error-code').hidden = !err.code;
  $('error-details').hidden = !err.raw;
  $('error-details').open = false;
  $('error').hidden = false;
}

export function hideError() {
  $('error').hidden = true;
}
