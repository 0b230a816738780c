// What the globe is made from now: the chosen picture alone (the engine's
// single-picture path, today's bytes) while the design has no visible
// layer; else the design, over that picture or over white. Its key tells
// apart every input that changes what is made, so that a band or a globe
// made from an older design is never taken for the one on the page.
import { page } from '../state.js';
import { Design, toEngine, designText, FONTS } from './model.js';
import { namedFontBytes } from './fonts.js';
import { colour, filamentCount as countOf } from '../filaments.js';

// The background as the design names it: the chosen picture with the fit
// and times around of the page's picture options.
function background(wall) {
  if (!page.file) return null;
  const ext = (/\.([a-z0-9]{1,5})$/i.exec(page.file.name)?.[1] ?? 'bin').toLowerCase();
  return { name: `background.${ext}`, file: page.file, fit: wall.fit, repeat: wall.repeat };
}

// How many filaments the lamp of these options has (undefined for one
// filament, whose design carries a text's filament as it is): a text's
// filament past them is not sent.
const filamentCount = (wall) => (typeof wall?.filaments === 'string' ? countOf(wall.filaments) : undefined);

const designed = () => !!page.design && page.design.hasVisibleLayer;

// Whether there is something to make: a picture the engine has read, or
// layers to lay on white; never a picture refused or still being read.
export function sourceReady() {
  if (page.file) return !!page.picture && !page.fileProblem && !page.checking;
  return designed();
}

// The key of the inputs now, without building what the engine takes.
export function sourceKey(wall) {
  if (!designed()) return String(page.fileRun);
  return `${page.fileRun} ${designText(page.design.layers, background(wall), filamentCount(wall))}`;
}

// The layers alone, for telling what changed: '' for none visible.
export const layersKey = () => (designed() ? JSON.stringify(page.design.layers) : '');

// { source, key, name }: source is the picture's File or the design for
// the engine (model.js toEngine), whose named fonts come as files under
// their names, as the package hands them over (a promise of their bytes
// while they are fetched: the engine waits for it); name is what the
// download is named from.
export function sourceNow(wall) {
  const name = page.file?.name ?? 'lamp';
  if (!designed()) return page.file ? { source: page.file, key: sourceKey(wall), name } : null;
  return { source: sourceOf(page.design, wall), key: sourceKey(wall), name };
}

// What the engine takes for a design's layers over the background.
function sourceOf(design, wall) {
  const source = toEngine(design, page.designFiles, background(wall), filamentCount(wall));
  for (const layer of design.layers) {
    if (layer.kind === 'text' && FONTS.includes(layer.font)) source.files[layer.font] ??= namedFontBytes(layer.font).then((bytes) => new Blob(bytes ? [bytes] : []));
  }
  return source;
}

// { source, key } of the design on the page without one of its layers (the
// band under a layer being dragged): the picture alone when no other layer
// shows, null when nothing would be left to make.
export function sourceWithout(id, wall) {
  const rest = new Design({ layers: page.design.layers.filter((l) => l.id !== id), nextId: 1, nextFile: 1 });
  if (!rest.hasVisibleLayer) return page.file ? { source: page.file, key: String(page.fileRun) } : null;
  return { source: sourceOf(rest, wall), key: `${page.fileRun} ${designText(rest.layers, background(wall), filamentCount(wall))}` };
}

// The globe's settings a 3MF made from a design carries ({ params,
// options } in the API's names), put in the page's fields as the
// maker would set them, each field's own events following, so that the page
// makes the solid the package was made as. A key the package lacks (one
// written before packages carried them) leaves its field as it is; a
// package of one filament turns the colour lamp off.
export function showGlobe(globe) {
  if (!globe || typeof globe !== 'object') return;
  const set = (id, value, type = 'change') => {
    const input = document.getElementById(id);
    if (!input || value === undefined || value === null) return;
    if (input.type === 'checkbox' || input.type === 'radio') input.checked = value === true;
    else input.value = String(value);
    input.dispatchEvent(new Event(type, { bubbles: true }));
  };
  for (const [name, value] of Object.entries(globe.params ?? {})) set(`p-${name}`, value, 'input');
  const options = globe.options;
  if (!options || typeof options !== 'object') return;
  for (const id of ['tone', 'detail', 'sampling']) set(id, options[id]);
  if (options.transmission !== undefined) {
    set('transmission', options.transmission, 'input');
    set('transmission', options.transmission);
  }
  if (options.orientation !== undefined) set('orientation', options.orientation === 'apply');
  if (options.mount !== undefined) set(`mount-${options.mount}`, true);
  if (typeof options.filaments === 'string') {
    // The core writes each entry as #rrggbb:transmission.
    colour.list = options.filaments.split(',').map((entry) => {
      const [code, share] = entry.trim().split(':');
      return { colour: code.toLowerCase(), transmission: share === undefined ? null : Number(share) };
    });
    set('zone-width', options.zoneWidth);
  }
  set('filaments-on', typeof options.filaments === 'string');
}
