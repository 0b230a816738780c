// The documents against the parameter table: the TypeScript types check
// with tsc, and index.d.ts and the README give each parameter's unit and
// default as the table does.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { PARAMETERS, PREVIEW_OPTIONS } = require('../lib/defaults');

const root = path.join(__dirname, '..');
const TYPES = fs.readFileSync(path.join(root, 'index.d.ts'), 'utf8');
const README = fs.readFileSync(path.join(root, 'README.md'), 'utf8');

test('test/types/usage.ts type-checks with tsc --noEmit', () => {
  // tsc's script run by this node, the same on every platform (no .bin shims).
  const tsc = path.join(root, 'node_modules', 'typescript', 'bin', 'tsc');
  assert.ok(fs.existsSync(tsc), `${tsc} is missing: run npm install (typescript is a devDependency)`);
  const run = spawnSync(process.execPath, [tsc, '--noEmit', '-p', path.join(__dirname, 'types', 'tsconfig.json')], {
    encoding: 'utf8',
  });
  assert.equal(run.status, 0, `tsc reported:\n${run.stdout}${run.stderr}`);
});

// The doc comment and declared type of each property of an interface.
function documented(interfaceName) {
  const body = new RegExp(`export interface ${interfaceName} \\{([\\s\\S]*?)\\n\\}`).exec(TYPES);
  assert.ok(body, `index.d.ts has no interface ${interfaceName}`);
  const props = new Map();
  for (const m of body[1].matchAll(/\/\*\*([\s\S]*?)\*\/\s*(\w+)\?: (\w+);/g)) {
    props.set(m[2], { doc: m[1].replace(/\s*\n\s*\*\s?/g, ' '), type: m[3] });
  }
  return props;
}

describe('index.d.ts documents every parameter as the table has it', () => {
  for (const [name, table] of [['GlobeParams', PARAMETERS], ['PreviewOptions', PREVIEW_OPTIONS]]) {
    test(name, () => {
      const props = documented(name);
      assert.deepEqual([...props.keys()], table.map((p) => p.name));
      for (const p of table) {
        const { doc, type } = props.get(p.name);
        assert.equal(type, p.type, `${p.name}: declared ${type}`);
        assert.match(doc, new RegExp(`@default ${String(p.default).replace('.', '\\.')}\\s*$`), `${p.name}: ${doc}`);
        if (p.unit) assert.ok(doc.includes(p.unit), `${p.name} does not give its unit ${p.unit}: ${doc}`);
      }
    });
  }
});

test('the preview\'s side limits in index.d.ts are the module\'s', () => {
  const { minSide, maxSide } = require('../lib/native').globe().facts.preview;
  const props = documented('PreviewOptions');
  for (const name of ['size', 'bandWidth']) {
    const m = /a whole number from (\d+) to (\d+)/.exec(props.get(name).doc);
    assert.ok(m, `${name}: ${props.get(name).doc}`);
    assert.deepEqual([Number(m[1]), Number(m[2])], [minSide, maxSide], name);
  }
});

test('the README table gives every parameter\'s option, unit, default and meaning', () => {
  for (const p of PARAMETERS) {
    const row = new RegExp(`^\\| \`${p.name}\` \\|(.*)\\|\\s*$`, 'm').exec(README);
    assert.ok(row, `README has no table row for ${p.name}`);
    const cells = row[1].split('|').map((c) => c.trim());
    assert.deepEqual(cells, [`\`--${p.option}\``, p.unit ?? 'boolean', String(p.default), p.meaning]);
  }
});
