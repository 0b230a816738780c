// Moving a layer on the 3D globe: a pointer (mouse, pen or one finger)
// pressed on a layer drags it over the sphere, the layer's turn and height
// following the point under the pointer (the viewer's surfaceAt, in the
// band's directions, so a drag here goes the way the same drag goes on the
// band); one step of history for the whole drag. Pressed off every layer,
// the globe turns and zooms as before.
import { page } from '../state.js';
import { boxOf } from './handles.js';
import { startDrag, endDrag } from './drag-preview.js';

// A little more than the box, in degrees of the band, so that a thin line
// of text is easy to take with a finger.
const MARGIN = 1.5;

// The wrapped difference of two turns, in -180..180.
const turnBetween = (a, b) => ((((a - b + 180) % 360) + 360) % 360) - 180;

// The layer under a point of the globe: the top one whose box (turned with
// the layer) holds it, the selected one first.
export function layerAt(at) {
  if (!at || !page.design) return null;
  const layers = page.design.layers.filter((l) => !l.hidden);
  const selected = page.design.layer(page.design.selected);
  const order = [...(selected && !selected.hidden ? [selected] : []), ...layers.reverse()];
  for (const layer of order) {
    const b = boxOf(layer);
    // In degrees of the band, which is 360° across and 90° down at 4 : 1,
    // so the box's own turn on screen is the layer's rotate.
    const dx = turnBetween(at.turn, layer.turn);
    const dy = layer.height - at.height;
    const a = (layer.rotate * Math.PI) / 180;
    const x = dx * Math.cos(a) + dy * Math.sin(a);
    const y = -dx * Math.sin(a) + dy * Math.cos(a);
    if (Math.abs(x) <= (b.w * 360) / 2 + MARGIN && Math.abs(y) <= (b.h * 90) / 2 + MARGIN) return layer;
  }
  return null;
}

export function watchGlobe(viewer) {
  const canvas = viewer.canvas;
  const frame = canvas.parentElement;
  let drag = null; // { id, pointerId, grab: the pointer's offset from the layer's centre }
  // Before the orbit controls hear of it (they listen on the canvas): a
  // press on a layer is the layer's, and no other press turns the globe
  // while it is dragged.
  frame.addEventListener('pointerdown', (event) => {
    if (event.target !== canvas) return;
    if (drag) {
      event.stopPropagation();
      return;
    }
    if (event.button !== 0) return;
    const at = viewer.surfaceAt(event.clientX, event.clientY);
    const layer = layerAt(at);
    if (!layer) return;
    event.stopPropagation();
    event.preventDefault();
    page.design.select(layer.id);
    drag = { id: layer.id, pointerId: event.pointerId, grab: { turn: turnBetween(at.turn, layer.turn), height: at.height - layer.height } };
    canvas.setPointerCapture(event.pointerId);
    startDrag(layer.id);
  }, { capture: true });
  canvas.addEventListener('pointermove', (event) => {
    if (!drag) {
      // Shown where a press would take a layer.
      if (event.buttons === 0 && event.pointerType === 'mouse') canvas.style.cursor = layerAt(viewer.surfaceAt(event.clientX, event.clientY)) ? 'move' : '';
      return;
    }
    if (event.pointerId !== drag.pointerId) return;
    const at = viewer.surfaceAt(event.clientX, event.clientY);
    // Off the edge of the globe the layer waits where it was.
    if (!at) return;
    page.design.set(drag.id, { turn: +(at.turn - drag.grab.turn).toFixed(1), height: +(at.height - drag.grab.height).toFixed(1) }, { live: true });
  });
  const end = (event) => {
    if (!drag || event.pointerId !== drag.pointerId) return;
    drag = null;
    endDrag();
    page.design.settle();
  };
  canvas.addEventListener('pointerup', end);
  canvas.addEventListener('pointercancel', end);
  canvas.addEventListener('lostpointercapture', end);
}
