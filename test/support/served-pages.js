// The serve page and Debian's chromium, started before a test file's tests
// and closed after them, and pages opened on them (or on another host's
// page), each with the errors it throws written down.
'use strict';

const { before, after } = require('node:test');
const { DESKTOP, launchChromium } = require('./chromium');

function servedPages({ skip, timeout }) {
  let server;
  let browser;
  before(async () => {
    if (skip) return;
    const { startServer } = require('../../lib/serve');
    server = await startServer({ port: 0 });
    browser = await launchChromium();
  });
  after(async () => {
    if (browser) await browser.close();
    if (server) await server.close();
  });
  return {
    get url() {
      return server.url;
    },
    // A fresh context (or `context`) at `url`, once the page has loaded.
    async openPage(options = DESKTOP, url = server.url, context = null) {
      const own = context ?? await browser.newContext({ ...options, acceptDownloads: true });
      const page = await own.newPage();
      const problems = [];
      page.on('pageerror', (err) => problems.push(err.message));
      await page.goto(url);
      await page.waitForSelector('body[data-loaded="true"]', { timeout });
      return { context: own, page, problems };
    },
  };
}

module.exports = { servedPages };
