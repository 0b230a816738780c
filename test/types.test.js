// The documents against the tables: the TypeScript types check with tsc,
// and index.d.ts and the README give each parameter's and option's type,
// unit, words and default as the tables do.
'use strict';

const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { PARAMETERS, PREVIEW_OPTIONS, GLOBE_OPTIONS, COLOUR_OPTIONS } = require('../lib/defaults');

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
  const body = new RegExp(`export interface ${interfaceName}(?: extends \\w+)? \\{([\\s\\S]*?)\\n\\}`).exec(TYPES);
  assert.ok(body, `index.d.ts has no interface ${interfaceName}`);
  const props = new Map();
  for (const m of body[1].matchAll(/\/\*\*([\s\S]*?)\*\/\s*(\w+)\?: ([^;]+);/g)) {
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

// The declared type of an option: its words as a union, or number.
const declared = (p) => (p.values ? p.values.map((v) => (v === null ? 'null' : `'${v}'`)).join(' | ') : p.type);
// The default as the doc writes it. The types give orientation's default
// where EXIF data is read; its doc says the Windows build's.
const shownDefault = (p) => {
  const value = p.name === 'orientation' ? 'apply' : p.default;
  return typeof value === 'string' ? `'${value}'` : String(value);
};

describe('index.d.ts documents every globe option as the table has it', () => {
  const groups = [
    ['WallOptions', GLOBE_OPTIONS.filter((p) => p.scope === 'mesh')],
    ['GlobeOptions', GLOBE_OPTIONS.filter((p) => p.scope === 'file')],
  ];
  for (const [name, table] of groups) {
    test(name, () => {
      const props = documented(name);
      assert.deepEqual([...props.keys()], table.map((p) => p.name));
      for (const p of table) {
        const { doc, type } = props.get(p.name);
        assert.equal(type, declared(p), `${p.name}: declared ${type}`);
        assert.match(doc, new RegExp(`@default ${shownDefault(p).replace(/[.']/g, '\\$&')}\\s*$`), `${p.name}: ${doc}`);
        if (p.range && p.range.whole) assert.match(doc, new RegExp(`a whole number from ${p.range.min} to ${p.range.max}`, 'i'), p.name);
        if (p.unit) assert.ok(doc.includes(p.unit), `${p.name} does not give its unit ${p.unit}: ${doc}`);
      }
    });
  }
  test('ColourOptions, under the wall options', () => {
    const props = documented('ColourOptions');
    assert.deepEqual([...props.keys()], COLOUR_OPTIONS.map((p) => p.name));
    for (const p of COLOUR_OPTIONS) {
      const { doc } = props.get(p.name);
      assert.match(doc, new RegExp(`@default ${String(p.default)}\\s*$`), `${p.name}: ${doc}`);
      if (p.unit) assert.ok(doc.includes(p.unit), `${p.name} does not give its unit ${p.unit}: ${doc}`);
    }
    assert.match(TYPES, /export interface WallOptions extends ColourOptions \{/);
  });
  test('the preview takes the wall options and its own', () => {
    assert.match(TYPES, /export interface PreviewOptions extends WallOptions \{/);
    assert.match(TYPES, /export interface GlobeOptions extends WallOptions \{/);
  });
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

test('the thumbnail\'s side limit and default in index.d.ts are the module\'s', () => {
  const { maxSide, defaultSide } = require('../lib/native').globe().facts.picture;
  const { doc } = documented('PictureOptions').get('side');
  const m = /a whole number from 1 to (\d+)\).*@default (\d+)/.exec(doc);
  assert.ok(m, doc);
  assert.deepEqual([Number(m[1]), Number(m[2])], [maxSide, defaultSide]);
});

test('the README table gives every parameter\'s option, unit, default and meaning', () => {
  for (const p of PARAMETERS) {
    const row = new RegExp(`^\\| \`${p.name}\` \\|(.*)\\|\\s*$`, 'm').exec(README);
    assert.ok(row, `README has no table row for ${p.name}`);
    const cells = row[1].split('|').map((c) => c.trim());
    assert.deepEqual(cells, [`\`--${p.option}\``, p.unit ?? 'boolean', String(p.default), p.meaning]);
  }
});

test('the README table gives every colour lamp option\'s option, default and meaning', () => {
  for (const p of COLOUR_OPTIONS) {
    const row = new RegExp(`^\\| \`${p.name}\` \\|(.*)\\|\\s*$`, 'm').exec(README);
    assert.ok(row, `README has no table row for ${p.name}`);
    const cells = row[1].split(/(?<!\\)\|/).map((c) => c.trim());
    assert.deepEqual([cells[0], cells[2], cells[3]], [`\`--${p.option} ${p.placeholder ?? p.unit.toUpperCase()}\``, p.default === null ? 'none' : String(p.default), p.meaning]);
  }
});

test('the README table gives every globe option\'s option, words or range, default and meaning', () => {
  for (const p of GLOBE_OPTIONS) {
    const row = new RegExp(`^\\| \`${p.name}\` \\|(.*)\\|\\s*$`, 'm').exec(README);
    assert.ok(row, `README has no table row for ${p.name}`);
    // A pipe inside a cell is written as \|.
    const cells = row[1].split(/(?<!\\)\|/).map((c) => c.trim());
    const flag = p.switch ? `\`--${p.option}\`` : `\`--${p.option} ${p.values ? p.values.filter((v) => v !== null).join('\\|') : p.unit ? p.unit.toUpperCase() : 'N'}\``;
    const allowed = p.values
      ? p.values.map((v) => (v === null ? '`null`' : `\`'${v}'\``)).join(', ')
      : `${p.range.above ? 'above' : 'from'} ${p.range.min} ${p.range.above ? 'and at most' : 'to'} ${p.range.max}${p.range.whole ? ', whole' : ''}`;
    const shown = p.name === 'orientation' ? "`'apply'` (Windows: `'ignore'`)" : p.default === null ? '`null`' : typeof p.default === 'string' ? `\`'${p.default}'\`` : String(p.default);
    assert.deepEqual(cells, [flag, allowed, shown, p.meaning]);
  }
});
