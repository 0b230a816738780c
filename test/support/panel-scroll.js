// The page's controls' column, as a user scrolls it: shared by the tests of
// the served page and of the static one.
'use strict';

// Two frames on: a scroll the wheel asked for has been made and drawn.
const drawn = (page) => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));

const panelAtEnd = (page) => page.evaluate(() => {
  const panel = document.getElementById('panel-scroll');
  return panel.scrollTop > 0 && panel.scrollTop + panel.clientHeight >= panel.scrollHeight - 1;
});

// The mouse wheel turned over the controls until they reach their end, then
// a few turns more, which the window takes if it has anything left to show.
// Resolves whether the controls reached their end.
async function wheelPanelToEnd(page) {
  const box = await page.locator('#panel-scroll').boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  let end = false;
  for (let turn = 0; turn < 100 && !end; turn++) {
    await page.mouse.wheel(0, 200);
    await drawn(page);
    end = await panelAtEnd(page);
  }
  for (let turn = 0; turn < 5; turn++) await page.mouse.wheel(0, 400);
  await drawn(page);
  return end;
}

// How far the window is scrolled, and how tall and wide the document is.
const pageFits = (page) => page.evaluate(() => ({
  scrollY: window.scrollY,
  tall: document.documentElement.scrollHeight,
  wide: document.documentElement.scrollWidth,
}));

module.exports = { wheelPanelToEnd, pageFits };
