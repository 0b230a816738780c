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

/**
 * A filament of a colour lamp as {@link ColourOptions.filaments} takes it:
 * a colour's text (`'white'`, `'#2050c0'`, `'#2050c0:0.2'`) or its colour
 * and the share of light 1 mm of it lets through.
 */
export type FilamentEntry = string | { colour: string; transmission?: number };

/**
 * A colour lamp's options: they shape the solid and the preview as the wall
 * options do. Without `filaments` the lamp is one filament, every byte as
 * before.
 */
export interface ColourOptions {
  /**
   * A colour lamp of 2 to 8 filaments, the first the base (the caps, the
   * neck and the ledge print in it): the list's text
   * `'white,#2050c0:0.2,green,brown'` (entries COLOUR[:TRANSMISSION],
   * COLOUR `#rrggbb` or a common name, TRANSMISSION in (0, 1]; without one,
   * the colour's usual), or an array of entries. The core reads the list;
   * an entry it cannot read throws a `RangeError` naming it. With it, the
   * globe is written as a painted 3MF (`format: '3mf'`, the default then)
   * or a zip of one closed STL per filament (`format: 'zip'`); `'stl'`
   * throws a `RangeError`.
   * @default null
   */
  filaments?: string | readonly FilamentEntry[];
  /**
   * With `filaments`, the narrowest island or strip of one filament kept,
   * in mm on the globe's surface, from 0 (no cleaning) to 20; narrower ones
   * go to their neighbours.
   * @default 3
   */
  zoneWidth?: number;
}

/**
 * The globe options that shape the wall; the preview takes them too, so that
 * it shows the globe they make. Every key is optional; an absent key (or one
 * holding `undefined`) takes the package's default. The package's defaults
 * make a better lamp than the native module's neutral values (`tone:
 * 'linear'`, `sampling: 'nearest'`, `detail: 1`, `fit: 'stretch'`,
 * `repeat: 1`, `orientation: 'ignore'`, `mount: 'hanging'`), which give
 * exactly `generateSTL`'s bytes.
 */
export interface WallOptions extends ColourOptions {
  /**
   * How a pixel becomes wall. `'photometric'` sets each wall so that the
   * light through it follows the picture's luminance in linear light (alpha
   * composited over white in linear light: transparent areas print thin);
   * `'linear'` is `generateSTL`'s rule, a wall linear in the mean of the
   * red, green and blue code values (alpha ignored).
   * @default 'photometric'
   */
  tone?: 'linear' | 'photometric';
  /**
   * Share of light that a 1 mm wall of the plastic lets through (a share, no
   * unit), above 0 and at most 1; the photometric tone shapes the wall for
   * it and the preview lights with it, by I = I0 · e^(−k · t) with
   * k = −ln(transmission) per mm. About 0.5 suits white PLA; the calibration
   * strip measures it.
   * @default 0.5
   */
  transmission?: number;
  /**
   * How the picture is read at each point of the wall: `'area'` averages the
   * pixels under the point's cell (no aliasing on large pictures),
   * `'nearest'` reads the one pixel under the point.
   * @default 'area'
   */
  sampling?: 'nearest' | 'area';
  /**
   * A whole number from 1 to 4: the rings and segments of the wall times
   * this, so about its square times the triangles (604,800 at 1, 2,400,000
   * at 2 and 9,561,600 at 4 with the default shape).
   * @default 1
   */
  detail?: number;
  /**
   * How the picture covers the band: `'stretch'` all of it, whatever its
   * shape; `'fill'` its middle at the band's 4 to 1, undistorted;
   * `'repeat'` `repeat` tiles around the globe, each filled the same way.
   * @default 'stretch'
   */
  fit?: 'stretch' | 'fill' | 'repeat';
  /**
   * A whole number from 1 to 64: how many tiles go around the globe with
   * `fit: 'repeat'`. With the other fits it must be 1, and is 1 unless given.
   * @default 2
   */
  repeat?: number;
  /**
   * `'apply'` turns the picture upright as its EXIF orientation says (JPEG,
   * PNG, TIFF, WebP); `'ignore'` keeps it as stored. The Windows build reads
   * no EXIF data: there the default is `'ignore'` and `'apply'` throws a
   * `RangeError`.
   * @default 'apply'
   */
  orientation?: 'ignore' | 'apply';
  /**
   * Which way up the picture reads on the lamp. `'standing'`: upright with
   * the globe standing on its ledge, neck down (toward −z in the file, as it
   * lies on the print bed and sits on a light base). `'hanging'`: upright
   * with the neck up, as a pendant; `generateSTL`'s placement. Either way it
   * reads left to right as in its file, seen from outside, and `xShift`
   * puts the seam (where its left and right edges meet) at the same place.
   * @default 'standing'
   */
  mount?: 'hanging' | 'standing';
  /**
   * A whole number from 0 to 9007199254740991, in pixels: a picture that
   * declares more (width times height) is refused with a message that names its size and the limit,
   * before any pixel buffer exists. 0 for no limit.
   * @default 268402689
   */
  limitInputPixels?: number;
}

