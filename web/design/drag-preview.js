// A layer being moved shows on the band at once, before the engine has laid
// it again: the band without that layer (asked of the engine when the drag
// starts, and kept while the rest of the design stays as it is) with the
// layer's own pixels (where the band on show differs from that one) drawn
// over it where the layer is now. The engine lays each band in about as
// long as a mouse takes for a few moves, and a band made for a position
// the pointer has left is never shown, so without this the band would wait
// for the pointer to rest. It is drawn on a canvas over the band, and on
// the live globe; the engine's exact band, once it comes for the design on
// the page, takes its place.
import { $, page, hooks } from '../state.js';
import { bandQuery } from '../band-query.js';
import { sourceWithout } from './source.js';
import { viewer } from '../view.js';

// The band without a layer, by its key: { key, bitmap } (one kept).
let base = null;
// The drag under way: { id, key, from: { turn, height }, sprite, at: { x, y } }.
let drag = null;
let pending = null; // the base asked for, { key, promise }

const DIFFER = 3; // a channel that moves more than this is the layer's

// A layer's keys but its place: while they stay, its pixels only move.
const restOf = (layer) => JSON.stringify({ ...layer, turn: 0, height: 0 });

// What the band would be made from without the layer, and its key.
function without(id) {
  const { params, options } = bandQuery();
  const made = sourceWithout(id, options);
  if (!made) return null;
  return { ...made, params, options, key: `${made.key} ${new URLSearchParams({ ...params, ...options })}` };
}

async function baseFor(id) {
  const want = without(id);
  if (!want) return null;
  if (base?.key === want.key) return base;
  if (pending?.key !== want.key) {
    pending = {
      key: want.key,
      promise: (async () => {
        const { band } = await page.engine.preview(want.source, want.params, want.options);
        return { key: want.key, bitmap: await createImageBitmap(band) };
      })(),
    };
  }
  const asked = pending;
  try {
    const made = await asked.promise;
    if (base && base !== made) base.bitmap.close();
    base = made;
    return made;
  } catch {
    return null;
  } finally {
    if (pending === asked) pending = null;
  }
}

function pixelsOf(source, w, h) {
  const c = new OffscreenCanvas(w, h);
  const g = c.getContext('2d', { willReadFrequently: true });
  g.drawImage(source, 0, 0, w, h);
  return g.getImageData(0, 0, w, h);
}

// The layer's pixels: those of the band on show that the band without it
// does not have, cut to where they lie, the rest clear.
function spriteOf(shown, without) {
  const { width: w, height: h } = shown;
  const a = shown.data;
  const b = without.data;
  let [x0, y0, x1, y1] = [w, h, -1, -1];
  const mask = new Uint8Array(w * h);
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      const i = (y * w + x) * 4;
      if (Math.abs(a[i] - b[i]) > DIFFER || Math.abs(a[i + 1] - b[i + 1]) > DIFFER || Math.abs(a[i + 2] - b[i + 2]) > DIFFER) {
        mask[y * w + x] = 1;
        if (x < x0) x0 = x;
        if (x > x1) x1 = x;
        if (y < y0) y0 = y;
        if (y > y1) y1 = y;
      }
    }
  }
  if (x1 < 0) return null;
  const sw = x1 - x0 + 1;
  const sh = y1 - y0 + 1;
  const cut = new ImageData(sw, sh);
  for (let y = 0; y < sh; y++) {
    for (let x = 0; x < sw; x++) {
      if (!mask[(y + y0) * w + x + x0]) continue;
      const from = ((y + y0) * w + x + x0) * 4;
      const to = (y * sw + x) * 4;
      cut.data[to] = a[from];
      cut.data[to + 1] = a[from + 1];
      cut.data[to + 2] = a[from + 2];
      cut.data[to + 3] = 255;
    }
  }
  const canvas = new OffscreenCanvas(sw, sh);
  canvas.getContext('2d').putImageData(cut, 0, 0);
  return { canvas, x: x0, y: y0, w: sw, h: sh, bandWidth: w, bandHeight: h };
}

// A move of a layer starts (the pointer is down on it): its pixels are
// taken from the band on show, if that band is the design on the page.
export async function startDrag(id) {
  endDrag();
  const layer = page.design.layer(id);
  const img = $('band');
  if (!layer || img.hidden || !page.engine || page.liveKey !== bandQuery().key) return;
  const mine = { id, key: page.liveKey, src: img.src, from: { turn: layer.turn, height: layer.height }, rest: restOf(layer), sprite: null };
  drag = mine;
  const made = await baseFor(id);
  if (drag !== mine || !made || img.src !== mine.src) return;
  await img.decode().catch(() => {});
  const w = img.naturalWidth;
  const h = img.naturalHeight;
  if (made.bitmap.width !== w || made.bitmap.height !== h) return;
  mine.sprite = spriteOf(pixelsOf(img, w, h), pixelsOf(made.bitmap, w, h));
  hooks.dragSprites = (hooks.dragSprites ?? 0) + 1;
  // Moves made meanwhile show now.
  follow();
}

