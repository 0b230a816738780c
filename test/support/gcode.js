// Reads a slicer's G-code as the printer would run it: the tool in use, the
// layer's height, and every extruding move with the filament it pushes,
// whether the E axis counts absolutely (M82, reset by G92) or by the move
// (M83). Knows PrusaSlicer's comments: ;TYPE: for what a move prints,
// ;Z: and ;HEIGHT: at each layer change.
'use strict';

// What a move prints; the skirt, brim and wipe tower are no part of the object.
const NOT_OBJECT = new Set(['Skirt/Brim', 'Wipe tower', 'Custom']);

// Calls onMove({ tool, type, z, height, x0, y0, x1, y1, e }) for every move
// of the object that pushes filament (e in mm of filament) and returns the tool changes
// and the filament pushed by each tool, in and out of the object and by what
// it prints.
function readGcode(text, onMove = () => {}) {
  let tool = 0;
  let relative = false;
  let x = 0;
  let y = 0;
  let e = 0;
  let z = 0;
  let height = 0;
  let type = '';
  let toolChanges = 0;
  let firstTool = null;
  const object = [];
  const other = [];
  const byType = {};
  const add = (list, t, amount) => {
    while (list.length <= t) list.push(0);
    list[t] += amount;
  };
  for (const line of text.split('\n')) {
    if (line.startsWith(';')) {
      if (line.startsWith(';TYPE:')) type = line.slice(6).trim();
      else if (line.startsWith(';Z:')) z = Number(line.slice(3));
      else if (line.startsWith(';HEIGHT:')) height = Number(line.slice(8));
      continue;
    }
    const code = line.split(';', 1)[0].trim();
    if (code === '') continue;
    const m = /^T(\d+)$/.exec(code);
    if (m) {
      const next = Number(m[1]);
      if (firstTool === null) firstTool = next;
      else if (next !== tool) toolChanges++;
      tool = next;
      continue;
    }
    if (code === 'M82') relative = false;
    else if (code === 'M83') relative = true;
    const words = code.split(/\s+/);
    const command = words[0];
    const value = {};
    for (const w of words.slice(1)) value[w[0]] = Number(w.slice(1));
    if (command === 'G92') {
      if ('E' in value) e = value.E;
      continue;
    }
    if (command !== 'G1' && command !== 'G0') continue;
    const nx = 'X' in value ? value.X : x;
    const ny = 'Y' in value ? value.Y : y;
    let pushed = 0;
    if ('E' in value) {
      pushed = relative ? value.E : value.E - e;
      e = relative ? e + value.E : value.E;
    }
    // A push without a move is the end of a retraction, which only gives
    // back what the retraction took.
    if (pushed > 0 && (nx !== x || ny !== y)) {
      const inObject = !NOT_OBJECT.has(type);
      add(inObject ? object : other, tool, pushed);
      add((byType[type] ??= []), tool, pushed);
      if (inObject) onMove({ tool, type, z, height, x0: x, y0: y, x1: nx, y1: ny, e: pushed });
    }
    x = nx;
    y = ny;
  }
  return { toolChanges, firstTool, object, other, byType };
}

// The figures and settings PrusaSlicer writes at the end, "; key = value"
// ("; filament used [cm3] = 20.11, 6.40", "; wipe_tower = 0").
function gcodeSettings(text) {
  const settings = {};
  for (const m of text.matchAll(/^; ([^=\n]+?) = (.*)$/gm)) settings[m[1]] = m[2];
  return settings;
}

module.exports = { readGcode, gcodeSettings };