/** The options of {@link generateGlobe} and its kin: the wall's and the file's. */
export interface GlobeOptions extends WallOptions {
  /**
   * The file: `'stl'`, binary STL; `'3mf'`, a 3MF package of the same mesh
   * (zipped on every core, about a fifth of the size; a colour lamp's
   * painted by filament); `'zip'`, a colour lamp's closed STL per filament,
   * in the list's order. With `filaments` the default is `'3mf'`.
   * @default 'stl'
   */
  format?: 'stl' | '3mf' | 'zip';
  /**
   * With `format: '3mf'`, slicer settings for a lithophane inside the
   * package, for PrusaSlicer (`'prusa'`), Bambu Studio (`'bambu'`) or
   * OrcaSlicer (`'orca'`): 100% infill, 0.2 mm layers, 8 walls, no
   * supports, a 5 mm brim.
   * @default null
   */
  slicerHints?: null | 'prusa' | 'bambu' | 'orca';
}

/** The slicers whose settings a 3MF package can carry. */
export type SlicerName = NonNullable<GlobeOptions['slicerHints']>;

/**
 * The options of an STL file: slicer hints belong to a 3MF package, and a
 * colour lamp to a 3MF or a zip.
 */
export interface StlOptions extends WallOptions {
  format?: 'stl';
  slicerHints?: null;
  filaments?: undefined;
}

/** The options of a 3MF package. */
export type ThreeMfOptions = GlobeOptions & { format: '3mf' };

/** The options of a colour lamp: a painted 3MF (the default) or a zip of STLs. */
export type ColourLampOptions = GlobeOptions & { filaments: NonNullable<ColourOptions['filaments']>; format?: '3mf' | 'zip' };

/** One filament's share of a colour lamp. */
export interface FilamentShare {
  /** `'#rrggbb'`, as the core read it. */
  colour: string;
  /** Share of light 1 mm of it lets through. */
  transmission: number;
  /** mm³ of the solid printed in it. */
  volume: number;
  /** The same in grams of PLA (lib/filament.js's density). */
  grams: number;
}

/** A colour lamp's zones and each filament's share ({@link checkColour}). */
export interface ColourReport {
  /** Connected regions of one filament. */
  zones: number;
  /** Cells of the band with a neighbour of another filament. */
  boundaryCells: number;
  /** Cells whose filament cannot reach the picture's brightness there. */
  clippedCells: number;
  /** In the list's order, the first the base. */
  filaments: FilamentShare[];
}

/** A colour lamp's zone map ({@link colourPlan}). */
export interface ColourPlan {
  segments: number;
  bandRings: number;
  /**
   * segments × bandRings bytes: the filament (index into `filaments`) of
   * each grid point of the band, ring by ring from the top pole down, each
   * from segment 0; a point's cell runs to the next ring and segment.
   */
  zones: Buffer;
  /** The same layout: 1 where the filament cannot reach the picture's brightness. */
  clipped: Buffer;
  report: ColourReport;
  /** The filaments as the core read them. */
  filaments: Array<{ colour: string; transmission: number }>;
}

