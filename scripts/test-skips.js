// The tests a run skipped, told in one line at its end: a run without the
// wasm engine or the static page (npm run build:web makes both) passes
// with some sixty tests never run, which the runner's own count of skips
// does not name. As a reporter of node's test runner (scripts/test.js adds
// it beside the usual one) it writes one JSON line per skipped test or
// suite, with its file and reason; summary() reads them back.
'use strict';

const fs = require('node:fs');
const path = require('node:path');

module.exports = async function* skippedTests(source) {
  for await (const event of source) {
    if (event.type === 'test:pass' && event.data.skip) {
      const { file, name, skip } = event.data;
      yield `${JSON.stringify({ file, name, reason: typeof skip === 'string' ? skip : 'no reason given' })}\n`;
    }
  }
};

// "Skipped: N tests: FILE (COUNT: REASON); ..." or "Skipped: none", from
// the reporter's lines in `log`, files named from `root`.
module.exports.summary = function summary(log, root) {
  const groups = new Map(); // "file\treason" -> count
  for (const line of fs.readFileSync(log, 'utf8').split('\n')) {
    if (!line) continue;
    const { file, reason } = JSON.parse(line);
    const key = `${file ? path.relative(root, file) : 'a test file'}\t${reason}`;
    groups.set(key, (groups.get(key) || 0) + 1);
  }
  if (groups.size === 0) return 'Skipped: none';
  let total = 0;
  const parts = [...groups].map(([key, count]) => {
    total += count;
    const [file, reason] = key.split('\t');
    return `${file} (${count}: ${reason})`;
  });
  return `Skipped: ${total} test${total === 1 ? '' : 's'}: ${parts.join('; ')}`;
};
