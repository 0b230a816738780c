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

const vertexShader = /* glsl */ `
attribute float wall;
attribute float found;
varying float vWall;
varying float vFound;
varying float vRadius;
varying vec3 vRadial;
varying vec3 vNormal;
varying vec3 vViewPosition;
void main() {
  vWall = wall;
  vFound = found;
  vRadius = length(position);
  vRadial = normalMatrix * position;
  vNormal = normalMatrix * normal;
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
varying float vWall;
varying float vFound;
varying float vRadius;
varying vec3 vRadial;
varying vec3 vNormal;
varying vec3 vViewPosition;
const vec3 plastic = vec3(1.0, 0.96, 0.90);
void main() {
  vec3 view = normalize(-vViewPosition);
  vec3 n = normalize(vNormal);
  // Room light from the front left.
  float diffuse = max(dot(n, normalize(vec3(-0.5, 0.15, 0.85))), 0.0);
  vec3 room = plastic * mix(0.25 + 0.75 * diffuse, 0.05 + 0.16 * diffuse, uLampOn);
  // Slant path through the wall, never longer than the chord that grazes
  // its inner surface.
  float t = max(vWall, 0.0);
  float cosIncidence = max(dot(normalize(vRadial), view), 1e-3);
  float grazing = 2.0 * sqrt(max(t * (2.0 * vRadius - t), 0.0));
  float path = min(t / cosIncidence, grazing);
  // The light against the thinnest wall's: never above 1 here, as no wall
  // is thinner and no path shorter than its wall, so the module's tone
  // table, which stops at a few times that light, is never out of range.
  float ratio = exp(-uK * path) / uReference;
  vec3 glow = 1.0 - exp(-uExposure * ratio * uBulb);
  float lit = uLampOn * clamp(vFound, 0.0, 1.0);
  gl_FragColor = vec4(mix(room, glow, lit), 1.0);
}`;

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
    };
    this.material = new THREE.ShaderMaterial({ uniforms: this.uniforms, vertexShader, fragmentShader });
    this.mesh = null;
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
    if (this.mesh && !this.moved) this.frame();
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
    if (this.mesh) {
      this.renders++;
      if (this.onRender) this.onRender(this.renders);
    }
  }

  // The engine's facts: the tone, { bulb: [r, g, b], whiteExposure } (the
  // exposure that puts the light through the thinnest wall, head-on, near
  // white), and the grid of detail 1, { rings, segments }.
  setFacts({ tone, grid }) {
    const { bulb, whiteExposure } = tone;
    this.uniforms.uBulb.value.set(bulb[0], bulb[1], bulb[2]);
    this.uniforms.uExposure.value = whiteExposure;
    this.grid = grid;
    this.requestRender();
  }

  measure(positions, normals, neckTopZ, grid) {
    return new Promise((resolve, reject) => {
      this.worker.onmessage = ({ data }) => resolve(data);
      this.worker.onerror = (event) => reject(new Error(event.message || 'the wall could not be measured'));
      this.worker.postMessage({ positions, normals, neckTopZ, grid }, [positions.buffer, normals.buffer]);
    });
  }

  // stl: ArrayBuffer of a binary STL; params: the full set it was made with;
  // dimensions: the module's measures for them (the engine's dimensions);
  // detail: the detail it was made at. Resolves with what was measured on
  // it.
  async show(stl, params, dimensions, detail) {
    const parsed = new STLLoader().parse(stl);
    const positions = parsed.getAttribute('position').array;
    const normals = parsed.getAttribute('normal').array;
    const walls = await this.measure(positions, normals, dimensions.neckTopZ, gridForDetail(this.grid, detail));
    const geometry = new THREE.BufferGeometry();
    geometry.setAttribute('position', new THREE.BufferAttribute(walls.positions, 3));
    geometry.setAttribute('normal', new THREE.BufferAttribute(walls.normals, 3));
    geometry.setAttribute('wall', new THREE.BufferAttribute(walls.wall, 1));
    geometry.setAttribute('found', new THREE.BufferAttribute(walls.found, 1));
    geometry.computeBoundingSphere();
    if (this.mesh) {
      this.scene.remove(this.mesh);
      this.mesh.geometry.dispose();
    }
    this.mesh = new THREE.Mesh(geometry, this.material);
    this.moved = false;
    this.scene.add(this.mesh);
    this.params = params;
    this.setTransmission(this.transmission);
    this.placeModel();
    this.frame();
    return wallRange(walls.wall, walls.found);
  }

  // Back to the empty room, as after a failure.
  clear() {
    if (this.mesh) {
      this.scene.remove(this.mesh);
      this.mesh.geometry.dispose();
      this.mesh = null;
    }
    this.requestRender();
  }

  // Neck up (as on a pendant lamp) or standing on its ledge; the globe's
  // axis is the model's z and the screen's vertical.
  placeModel() {
    if (!this.mesh) return;
    this.mesh.rotation.set(this.neckDown ? -Math.PI / 2 : Math.PI / 2, 0, 0);
    this.mesh.updateMatrixWorld();
  }

  // Looks at the middle of the picture from the equator, the whole globe in
  // view.
  frame() {
    const { diameter, xShift } = this.params;
    const middle = Math.PI - (xShift - 0.5) * 2 * Math.PI;
    const sphere = this.mesh.geometry.boundingSphere;
    const reach = Math.max(sphere.radius + sphere.center.length(), diameter / 2);
    // The narrower of the two fields of view decides: on a view taller than
    // wide that is the horizontal one.
    const halfVertical = THREE.MathUtils.degToRad(this.camera.fov / 2);
    const halfHorizontal = Math.atan(Math.tan(halfVertical) * this.camera.aspect);
    const distance = (reach / Math.sin(Math.min(halfVertical, halfHorizontal))) * 1.12;
    const direction = new THREE.Vector3(Math.cos(middle), Math.sin(middle), 0).applyMatrix4(this.mesh.matrixWorld).normalize();
    this.camera.position.copy(direction.multiplyScalar(distance));
    this.camera.up.set(0, 1, 0);
    this.controls.target.set(0, 0, 0);
    this.controls.minDistance = diameter * 0.6;
    this.controls.maxDistance = distance * 4;
    this.camera.near = distance / 100;
    this.camera.far = distance * 10;
    this.camera.updateProjectionMatrix();
    this.controls.update();
    this.requestRender();
  }

  setNeckDown(on) {
    this.neckDown = on;
    if (!this.mesh) return;
    this.placeModel();
    this.frame();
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
    this.requestRender();
  }

  setLamp(on) {
    this.uniforms.uLampOn.value = on ? 1 : 0;
    this.scene.background = new THREE.Color(on ? 0x0b0b0e : 0xdfe3e8);
    this.requestRender();
  }
}
