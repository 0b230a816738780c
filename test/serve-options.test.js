// The server's calls with the globe options in the query: /api/generate and
// /api/preview take the same keys as the package's calls, refuse bad ones
// with 400 in the module's words, and answer a 3MF package as model/3mf.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const http = require('node:http');
const api = require('..');
const { startServer } = require('../lib/serve');
const { GLOBE_OPTIONS } = require('../lib/defaults');
const { globeOptionsHere } = require('../lib/options');
const { gradientPng } = require('./support/png');

const PICTURE = gradientPng(64, 16);

function post(port, urlPath, body) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, method: 'POST', path: urlPath, agent: false }, (res) => {
      const parts = [];
      res.on('data', (c) => parts.push(c));
      res.on('end', () => {
        const data = Buffer.concat(parts);
        const json = /json/.test(res.headers['content-type'] || '') ? JSON.parse(data.toString('utf8')) : undefined;
        resolve({ status: res.statusCode, headers: res.headers, body: data, json });
      });
    });
    req.on('error', reject);
    req.end(body);
  });
}

let server;
before(async () => {
  server = await startServer({ port: 0 });
});
after(() => server.close());

describe('globe options in the query', () => {
  test('/api/parameters serves the options\' table as this build takes it', async () => {
    const res = await new Promise((resolve, reject) => {
      http.get({ host: '127.0.0.1', port: server.port, path: '/api/parameters', agent: false }, (r) => {
        let text = '';
        r.on('data', (c) => (text += c));
        r.on('end', () => resolve(JSON.parse(text)));
      }).on('error', reject);
    });
    // All but the pixel limit, which is the server's own.
    const requestable = globeOptionsHere().filter((p) => p.name !== 'limitInputPixels');
    assert.deepEqual(res.globeOptions, JSON.parse(JSON.stringify(requestable)));
    assert.deepEqual(res.globeOptions.map((p) => p.name), GLOBE_OPTIONS.map((p) => p.name).filter((n) => n !== 'limitInputPixels'));
  });

  test('the pixel limit is the server\'s: a request cannot lift it, the server\'s own applies', async () => {
    const lifted = await post(server.port, '/api/generate?limitInputPixels=0', PICTURE);
    assert.equal(lifted.status, 400);
    assert.match(lifted.json.error, /^Unknown parameter "limitInputPixels"/);
    const small = await startServer({ port: 0, limitInputPixels: 1000 });
    try {
      for (const route of ['/api/generate', '/api/preview']) {
        const res = await post(small.port, route, PICTURE);
        assert.equal(res.status, 422, route);
        assert.match(res.json.error, /^Picture of \d+ x \d+ pixels is over the limit of 1000 pixels \(limitInputPixels\)$/, route);
      }
    } finally {
      await small.close();
    }
  });

  test('/api/generate gives generateGlobeAsync\'s bytes for the same options, STL or 3MF', async () => {
    const cases = [
      ['?tone=linear&sampling=nearest&detail=1&fit=stretch&orientation=ignore', {}, { tone: 'linear', sampling: 'nearest', orientation: 'ignore' }],
      ['?diameter=60&transmission=0.3&fit=repeat&repeat=3', { diameter: 60 }, { transmission: 0.3, fit: 'repeat', repeat: 3 }],
      ['?detail=2&format=3mf', {}, { detail: 2, format: '3mf' }],
      ['?format=3mf&slicerHints=prusa&tone=linear', {}, { format: '3mf', slicerHints: 'prusa', tone: 'linear' }],
    ];
    for (const [query, params, options] of cases) {
      const res = await post(server.port, `/api/generate${query}`, PICTURE);
      assert.equal(res.status, 200, `${query}: ${res.body}`);
      const expected = await api.generateGlobeAsync(PICTURE, params, options);
      assert.ok(res.body.equals(expected), `${query}: not generateGlobeAsync's bytes`);
      if (options.format === '3mf') {
        assert.equal(res.headers['content-type'], 'model/3mf');
        assert.equal(res.headers['content-disposition'], 'attachment; filename="globe.3mf"');
        assert.ok(res.body.subarray(0, 4).equals(Buffer.from('PK\x03\x04', 'latin1')));
        assert.equal(res.headers['x-triangle-count'], undefined);
      } else {
        assert.equal(res.headers['content-type'], 'model/stl');
        assert.equal(res.headers['content-disposition'], 'attachment; filename="globe.stl"');
        assert.equal(Number(res.headers['x-triangle-count']), expected.readUInt32LE(80));
      }
    }
  });

  test('/api/preview takes the wall options and shows their globe', async () => {
    const query = '?bandWidth=200&size=64&tone=linear&fit=repeat&repeat=2&transmission=0.4';
    const res = await post(server.port, `/api/preview${query}`, PICTURE);
    assert.equal(res.status, 200, res.json && res.json.error);
    const expected = api.renderPreview(PICTURE, {}, { bandWidth: 200, size: 64, tone: 'linear', fit: 'repeat', repeat: 2, transmission: 0.4 });
    assert.ok(Buffer.from(res.json.band, 'base64').equals(expected.band));
    assert.ok(Buffer.from(res.json.globe, 'base64').equals(expected.globe));
    assert.ok(!expected.band.equals(api.renderPreview(PICTURE, {}, { bandWidth: 200, size: 64, transmission: 0.4 }).band));
  });

  const refused = [
    ['/api/generate?tone=gamma', /^options\.tone must be 'linear' or 'photometric', not 'gamma'$/],
    ['/api/generate?detail=5', /^options\.detail must be a whole number from 1 to 4, not 5$/],
    ['/api/generate?detail=fine', /^detail must be a number, got "fine"$/],
    ['/api/generate?repeat=2', /^options\.repeat must be 1 unless options\.fit is 'repeat'/],
    ['/api/generate?transmission=0', /^options\.transmission must be a number above 0 and at most 1/],
    ['/api/generate?format=obj', /^options\.format must be 'stl', '3mf' or 'zip', not 'obj'$/],
    ['/api/generate?slicerHints=prusa', /^options\.slicerHints must be null unless options\.format is '3mf'/],
    ['/api/generate?format=3mf&slicerHints=cura', /^options\.slicerHints must be null, 'prusa', 'bambu' or 'orca', not 'cura'$/],
    ['/api/generate?fit=fill&fit=repeat', /^Parameter fit is given more than once$/],
    ['/api/preview?format=3mf', /^Unknown parameter "format"/],
    ['/api/preview?sampling=bilinear', /^options\.sampling must be 'nearest' or 'area', not 'bilinear'$/],
  ];
  for (const [urlPath, message] of refused) {
    test(`${urlPath}: 400 with the options' words`, async () => {
      const res = await post(server.port, urlPath, PICTURE);
      assert.equal(res.status, 400, res.body.toString('utf8'));
      assert.match(res.json.error, message);
    });
  }
});
