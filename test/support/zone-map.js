// The page's zone map over the band, as the colour pages' tests wait for it.
'use strict';

const assert = require('node:assert/strict');

// Runs change and waits for the zone map drawn after it, with `count`
// filaments listed and weighed where given (a band takes a second or two).
// A map that fails, or never comes, fails the test with the page's note.
async function mapAfter(page, change, count = null) {
  const before = await page.evaluate(() => window.quorvel.zoneMaps ?? 0);
  await change();
  await page.waitForFunction(({ before, count }) => {
    const note = document.getElementById('band-note').textContent;
    if (document.body.dataset.band === 'failed' || /No zone map/.test(note)) return true;
    const listed = count === null || (document.querySelectorAll('#filament-list .filament').length === count
      && window.quorvel.zones?.grams.length === count);
    return window.quorvel.zoneMaps > before && document.body.dataset.band === 'shown' && listed;
  }, { before, count }, { timeout: 60000 }).catch(async () => {
    assert.fail(`no zone map within a minute: ${await page.textContent('#band-note')}`);
  });
  const note = await page.textContent('#band-note');
  assert.equal(await page.evaluate(() => document.body.dataset.band), 'shown', note);
  assert.equal(await page.isVisible('#band-note'), false, note);
}

// Waits for the band shown; one that fails fails the test with the page's note.
async function bandShown(page) {
  await page.waitForFunction(() => ['shown', 'failed'].includes(document.body.dataset.band), null, { timeout: 60000 });
  assert.equal(await page.evaluate(() => document.body.dataset.band), 'shown', await page.textContent('#band-note'));
}

module.exports = { mapAfter, bandShown };
