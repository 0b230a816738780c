// The shape's ten parameters: the form built from the engine's table, the
// values as typed, checked by the sizes' rules as they are typed, and
// whether Generate is offered.
import { $, page, rules, setStatus, turnOf, xShiftOf } from './state.js';
import { sourceReady } from './design/source.js';

// How the form groups the ten parameters; any the table adds later lands in
// the last group.
const GROUPS = [
  { title: 'Globe', names: ['diameter', 'thicknessMax', 'thicknessMin', 'xShift', 'flattenBottom'] },
  { title: 'Neck and ledge', names: ['cylinderOuter', 'cylinderThickness', 'cylinderHeight', 'ledgeOuter', 'topHoleDiameter'] },
];

// The parameter that does nothing; the page leaves it at its default.
const HIDDEN = new Set(['topHoleDiameter']);

// Plainer words than the table's for the parameters whose meaning puzzles.
const MEANING = {
  xShift: 'turns the picture around the globe\'s axis, counterclockwise seen from the top; 0 leaves its middle toward the file\'s −x and its seam (its left and right edges) toward +x. The globe prints the same; the 3D view turns with it, and the +x mark on the band shows where the file\'s +x falls on the picture',
};

// The field the page shows in other units than the table's: xShift, a share
// of a turn, as a turn in degrees (0 for none), by the rules' conversion.
const TURN = {
  label: 'Turn',
  unit: '°',
  shown: turnOf,
  read: xShiftOf,
};
const shownAs = (p) => (p.name === 'xShift' ? TURN : null);

// The label the rules name the field by in their messages (their one table
// of names), so that a message names the field as it is shown.
const labelOf = (p) => shownAs(p)?.label ?? rules?.FIELD_NAMES?.[p.name]?.label ?? p.option.charAt(0).toUpperCase() + p.option.slice(1).replaceAll('-', ' ');

const unitOf = (p) => shownAs(p)?.unit ?? p.unit;

// The value a field shows for a value of the table.
const shownValue = (p, value) => (shownAs(p) ? shownAs(p).shown(value) : value);

function describeDefault(p) {
  if (p.type === 'boolean') return p.default ? 'on' : 'off';
  const unit = unitOf(p);
  return unit === '°' ? `${shownValue(p, p.default)}°` : `${shownValue(p, p.default)} ${unit}`;
}

// A field away from its default says so: its colour and, on hover, from
// what.
function markChanged(p) {
  const field = $(`p-${p.name}`).closest('.field');
  const changed = valueOf(p) !== p.default;
  field.classList.toggle('changed', changed);
  if (changed) field.title = `changed from the default, ${describeDefault(p)}`;
  else field.removeAttribute('title');
}

// The fields, grouped; onInput(p) follows each change a field takes, once
// the form has checked it.
export function buildForm(onInput) {
  const form = $('params');
  const byName = new Map(page.parameters.map((p) => [p.name, p]));
  const placed = new Set(GROUPS.flatMap((g) => g.names));
  const groups = GROUPS.map((g) => ({ ...g, names: g.names.filter((n) => byName.has(n)) }));
  groups[groups.length - 1].names.push(...page.parameters.map((p) => p.name).filter((n) => !placed.has(n)));
  for (const group of groups) {
    const fieldset = document.createElement('fieldset');
    const legend = document.createElement('legend');
    legend.textContent = group.title;
    fieldset.append(legend);
    for (const name of group.names) if (!HIDDEN.has(name)) fieldset.append(fieldFor(byName.get(name), onInput));
    form.append(fieldset);
  }
}

function fieldFor(p, onInput) {
  const field = document.createElement('div');
  field.className = 'field';
  const hint = document.createElement('p');
  hint.className = 'hint';
  hint.textContent = `${MEANING[p.name] ?? p.meaning} · default ${describeDefault(p)}`;
  const message = document.createElement('p');
  message.id = `m-${p.name}`;
  message.className = 'field-error';
  message.hidden = true;
  const input = document.createElement('input');
  input.id = `p-${p.name}`;
  input.name = p.name;
  if (p.type === 'boolean') {
    const label = document.createElement('label');
    label.className = 'check';
    input.type = 'checkbox';
    input.checked = p.default;
    label.append(input, ` ${labelOf(p)}`);
    field.append(label, message, hint);
  } else {
    const row = document.createElement('div');
    row.className = 'field-row';
    const label = document.createElement('label');
    label.htmlFor = input.id;
    label.textContent = labelOf(p);
    const box = document.createElement('span');
    box.className = 'number';
    input.type = 'number';
    input.step = shownAs(p) ? '15' : '0.1';
    input.inputMode = shownAs(p) ? 'numeric' : 'decimal';
    input.value = String(shownValue(p, p.default));
    const unit = document.createElement('span');
    unit.className = 'unit';
    unit.textContent = unitOf(p);
    box.append(input, unit);
    row.append(label, box);
    field.append(row, message, hint);
  }
  input.setAttribute('aria-describedby', message.id);
  input.addEventListener('input', () => {
    markChanged(p);
    checkFields();
    onInput(p);
  });
  return field;
}

