// Sphere geometry of the side-bar globe: unit vectors, the orthographic
// projection with a longitude offset and a tilt, great-circle interpolation.

export type Vec3 = [number, number, number];

// Unit vector of a latitude/longitude in radians (y up, z toward the viewer at lon 0).
export function toVector(lat: number, lon: number): Vec3 {
  return [Math.cos(lat) * Math.sin(lon), Math.sin(lat), Math.cos(lat) * Math.cos(lon)];
}

export interface View {
  cx: number;
  cy: number;
  radius: number;
  lonOffset: number;
  tilt: number;
}

// Screen position and depth (z > 0 faces the viewer) for one frame's view.
// `at` writes into the projector itself (no allocation per point): read x, y
// and z before the next call.
export class Projector {
  x = 0;
  y = 0;
  z = 0;
  private readonly cosL: number;
  private readonly sinL: number;
  private readonly cosT: number;
  private readonly sinT: number;

  constructor(private readonly view: View) {
    this.cosL = Math.cos(view.lonOffset);
    this.sinL = Math.sin(view.lonOffset);
    this.cosT = Math.cos(view.tilt);
    this.sinT = Math.sin(view.tilt);
  }

  at(v: Vec3): this {
    const x = v[0] * this.cosL + v[2] * this.sinL;
    const z0 = -v[0] * this.sinL + v[2] * this.cosL;
    this.x = this.view.cx + this.view.radius * x;
    this.y = this.view.cy - this.view.radius * (v[1] * this.cosT - z0 * this.sinT);
    this.z = v[1] * this.sinT + z0 * this.cosT;
    return this;
  }
}

export function project(v: Vec3, view: View): { x: number; y: number; z: number } {
  const { x, y, z } = new Projector(view).at(v);
  return { x, y, z };
}

// The point a fraction `t` of the way along the great circle from a to b.
export function slerp(a: Vec3, b: Vec3, t: number): Vec3 {
  const dot = Math.min(1, Math.max(-1, a[0] * b[0] + a[1] * b[1] + a[2] * b[2]));
  const omega = Math.acos(dot);
  if (omega < 1e-6) return a;
  const s = Math.sin(omega);
  const wa = Math.sin((1 - t) * omega) / s;
  const wb = Math.sin(t * omega) / s;
  return [a[0] * wa + b[0] * wb, a[1] * wa + b[1] * wb, a[2] * wa + b[2] * wb];
}

// A point uniformly distributed over the sphere.
export function randomPoint(random: () => number = Math.random): Vec3 {
  const lon = random() * 2 * Math.PI - Math.PI;
  const lat = Math.asin(2 * random() - 1);
  return toVector(lat, lon);
}

// The circle of angular radius `angle` around the unit vector `centre`.
export function circleAround(centre: Vec3, angle: number, steps = 48): Vec3[] {
  // Two unit vectors orthogonal to the centre.
  const helper: Vec3 = Math.abs(centre[1]) < 0.9 ? [0, 1, 0] : [1, 0, 0];
  const u = normalise(cross(centre, helper));
  const w = cross(centre, u);
  const points: Vec3[] = [];
  for (let i = 0; i <= steps; i++) {
    const a = (i / steps) * 2 * Math.PI;
    const c = Math.cos(angle);
    const s = Math.sin(angle);
    points.push([
      centre[0] * c + (u[0] * Math.cos(a) + w[0] * Math.sin(a)) * s,
      centre[1] * c + (u[1] * Math.cos(a) + w[1] * Math.sin(a)) * s,
      centre[2] * c + (u[2] * Math.cos(a) + w[2] * Math.sin(a)) * s,
    ]);
  }
  return points;
}

function cross(a: Vec3, b: Vec3): Vec3 {
  return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
}

function normalise(v: Vec3): Vec3 {
  const n = Math.hypot(v[0], v[1], v[2]) || 1;
  return [v[0] / n, v[1] / n, v[2] / n];
}

// The colour of the miner that arrived `index`-th (golden-angle hues).
export function minerColour(index: number): string {
  return `hsl(${(index * 137.508) % 360}, 85%, 62%)`;
}
