// The globe in 3D: the STL as it was made, lit from inside. Each point of the
// wall glows by the light a lamp at the centre sends through it, e^(-k path),
// with the path the measured wall thickness along the line of sight; the neck
// and the ledge are plain plastic in a dim room. The tone (a warm bulb,
// exposed so the thinnest wall seen head-on is near white) is the module's
// own, from the engine's facts, so the view and the backlit preview agree.
import * as THREE from 'three';
import { STLLoader } from 'three/addons/loaders/STLLoader.js';
import { OrbitControls } from 'three/addons/controls/OrbitControls.js';
import { gridForDetail } from './walls.js';

// One rule lights both globes, the one made and the live one: the wall a
// point shows comes per corner from the STL measured, or, on the live
// globe's band, from the band's own pixels (BAND); the rest is the same.
const vertexShader = /* glsl */ `
attribute float wall;
attribute float found;
#ifdef COLOUR
attribute vec3 tint;
attribute float absorb;
varying vec3 vTint;
varying float vAbsorb;
#endif
varying float vWall;
varying float vFound;
varying float vRadius;
varying vec3 vRadial;
varying vec3 vNormal;
varying vec3 vViewPosition;
#ifdef BAND
varying vec2 vBandUv;
#endif
void main() {
  vWall = wall;
  vFound = found;
#ifdef COLOUR
  vTint = tint;
  vAbsorb = absorb;
#endif
  vRadius = length(position);
  vRadial = normalMatrix * position;
  vNormal = normalMatrix * normal;
#ifdef BAND
  vBandUv = uv;
#endif
  vec4 mv = modelViewMatrix * vec4(position, 1.0);
  vViewPosition = mv.xyz;
  gl_Position = projectionMatrix * mv;
}`;

const fragmentShader = /* glsl */ `
uniform float uK;
uniform float uReference;
uniform float uLampOn;
uniform vec3 uBulb;
uniform float uExposure;
// The filament's chromaticity (tintOf): white for one filament; a colour
// lamp's mesh carries it per corner, with the filament's k, and its live
// globe's caps, neck and ledge take the base's.
uniform vec3 uTint;
#ifdef COLOUR
varying vec3 vTint;
varying float vAbsorb;
#endif
varying float vWall;
varying float vFound;
varying float vRadius;
varying vec3 vRadial;
varying vec3 vNormal;
varying vec3 vViewPosition;
const vec3 plastic = vec3(1.0, 0.96, 0.90);
#ifdef BAND
uniform sampler2D uBand;
uniform float uBandK;
uniform float uBandThinnest;
varying vec2 vBandUv;
// The wall under this point of the band: the engine drew the band in this
// tone, 1 - e^(-exposure ratio bulb) per channel, from the light through
// the wall head-on against the thinnest wall's, with the k it was asked
// for. Each channel's ratio is read back, trusted by how steeply the
// channel still rises there (red is flat near white, blue is not).
float bandWall() {
  vec3 dark = max(1.0 - texture2D(uBand, vBandUv).rgb, 1.0 / 510.0);
  vec3 ratios = -log(dark) / (uExposure * uBulb);
  vec3 weight = uBulb * dark;
  weight *= weight;
  float ratio = dot(ratios, weight) / (weight.r + weight.g + weight.b);
  return uBandThinnest - log(max(ratio, 1e-6)) / uBandK;
}
#endif
void main() {
#ifdef COLOUR
  vec3 tint = vTint;
  float k = vAbsorb;
#else
  vec3 tint = uTint;
  float k = uK;
#endif
#ifdef BAND_COLOUR
  // A colour lamp's band is drawn lit in colour by the engine: its pixels
  // are the glow, head-on.
  float t = 0.0;
  float found = 1.0;
#elif defined(BAND)
  float t = max(bandWall(), 0.0);
  float found = 1.0;
#else
  float t = max(vWall, 0.0);
  float found = clamp(vFound, 0.0, 1.0);
#endif
  vec3 view = normalize(-vViewPosition);
  vec3 n = normalize(vNormal);
  // Room light from the front left.
  float diffuse = max(dot(n, normalize(vec3(-0.5, 0.15, 0.85))), 0.0);
  vec3 room = plastic * min(tint, vec3(1.0)) * mix(0.25 + 0.75 * diffuse, 0.05 + 0.16 * diffuse, uLampOn);
  // Slant path through the wall, never longer than the chord that grazes
  // its inner surface.
  float cosIncidence = max(dot(normalize(vRadial), view), 1e-3);
  float grazing = 2.0 * sqrt(max(t * (2.0 * vRadius - t), 0.0));
  float path = min(t / cosIncidence, grazing);
  // The light against the thinnest wall's: never above 1 here, as no wall
  // is thinner and no path shorter than its wall, so the module's tone
  // table, which stops at a few times that light, is never out of range.
  float ratio = exp(-k * path) / uReference;
#ifdef BAND_COLOUR
  vec3 glow = texture2D(uBand, vBandUv).rgb;
#else
  vec3 glow = 1.0 - exp(-uExposure * ratio * uBulb * tint);
#endif
  float lit = uLampOn * found;
  gl_FragColor = vec4(mix(room, glow, lit), 1.0);
}`;