/**
 * What {@link writeGlobe} wrote: the path it was given and the file's size;
 * for a colour lamp, its report.
 */
export interface WrittenGlobe {
  path: string;
  bytes: number;
  colour?: ColourReport;
}

/**
 * Options of the backlit preview, with the wall options of the globe it
 * shows; their `transmission` is also the preview's light.
 */
export interface PreviewOptions extends WallOptions {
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
   * Shows the globe neck down, standing on its ledge, rather than neck up.
   * Unset, the view follows `mount`: neck down for `'standing'`, neck up
   * for `'hanging'`, the way up in which the picture reads upright. (The
   * band reads upright for the mount either way.) The default shown is the
   * default mount's.
   * @default true
   */
  neckDown?: boolean;
}

/**
 * A picture file: its bytes (PNG, JPEG, or any other format the module
 * decodes), or the path of the file.
 */
export type Picture = Buffer | Uint8Array | string;

/** The fonts the package ships, which a text layer may name (fonts/README.md). */
export type FontName = 'sans' | 'serif' | 'script' | 'display';

/**
 * Where a layer sits on the globe, in degrees: `turn` around from where the
 * background picture's middle sits at turn 0 (the way `turn` moves the
 * picture), `height` above the equator as the lamp is seen (-45 to 45, within
 * the band), `rotate` clockwise from upright as seen from outside. A layer is
 * laid undistorted on the sphere, like a decal.
 */
export interface LayerPlacement {
  /** @default 0 */
  turn?: number;
  /** @default 0 */
  height?: number;
  /** @default 0 */
  rotate?: number;
  /** Left out of the globe, kept in the design. @default false */
  hidden?: boolean;
}

/** A picture laid over the background; its transparency shows what is under it. */
export interface PictureLayer extends LayerPlacement {
  /** The picture file: its bytes or its path. */
  picture: Picture;
  /** Width on the globe's surface, in mm; the height follows the picture's shape. @default 40 */
  width?: number;
  /** -100 to 100, in percent of full, added to every code value. @default 0 */
  brightness?: number;
  /** -100 to 100: percent more (or less) spread about mid-grey. @default 0 */
  contrast?: number;
}

/** A line (or lines, with `\n`) of text, shaped with HarfBuzz and drawn with FreeType. */
export interface TextLayer extends LayerPlacement {
  /** UTF-8 text; an empty one is left out with a note. */
  text: string;
  /** A named font, or a TrueType or OpenType file (its bytes, or a path ending in .ttf, .otf or .ttc). @default 'sans' */
  font?: FontName | Buffer | Uint8Array | string;
  /** The height of a capital letter, in mm. @default 10 */
  size?: number;
  /** `'dark'` makes the wall thick (it reads dark against the glow), `'light'` thin. @default 'dark' */
  tone?: 'dark' | 'light';
  /** mm of the other tone around the letters, so that they read on a photo; 0 for none. @default 0 */
  outline?: number;
  /** A colour lamp's filament the letters print in, 1 to 8, counted from 1 in `options.filaments`; a number past the list is refused where the globe is made. Unset, the text is wall thickness alone. */
  filament?: number;
}

/** What the band shows under the layers; none is plain white, the thinnest wall. */
export interface DesignBackground {
  picture: Picture;
  /** As {@link GlobeOptions.fit}. @default 'stretch' */
  fit?: 'stretch' | 'fill' | 'repeat';
  /** As {@link GlobeOptions.repeat}, with `fit: 'repeat'`. @default 1 */
  repeat?: number;
  /** Degrees, as the command line's `--turn`. @default 0 */
  turn?: number;
}

/**
 * A lamp of several pictures and text: the background and, on top of it in
 * order, at most 64 layers. Taken wherever a picture is (generateGlobe and
 * the async, write and preview calls); the design's own turns place
 * everything, so `params.xShift` is not read. A design with no visible
 * layer gives exactly the globe of its background picture alone. The core
 * reads and checks it; a picture or font file that cannot be read throws an
 * `Error` naming its path, with `code` and `path` set.
 */
