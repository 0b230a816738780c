// "The engine": what the page asks of whatever does the work. The page's
// <meta name="quorvel-engine"> names it: 'server' is quorvel-stl serve's
// API, 'browser' the WebAssembly engine in a worker of this page, for which
// no picture leaves the device.
//
// connect() resolves to an engine:
//   kind            'server' | 'browser'
//   parameters, previewOptions, globeOptions
//                   the tables the form is built from (lib/defaults.js's)
//   maxUploadBytes  the largest file taken, Infinity for none
//   facts           the module's { tone, band, grid, preview }
//   unavailable     values of the globe options this engine does not offer,
//                   each with why: { detail: { 4: 'why' } }
//   describe(file, { side, orientation })
//                   { format, width, height, orientation, hasAlpha,
//                   thumbnail: Blob (PNG) }, or null when the engine cannot
//                   tell (the page then leaves the picture to the browser)
//   dimensions(params)
//                   the solid's measures, as the module builds it
//   preview(file, params, options, signal)
//                   { globe: Blob, band: Blob, ms } (two PNGs); options are
//                   the preview's and the wall's
//   generate(file, params, options, signal)
//                   { stl: ArrayBuffer, triangles, moduleMs, queueMs }; with
//                   options.filaments (a colour lamp) { zip: ArrayBuffer,
//                   moduleMs, queueMs }, the zip of one STL per filament
//   suggestFilaments(file, count, params, options, signal)
//                   count colours for the picture, ['#rrggbb', ...], the
//                   first the base
//   colourPlan(file, params, options, signal)
//                   a colour lamp's zone map: { segments, bandRings, zones,
//                   clipped (Uint8Arrays of segments x bandRings, the top
//                   ring first), report: { zones, boundaryCells,
//                   clippedCells, filaments: [{ colour, transmission,
//                   volume, grams }] }, filaments: the list as read }
//   package(file, params, options, slicerHints, signal)
//                   the 3MF package of the same globe, as a Blob
//   openPackage(file)
//                   the design a 3MF carries, { design: <JSON text>,
//                   files: { <name>: Blob } }
// Where a call takes file (a picture's File), it takes a design too:
// { design: <JSON text>, files: { <name>: Blob | Promise<Blob> } }, the
// named fonts among the files under their names (design/source.js).
// Every failure is an EngineError (./errors.js); a call whose signal was
// aborted rejects with an AbortError instead.
export async function connect() {
  const meta = document.querySelector('meta[name="quorvel-engine"]');
  const kind = meta ? meta.content : 'server';
  const engine = kind === 'browser' ? await import('./browser.js') : await import('./server.js');
  return engine.connect();
}
