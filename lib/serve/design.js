// A design posted by the page: a JSON body (of DESIGN_TYPE) { design: <the design file's
// JSON text>, files: { <name>: <base64> } }, under the same upload limit
// as a picture. It becomes the package API's design object, each picture
// and font file name replaced by the bytes sent under that name, so that
// the package hands them to the core and never reads a path: a name the
// request does not carry is refused here, not looked for on this machine.
'use strict';

const { HttpError } = require('./reply');

const NAMED_FONTS = ['sans', 'serif', 'script', 'display'];

// The type the page posts a design under: its own, so that no picture file
// the browser types as JSON is taken for a design.
const DESIGN_TYPE = 'application/vnd.quorvel.design+json';
const isJson = (req) => (req.headers['content-type'] || '').split(';')[0].trim().toLowerCase() === DESIGN_TYPE;

function refuse(message) {
  throw new HttpError(400, message);
}

// The bytes the request carries under name, for where (e.g.
// "design.layers[1].picture").
function fileFor(files, name, where) {
  if (typeof name !== 'string') return name; // the core names the fault
  if (!Object.hasOwn(files, name)) refuse(`${where} names "${name}", which the request does not carry among its files`);
  return files[name];
}

// The body as the package's design object.
function readDesignBody(body) {
  let request;
  try {
    request = JSON.parse(body.toString('utf8'));
  } catch (err) {
    refuse(`The design request is not JSON: ${err.message}`);
  }
  if (!request || typeof request.design !== 'string') refuse('The design request must have "design", the design\'s JSON text');
  const sent = request.files ?? {};
  if (typeof sent !== 'object' || Array.isArray(sent)) refuse('The design request\'s "files" must be an object of file names and their bytes in base64');
  const files = Object.create(null);
  for (const [name, text] of Object.entries(sent)) {
    if (typeof text !== 'string') refuse(`The design request's file "${name}" must be its bytes in base64`);
    files[name] = Buffer.from(text, 'base64');
  }
  let design;
  try {
    design = JSON.parse(request.design);
  } catch {
    // Malformed design text: the core gives its line and column.
    return { design: request.design, files };
  }
  if (!design || typeof design !== 'object' || Array.isArray(design)) return { design: request.design, files };
  const out = { ...design };
  if (design.background && typeof design.background === 'object') {
    out.background = { ...design.background, picture: fileFor(files, design.background.picture, 'design.background.picture') };
  }
  if (Array.isArray(design.layers)) {
    out.layers = design.layers.map((layer, i) => {
      if (!layer || typeof layer !== 'object') return layer;
      const copy = { ...layer };
      if ('picture' in layer) copy.picture = fileFor(files, layer.picture, `design.layers[${i}].picture`);
      if (typeof layer.font === 'string' && !NAMED_FONTS.includes(layer.font)) copy.font = fileFor(files, layer.font, `design.layers[${i}].font`);
      return copy;
    });
  }
  return out;
}

module.exports = { isJson, readDesignBody, DESIGN_TYPE };