// A part of the live globe lit by the rule: its wall everywhere the same
// (a cap's), or none (found 0: plain plastic, as the neck and the ledge).
function withWall(geometry, wall, found) {
  const count = geometry.getAttribute('position').count;
  geometry.setAttribute('wall', new THREE.BufferAttribute(new Float32Array(count).fill(wall), 1));
  geometry.setAttribute('found', new THREE.BufferAttribute(new Float32Array(count).fill(found), 1));
  return geometry;
}

// The farthest the lamp reaches from the globe's centre, from the module's
// measures: the shell, or the ledge's rim. Both globes are framed by it.
const reachOf = ({ shellRadius, ledgeRadius, ledgeBottomZ }) => Math.max(shellRadius, Math.hypot(ledgeBottomZ, ledgeRadius));

// A filament's chromaticity, as the engine lights a colour lamp's
// preview: its linear colour over its luminance (its darkness is its
// transmission's), from its sRGB code.
export function tintOf(hex) {
  const linear = [1, 3, 5].map((at) => {
    const c = parseInt(hex.slice(at, at + 2), 16) / 255;
    return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  const luminance = 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2];
  return luminance > 1e-6 ? linear.map((c) => c / luminance) : [1, 1, 1];
}

// The thinnest and thickest wall the view is lit by, read off the very
// arrays it draws.
function wallRange(wall, found) {
  let wallMin = Infinity;
  let wallMax = -Infinity;
  for (let i = 0; i < wall.length; i++) {
    if (!found[i]) continue;
    if (wall[i] < wallMin) wallMin = wall[i];
    if (wall[i] > wallMax) wallMax = wall[i];
  }
  return wallMin <= wallMax ? { wallMin, wallMax } : { wallMin: NaN, wallMax: NaN };
}

// The thinnest wall the sizes make, the thinner of the two thicknesses (none
// below 0): the module's tone puts its light near white.
const thinnestWall = ({ thicknessMin, thicknessMax }) => Math.max(0, Math.min(thicknessMin, thicknessMax));
// The light through the clearest filament's thinnest wall, which a colour
// lamp's light is told against, as the engine's band is.
const referenceLight = (filaments, params) =>
  Math.exp(-Math.min(...filaments.map((f) => -Math.log(f.transmission))) * thinnestWall(params));

export class GlobeViewer {
  constructor(canvas) {
    this.canvas = canvas;
    this.renderer = new THREE.WebGLRenderer({ canvas, antialias: true, preserveDrawingBuffer: true });
    this.renderer.setPixelRatio(Math.min(window.devicePixelRatio || 1, 2));
    this.scene = new THREE.Scene();
    this.camera = new THREE.PerspectiveCamera(30, 1, 1, 5000);
    this.controls = new OrbitControls(this.camera, canvas);
    this.controls.enablePan = false;
    this.controls.addEventListener('change', () => this.requestRender());
    // Once turned or zoomed by hand, a resize keeps the user's view.
    this.moved = false;
    this.controls.addEventListener('start', () => {
      this.moved = true;
    });
    this.uniforms = {
      uK: { value: Math.LN2 },
      uReference: { value: 1 },
      uLampOn: { value: 1 },
      // Set from the module's facts (setFacts) before any globe is shown.
      uBulb: { value: new THREE.Vector3() },
      uExposure: { value: 0 },
      uTint: { value: new THREE.Vector3(1, 1, 1) },
    };
    this.material = new THREE.ShaderMaterial({ uniforms: this.uniforms, vertexShader, fragmentShader });
    // A colour lamp's mesh: each corner's filament colour and k, and the
    // light told against its clearest filament's thinnest wall.
    this.colourUniforms = { ...this.uniforms, uReference: { value: 1 } };
    this.colourMaterial = new THREE.ShaderMaterial({ uniforms: this.colourUniforms, vertexShader, fragmentShader, defines: { COLOUR: '' } });
    // The live globe's materials, made once (a new shape makes new geometry
    // only), lit by the same rule and the same light: only the thinnest
    // wall its light is told against is its own sizes', and the band's wall
    // is read from the band, drawn with the k of its own request.
    this.liveUniforms = {
      ...this.uniforms,
      uReference: { value: 1 },
      uBand: { value: null },
      uBandK: { value: Math.LN2 },
      uBandThinnest: { value: 0 },
    };
    this.liveMaterial = new THREE.ShaderMaterial({ uniforms: this.liveUniforms, vertexShader, fragmentShader });
    this.bandMaterial = new THREE.ShaderMaterial({ uniforms: this.liveUniforms, vertexShader, fragmentShader, defines: { BAND: '' } });
    // The live colour lamp: the band as the engine lit it in colour, the
    // caps in the base filament, its colour and its own k.
    this.liveColourUniforms = { ...this.liveUniforms, uK: { value: Math.LN2 }, uTint: { value: new THREE.Vector3(1, 1, 1) }, uReference: { value: 1 } };
    this.liveColourMaterial = new THREE.ShaderMaterial({ uniforms: this.liveColourUniforms, vertexShader, fragmentShader });
    this.bandColourMaterial = new THREE.ShaderMaterial({ uniforms: this.liveColourUniforms, vertexShader, fragmentShader, defines: { BAND: '', BAND_COLOUR: '' } });
    this.mesh = null;
    this.dimensions = null; // the module's measures of the globe made
    // The live globe: the band the engine renders after every change, laid
    // on a sphere over the band's polar angles, so that the view follows the
    // settings before (and between) the globes made.
    this.live = null;
    this.liveDimensions = null;
    this.liveTexture = null;
    this.liveShape = null;
    this.mode = 'none'; // what is on show: 'none', 'live' or 'mesh'
    this.turn = 0; // the turn the live globe shows, in degrees
    this.band = { top: Math.PI / 4, bottom: (3 * Math.PI) / 4 };
    this.liveRenders = 0; // renders that showed the live globe
    this.grid = null; // the module's grid of detail 1
    this.neckDown = false;
    this.params = null;
    this.transmission = 0.5;
    this.renders = 0; // renders that showed a globe
    this.onRender = null;
    this.setLamp(true);
    this.worker = new Worker(new URL('./walls-worker.js', import.meta.url), { type: 'module' });
    new ResizeObserver(() => this.resize()).observe(canvas.parentElement);
    this.resize();
  }

  resize() {
    const { clientWidth: w, clientHeight: h } = this.canvas.parentElement;
    if (!w || !h) return;
    this.renderer.setSize(w, h, false);
    this.camera.aspect = w / h;
    this.camera.updateProjectionMatrix();
    // A view that turned narrower (a phone turned upright) frames the globe
    // again, so that it stays whole.
    if (this.mode !== 'none' && !this.moved) this.frame();
    this.requestRender();
  }

  requestRender() {
    if (this.pending) return;
    this.pending = requestAnimationFrame(() => {
      this.pending = 0;
      this.render();
    });
  }

  render() {
    this.renderer.render(this.scene, this.camera);
    if (this.mode === 'mesh') {
      this.renders++;
      if (this.onRender) this.onRender(this.renders);
    } else if (this.mode === 'live') {
      this.liveRenders++;
      if (this.onLiveRender) this.onLiveRender(this.liveRenders);
    }
  }

  // The engine's facts: the tone, { bulb: [r, g, b], whiteExposure } (the
  // exposure that puts the light through the thinnest wall, head-on, near
  // white), and the grid of detail 1, { rings, segments }.
  setFacts({ tone, grid, band }) {
    const { bulb, whiteExposure } = tone;
    if (band) this.band = band;
    this.uniforms.uBulb.value.set(bulb[0], bulb[1], bulb[2]);
    this.uniforms.uExposure.value = whiteExposure;
    this.grid = grid;
    this.requestRender();
  }

  measure(positions, normals, neckTopZ, grid, sides = false) {
    return new Promise((resolve, reject) => {
      this.worker.onmessage = ({ data }) => resolve(data);
      this.worker.onerror = (event) => reject(new Error(event.message || 'the wall could not be measured'));
      this.worker.postMessage({ positions, normals, neckTopZ, grid, sides }, [positions.buffer, normals.buffer]);
    });
  }

  // stl: ArrayBuffer of a binary STL; params: the full set it was made with;
  // dimensions: the module's measures for them (the engine's dimensions);
  // detail: the detail it was made at. Resolves with what was measured on
  // it.
  // neckDown: the stance of its mount.
  // The STL is parsed before this returns and not held after: the caller
  // may let its bytes go.
  show(stl, params, dimensions, detail, neckDown = this.neckDown) {
    const parsed = new STLLoader().parse(stl);
    const positions = parsed.getAttribute('position').array;
    const normals = parsed.getAttribute('normal').array;
    return this.showMeasured(positions, normals, params, dimensions, detail, neckDown);
  }

  // A colour lamp: its pieces ([{ filament, bytes }], a binary STL of each
  // filament that prints any of it, its place in the list; together the
  // one solid) and the filaments as the engine read them ([{ colour:
  // '#rrggbb', transmission }]); each piece is lit through its own
  // filament.
  showColour(pieces, filaments, params, dimensions, detail, neckDown = this.neckDown) {
    const parsed = pieces.map(({ bytes }) => new STLLoader().parse(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength)));
    const corners = parsed.reduce((n, g) => n + g.getAttribute('position').count, 0);
    const positions = new Float32Array(corners * 3);
    const normals = new Float32Array(corners * 3);
    const tint = new Float32Array(corners * 3);
    const absorb = new Float32Array(corners);
    let at = 0;
    parsed.forEach((g, i) => {
      const n = g.getAttribute('position').count;
      positions.set(g.getAttribute('position').array, at * 3);
      normals.set(g.getAttribute('normal').array, at * 3);
      const filament = filaments[pieces[i].filament];
      const [r, gr, b] = tintOf(filament?.colour ?? '#ffffff');
      const k = -Math.log(filament?.transmission ?? 0.5);
      for (let c = at; c < at + n; c++) {
        tint[c * 3] = r;
        tint[c * 3 + 1] = gr;
        tint[c * 3 + 2] = b;
        absorb[c] = k;
      }
      at += n;
      g.dispose();
    });
    this.colourUniforms.uReference.value = referenceLight(filaments, params);
    return this.showMeasured(positions, normals, params, dimensions, detail, neckDown, { tint, absorb });
  }

  async showMeasured(positions, normals, params, dimensions, detail, neckDown, colour = null) {
    const walls = await this.measure(positions, normals, dimensions.neckTopZ, gridForDetail(this.grid, detail), !!colour);
    const geometry = new THREE.BufferGeometry();
    geometry.setAttribute('position', new THREE.BufferAttribute(walls.positions, 3));
    geometry.setAttribute('normal', new THREE.BufferAttribute(walls.normals, 3));
    geometry.setAttribute('wall', new THREE.BufferAttribute(walls.wall, 1));
    geometry.setAttribute('found', new THREE.BufferAttribute(walls.found, 1));
    if (colour) {
      geometry.setAttribute('tint', new THREE.BufferAttribute(colour.tint, 3));
      geometry.setAttribute('absorb', new THREE.BufferAttribute(colour.absorb, 1));
    }
    geometry.computeBoundingSphere();
    if (this.mesh) {
      this.scene.remove(this.mesh);
      this.mesh.geometry.dispose();
    }
    this.mesh = new THREE.Mesh(geometry, colour ? this.colourMaterial : this.material);
    this.moved = false;
    this.scene.add(this.mesh);
    this.params = params;
    this.dimensions = dimensions;
    this.neckDown = neckDown;
    this.setTransmission(this.transmission);
    this.placeModel();
    this.mode = 'none';
    if (this.live) this.live.visible = false;
    this.setMode('mesh');
    return wallRange(walls.wall, walls.found);
  }

  // Back to the empty room, as after a failure.
  clear() {
    this.dropMesh();
    this.dropLive();
    this.setMode('none');
  }

  // The globe made is gone (its inputs are), the live one stays.
  dropMesh() {
    if (this.mesh) {
      this.scene.remove(this.mesh);
      this.mesh.geometry.dispose();
      this.mesh = null;
      this.dimensions = null;
    }
    if (this.mode === 'mesh') this.setMode(this.live ? 'live' : 'none');
  }

  dropLive() {
    this.dropLiveShape();
    this.dropLiveTexture();
    this.liveShape = null;
    if (this.mode === 'live') this.setMode('none');
  }

  // The live globe's geometry, given back (its materials stay, for the
  // next).
  dropLiveShape() {
    if (!this.live) return;
    this.scene.remove(this.live);
    this.live.traverse((o) => o.geometry?.dispose());
    this.live = null;
  }

  // The band's texture and its bitmap, given back: a bitmap holds its
  // decoded pixels until closed.
  dropLiveTexture() {
    if (!this.liveTexture) return;
    this.liveTexture.dispose();
    this.liveTexture.image?.close?.();
    this.liveTexture = null;
    this.liveUniforms.uBand.value = null;
  }

  // Which globe is on show: the one made ('mesh'), the live one ('live'),
  // or none; each keeps its place while the other is shown.
  setMode(mode) {
    const next = mode === 'mesh' && !this.mesh ? 'none' : mode === 'live' && !this.live ? 'none' : mode;
    const changed = next !== this.mode;
    this.mode = next;
    if (changed && this.onMode) this.onMode(next);
    if (this.mesh) this.mesh.visible = next === 'mesh';
    if (this.live) this.live.visible = next === 'live';
    if (changed && next !== 'none') {
      this.moved = false;
      this.frame();
    }
    this.requestRender();
  }

  // The band (an ImageBitmap of the engine's band PNG, the picture upright
  // and left to right as seen from outside) on a sphere of these sizes, in
  // the mount's stance: the band over its polar angles, the caps' wall
  // beyond it, the neck and the ledge at the bottom standing, at the top
  // hanging. dimensions: the module's measures for params; transmission:
  // the share the band was drawn for.
  // colour: the lamp's filaments as read ([{ colour, transmission }], the
  // base first) for a band the engine drew lit in colour, or null.
  showLive(bitmap, params, { neckDown, turn, dimensions, transmission, colour = null }) {
    const shape = `${JSON.stringify(dimensions)} ${params.thicknessMax} ${neckDown} ${!!colour}`;
    if (colour) this.setLiveFilaments(colour, params);
    if (!this.live || shape !== this.liveShape) {
      this.dropLiveShape();
      this.live = this.buildLive(params, dimensions, neckDown, !!colour);
      this.liveShape = shape;
      this.scene.add(this.live);
      this.live.visible = this.mode === 'live';
    }
    this.setLiveBand(bitmap);
    this.liveUniforms.uBandK.value = -Math.log(transmission);
    this.liveUniforms.uBandThinnest.value = thinnestWall(params);
    this.liveNeckDown = neckDown;
    this.liveParams = params;
    this.liveDimensions = dimensions;
    this.setTransmission(this.transmission);
    this.setTurn(turn);
  }

  // Another band on the live globe as it stands (the band of a layer being
  // dragged, drawn on the page before the engine's comes).
  showLiveBand(bitmap) {
    if (!this.live) {
      bitmap.close();
      return;
    }
    this.setLiveBand(bitmap);
    this.requestRender();
  }

  setLiveBand(bitmap) {
    const texture = new THREE.Texture(bitmap);
    // WebGL uploads an ImageBitmap as it is (no flip); its bytes are the
    // tone's own numbers, read back as they are.
    texture.flipY = false;
    texture.colorSpace = THREE.NoColorSpace;
    texture.anisotropy = 4;
    texture.needsUpdate = true;
    this.dropLiveTexture();
    this.liveTexture = texture;
    this.liveUniforms.uBand.value = texture;
  }

  // The live colour lamp's caps, neck and ledge: the base filament's
  // colour and light, told against the clearest filament's thinnest wall
  // as the engine's band is.
  setLiveFilaments(filaments, params) {
    const base = filaments[0];
    this.liveColourUniforms.uK.value = -Math.log(base?.transmission ?? 0.5);
    this.liveColourUniforms.uTint.value.set(...tintOf(base?.colour ?? '#ffffff'));
    this.liveColourUniforms.uReference.value = referenceLight(filaments, params);
    this.requestRender();
  }

  buildLive(params, dimensions, neckDown, colour = false) {
    const material = colour ? this.liveColourMaterial : this.liveMaterial;
    const bandMaterial = colour ? this.bandColourMaterial : this.bandMaterial;
    const { shellRadius: radius, neckRadius, ledgeRadius, neckTopZ, neckBottomZ, ledgeBottomZ } = dimensions;
    const group = new THREE.Group();
    const { top, bottom } = this.band;
    // The sphere's y is the view's vertical; the band's middle column faces
    // -x (where the camera looks from) and its columns run toward +z, to the
    // right as seen from there.
    // Its own columns start at phi = pi (+x), so the band's edges meet
    // behind the globe and u = 0.5 faces -x.
    const band = new THREE.SphereGeometry(radius, 160, 48, Math.PI, 2 * Math.PI, top, bottom - top);
    // An ImageBitmap is uploaded row 0 first: v runs down from the top.
    const uvs = band.getAttribute('uv');
    for (let i = 0; i < uvs.count; i++) uvs.setY(i, 1 - uvs.getY(i));
    group.add(new THREE.Mesh(band, bandMaterial));
    // The caps: the module's wall there is the thickest.
    const capWall = Math.max(params.thicknessMax, 0);
    group.add(new THREE.Mesh(withWall(new THREE.SphereGeometry(radius, 96, 16, 0, 2 * Math.PI, 0, top), capWall, 1), material));
    group.add(new THREE.Mesh(withWall(new THREE.SphereGeometry(radius, 96, 16, 0, 2 * Math.PI, bottom, Math.PI - bottom), capWall, 1), material));
    // The neck from where it meets the shell (a little inside it, so that
    // no gap shows) and the ledge below it, at the lower pole (turned over
    // when hanging): plain plastic.
    const neck = new THREE.Group();
    const into = Math.min(radius * 0.05, Math.max(radius + neckTopZ, 0));
    const neckHeight = Math.max(neckTopZ - neckBottomZ, 0.01) + into;
    const cylinder = new THREE.Mesh(withWall(new THREE.CylinderGeometry(neckRadius, neckRadius, neckHeight, 64, 1, true), 0, 0), material);
    cylinder.position.y = neckTopZ + into - neckHeight / 2;
    const ledgeHeight = Math.max(neckBottomZ - ledgeBottomZ, 0.01);
    const ledge = new THREE.Mesh(withWall(new THREE.CylinderGeometry(ledgeRadius, ledgeRadius, ledgeHeight, 64), 0, 0), material);
    ledge.position.y = neckBottomZ - ledgeHeight / 2;
    neck.add(cylinder, ledge);
    if (!neckDown) neck.rotation.x = Math.PI;
    group.add(neck);
    return group;
  }

  // The live globe turned as the picture is about the globe's axis: seen
  // from the top pole counterclockwise, which is up when standing, down
  // when hanging.
  setTurn(degrees) {
    this.turn = Number.isFinite(degrees) ? degrees : 0;
    if (!this.live) return;
    const angle = THREE.MathUtils.degToRad(this.turn);
    this.live.rotation.set(0, this.liveNeckDown ? angle : -angle, 0);
    this.requestRender();
  }

  // The point of the globe on show under a point of the canvas (client
  // pixels), in a layer's terms: { turn, height } in degrees, as the band
  // view lays them (turn 0 the band's middle, positive as the band runs to
  // the right; height 45 at the band's top edge to -45 at its bottom), or
  // null off the globe. The ray from the camera meets the outer sphere; the
  // globe's own turn is taken off, as the band is laid on it.
  surfaceAt(clientX, clientY) {
    const live = this.mode === 'live';
    if (!(live || this.mode === 'mesh')) return null;
    const measures = live ? this.liveDimensions : this.dimensions;
    if (!measures) return null;
    const rect = this.canvas.getBoundingClientRect();
    if (!rect.width || !rect.height) return null;
    const ndc = new THREE.Vector2(((clientX - rect.left) / rect.width) * 2 - 1, -((clientY - rect.top) / rect.height) * 2 + 1);
    const ray = new THREE.Raycaster();
    ray.setFromCamera(ndc, this.camera);
    const hit = ray.ray.intersectSphere(new THREE.Sphere(new THREE.Vector3(), measures.shellRadius), new THREE.Vector3());
    if (!hit) return null;
    // Into the band's own frame: the live globe's turn about the axis
    // undone (the globe made shows the same turn in its file).
    const angle = THREE.MathUtils.degToRad(this.turn);
    hit.applyAxisAngle(new THREE.Vector3(0, 1, 0), (live ? this.liveNeckDown : this.neckDown) ? -angle : angle);
    // The band's columns run from phi = pi (+x) around, as buildLive lays
    // them: x = -r cos(phi) sin(theta), z = r sin(phi) sin(theta).
    const phi = Math.atan2(hit.z, -hit.x);
    const u = ((((phi - Math.PI) / (2 * Math.PI)) % 1) + 1) % 1;
    // Down the band's rows as the band view lays them: its top edge at
    // 45° of height, its bottom at -45°.
    const theta = Math.acos(Math.max(-1, Math.min(1, hit.y / measures.shellRadius)));
    const v = (theta - this.band.top) / (this.band.bottom - this.band.top);
    return { turn: u * 360 - 180, height: 45 - 90 * v };
  }

  // Neck up (as on a pendant lamp) or standing on its ledge; the globe's
  // axis is the model's z and the screen's vertical.
  placeModel() {
    if (!this.mesh) return;
    this.mesh.rotation.set(this.neckDown ? -Math.PI / 2 : Math.PI / 2, 0, 0);
    this.mesh.updateMatrixWorld();
  }

  // Looks from the equator at the side the picture's middle faces with no
  // turn (the file's -x), the whole globe in view: a turn then shows as
  // the globe turned.
  frame() {
    const shown = this.mode === 'mesh' ? this.mesh : this.mode === 'live' ? this.live : null;
    if (!shown) return;
    const params = this.mode === 'mesh' ? this.params : this.liveParams;
    // The same measures frame the live globe and the one made of it, so
    // that Generate leaves the globe where it was.
    const reach = reachOf(this.mode === 'mesh' ? this.dimensions : this.liveDimensions);
    // The narrower of the two fields of view decides: on a view taller than
    // wide that is the horizontal one.
    const halfVertical = THREE.MathUtils.degToRad(this.camera.fov / 2);
    const halfHorizontal = Math.atan(Math.tan(halfVertical) * this.camera.aspect);
    const distance = (reach / Math.sin(Math.min(halfVertical, halfHorizontal))) * 1.12;
    this.camera.position.set(-distance, 0, 0);
    this.camera.up.set(0, 1, 0);
    this.controls.target.set(0, 0, 0);
    this.controls.minDistance = params.diameter * 0.6;
    this.controls.maxDistance = distance * 4;
    this.camera.near = distance / 100;
    this.camera.far = distance * 10;
    this.camera.updateProjectionMatrix();
    this.controls.update();
    this.requestRender();
  }

  // The share of light a 1 mm wall lets through, as the preview takes it.
  // The light is told against the light through the thinnest wall, the one
  // the tone's whiteExposure is for.
  setTransmission(share) {
    this.transmission = share;
    this.uniforms.uK.value = -Math.log(share);
    if (this.params) {
      this.uniforms.uReference.value = Math.exp(-this.uniforms.uK.value * thinnestWall(this.params));
    }
    if (this.liveParams) {
      this.liveUniforms.uReference.value = Math.exp(-this.uniforms.uK.value * thinnestWall(this.liveParams));
    }
    this.requestRender();
  }

  setLamp(on) {
    this.uniforms.uLampOn.value = on ? 1 : 0;
    this.scene.background = new THREE.Color(on ? 0x0b0b0e : 0xdfe3e8);
    this.requestRender();
  }
}
