// One client process that sends many requests at once, for the load test:
// node load-client.js PORT PATH COUNT PICTURE. Every request posts the
// picture's bytes; it prints, as JSON, one line per answer: its status, its
// Retry-After, the body's length and the triangle count it declares.
'use strict';

const fs = require('node:fs');
const http = require('node:http');

const [port, urlPath, count, file] = process.argv.slice(2);
const picture = fs.readFileSync(file);
const agent = new http.Agent({ keepAlive: true, maxSockets: Number(count) });

function post() {
  return new Promise((resolve) => {
    const req = http.request({ host: '127.0.0.1', port: Number(port), method: 'POST', path: urlPath, agent, headers: { 'Content-Length': picture.length } }, (res) => {
      let length = 0;
      const head = [];
      res.on('data', (c) => {
        if (length < 84) head.push(c);
        length += c.length;
      });
      res.on('end', () => {
        const start = Buffer.concat(head);
        resolve({
          status: res.statusCode,
          retryAfter: res.headers['retry-after'] ?? null,
          error: /json/.test(res.headers['content-type'] || '') ? JSON.parse(Buffer.concat(head).toString('utf8')).error : null,
          length,
          triangles: res.statusCode === 200 && start.length >= 84 ? start.readUInt32LE(80) : null,
        });
      });
    });
    req.on('error', (err) => resolve({ status: null, error: err.message }));
    req.end(picture);
  });
}

Promise.all(Array.from({ length: Number(count) }, post)).then((answers) => {
  process.stdout.write(`${JSON.stringify(answers)}\n`);
  agent.destroy();
});
