// A design posted by the page: a JSON body (of DESIGN_TYPE) { design: <the
// design file's JSON text>, files: { <name>: <base64> } }, under the same
// upload limit as a picture. It goes to the package as the module takes a
// design, { design: <text>, files: { <name>: Buffer } }: the text as it
// came and the bytes sent under each name, so that the package reads no
// path for it and the core alone reads the design (a name it was not sent
// is refused in the core's words). The page sends the named fonts' bytes
// too, under their names, as its own engine needs them, so that both pages
// hand the core the same files under the same names.
'use strict';

const { HttpError } = require('./reply');

// The type the page posts a design under: its own, so that no picture file
// the browser types as JSON is taken for a design.
const DESIGN_TYPE = 'application/vnd.quorvel.design+json';
const isJson = (req) => (req.headers['content-type'] || '').split(';')[0].trim().toLowerCase() === DESIGN_TYPE;

function refuse(message) {
  throw new HttpError(400, message);
}

const BASE64 = /^[A-Za-z0-9+/]*={0,2}$/;

// The body as the module takes a design.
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
    if (typeof text !== 'string' || !BASE64.test(text)) refuse(`The design request's file "${name}" must be its bytes in base64`);
    files[name] = Buffer.from(text, 'base64');
  }
  return { design: request.design, files };
}

module.exports = { isJson, readDesignBody, DESIGN_TYPE };
