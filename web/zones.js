// The colour lamp's zone map on the page: asked of the engine with the band
// (engine.colourPlan), drawn over the band with each zone in its
// filament's colour and the clipped cells (where a filament cannot light
// the picture as bright or as dark as it asks) hatched; beside it the count
// of zones and boundary cells and each filament's share in grams.
import { $, hooks } from './state.js';
import { colourName, showRead } from './filaments.js';

// The plans asked for lately, by what they were made from: the band's and
// the globe made's are often the same.
const plans = new Map();
const KEEP = 4;

// The engine's plan for these inputs (key: all they are), asked once.
export async function planFor(key, ask) {
  if (plans.has(key)) return plans.get(key);
  const plan = await ask();
  plans.set(key, plan);
  while (plans.size > KEEP) plans.delete(plans.keys().next().value);
  return plan;
}

const rgbOf = (hex) => [1, 3, 5].map((at) => parseInt(hex.slice(at, at + 2), 16));

// How the map's grid lies on the band picture: the band is drawn as the
// lamp shows it from outside, the picture upright; the map's rows run from
// the top ring (the pole away from the neck) and its columns from segment
// 0, at the file's +x, counterclockwise seen from that pole. standing: that
// pole is up on the band, so the segments run left to right; hanging it is
// down and they run right to left. front: where the file's +x falls on the
// band (its mark), a share of its width from the left.
export function cellAt(plan, u, v, { standing, front }) {
  const { segments, bandRings } = plan;
  const around = standing ? u - front : front - u;
  const column = Math.floor((((around % 1) + 1) % 1) * segments) % segments;
  const row = Math.min(bandRings - 1, Math.floor((standing ? v : 1 - v) * bandRings));
  return row * segments + column;
}

// The map over the band: a canvas the band's shape, each pixel its cell's
// filament, clipped cells striped.
export function drawZones(plan, filaments, lay) {
  const canvas = $('band-zones');
  const width = Math.min(3200, Math.max(800, plan.segments * 2));
  const height = Math.round(width / 4);
  canvas.width = width;
  canvas.height = height;
  const g = canvas.getContext('2d');
  const image = g.createImageData(width, height);
  const colours = filaments.map((f) => rgbOf(f.colour));
  const data = image.data;
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const cell = cellAt(plan, (x + 0.5) / width, (y + 0.5) / height, lay);
      const [r, gr, b] = colours[plan.zones[cell]] ?? [0, 0, 0];
      const at = (y * width + x) * 4;
      const stripe = plan.clipped[cell] && ((x + y) & 7) < 3;
      data[at] = stripe ? 200 : r;
      data[at + 1] = stripe ? 20 : gr;
      data[at + 2] = stripe ? 20 : b;
      data[at + 3] = 255;
    }
  }
  g.putImageData(image, 0, 0);
}

const grams = (g) => `${g < 10 ? g.toFixed(1) : Math.round(g)} g`;

// Each filament's share in words, "white 31 g · blue 12 g".
export function gramsText(report) {
  return report.filaments.map((f) => `${colourName(f.colour)} ${grams(f.grams)}`).join(' · ');
}

// The plan of the band on show, drawn and told; null hides it all.
export function showZones(plan, lay) {
  const bar = $('zones-bar');
  const canvas = $('band-zones');
  if (!plan) {
    bar.hidden = true;
    canvas.hidden = true;
    hooks.zones = null;
    return;
  }
  const { report } = plan;
  const filaments = plan.filaments ?? report.filaments;
  showRead(filaments);
  drawZones(plan, filaments, lay);
  canvas.hidden = !$('show-zones').checked || $('band').hidden;
  bar.hidden = false;
  $('zone-counts').textContent = `${report.zones} zones · ${report.boundaryCells} boundary cells · ${report.clippedCells} clipped`;
  const legend = $('zone-legend');
  legend.replaceChildren(...report.filaments.map((f, i) => {
    const li = document.createElement('li');
    const swatch = document.createElement('span');
    swatch.className = 'swatch';
    swatch.style.background = f.colour;
    li.append(swatch, `${i + 1} ${colourName(f.colour)} ${grams(f.grams)}`);
    li.title = `${f.colour}, ${+f.transmission.toFixed(3)} of the light through 1 mm: ${Math.round(f.volume)} mm³`;
    return li;
  }), (() => {
    const li = document.createElement('li');
    const swatch = document.createElement('span');
    swatch.className = 'swatch clipped';
    li.append(swatch, 'clipped');
    li.title = 'cells whose filament cannot light the picture as bright or as dark as it asks: they take the nearest it can';
    return li;
  })());
  hooks.zoneMaps = (hooks.zoneMaps ?? 0) + 1;
  hooks.zones = { zones: report.zones, boundaryCells: report.boundaryCells, clippedCells: report.clippedCells, grams: report.filaments.map((f) => f.grams), segments: plan.segments, bandRings: plan.bandRings };
}

export function watchZones() {
  $('show-zones').addEventListener('change', (event) => {
    $('band-zones').hidden = !event.target.checked || $('band').hidden;
  });
}