export interface Design {
  background?: DesignBackground | null;
  layers?: Array<PictureLayer | TextLayer>;
  /**
   * The sizes and options the globe was made with, as a 3MF made from the
   * design carries them (every one of these keys, `filaments` and
   * `zoneWidth` for a colour lamp only). Checked with the design and never
   * applied by the module, whose own params and options make the globe; the
   * command line takes them from a 3MF for the flags not given, and the
   * page puts them in its fields.
   */
  globe?: DesignGlobe;
}

/** A globe's settings in a design: the params but `xShift` (a design's own turns place it), and the options that shape the solid. */
export interface DesignGlobe {
  params?: Omit<GlobeParams, 'xShift'>;
  options?: {
    tone?: 'linear' | 'photometric';
    transmission?: number;
    sampling?: 'nearest' | 'area';
    detail?: number;
    orientation?: 'ignore' | 'apply';
    mount?: 'hanging' | 'standing';
    /** The list's text, as `options.filaments` takes it. */
    filaments?: string;
    zoneWidth?: number;
  };
}

/** What {@link checkDesign} finds: one sentence each, naming its layer. */
export interface DesignReport {
  /** What may not print: strokes thinner than the wall can show (with the size that prints them), glyphs the font lacks, text longer than the globe is round. */
  warnings: string[];
  /** What was left out on the way, such as an empty text. */
  notes: string[];
  /** The least size that prints, as a number, for every visible text with ink and every visible picture with transparency, whether its own size prints or not, in the layers' order. */
  sizes: LeastSize[];
}

/**
 * A layer's least size that prints at the options' detail: the size at
 * which its strokes are as wide as the wall can show (two of its cells) and
 * a printer lays (0.8 mm), rounded up to a whole mm. A text has
 * `leastSize`, the height of its capitals; a picture `leastWidth`.
 */
export type LeastSize =
  | { /** Its place in the design's `layers`, counting layers left out. */ layer: number; /** Its strokes' width at its own size, mm. */ stroke: number; /** mm: the capital height that prints. */ leastSize: number }
  | { /** Its place in the design's `layers`, counting layers left out. */ layer: number; /** Its lines' width at its own width, mm. */ stroke: number; /** mm: the width that prints. */ leastWidth: number };

/** The two PNG files of a backlit preview. */
export interface Preview {
  /** The globe seen from the side, lit from inside: band and caps. */
  globe: Buffer;
  /** The unwrapped band as it will glow. */
  band: Buffer;
}

/** Options of {@link describePicture}. */
export interface PictureOptions {
  /**
   * Longest side of the thumbnail at most, in px (a whole number from 1 to
   * 1024); a smaller picture keeps its own size.
   * @default 256
   */
  side?: number;
  /**
   * `'apply'` turns the thumbnail as the picture's EXIF orientation says,
   * as the globe is turned; `'ignore'` shows it as stored. The Windows build
   * reads no EXIF data and refuses `'apply'`.
   * @default 'apply' ('ignore' on Windows)
   */
  orientation?: 'ignore' | 'apply';
  /**
   * The globe's pixel limit: a picture declaring more pixels is refused, as
   * the globe would refuse it, before any is decoded; 0 for no limit.
   * @default 268402689
   */
  limitInputPixels?: number;
}

/** The module's own view of a picture file. */
export interface PictureSummary {
  /** Told from the file's first bytes. */
  format: 'png' | 'jpeg' | 'gif' | 'tiff' | 'webp' | 'bmp';
  /** Width in px, as stored (before any turn). */
  width: number;
  /** Height in px, as stored (before any turn). */
  height: number;
  /** The file's EXIF orientation, 1 to 8; 1 when it has none, and always on Windows. */
  orientation: number;
  /** Whether any pixel is not fully opaque. */
  hasAlpha: boolean;
  /**
   * A PNG file: the box average of the picture in linear light, every pixel
   * composited over white first (a transparent area prints as the thinnest
   * wall under the photometric tone, so it glows white).
   */
  thumbnail: Buffer;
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
  /** What an option does when it is not given, where that follows another (neckDown: the mount). */
  readonly unset?: string;
}