function valueOf(p) {
  const input = $(`p-${p.name}`);
  if (!input) return p.default;
  if (p.type === 'boolean') return input.checked;
  const value = input.value.trim() === '' ? NaN : Number(input.value);
  return shownAs(p) && Number.isFinite(value) ? shownAs(p).read(value) : value;
}

// A parameter's value as its field holds it, by name.
export function valueNamed(name) {
  const p = page.parameters.find((q) => q.name === name);
  return p ? valueOf(p) : NaN;
}

// The ten as the fields hold them now, unchecked.
export function paramsNow() {
  return Object.fromEntries(page.parameters.map((p) => [p.name, valueOf(p)]));
}

// A parameter's label and a value of it as its field shows them: "Turn",
// "90°"; "Diameter", "100 mm"; an empty field's value as "empty".
export function describeParam(name, value) {
  const p = page.parameters.find((q) => q.name === name);
  if (!p) return { label: name, text: String(value) };
  if (p.type === 'boolean') return { label: labelOf(p), text: value ? 'on' : 'off' };
  if (!Number.isFinite(value)) return { label: labelOf(p), text: 'empty' };
  const shown = +Number(shownValue(p, value)).toFixed(2);
  return { label: labelOf(p), text: unitOf(p) === '°' ? `${shown}°` : `${shown} ${unitOf(p)}` };
}

// All ten, or the first refusal's message.
export function readParams() {
  const { params, errors } = checkFields();
  return errors.length ? { problem: errors[0].message } : { params };
}

// The ten as the fields hold them, checked by the sizes' rules: each refused
// field marked, with the rule's words under it; warnings shown, not refused.
export function checkFields() {
  const params = {};
  const errors = [];
  for (const p of page.parameters) {
    const value = valueOf(p);
    if (p.type === 'number' && !Number.isFinite(value)) {
      errors.push({ field: p.name, message: `${labelOf(p)} needs a number in ${unitOf(p) === '°' ? 'degrees' : unitOf(p)}.` });
    }
    params[p.name] = value;
  }
  let warnings = [];
  if (rules) {
    // The rules see every field; one that is not a number counts as its
    // default there, so the others are still checked.
    const filled = Object.fromEntries(page.parameters.map((p) => [p.name, Number.isNaN(params[p.name]) ? p.default : params[p.name]]));
    const checked = rules.checkSizes(filled, { words: 'label' });
    errors.push(...checked.errors.filter((e) => !errors.some((own) => own.field === e.field)));
    warnings = checked.warnings;
  }
  for (const p of page.parameters) {
    const input = $(`p-${p.name}`);
    if (!input) continue;
    const own = errors.filter((e) => e.field === p.name);
    const warned = warnings.filter((w) => w.field === p.name);
    const message = $(`m-${p.name}`);
    if (own.length) input.setAttribute('aria-invalid', 'true');
    else input.removeAttribute('aria-invalid');
    input.closest('.field').classList.toggle('refused', own.length > 0);
    message.classList.toggle('warning', !own.length && warned.length > 0);
    message.textContent = (own.length ? own : warned).map((e) => e.message).join(' ');
    message.hidden = !own.length && !warned.length;
  }
  // A refusal of a field the form does not show still holds Generate back.
  const unseen = errors.filter((e) => !$(`p-${e.field}`));
  $('sizes-problem').textContent = unseen.map((e) => e.message).join(' ');
  $('sizes-problem').hidden = !unseen.length;
  page.sizeErrors = errors;
  updateGenerate();
  if (errors.length) setStatus(`Refused: ${errors[0].message}`);
  else if (document.body.dataset.loaded === 'true' && /^Refused: /.test($('status').textContent)) setStatus(readyText());
  return { params, errors, warnings };
}

// Generate is offered only for a usable picture and sizes the rules take.
export function updateGenerate() {
  $('generate').disabled = page.busy || !sourceReady() || page.sizeErrors.length > 0;
}

export function readyText() {
  if (!page.file) return page.design?.hasVisibleLayer ? (page.lastParams ? 'Changed since the last globe: press Generate to update.' : 'Ready: press Generate.') : 'Choose a picture to start.';
  if (page.fileProblem) return page.fileProblem;
  return page.lastParams ? 'Changed since the last globe: press Generate to update.' : 'Ready: press Generate.';
}

// Every field back at its default, checked again.
export function resetForm() {
  for (const p of page.parameters) {
    const input = $(`p-${p.name}`);
    if (!input) continue;
    if (p.type === 'boolean') input.checked = p.default;
    else input.value = String(shownValue(p, p.default));
    markChanged(p);
  }
  checkFields();
}
