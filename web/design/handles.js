// The layers' boxes on the band view: drag a layer to move it, the corner
// handle to resize it, the round one to rotate it; on a touch screen, one
// finger moves it and two pinch and turn it. The band is 360° of turn
// across and the 90° of height from 45° above the equator to 45° below
// down, so a box is placed by its turn and height; its width on the band is
// its width on the surface over the circle of latitude it sits on (the
// band stretches a decal there by 1 / cos(height)).
import { $, page } from '../state.js';
import { paramsNow } from '../form.js';
import { familyOf, textBox } from './fonts.js';
import { layerName } from './model.js';
import { startDrag, endDrag } from './drag-preview.js';

const RAD = 180 / Math.PI;
const radius = () => {
  const d = paramsNow().diameter;
  return Number.isFinite(d) && d > 0 ? d / 2 : 50;
};

// A layer's size in mm on the surface: { w, h }.
function sizeOf(layer) {
  if (layer.kind === 'picture') return { w: layer.width, h: layer.width * (layer.aspect ?? 1) };
  const { width, lines } = textBox(layer.text || ' ', familyOf(layer.font, page.designFiles.get(layer.font)));
  // Lines 1.4 capitals apart with the descenders below the last.
  return { w: Math.max(width, 0.5) * layer.size, h: layer.size * (1.4 * (lines - 1) + 1.3) };
}

// Its box on the band, in shares of the band's width and height.
export function boxOf(layer) {
  const { w, h } = sizeOf(layer);
  const r = radius();
  const stretch = 1 / Math.max(Math.cos(layer.height / RAD), 0.2);
  return {
    x: ((((0.5 + layer.turn / 360) % 1) + 1) % 1),
    y: 0.5 - layer.height / 90,
    w: ((w / r) * RAD * stretch) / 360,
    h: ((h / r) * RAD) / 90,
  };
}

export function drawBoxes() {
  const layer = $('band-layers');
  if (!layer || !page.design) return;
  layer.replaceChildren();
  for (const l of page.design.layers) {
    if (l.hidden) continue;
    const b = boxOf(l);
    const box = document.createElement('div');
    box.className = `band-box ${l.kind}`;
    box.classList.toggle('selected', page.design.selected === l.id);
    box.dataset.id = l.id;
    box.title = layerName(l);
    Object.assign(box.style, {
      left: `${(b.x - b.w / 2) * 100}%`,
      top: `${(b.y - b.h / 2) * 100}%`,
      width: `${b.w * 100}%`,
      height: `${b.h * 100}%`,
      transform: `rotate(${l.rotate}deg)`,
    });
    if (page.design.selected === l.id) {
      const resize = document.createElement('span');
      resize.className = 'handle resize';
      resize.dataset.handle = 'resize';
      resize.title = 'Drag to resize';
      const turn = document.createElement('span');
      turn.className = 'handle rotate';
      turn.dataset.handle = 'rotate';
      turn.title = 'Drag to rotate';
      box.append(resize, turn);
    }
    layer.append(box);
  }
  layer.hidden = !page.design.layers.length;
}

// The gesture under way: the layer, how it started and the pointers on it.
let gesture = null;
const pointers = new Map();

function centreOf(box) {
  const r = box.getBoundingClientRect();
  return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
}

// The band's size on screen, for degrees per pixel.
function bandRect() {
  return $('band-layers').getBoundingClientRect();
}

function startGesture(event, box, handle) {
  const l = page.design.layer(Number(box.dataset.id));
  if (!l) return;
  const centre = centreOf(box);
  gesture = {
    id: l.id,
    handle,
    start: { x: event.clientX, y: event.clientY },
    centre,
    from: { turn: l.turn, height: l.height, rotate: l.rotate, scale: l.kind === 'picture' ? l.width : l.size },
    key: l.kind === 'picture' ? 'width' : 'size',
  };
}

// Two fingers: their distance and angle at the start of the pinch.
function pinchOf() {
  const [a, b] = [...pointers.values()];
  return { d: Math.hypot(b.x - a.x, b.y - a.y), a: Math.atan2(b.y - a.y, b.x - a.x) * RAD };
}

