// Debian's chromium as the pages' tests and the benchmarks drive it:
// headless, and without a desktop browser's background traffic, so that
// every request a page makes is its own. The two sizes the page is made for.
'use strict';

const CHROMIUM = '/usr/bin/chromium';
const ARGS = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

const DESKTOP = { viewport: { width: 1280, height: 800 } };
const PHONE = { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true, deviceScaleFactor: 2 };

// The browser at `executablePath` (Debian's by default).
function launchChromium(executablePath = CHROMIUM) {
  return require('playwright-core').chromium.launch({ executablePath, args: ARGS });
}

module.exports = { CHROMIUM, DESKTOP, PHONE, launchChromium };
