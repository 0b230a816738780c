/// <reference types="node" />

/**
 * Shape parameters of a globe. Every key is optional; an absent key takes its
 * default. Lengths are in the unit of the STL coordinates, millimetres for a
 * slicer. Nothing is range checked: a shape that cannot be closed fails with
 * a "Generated non-manifold mesh: ..." error instead.
 */
export interface GlobeParams {
  /**
   * Outer diameter of the globe, in mm.
   * @default 80
   */
  diameter?: number;
  /**
   * Wall thickness where the picture is darkest, in mm; also the thickness of the ledge.
   * @default 2.4
   */
  thicknessMax?: number;
  /**
   * Wall thickness where the picture is brightest, in mm.
   * @default 0.6
   */
  thicknessMin?: number;
  /**
   * Diameter of a hole at the top pole, in mm: accepted and type-checked, but
   * the top stays closed.
   * @default 0
   */
  topHoleDiameter?: number;
  /**
   * Outer diameter of the neck below the globe, in mm.
   * @default 17.4
   */
  cylinderOuter?: number;
  /**
   * Outer diameter of the ledge (flange) the globe stands on, in mm.
   * @default 20
   */
  ledgeOuter?: number;
  /**
   * Height of the neck below the point where it meets the sphere, in mm.
   * @default 4
   */
  cylinderHeight?: number;
  /**
   * Wall thickness of the neck, in mm; the bore's radius is
   * `cylinderOuter / 2 - cylinderThickness`, at least 0.1.
   * @default 2
   */
  cylinderThickness?: number;
  /**
   * Rotation of the picture around the globe's vertical axis, in turns; 0.5
   * means no rotation.
   * @default 0.5
   */
  xShift?: number;
  /**
   * Flattens the shell's lower part by pushing the lower rings toward the
   * bottom pole (a boolean, no unit).
   * @default false
   */
  flattenBottom?: boolean;
}

/** Options of the backlit preview. */
export interface PreviewOptions {
  /**
   * Share of light that a 1 mm wall lets through, from 0 to 1 (a share, no
   * unit); the wall's absorption follows from it by Beer–Lambert,
   * I = I0 · exp(−k · t). About 0.5 suits white PLA.
   * @default 0.5
   */
  transmission?: number;
  /**
   * Width and height of the globe view, in px (a whole number from 16 to 4096).
   * @default 800
   */
  size?: number;
  /**
   * Width of the unwrapped band picture, in px (a whole number from 16 to
   * 4096); the band is a quarter as tall.
   * @default 1600
   */
  bandWidth?: number;
  /**
   * Shows the globe standing on its ledge, neck down, instead of neck up
   * (the way up in which the picture reads as in its file).
   * @default false
   */
  neckDown?: boolean;
}

/**
 * A picture file: its bytes (PNG, JPEG, or any other format the module
 * decodes), or the path of the file.
 */
export type Picture = Buffer | Uint8Array | string;

/** The two PNG files of a backlit preview. */
export interface Preview {
  /** The globe seen from the side, lit from inside: band and caps. */
  globe: Buffer;
  /** The unwrapped band as it will glow. */
  band: Buffer;
}

/** One row of the parameter table that the API, the CLI and the docs share. */
export interface ParameterInfo<K extends string = string> {
  /** The key in the params object. */
  readonly name: K;
  readonly type: 'number' | 'boolean';
  /** `'mm'`, `'turns'`, `'share'`, or `null` for a switch. */
  readonly unit: string | null;
  readonly default: number | boolean;
  /** The command line option, without its leading `--`. */
  readonly option: string;
  /** What the value does, in one line. */
  readonly meaning: string;
}

/**
 * The native entry, unchanged: takes the picture file as standard base64
 * text. `width` and `height` are the size the caller expects; the picture's
 * own size is always used. Runs synchronously and returns a new Buffer
 * holding a binary STL file (84 + 50 bytes per triangle). Failures throw an
 * `Error` with a plain English message and no `code`.
 */
export function generateSTL(imageDataBase64: string, width: number, height: number, params: GlobeParams): Buffer;

/**
 * Makes the globe's binary STL from a picture file, synchronously. Errors of
 * the module keep its message unchanged; a file that cannot be read throws
 * an `Error` whose message names the path, with `code` (such as `ENOENT`) and
 * `path` set.
 */
export function generateGlobe(picture: Picture, params?: GlobeParams): Buffer;

/**
 * Like {@link generateGlobe}, but the work runs in a worker thread of a
 * shared pool (one per core at most, started on first use, never keeping the
 * process alive when idle). Rejects with the same messages.
 */
export function generateGlobeAsync(picture: Picture, params?: GlobeParams): Promise<Buffer>;

/**
 * Renders how the printed globe looks lit from inside, as two PNG files, from
 * the same wall the STL is built from. An option of the wrong type throws a
 * `TypeError`, a number out of its range a `RangeError`, before the picture
 * is read.
 */
export function renderPreview(picture: Picture, params?: GlobeParams, options?: PreviewOptions): Preview;

/**
 * Like {@link renderPreview}, but in a worker thread of the shared pool. Bad
 * options reject with the same error as the sync call.
 */
export function renderPreviewAsync(picture: Picture, params?: GlobeParams, options?: PreviewOptions): Promise<Preview>;

/** The path of the loaded quorvel_stl.node. */
export const nativePath: string;

/** The ten parameters in the order the module reads them. */
export const parameters: ReadonlyArray<ParameterInfo<keyof GlobeParams>>;

/** The default of every parameter. */
export const defaults: Readonly<Required<GlobeParams>>;

/** The options of the preview, in the same shape as {@link parameters}. */
export const previewOptions: ReadonlyArray<ParameterInfo<keyof PreviewOptions>>;

/** The default of every preview option. */
export const previewDefaults: Readonly<Required<PreviewOptions>>;
