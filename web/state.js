// What the page's parts share: its state, the test hooks, the status line.
export const $ = (id) => document.getElementById(id);

// The sizes' rules, from rules.js: the same table the server and the
// command line check against. Absent, the engine's refusal still tells.
export const rules = globalThis.quorvelRules || null;

// The turn field's conversions, the rules' own (the page always loads
// them), so that the page, the server and the command line wrap alike.
export const turnOf = (xShift) => globalThis.quorvelRules.xShiftToTurn(xShift);
export const xShiftOf = (degrees) => globalThis.quorvelRules.turnToXShift(degrees);

export const page = {
  engine: null, // the engine (engine/index.js), once connected
  connecting: null, // its connect(), on its way
  parameters: [],
  globeOptions: [],
  maxUploadBytes: Infinity,
  file: null,
  busy: false,
  lastSource: null, // what the globe made was made from (design/source.js)
  design: null, // the design being edited (design/model.js)
  designFiles: new Map(), // its pictures' and fonts' bytes, by name
  lastParams: null, // the params of the globe made
  lastWall: null, // and its wall options
  stl: null, // its STL, as a Blob
  result: null, // what it was made from (result.js)
  stale: false, // made from other inputs than those on the page
  download: null, // the download's blob URL
  picture: null, // the module's description of the chosen file
  fileRun: 0, // counts the files chosen
  pictureRun: 0,
  fileProblem: null, // why the chosen file cannot be used, or null
  checking: false, // the file is being read by the engine
  sizeErrors: [],
  bandTimer: 0,
  bandAbort: null,
  bandKey: '', // the query of the band on show or on its way
  bandScheduled: false, // a band asked for a moment after the last change
  liveKey: '', // the query of the band on the live globe
  making: null, // what the globe on its way is made from (result.js's key)
  bandDone: null,
  downloadRun: 0,
  downloadAbort: null, // stops the download run's 3MF packing
  generateAbort: null, // stops the generation on its way
  ticker: 0,
};

// What the browser test reads.
// liveBands counts the bands laid on the live globe, liveRenders its
// renders, liveSizes the sizes it was laid with (liveKey all it was made from), lateBands the bands that
// came for inputs no longer on the page; view is what the 3D view shows:
// 'none', 'live' or 'mesh'.
export const hooks = { bands: 0, liveBands: 0, liveRenders: 0, liveSizes: null, lateBands: 0, view: 'none', stale: false, renders: 0, generations: 0, triangles: 0, bytes: 0, wallMin: NaN, wallMax: NaN, neckTopZ: NaN, tone: null, front: NaN };
window.quorvel = hooks;

export function setState(state) {
  document.body.dataset.state = state;
}

export function setStatus(text) {
  $('status').textContent = text;
}

// A PNG Blob as a data: URL, for an <img> whose source stays what it shows.
export function dataURL(blob) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result);
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(blob);
  });
}
