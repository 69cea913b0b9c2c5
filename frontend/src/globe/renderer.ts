// Draws the side-bar globe on a canvas: outline, graticule, land, the pool,
// the miners and the comets their accepted shares send to the pool.
import { landRings } from "./land";
import { circleAround, minerColour, Projector, randomPoint, slerp, toVector, type Vec3, type View } from "./sphere";

const degree = Math.PI / 180;
// The pool's fixed place on the globe (a constant of the page).
const poolPoint = toVector(47.4 * degree, 8.5 * degree);
const gold = "#ffd700";
// A fleet sends many shares a second: a miner's share while its last comet is
// still in the first half of its flight rides along with that comet.
const maxComets = 12;
const mergeBefore = 0.5; // of the path
const maxRings = 20;
const trailSegments = 32;
const trailLength = 0.25; // of the path
const ringSeconds = 1.6;
const turnPerSecond = 0.09; // radians of longitude
// The outline, graticule and land are drawn again once the globe has turned
// about a pixel; frames in between reuse them.
const backdropTurn = 0.018; // radians

interface Miner {
  point: Vec3;
  colour: string;
  label: string;
  fitted?: FittedLabel; // the label as last drawn, for one canvas width
}

interface FittedLabel {
  canvasWidth: number;
  text: string;
  width: number;
}

interface Comet {
  minerId: string;
  from: Vec3;
  colour: string;
  progress: number;
  speed: number;
}

interface Ring {
  colour: string;
  age: number;
}

export class GlobeRenderer {
  lonOffset = 3.72;
  tilt = 0.5;
  accent = "#f5a623";
  poolLabel = "POOL";
  private miners = new Map<string, Miner>();
  private arrivals = 0;
  private comets: Comet[] = [];
  private rings: Ring[] = [];
  private poolGlow = 0;
  private clock = 0;
  private backdrop: Backdrop | null = null;

  constructor(private readonly random: () => number = Math.random) {}

  hasMiner(id: string): boolean {
    return this.miners.has(id);
  }

  addMiner(id: string, label: string): void {
    const known = this.miners.get(id);
    if (known) {
      if (known.label !== (label || id)) known.fitted = undefined;
      known.label = label || id;
      return;
    }
    this.miners.set(id, { point: randomPoint(this.random), colour: minerColour(this.arrivals++), label: label || id });
  }

  removeMiner(id: string): void {
    this.miners.delete(id);
  }

  // Keeps exactly the listed miners (new ids get a dot, vanished ids lose theirs).
  syncMiners(list: { id: string; label: string }[]): void {
    const ids = new Set(list.map((m) => m.id));
    for (const id of [...this.miners.keys()]) if (!ids.has(id)) this.miners.delete(id);
    for (const m of list) this.addMiner(m.id, m.label);
  }

  launchComet(minerId: string): void {
    const miner = this.miners.get(minerId);
    if (!miner) return;
    if (this.comets.some((c) => c.minerId === minerId && c.progress < mergeBefore)) return;
    this.comets.push({ minerId, from: miner.point, colour: miner.colour, progress: 0, speed: 0.22 + this.random() * 0.1 });
    if (this.comets.length > maxComets) this.comets.splice(0, this.comets.length - maxComets);
  }

  dropComets(): void {
    this.comets = [];
  }

  cometCount(): number {
    return this.comets.length;
  }

  // True while comets fly or rings spread: these need the full frame rate,
  // whereas the slow turn and the pool's pulse look the same at a few frames a second.
  busy(): boolean {
    return this.comets.length > 0 || this.rings.length > 0 || this.poolGlow > 0;
  }

  // Advances the animation by `dt` seconds (already capped by the caller).
  step(dt: number, dragging: boolean): void {
    if (!dragging) this.lonOffset += turnPerSecond * dt;
    this.clock += dt;
    this.poolGlow = Math.max(0, this.poolGlow - dt);
    for (const ring of this.rings) ring.age += dt;
    this.rings = this.rings.filter((ring) => ring.age < ringSeconds);
    for (const comet of this.comets) comet.progress += comet.speed * dt;
    for (const comet of this.comets.filter((c) => c.progress >= 1)) this.arrive(comet);
    this.comets = this.comets.filter((c) => c.progress < 1);
  }