/** One row of the globe options' table, in the shape of {@link ParameterInfo}. */
export interface OptionInfo<K extends string = string> {
  /** The key in the options object. */
  readonly name: K;
  readonly type: 'string' | 'number';
  /** `'share'` for transmission, otherwise `null`. */
  readonly unit?: string | null;
  /** The words a word option takes (`null` among them for "none"). */
  readonly values?: ReadonlyArray<string | null>;
  /** A number's limits: `whole` for whole numbers, `above` when `min` itself is refused. */
  readonly range?: { readonly min: number; readonly max: number; readonly whole?: boolean; readonly above?: boolean };
  readonly default: string | number | null;
  /** The command line option, without its leading `--`. */
  readonly option: string;
  /** `'mesh'`: shapes the solid (the preview takes it too); `'file'`: only the file. */
  readonly scope: 'mesh' | 'file';
  /** What the value does, in one line. */
  readonly meaning: string;
  /** When the command line option is a switch: the value it sets and what it does. */
  readonly switch?: { readonly sets: string; readonly meaning: string };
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
 * Makes the globe's binary STL from a picture file, synchronously, with the
 * package's defaults under `options`, or with `format: '3mf'` a 3MF package
 * of the same mesh. Errors of the module keep its message unchanged; a file
 * that cannot be read throws an `Error` whose message names the path, with
 * `code` (such as `ENOENT`) and `path` set. An option of the wrong type
 * throws a `TypeError`, a value that is refused a `RangeError`, both before
 * the picture is read. Sizes the {@link SIZE_RULES} refuse throw a
 * {@link SizeError} (a `RangeError`) with the first refusal's message,
 * before the picture is read; warnings are not given (ask
 * {@link checkSizes} for them).
 */
export function generateGlobe(picture: Picture | Design, params?: GlobeParams, options?: StlOptions | ThreeMfOptions | ColourLampOptions): Buffer;

/**
 * Like {@link generateGlobe}, but the work runs in a worker thread of a
 * shared pool (one per core at most, started on first use, never keeping the
 * process alive when idle). Rejects with the same messages; bad options
 * reject before anything is sent to a worker.
 */
export function generateGlobeAsync(picture: Picture | Design, params?: GlobeParams, options?: GlobeOptions): Promise<Buffer>;

/**
 * Writes the globe's file (STL, or 3MF with `format: '3mf'`) to `path` as
 * it is made, a block at a time, so that only the mesh is ever held: into a
 * temporary file beside it, renamed into place once whole. A failure leaves
 * no partial file and an older one as it was; errors are
 * {@link generateGlobe}'s, or the file system's (with `code` and `path`).
 */
export function writeGlobe(picture: Picture | Design, path: string, params?: GlobeParams, options?: StlOptions | ThreeMfOptions | ColourLampOptions): WrittenGlobe;

/** {@link writeGlobe} in a worker thread of the shared pool. */
export function writeGlobeAsync(picture: Picture | Design, path: string, params?: GlobeParams, options?: StlOptions | ThreeMfOptions | ColourLampOptions): Promise<WrittenGlobe>;

/**
 * `count` filaments (a whole number from 2 to 8) suggested for a picture or
 * design as the lamp would lay it: `'#rrggbb'` strings, the first the base,
 * that `filaments` takes; with `options.filaments`, each mapped to the
 * nearest of those. A count out of range throws a `RangeError`, one that is
 * no number a `TypeError`.
 */
export function suggestFilaments(picture: Picture | Design, count: number, params?: GlobeParams, options?: WallOptions): string[];

/** {@link suggestFilaments} in a worker thread of the shared pool. */
export function suggestFilamentsAsync(picture: Picture | Design, count: number, params?: GlobeParams, options?: WallOptions): Promise<string[]>;

/**
 * A colour lamp's zones and each filament's share, from the very solid its
 * files are made of; `options.filaments` must be given (a `RangeError`
 * otherwise).
 */
export function checkColour(picture: Picture | Design, params?: GlobeParams, options?: WallOptions): ColourReport;

/** {@link checkColour} in a worker thread of the shared pool. */
export function checkColourAsync(picture: Picture | Design, params?: GlobeParams, options?: WallOptions): Promise<ColourReport>;

/** A colour lamp's zone map and report, for drawing it. */
export function colourPlan(picture: Picture | Design, params?: GlobeParams, options?: WallOptions): ColourPlan;

/** {@link colourPlan} in a worker thread of the shared pool. */
export function colourPlanAsync(picture: Picture | Design, params?: GlobeParams, options?: WallOptions): Promise<ColourPlan>;

/** The colour lamp's options, in the same shape as {@link globeOptions}. */
export const colourOptions: ReadonlyArray<OptionInfo<keyof ColourOptions>>;

/** The package's default of each colour lamp option. */
export const colourDefaults: Readonly<{ filaments: null; zoneWidth: number }>;

/**
 * Renders how the printed globe looks lit from inside, as two PNG files, from
 * the same wall the STL is built from with the same wall options. An option
 * of the wrong type throws a `TypeError`, a value out of its range a
 * `RangeError`, before the picture is read; sizes are refused as
 * {@link generateGlobe} refuses them.
 */
export function renderPreview(picture: Picture | Design, params?: GlobeParams, options?: PreviewOptions): Preview;

/**
 * Like {@link renderPreview}, but in a worker thread of the shared pool. Bad
 * options reject with the same error as the sync call.
 */
export function renderPreviewAsync(picture: Picture | Design, params?: GlobeParams, options?: PreviewOptions): Promise<Preview>;

/**
 * The format, size, EXIF orientation, transparency and a PNG thumbnail of a
 * picture file, synchronously, holding no more of the picture than the
 * decoder's band of rows. A file that is no picture the module reads
 * throws an `Error` with `code: 'ERR_NOT_A_PICTURE'`, told from its first
 * bytes before anything is decoded; a damaged one, or one over
 * `limitInputPixels`, throws the module's words with no `code`. An option of the wrong type throws a `TypeError`, a
 * value that is refused a `RangeError`, before the picture is read.
 */
export function describePicture(picture: Picture, options?: PictureOptions): PictureSummary;

/**
 * The warnings, notes and least sizes of a design, without making its globe: what the
 * core would meet at these sizes and options (the stroke rule follows the
 * detail). Throws what {@link generateGlobe} would throw for the same
 * design: malformed JSON's line and column, a key or value it refuses
 * (`design.layers[2].height must be ...`), an unknown font name with the
 * names, more than 64 layers, a file that cannot be read. Where the module
 * is built without the design library (`facts.design` false), it throws an
 * `Error` saying how to build it with.
 */
export function checkDesign(design: Design, params?: GlobeParams, options?: GlobeOptions): DesignReport;

/** The fonts a text layer may name. */
export const fontNames: readonly FontName[];

/**
 * Like {@link describePicture}, but in a worker thread of the shared pool.
 * Bad options reject with the same error as the sync call.
 */
export function describePictureAsync(picture: Picture, options?: PictureOptions): Promise<PictureSummary>;

/** The path of the loaded quorvel_stl.node. */
export const nativePath: string;

/** The ten parameters in the order the module reads them. */
export const parameters: ReadonlyArray<ParameterInfo<keyof GlobeParams>>;

/** The default of every parameter. */
export const defaults: Readonly<Required<GlobeParams>>;

/** The globe options in the order of the table the CLI and the docs share. */
export const globeOptions: ReadonlyArray<OptionInfo<keyof GlobeOptions>>;

/** The package's default of every globe option. */
export const globeDefaults: Readonly<Required<Omit<GlobeOptions, keyof ColourOptions>>>;

/** The preview's own options (size, bandWidth, neckDown), in the same shape as {@link parameters}. */
export const previewOptions: ReadonlyArray<ParameterInfo<'size' | 'bandWidth' | 'neckDown'>>;

/** The default of every preview option of its own. */
export const previewDefaults: Readonly<{ size: number; bandWidth: number; neckDown: boolean }>;

/** A size refused, as {@link checkSizes} gives it. */
export interface SizeRefusal {
  /** The parameter's API name, such as `thicknessMin`. */
  field: keyof GlobeParams;
  value: unknown;
  /** The bound it breaks, in the field's unit; null for a value that is not a finite number. */
  bound: number | null;
  /** The field, its value and the bound, in plain words. */
  message: string;
}

/** Sizes that print, but maybe not as meant (thicknessMin above thicknessMax gives a negative). */
export interface SizeWarning {
  field: keyof GlobeParams;
  value: unknown;
  message: string;
}

export interface SizeCheck {
  errors: SizeRefusal[];
  warnings: SizeWarning[];
}

/** What the calls throw for refused sizes: the first message, and all of them. */
export interface SizeError extends RangeError, SizeCheck {}

/** One field's own range: above (or at least) one bound, at most another. */
export interface SizeRange {
  field: keyof GlobeParams;
  above?: number | null;
  atLeast?: number;
  atMost: number | null;
  why: string;
  whyHigh?: string;
}

/** A rule across fields: `field` must be `relation` the bound the others give. */
export interface SizeRule {
  field: keyof GlobeParams;
  relation: 'above' | 'below' | 'atLeast' | 'atMost';
  reads: ReadonlyArray<keyof GlobeParams>;
  rule: string;
  bound(params: Required<GlobeParams>): number;
  boundText: string;
  why: string;
}

export interface SizeWarningRule {
  field: keyof GlobeParams;
  rule: string;
  applies(params: Required<GlobeParams>): boolean;
  message(params: Required<GlobeParams>): string;
}

/** The rules for the ten sizes, the table the README shows. */
export const SIZE_RULES: Readonly<{
  fields: ReadonlyArray<keyof GlobeParams>;
  /** The largest length in mm a printer makes. */
  maxLength: number;
  ranges: ReadonlyArray<SizeRange>;
  across: ReadonlyArray<SizeRule>;
  warnings: ReadonlyArray<SizeWarningRule>;
}>;

/**
 * Who a message speaks to: property names (the API's, the default), the
 * command line's flags (`--thickness-min`) or the page's labels (`Thickness min`).
 */
export interface SizeWords {
  words?: 'api' | 'flag' | 'label';
}

/** Each field's flag (without its two dashes) and label, as messages name it. */
export const FIELD_NAMES: Readonly<Record<keyof GlobeParams, Readonly<{ flag: string; label: string }>>>;

/** Checks all ten sizes (fill in the defaults first: `{ ...defaults, ...params }`). */
export function checkSizes(params: Required<GlobeParams>, options?: SizeWords): SizeCheck;

/** The xShift of a turn in degrees, counterclockwise seen from the pole opposite the neck (0: none). */
export function turnToXShift(degrees: number): number;

/** The turn in degrees, in (-180, 180], that an xShift gives. */
export function xShiftToTurn(xShift: number): number;

/** What a failure of the module means and what the user can do. */
export interface FailureExplained {
  title: string;
  advice: string;
  /** The field most likely at fault when the sizes were given and one breaks a rule; else null. */
  field: keyof GlobeParams | null;
  /** The status the text carries, as 0x and eight hex digits, such as '0x88982F50'; else null. */
  code: string | null;
  /** The module's own text, unchanged. */
  raw: string;
  /** Whether the chosen file itself is the cause, whatever the sizes. */
  picture: boolean;
  /**
   * Whether nothing failed: the file is refused for what it is (empty, or
   * more pixels than `limitInputPixels`), as a file that cannot be read is.
   */
  refusal: boolean;
}

export function explainFailure(message: string, params?: Required<GlobeParams>, options?: SizeWords): FailureExplained;
