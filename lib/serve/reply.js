// How the server answers: the headers every answer carries, JSON for the
// calls, plain text for the files, and the error that carries its status.
'use strict';

class HttpError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

const COMMON_HEADERS = {
  'X-Content-Type-Options': 'nosniff',
  'Referrer-Policy': 'no-referrer',
  'Cross-Origin-Resource-Policy': 'same-origin',
  'Cross-Origin-Opener-Policy': 'same-origin',
};

function send(res, status, headers, body) {
  res.writeHead(status, { ...COMMON_HEADERS, ...headers, 'Content-Length': body ? body.length : 0 });
  res.end(res.req.method === 'HEAD' ? undefined : body);
}

function sendJson(res, status, value, headers = {}) {
  const body = Buffer.from(JSON.stringify(value));
  send(res, status, { 'Content-Type': 'application/json; charset=utf-8', 'Cache-Control': 'no-store', ...headers }, body);
}

function sendError(res, err, isApi) {
  const headers = {};
  // A refused upload may still be arriving: close the connection after the
  // answer instead of reading the rest.
  if (err.status === 413) headers.Connection = 'close';
  if (err.allow) headers.Allow = err.allow;
  // A job refused for want of room: the body, which is within the limit,
  // is read and dropped by Node after the answer, so that a client still
  // sending it reads the answer instead of a reset connection.
  if (err.retryAfter !== undefined) headers['Retry-After'] = String(err.retryAfter);
  if (isApi) {
    // details: what a refusal or a module failure adds to its message.
    sendJson(res, err.status, { error: err.message, ...err.details }, headers);
  } else {
    send(res, err.status, { 'Content-Type': 'text/plain; charset=utf-8', ...headers }, Buffer.from(`${err.message}\n`));
  }
}

function onlyMethods(req, ...methods) {
  if (!methods.includes(req.method)) {
    throw Object.assign(new HttpError(405, `${req.method} is not allowed here; use ${methods.join(' or ')}`), { allow: methods.join(', ') });
  }
}

module.exports = { HttpError, send, sendJson, sendError, onlyMethods };