export function endDrag() {
  drag = null;
}

// Whether a drag's band is drawn here: the engine's band may then wait for
// the pointer to rest.
export const previewing = () => !!drag?.sprite;

// The sphere's frame at a layer's centre: the centre and its east and
// north, in degrees of turn and height as the band lays them.
function frameAt(turn, height) {
  const l = (turn * Math.PI) / 180;
  const p = (height * Math.PI) / 180;
  return {
    c: [Math.cos(p) * Math.cos(l), Math.cos(p) * Math.sin(l), Math.sin(p)],
    e: [-Math.sin(l), Math.cos(l), 0],
    n: [-Math.sin(p) * Math.cos(l), -Math.sin(p) * Math.sin(l), Math.cos(p)],
  };
}

const dot = (a, b) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];

// A band pixel of a decal about one centre, where the same point of the
// decal lies about another (azimuthal equidistant, distance and bearing
// from the centre kept).
function carry(x, y, from, to, w, h) {
  const l = ((x / w - 0.5) * 360 * Math.PI) / 180;
  const p = ((45 - (90 * y) / h) * Math.PI) / 180;
  const q = [Math.cos(p) * Math.cos(l), Math.cos(p) * Math.sin(l), Math.sin(p)];
  const east = dot(q, from.e);
  const north = dot(q, from.n);
  const d = Math.acos(Math.max(-1, Math.min(1, dot(q, from.c))));
  const r = Math.hypot(east, north) || 1;
  const [a, b] = [east / r, north / r];
  const out = [0, 1, 2].map((i) => Math.cos(d) * to.c[i] + Math.sin(d) * (a * to.e[i] + b * to.n[i]));
  const turn = (Math.atan2(out[1], out[0]) * 180) / Math.PI;
  const height = (Math.asin(Math.max(-1, Math.min(1, out[2]))) * 180) / Math.PI;
  return [(0.5 + turn / 360) * w, (0.5 - height / 90) * h];
}

let frame = 0;
// After a change while a layer is moved: the band with the layer where it
// is now, drawn at once; the live globe at the next frame.
export function follow() {
  if (!drag?.sprite || !base) return;
  const layer = page.design.layer(drag.id);
  // Anything but its place changed (its size, its words, another layer):
  // the engine's band it is, then.
  if (!layer || restOf(layer) !== drag.rest || base.key !== without(drag.id)?.key) {
    drag.sprite = null;
    hide();
    return;
  }
  const s = drag.sprite;
  const canvas = $('band-live');
  if (canvas.width !== s.bandWidth || canvas.height !== s.bandHeight) {
    canvas.width = s.bandWidth;
    canvas.height = s.bandHeight;
  }
  const g = canvas.getContext('2d');
  g.drawImage(base.bitmap, 0, 0);
  // Each column of the layer's pixels goes where the decal takes it about
  // its new centre (the layer's own plane kept, as the core lays it): the
  // point of the column on the layer's middle row is carried over the
  // sphere, and the column follows it, as wide as the next one leaves.
  const mid = (0.5 - drag.from.height / 90) * s.bandHeight;
  const from = frameAt(drag.from.turn, drag.from.height);
  const to = frameAt(layer.turn, layer.height);
  const xs = new Float64Array(s.w + 1);
  const ys = new Float64Array(s.w + 1);
  for (let col = 0; col <= s.w; col++) {
    const [x, y] = carry(s.x + col, mid, from, to, s.bandWidth, s.bandHeight);
    // Unwrapped, so that the columns run on across the band's seam.
    xs[col] = col === 0 ? x : xs[col - 1] + ((((x - xs[col - 1]) % s.bandWidth) + 1.5 * s.bandWidth) % s.bandWidth) - s.bandWidth / 2;
    ys[col] = y;
  }
  for (const wrap of [-s.bandWidth, 0, s.bandWidth]) {
    for (let col = 0; col < s.w; col++) {
      g.drawImage(s.canvas, col, 0, 1, s.h, xs[col] + wrap, s.y + ys[col] - mid, Math.max(xs[col + 1] - xs[col], 0.5), s.h);
    }
  }
  canvas.hidden = false;
  hooks.dragFrames = (hooks.dragFrames ?? 0) + 1;
  document.dispatchEvent(new CustomEvent('quorvel-band-drawn', { detail: { turn: layer.turn, height: layer.height, exact: false } }));
  if (!frame) {
    frame = requestAnimationFrame(async () => {
      frame = 0;
      if (!drag?.sprite || canvas.hidden) return;
      viewer.showLiveBand(await createImageBitmap(canvas));
    });
  }
}

// The engine's band is on show again.
export function hide() {
  const canvas = $('band-live');
  if (canvas) canvas.hidden = true;
}
