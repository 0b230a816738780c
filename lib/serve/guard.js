// Who may ask and what may be asked: a request is answered only when its
// Host, and its Origin when it has one, name this server, and only when its
// path cannot climb out of the places the server serves from.
'use strict';

const net = require('node:net');
const os = require('node:os');
const { HttpError } = require('./reply');

const bracket = (address) => (net.isIPv6(address) ? `[${address}]` : address);

const isLoopback = (address) => address === 'localhost' || address === '::1' || /^127\./.test(address);

const isWildcard = (address) => address === '0.0.0.0' || address === '::';

// The host names under which this server may be reached: the address it is
// bound to and, for loopback or all addresses, the names of this machine.
function ownHostnames(host) {
  const names = new Set([bracket(host).toLowerCase()]);
  if (isLoopback(host) || isWildcard(host)) {
    for (const name of ['localhost', '127.0.0.1', '[::1]']) names.add(name);
  }
  if (isWildcard(host)) {
    names.add(os.hostname().toLowerCase());
    for (const list of Object.values(os.networkInterfaces())) {
      for (const { address } of list || []) names.add(bracket(address.split('%')[0]).toLowerCase());
    }
  }
  return names;
}

// "name:port" -> { hostname, port }, or null when it does not parse.
function splitHost(value) {
  const m = /^(\[[0-9a-f:.]+\]|[^:[\]]+)(?::(\d{1,5}))?$/i.exec(value);
  if (!m) return null;
  return { hostname: m[1].toLowerCase().replace(/\.$/, ''), port: m[2] === undefined ? 80 : Number(m[2]) };
}

// Refuses (403) a request not addressed to this server, so that neither a
// rebound DNS name nor a page of another site can use it.
function checkCaller(req, names, port) {
  const host = splitHost(req.headers.host || '');
  if (!host || !names.has(host.hostname) || host.port !== port) {
    throw new HttpError(403, `Refused: Host ${JSON.stringify(req.headers.host || '')} is not this server`);
  }
  const origin = req.headers.origin;
  if (origin === undefined) return;
  let parsed = null;
  try {
    parsed = new URL(origin);
  } catch {
    // An opaque origin ("null") or junk: refused below.
  }
  const ok = parsed && parsed.protocol === 'http:' && parsed.origin === origin &&
    names.has(parsed.hostname.toLowerCase()) && Number(parsed.port || 80) === port;
  if (!ok) throw new HttpError(403, `Refused: Origin ${JSON.stringify(origin)} is not this server`);
}

// The URL's path, decoded, or a 400 for anything that tries to climb out or
// hide a separator: "..", "." segments, backslashes (raw or %5c), NUL bytes
// and broken percent escapes.
function requestPath(url) {
  if (!url.startsWith('/')) throw new HttpError(400, 'Bad request path');
  const raw = url.split('?')[0];
  if (raw.includes('\\')) throw new HttpError(400, 'Bad request path');
  let decoded;
  try {
    decoded = decodeURIComponent(raw);
  } catch {
    throw new HttpError(400, 'Bad request path: broken percent escape');
  }
  if (decoded.includes('\\') || decoded.includes('\0') || decoded.split('/').some((s) => s === '..' || s === '.')) {
    throw new HttpError(400, 'Bad request path');
  }
  return decoded;
}

module.exports = { ownHostnames, checkCaller, requestPath, bracket, isWildcard };
