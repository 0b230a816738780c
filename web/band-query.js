// The band of the inputs now and its note, apart from the band's requests
// (band.js), so that the result and a dragged layer can read them without
// depending on those.
import { $, page } from './state.js';
import { paramsNow } from './form.js';
import { viewOptions } from './options.js';
import { sourceKey } from './design/source.js';

// The band of the inputs now: the sizes as typed and the view's options
// (the side view asked at its least: the page shows only the band), keyed
// by all of them and what it is made from (the picture's run, and the
// design's layers when it has any).
export function bandQuery() {
  const params = paramsNow();
  const options = { ...viewOptions(), size: 16 };
  return { params, options, key: `${sourceKey(options)} ${new URLSearchParams({ ...params, ...options })}` };
}

// Whether the band of the inputs now is asked for, or on its way: the view
// then catches up by itself.
export function bandComing() {
  return page.bandScheduled || (!!page.bandAbort && page.bandKey === bandQuery().key);
}

// The band on show, marked when it is not of the inputs now (text), or not.
export function markBand(text) {
  if ($('band').hidden) return;
  $('band-note').textContent = text || '';
  $('band-note').hidden = !text;
}
