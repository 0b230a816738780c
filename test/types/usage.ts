// How an app uses the package's types; only type-checked (tsc --noEmit),
// never run. Each @ts-expect-error line must be refused by the types, so
// types that are too loose fail the check as well.
import { readFileSync } from 'node:fs';
import {
  defaults,
  generateGlobe,
  generateGlobeAsync,
  generateSTL,
  nativePath,
  parameters,
  previewDefaults,
  renderPreview,
  renderPreviewAsync,
} from 'quorvel-stl';
import type { GlobeParams, Picture, Preview, PreviewOptions } from 'quorvel-stl';

const params: GlobeParams = { diameter: 100, thicknessMax: 3, xShift: 0.25, flattenBottom: true };
const picture: Picture = readFileSync('photo.jpg');

const fromPath: Buffer = generateGlobe('photo.jpg');
const fromBytes: Buffer = generateGlobe(new Uint8Array(picture), params);
const fromBase64: Buffer = generateSTL(picture.toString('base64'), 2048, 1024, {});
const triangles: number = fromPath.readUInt32LE(80) + fromBytes.length + fromBase64.length;

async function later(): Promise<number> {
  const stl: Buffer = await generateGlobeAsync(picture, { cylinderOuter: 20 });
  const options: PreviewOptions = { transmission: 0.4 };
  const preview: Preview = await renderPreviewAsync('photo.jpg', params, options);
  const { globe, band }: { globe: Buffer; band: Buffer } = renderPreview(picture);
  return stl.length + preview.globe.length + globe.length + band.length;
}

const diameter: number = defaults.diameter;
const flat: boolean = defaults.flattenBottom;
const transmission: number = previewDefaults.transmission;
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

export { later, triangles, diameter, flat, transmission, keys, where, notYet };