  private arrive(comet: Comet): void {
    this.rings.push({ colour: comet.colour, age: 0 }, { colour: gold, age: 0 });
    if (this.rings.length > maxRings) this.rings.splice(0, this.rings.length - maxRings);
    this.poolGlow = 0.6;
  }

  // `scale`: device pixels per CSS pixel, the transform `ctx` is drawn with.
  draw(ctx: CanvasRenderingContext2D, width: number, height: number, scale = 1): void {
    const at = new Projector(this.view(width, height));
    ctx.clearRect(0, 0, width, height);
    this.drawBackdrop(ctx, width, height, scale);
    ctx.globalAlpha = 1;
    ctx.strokeStyle = this.accent;
    ctx.fillStyle = this.accent;
    this.drawRings(ctx, at);
    this.drawComets(ctx, at);
    this.drawMiners(ctx, at, width);
    this.drawPool(ctx, at, width);
  }

  private view(width: number, height: number): View {
    return {
      cx: width / 2,
      cy: height * 0.38,
      radius: 0.4 * Math.min(width, height),
      lonOffset: this.lonOffset,
      tilt: this.tilt,
    };
  }

  private drawBackdrop(ctx: CanvasRenderingContext2D, width: number, height: number, scale: number): void {
    const last = this.backdrop;
    const fresh =
      last !== null &&
      last.width === width &&
      last.height === height &&
      last.scale === scale &&
      last.tilt === this.tilt &&
      last.accent === this.accent &&
      Math.abs(last.lonOffset - this.lonOffset) < backdropTurn;
    if (!fresh) this.backdrop = this.paintBackdrop(last?.canvas, width, height, scale);
    ctx.drawImage(this.backdrop!.canvas, 0, 0, width, height);
  }

  private paintBackdrop(reuse: BackdropCanvas | undefined, width: number, height: number, scale: number): Backdrop {
    const canvas = reuse ?? newCanvas();
    canvas.width = Math.max(1, Math.round(width * scale));
    canvas.height = Math.max(1, Math.round(height * scale));
    const ctx = canvas.getContext("2d") as CanvasRenderingContext2D;
    ctx.setTransform(scale, 0, 0, scale, 0, 0);
    ctx.clearRect(0, 0, width, height);
    ctx.strokeStyle = this.accent;
    ctx.fillStyle = this.accent;
    const view = this.view(width, height);
    const at = new Projector(view);
    this.drawOutline(ctx, view);
    this.drawGraticule(ctx, at);
    this.drawLand(ctx, at);
    return { canvas, width, height, scale, tilt: this.tilt, accent: this.accent, lonOffset: this.lonOffset };
  }

  private drawOutline(ctx: CanvasRenderingContext2D, view: View): void {
    ctx.globalAlpha = 0.18;
    ctx.lineWidth = 1;
    ctx.beginPath();
    ctx.arc(view.cx, view.cy, view.radius, 0, 2 * Math.PI);
    ctx.stroke();
  }

  private drawGraticule(ctx: CanvasRenderingContext2D, at: Projector): void {
    ctx.globalAlpha = 0.07;
    ctx.lineWidth = 0.6;
    ctx.beginPath();
    for (const lat of latitudes) {
      this.traceSide(ctx, at, graticule.latitudes[lat]);
    }
    for (const meridian of graticule.meridians) this.traceSide(ctx, at, meridian);
    ctx.stroke();
  }

  // Each land point is projected once; the far side goes to one path and the
  // near side to another, stroked fainter and stronger.
  private drawLand(ctx: CanvasRenderingContext2D, at: Projector): void {
    const back = new Path2D();
    const front = new Path2D();
    for (const ring of landRings()) this.traceSides(at, ring, front, back);
    ctx.lineWidth = 0.55;
    ctx.globalAlpha = 0.15;
    ctx.stroke(back);
    ctx.globalAlpha = 0.55;
    ctx.stroke(front);
  }

  // Adds the near-side segments of `points` to the path.
  private traceSide(ctx: CanvasRenderingContext2D, at: Projector, points: Vec3[]): void {
    this.traceSides(at, points, ctx, null);
  }

