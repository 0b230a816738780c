// How an app uses the package's types; only type-checked (tsc --noEmit),
// never run. Each @ts-expect-error line must be refused by the types, so
// types that are too loose fail the check as well.
import { readFileSync } from 'node:fs';
import {
  defaults,
  describePicture,
  describePictureAsync,
  generateGlobe,
  generateGlobeAsync,
  generateSTL,
  writeGlobe,
  writeGlobeAsync,
  globeDefaults,
  globeOptions,
  nativePath,
  parameters,
  previewDefaults,
  renderPreview,
  renderPreviewAsync,
  SIZE_RULES,
  checkSizes,
  explainFailure,
  FIELD_NAMES,
  turnToXShift,
  xShiftToTurn,
  checkDesign,
  fontNames,
  suggestFilaments,
  suggestFilamentsAsync,
  checkColour,
  checkColourAsync,
  colourPlan,
  colourPlanAsync,
  colourOptions,
  colourDefaults,
} from 'quorvel-stl';
import type { ColourLampOptions, ColourPlan, ColourReport } from 'quorvel-stl';
import type { Design, DesignReport, FontName, LeastSize, GlobeOptions, GlobeParams, Picture, PictureSummary, Preview, PreviewOptions, SlicerName, WrittenGlobe } from 'quorvel-stl';

const params: GlobeParams = { diameter: 100, thicknessMax: 3, xShift: 0.25, flattenBottom: true };
const picture: Picture = readFileSync('photo.jpg');

const fromPath: Buffer = generateGlobe('photo.jpg');
const fromBytes: Buffer = generateGlobe(new Uint8Array(picture), params);
const fromBase64: Buffer = generateSTL(picture.toString('base64'), 2048, 1024, {});
const triangles: number = fromPath.readUInt32LE(80) + fromBytes.length + fromBase64.length;

async function later(): Promise<number> {
  const stl: Buffer = await generateGlobeAsync(picture, { cylinderOuter: 20 });
  const options: PreviewOptions = { transmission: 0.4, tone: 'linear', detail: 2, size: 400 };
  const lamp: GlobeOptions = { tone: 'photometric', fit: 'repeat', repeat: 3, format: '3mf', slicerHints: 'prusa' };
  const packed: Buffer = await generateGlobeAsync(picture, params, lamp);
  const plain: Buffer = generateGlobe(picture, params, { sampling: 'nearest', orientation: 'ignore', format: 'stl' });
  const packedNow: Buffer = generateGlobe(picture, params, { format: '3mf', slicerHints: 'prusa' });
  const written: WrittenGlobe = writeGlobe('photo.jpg', 'globe.3mf', params, { format: '3mf' });
  const writtenLater: WrittenGlobe = await writeGlobeAsync(picture, 'globe.stl');
  void [packedNow.length, written.bytes, writtenLater.path];
  const preview: Preview = await renderPreviewAsync('photo.jpg', params, options);
  const { globe, band }: { globe: Buffer; band: Buffer } = renderPreview(picture);
  const summary: PictureSummary = await describePictureAsync(picture, { side: 128 });
  const { format, width, height, orientation, hasAlpha, thumbnail } = describePicture('photo.jpg', { orientation: 'ignore' });
  const kind: 'png' | 'jpeg' | 'gif' | 'tiff' | 'webp' | 'bmp' = format;
  const shown: number = width * height * orientation + (hasAlpha ? 1 : 0) + thumbnail.length + summary.thumbnail.length;
  return shown + kind.length + stl.length + preview.globe.length + globe.length + band.length + packed.length + plain.length;
}

// A design wherever a picture is taken; fonts by name, bytes or path.
const lampOfOurOwn: Design = {
  background: { picture: 'photo.jpg', fit: 'fill', turn: 0 },
  layers: [
    { picture: readFileSync('dog.png'), turn: 90, height: 10, width: 40 },
    { text: 'Anna 2027', font: 'sans', size: 10, turn: 0, height: -30, tone: 'dark', outline: 0.6 },
    { text: 'Anna', font: readFileSync('own.otf'), hidden: true },
  ],
};
const report: DesignReport = checkDesign(lampOfOurOwn, params, { detail: 2 });
const firstFont: FontName = fontNames[0];
const designed: Buffer = generateGlobe(lampOfOurOwn, params, { format: '3mf' });
const white: Buffer = generateGlobe({ layers: [{ text: 'Hi' }] });
const least: LeastSize | undefined = report.sizes.find((s) => s.layer === 1);
const capitals: number = least && 'leastSize' in least ? least.leastSize : 10;
void [report.warnings.length, report.notes[0], firstFont, designed.length, white.length, renderPreview(lampOfOurOwn).band, capitals];
// @ts-expect-error a text layer's tone is dark or light
checkDesign({ layers: [{ text: 'x', tone: 'grey' }] });
// @ts-expect-error a design's layers are pictures or texts
checkDesign({ layers: [{ turn: 10 }] });

const diameter: number = defaults.diameter;
const flat: boolean = defaults.flattenBottom;
const transmission: number = globeDefaults.transmission;
const side: number = previewDefaults.size;
const hints: SlicerName | null = globeDefaults.slicerHints;
const bambu: SlicerName = 'bambu';
// @ts-expect-error a slicer is one the package writes settings for
const cura: SlicerName = 'cura';
const flags: string[] = globeOptions.map((o) => o.option);
const keys: Array<keyof GlobeParams> = parameters.map((p) => p.name);
const where: string = nativePath;