function moveGesture(event) {
  const g = gesture;
  const l = page.design.layer(g.id);
  if (!l) return;
  if (pointers.size >= 2) {
    if (!g.pinch) g.pinch = { ...pinchOf(), scale: l[g.key], rotate: l.rotate };
    const now = pinchOf();
    page.design.set(g.id, { [g.key]: g.pinch.scale * (now.d / Math.max(g.pinch.d, 1)), rotate: g.pinch.rotate + now.a - g.pinch.a }, { live: true });
    return;
  }
  const { x, y } = { x: event.clientX, y: event.clientY };
  if (g.handle === 'resize') {
    const d0 = Math.hypot(g.start.x - g.centre.x, g.start.y - g.centre.y);
    const d1 = Math.hypot(x - g.centre.x, y - g.centre.y);
    page.design.set(g.id, { [g.key]: g.from.scale * (d1 / Math.max(d0, 1)) }, { live: true });
  } else if (g.handle === 'rotate') {
    const a0 = Math.atan2(g.start.y - g.centre.y, g.start.x - g.centre.x) * RAD;
    const a1 = Math.atan2(y - g.centre.y, x - g.centre.x) * RAD;
    page.design.set(g.id, { rotate: Math.round(g.from.rotate + a1 - a0) }, { live: true });
  } else {
    const rect = bandRect();
    const turn = g.from.turn + ((x - g.start.x) / rect.width) * 360;
    const height = g.from.height - ((y - g.start.y) / rect.height) * 90;
    page.design.set(g.id, { turn: +turn.toFixed(1), height: +height.toFixed(1) }, { live: true });
  }
}

// Editing a text where it lies: a field over its box, its words live.
function editInPlace(box) {
  const l = page.design.layer(Number(box.dataset.id));
  if (!l || l.kind !== 'text') return;
  const field = document.createElement('textarea');
  field.className = 'in-place';
  field.id = 'in-place';
  field.value = l.text;
  field.rows = Math.max(1, l.text.split('\n').length);
  field.setAttribute('aria-label', 'Text');
  const rect = box.getBoundingClientRect();
  const frame = $('band-layers').getBoundingClientRect();
  Object.assign(field.style, { left: `${rect.left - frame.left}px`, top: `${rect.top - frame.top}px`, minWidth: `${Math.max(rect.width, 120)}px` });
  $('band-layers').after(field);
  field.focus();
  field.select();
  const end = () => {
    page.design.settle();
    field.remove();
  };
  field.addEventListener('input', () => page.design.set(l.id, { text: field.value }, { live: true }));
  field.addEventListener('blur', end);
  field.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' || (event.key === 'Enter' && !event.shiftKey)) {
      event.preventDefault();
      field.blur();
    }
  });
}

export function watchBand() {
  const layer = $('band-layers');
  layer.addEventListener('pointerdown', (event) => {
    const box = event.target.closest('.band-box');
    if (!box && !gesture) return;
    event.preventDefault();
    pointers.set(event.pointerId, { x: event.clientX, y: event.clientY });
    layer.setPointerCapture(event.pointerId);
    if (gesture) return; // a second finger: a pinch of the same layer
    page.design.select(Number(box.dataset.id));
    // The box is drawn again on selection: its handles are the new box's.
    startGesture(event, layer.querySelector(`.band-box[data-id="${box.dataset.id}"]`), event.target.dataset.handle || 'move');
    if (gesture?.handle === 'move') startDrag(gesture.id);
  });
  layer.addEventListener('pointermove', (event) => {
    if (!pointers.has(event.pointerId) || !gesture) return;
    pointers.set(event.pointerId, { x: event.clientX, y: event.clientY });
    moveGesture(event);
  });
  const up = (event) => {
    if (!pointers.delete(event.pointerId)) return;
    if (pointers.size === 0 && gesture) {
      gesture = null;
      endDrag();
      page.design.settle();
    } else if (gesture) {
      // One finger left: it moves on from where the layer is now.
      const [p] = pointers.values();
      const box = layer.querySelector(`.band-box[data-id="${gesture.id}"]`);
      if (box) startGesture({ clientX: p.x, clientY: p.y }, box, 'move');
    }
  };
  layer.addEventListener('pointerup', up);
  layer.addEventListener('pointercancel', up);
  layer.addEventListener('dblclick', (event) => {
    const box = event.target.closest('.band-box');
    if (box) editInPlace(box);
  });
  window.addEventListener('resize', drawBoxes);
}