  // Adds the segments of `points` facing the viewer to `front` and the others
  // to `back` (when given). Points closer than about a pixel to the last one
  // drawn on their side add nothing on a globe this small but raster time.
  private traceSides(at: Projector, points: Vec3[], front: PathSink, back: PathSink | null): void {
    const near = new SideTracer(front);
    const far = back ? new SideTracer(back) : null;
    for (const point of points) {
      const p = at.at(point);
      near.add(p.z >= 0, p.x, p.y);
      far?.add(p.z < 0, p.x, p.y);
    }
  }

  private drawRings(ctx: CanvasRenderingContext2D, at: Projector): void {
    ctx.lineWidth = 1;
    for (const ring of this.rings) {
      const t = ring.age / ringSeconds;
      ctx.strokeStyle = ring.colour;
      ctx.globalAlpha = 0.7 * (1 - t);
      ctx.beginPath();
      this.traceSide(ctx, at, circleAround(poolPoint, 0.05 + t * 0.7));
      ctx.stroke();
    }
    ctx.strokeStyle = this.accent;
  }

  private drawComets(ctx: CanvasRenderingContext2D, at: Projector): void {
    for (const comet of this.comets) {
      const start = Math.max(0, comet.progress - trailLength);
      ctx.strokeStyle = comet.colour;
      ctx.lineWidth = 1.2;
      let previous = copy(at.at(slerp(comet.from, poolPoint, start)));
      for (let i = 1; i <= trailSegments; i++) {
        const t = start + ((comet.progress - start) * i) / trailSegments;
        const next = copy(at.at(slerp(comet.from, poolPoint, t)));
        ctx.globalAlpha = (0.65 * i) / trailSegments * (next.z >= 0 ? 1 : 0.3);
        ctx.beginPath();
        ctx.moveTo(previous.x, previous.y);
        ctx.lineTo(next.x, next.y);
        ctx.stroke();
        previous = next;
      }
      ctx.globalAlpha = previous.z >= 0 ? 1 : 0.3;
      ctx.fillStyle = comet.colour;
      ctx.beginPath();
      ctx.arc(previous.x, previous.y, 2.4, 0, 2 * Math.PI);
      ctx.fill();
    }
    ctx.strokeStyle = this.accent;
    ctx.fillStyle = this.accent;
  }

  private drawMiners(ctx: CanvasRenderingContext2D, at: Projector, width: number): void {
    const labels = showsLabels(width);
    ctx.font = "9px 'JetBrains Mono', monospace";
    for (const miner of this.miners.values()) {
      const p = at.at(miner.point);
      ctx.globalAlpha = p.z >= 0 ? 1 : 0.25;
      ctx.fillStyle = miner.colour;
      ctx.beginPath();
      ctx.arc(p.x, p.y, 2.2, 0, 2 * Math.PI);
      ctx.fill();
      if (labels && p.z >= 0) {
        ctx.globalAlpha = 0.85;
        const label = fittedLabel(ctx, miner, width);
        ctx.fillText(label.text, labelX(p.x, 4, label.width, width), p.y - 3);
      }
    }
    ctx.fillStyle = this.accent;
  }

  private drawPool(ctx: CanvasRenderingContext2D, at: Projector, width: number): void {
    const labels = showsLabels(width);
    const p = copy(at.at(poolPoint));
    const dim = p.z >= 0 ? 1 : 0.3;
    const pulse = (this.clock % 1.2) / 1.2;
    ctx.strokeStyle = gold;
    ctx.fillStyle = gold;
    ctx.lineWidth = 1;
    ctx.globalAlpha = dim * (1 - pulse) * 0.8;
    ctx.beginPath();
    ctx.arc(p.x, p.y, 3 + pulse * 9, 0, 2 * Math.PI);
    ctx.stroke();
    if (this.poolGlow > 0) {
      ctx.globalAlpha = dim * this.poolGlow;
      ctx.beginPath();
      ctx.arc(p.x, p.y, 7, 0, 2 * Math.PI);
      ctx.fill();
    }
    ctx.globalAlpha = dim;
    ctx.beginPath();
    ctx.arc(p.x, p.y, 3, 0, 2 * Math.PI);
    ctx.fill();
    if (labels && p.z >= 0) {
      // In the accent colour: gold text is unreadable on the light theme.
      ctx.fillStyle = this.accent;
      ctx.font = "bold 10px 'JetBrains Mono', monospace";
      const measure = (text: string) => ctx.measureText(text).width;
      const text = fitText(this.poolLabel, width, measure);
      ctx.fillText(text, labelX(p.x, 6, measure(text), width), p.y + 3);
    }
    ctx.globalAlpha = 1;
  }
}