// @ts-expect-error a length is a number, not text
generateGlobe('photo.jpg', { diameter: '100' });
// @ts-expect-error flattenBottom is a boolean
generateGlobe('photo.jpg', { flattenBottom: 1 });
// @ts-expect-error a misspelt key is caught
generateGlobe('photo.jpg', { diamter: 100 });
// @ts-expect-error a picture is bytes or a path
generateGlobe(42);
// @ts-expect-error the async call gives a Promise, not a Buffer
const notYet: Buffer = generateGlobeAsync('photo.jpg');
// @ts-expect-error generateSTL takes all four arguments
generateSTL('QUJD', 1, 1);
// @ts-expect-error the defaults are read-only
defaults.diameter = 90;
// @ts-expect-error an unknown preview option is caught
renderPreview('photo.jpg', {}, { transmision: 0.4 });
// @ts-expect-error a package is written to a path that is text
writeGlobe('photo.jpg', 5, {}, { format: '3mf' });
// @ts-expect-error slicer hints belong to a 3MF package
generateGlobe('photo.jpg', {}, { slicerHints: 'prusa' });
// @ts-expect-error a tone is one of the words
generateGlobeAsync('photo.jpg', {}, { tone: 'gamma' });
// @ts-expect-error detail is a number
generateGlobeAsync('photo.jpg', {}, { detail: '2' });
// @ts-expect-error the thumbnail's side is a number
describePicture('photo.jpg', { side: '64' });
// @ts-expect-error the summary takes no globe options
describePicture('photo.jpg', { tone: 'linear' });
// @ts-expect-error the preview writes no file format
renderPreview('photo.jpg', {}, { format: 'stl' });

export { later, triangles, diameter, flat, transmission, side, hints, bambu, cura, flags, keys, where, notYet };

// The size rules: a check of all ten, and the plain answer for a failure.
const check = checkSizes({ ...defaults, thicknessMin: 3 });
const firstField: keyof GlobeParams | undefined = check.errors[0]?.field;
const warned: string[] = check.warnings.map((w) => w.message);
const explained: string | null = explainFailure('Not a picture', { ...defaults }).code;
const longest: number = SIZE_RULES.maxLength + SIZE_RULES.ranges.length;
// @ts-expect-error checkSizes takes all ten sizes
checkSizes({ diameter: 80 });
void [firstField, warned, explained, longest];

// The messages in the words of whoever reads them, and turns in degrees.
const asFlags: string[] = checkSizes({ ...defaults, cylinderThickness: 20 }, { words: 'flag' }).errors.map((e) => e.message);
const asLabels = explainFailure('Generated non-manifold mesh', { ...defaults }, { words: 'label' });
const refused: boolean = asLabels.refusal && asLabels.picture;
const flag: string = FIELD_NAMES.cylinderOuter.flag + FIELD_NAMES.xShift.label;
const turned: number = turnToXShift(90) + xShiftToTurn(0.25);
// @ts-expect-error messages speak to the API, the command line or the page
checkSizes({ ...defaults }, { words: 'shell' });
// @ts-expect-error a field's names are its flag and its label
void FIELD_NAMES.cylinderOuter.option;
void [asFlags, refused, flag, turned];

// A colour lamp: its filaments as the list's text or an array, a painted
// 3MF or a zip, its report and zone map, and suggestions.
async function colourLamp(): Promise<number> {
  const suggested: string[] = suggestFilaments('photo.jpg', 4);
  const mapped: string[] = await suggestFilamentsAsync(picture, 3, params, { filaments: 'white,blue,green,red' });
  const lamp: ColourLampOptions = { filaments: ['white', { colour: '#2050c0', transmission: 0.2 }, ...suggested], zoneWidth: 2 };
  const painted: Buffer = generateGlobe(picture, params, lamp);
  const zipped: Buffer = generateGlobe(picture, params, { ...lamp, format: 'zip' });
  const written: WrittenGlobe = writeGlobe(picture, 'lamp.zip', params, { filaments: 'white,#2050c0:0.2', format: 'zip' });
  const report: ColourReport = checkColour(picture, params, { filaments: mapped });
  const grams: number = report.filaments.reduce((sum, f) => sum + f.grams + f.volume + f.transmission, 0) + report.zones;
  const plan: ColourPlan = await colourPlanAsync(picture, params, { filaments: 'white,blue' });
  const later: ColourReport = await checkColourAsync(picture, params, { filaments: 'white,blue' });
  const zone: number = plan.zones[0] + plan.clipped[plan.segments * plan.bandRings - 1] + colourPlan(picture).report.boundaryCells;
  const width: number = colourDefaults.zoneWidth + colourOptions.length;
  return painted.length + zipped.length + (written.colour?.zones ?? 0) + grams + zone + later.clippedCells + width;
}
// @ts-expect-error a colour lamp is no single STL
generateGlobe('photo.jpg', {}, { filaments: 'white,blue', format: 'stl' });
// @ts-expect-error an entry is a colour's text or its colour and transmission
generateGlobe('photo.jpg', {}, { filaments: [5, 6], format: '3mf' });
// @ts-expect-error the count of filaments to suggest is a number
suggestFilaments('photo.jpg', '4');
void colourLamp;
