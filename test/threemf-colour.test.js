// A colour lamp's package entries: each slicer family's settings file says
// the filaments, read back as the slicer reads it (PrusaSlicer's option
// lines, a list's values split at ';'; Bambu Studio's and OrcaSlicer's
// object metadata), beside the chosen slicer's hints; one filament's
// entries stay as they were.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { packageEntries, filamentColours, SLICER_HINTS } = require('../lib/threemf');

const text = (entries, name) => entries.find(([n]) => n === name)?.[1]?.toString('utf8');

// `; key = value` lines after the header, as PrusaSlicer reads a config.
function prusaOptions(config) {
  const lines = config.split('\n').slice(1).filter((line) => line.startsWith('; '));
  return Object.fromEntries(lines.map((line) => line.slice(2).split(' = ')));
}

function objectMetadata(xml) {
  return Object.fromEntries([...xml.matchAll(/<metadata key="([^"]+)" value="([^"]*)"\/>/g)].map((m) => [m[1], m[2]]));
}

test('a colour lamp\'s package tells every slicer family its filaments, with the chosen hints', () => {
  const colours = ['#ffffff', '#2050C0', '#1a7f3c', '#000000'];
  for (const hints of [null, 'prusa', 'bambu', 'orca']) {
    const entries = packageEntries(hints, colours);
    assert.deepEqual(entries.map(([name]) => name),
      ['[Content_Types].xml', '_rels/.rels', '3D/3dmodel.model', 'Metadata/Slic3r_PE.config', 'Metadata/model_settings.config'], String(hints));
    assert.equal(entries[2][1], null);

    const prusa = prusaOptions(text(entries, 'Metadata/Slic3r_PE.config'));
    for (const key of ['extruder_colour', 'filament_colour']) {
      assert.deepEqual(prusa[key].split(';'), ['#FFFFFF', '#2050C0', '#1A7F3C', '#000000'], `${hints} ${key}`);
    }
    const bambu = objectMetadata(text(entries, 'Metadata/model_settings.config'));
    assert.equal(bambu.extruder, '1', String(hints));

    // The chosen slicer's hints in its own file, none in the other's.
    const prusaHints = Object.fromEntries(SLICER_HINTS.prusa.settings);
    const bambuHints = Object.fromEntries(SLICER_HINTS.bambu.settings);
    for (const [key, value] of Object.entries(prusaHints)) assert.equal(prusa[key], hints === 'prusa' ? value : undefined, `${hints} ${key}`);
    for (const [key, value] of Object.entries(bambuHints)) {
      assert.equal(bambu[key], hints === 'bambu' || hints === 'orca' ? value : undefined, `${hints} ${key}`);
    }

    // Both files share an extension: each is typed by its own part.
    const types = text(entries, '[Content_Types].xml');
    assert.match(types, /<Override PartName="\/Metadata\/Slic3r_PE\.config" ContentType="text\/plain"\/>/);
    assert.match(types, /<Override PartName="\/Metadata\/model_settings\.config" ContentType="text\/xml"\/>/);
    assert.doesNotMatch(types, /Extension="config"/);
  }
});

test('the filaments are taken as colours or as the list\'s text, and one filament\'s entries are as before', () => {
  assert.deepEqual(filamentColours('#ffffff:0.5, #2050c0'), ['#FFFFFF', '#2050C0']);
  assert.deepEqual(filamentColours([{ colour: '#ffffff', transmission: 0.4 }, '#00ff00']), ['#FFFFFF', '#00FF00']);
  for (const bad of ['white,#2050c0', ['#fff', '#000000'], [{}], 5]) assert.throws(() => filamentColours(bad), TypeError, JSON.stringify(bad));

  for (const hints of [null, 'prusa', 'bambu']) {
    const plain = packageEntries(hints);
    for (const none of [null, undefined, '']) {
      const same = packageEntries(hints, none);
      assert.deepEqual(same.map(([n, b]) => [n, b && b.toString('hex')]), plain.map(([n, b]) => [n, b && b.toString('hex')]));
    }
  }
  assert.equal(packageEntries(null).length, 3);
});