type BackdropCanvas = HTMLCanvasElement | OffscreenCanvas;

interface Backdrop {
  canvas: BackdropCanvas;
  width: number;
  height: number;
  scale: number;
  tilt: number;
  accent: string;
  lonOffset: number;
}

function newCanvas(): BackdropCanvas {
  return typeof OffscreenCanvas !== "undefined" ? new OffscreenCanvas(1, 1) : document.createElement("canvas");
}

// The small globe of the icon-only side bar has no room for names.
function showsLabels(canvasWidth: number): boolean {
  return canvasWidth > 120;
}

// A label made to fit `maxWidth`: whole when it fits, else shortened in the
// middle ("bc1q…rig1"), keeping more of its end, where a rig's own name is.
export function fitText(text: string, maxWidth: number, measure: (text: string) => number): string {
  if (measure(text) <= maxWidth) return text;
  for (let keep = text.length - 1; keep > 0; keep--) {
    const head = Math.floor(keep / 2);
    const candidate = `${text.slice(0, head)}…${text.slice(text.length - (keep - head))}`;
    if (measure(candidate) <= maxWidth) return candidate;
  }
  return "";
}

function fittedLabel(ctx: CanvasRenderingContext2D, miner: Miner, canvasWidth: number): FittedLabel {
  if (miner.fitted?.canvasWidth !== canvasWidth) {
    const measure = (text: string) => ctx.measureText(text).width;
    const text = fitText(miner.label, canvasWidth, measure);
    miner.fitted = { canvasWidth, text, width: measure(text) };
  }
  return miner.fitted;
}

// Where a label beside a dot at `dotX` starts: right of the dot, or left of it
// when it would run past the canvas edge, and never before the left edge.
export function labelX(dotX: number, gap: number, textWidth: number, canvasWidth: number): number {
  if (dotX + gap + textWidth <= canvasWidth) return dotX + gap;
  return Math.max(0, dotX - gap - textWidth);
}

type PathSink = Pick<CanvasPath, "moveTo" | "lineTo">;

// Follows one side of the sphere along a line of points: a new sub-path where
// the line comes into view, nothing while it is out of view.
class SideTracer {
  private drawing = false;
  private lastX = 0;
  private lastY = 0;

  constructor(private readonly sink: PathSink) {}

  add(visible: boolean, x: number, y: number): void {
    if (!visible) {
      this.drawing = false;
    } else if (!this.drawing) {
      this.sink.moveTo(x, y);
      [this.lastX, this.lastY, this.drawing] = [x, y, true];
    } else if ((x - this.lastX) ** 2 + (y - this.lastY) ** 2 >= 1.5) {
      this.sink.lineTo(x, y);
      [this.lastX, this.lastY] = [x, y];
    }
  }
}

function sample(count: number, at: (i: number) => Vec3): Vec3[] {
  return Array.from({ length: count + 1 }, (_, i) => at(i));
}

function copy(p: Projector): { x: number; y: number; z: number } {
  return { x: p.x, y: p.y, z: p.z };
}

// Latitude circles at −60°…60° and meridians every 45°, sampled every 5°.
const latitudes = [-60, -30, 0, 30, 60];
const graticule = {
  latitudes: Object.fromEntries(latitudes.map((lat) => [lat, sample(72, (i) => toVector(lat * degree, i * 5 * degree))])),
  meridians: [0, 45, 90, 135, 180, 225, 270, 315].map((lon) =>
    sample(36, (i) => toVector((-90 + i * 5) * degree, lon * degree)),
  ),
};
