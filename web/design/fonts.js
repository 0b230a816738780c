// The fonts a text may take: the four named ones, which ship beside the
// page under fonts/ (the same files the package hands the core), and any
// font file the maker gives. Each is shown in its own face in the font
// list; the faces are made from the bytes (FontFace), so that no font is
// fetched from anywhere but the page's own files.
import { FONTS } from './model.js';

// The file of each named font under fonts/, as the package ships them.
export const FONT_FILES = { sans: 'OpenSans-Regular.ttf', serif: 'Gentium-R.ttf', script: 'DancingScript-Regular.otf', display: 'LeagueSpartan-Bold.otf' };

// Shown when a named font's file cannot be had: the browser's nearest.
const FALLBACK = { sans: 'sans-serif', serif: 'serif', script: 'cursive', display: 'sans-serif' };

const bytesOf = new Map(); // name -> Promise<ArrayBuffer|null>
const families = new Map(); // font (name or file name) -> CSS family

// A named font's bytes, fetched once; null where the page has none.
export function namedFontBytes(name) {
  if (!bytesOf.has(name)) {
    bytesOf.set(name, (async () => {
      try {
        const res = await fetch(new URL(`../fonts/${FONT_FILES[name]}`, import.meta.url));
        return res.ok ? await res.arrayBuffer() : null;
      } catch {
        return null;
      }
    })());
  }
  return bytesOf.get(name);
}

let faces = 0;
// The CSS family that shows font, made from its bytes on first use.
async function faceFrom(font, bytes) {
  const family = `quorvel-font-${++faces}`;
  const face = new FontFace(family, bytes);
  await face.load();
  document.fonts.add(face);
  return family;
}

// font is a named font or a file name whose bytes are blob; resolves to a
// CSS font-family list that shows it, the browser's nearest while loading.
export function familyOf(font, blob = null) {
  if (families.has(font)) return families.get(font);
  const fallback = FONTS.includes(font) ? FALLBACK[font] : 'sans-serif';
  families.set(font, fallback);
  (async () => {
    const bytes = FONTS.includes(font) ? await namedFontBytes(font) : blob && await blob.arrayBuffer();
    if (!bytes) return;
    try {
      const family = await faceFrom(font, bytes);
      families.set(font, `"${family}", ${fallback}`);
      document.dispatchEvent(new CustomEvent('quorvel-font', { detail: font }));
    } catch {
      // Not a font the browser shows: the engine's answer tells.
    }
  })();
  return fallback;
}

// The width of text's longest line and its lines, in capital heights, as
// the browser sets it in the font's face: the box the band view draws.
const canvas = typeof OffscreenCanvas === 'function' ? new OffscreenCanvas(8, 8) : null;
export function textBox(text, family) {
  const lines = text.split('\n');
  if (!canvas) return { width: Math.max(...lines.map((l) => l.length)) * 0.8, lines: lines.length };
  const context = canvas.getContext('2d');
  context.font = `100px ${family}`;
  const cap = context.measureText('H').actualBoundingBoxAscent || 70;
  const width = Math.max(...lines.map((l) => context.measureText(l).width)) / cap;
  return { width, lines: lines.length };
}
