// Regions as the picture shows them, in the picture's pixels (y down, angles in degrees
// counter-clockwise as the picture is seen): each shape's outline, its grips, and the shape a
// grip dragged to a point gives.
import { boundsOf, type Point, type Shape } from "./inspector/region_value.ts";

const RADIANS = Math.PI / 180;
export const SNAP_DEGREES = 15;

// A rectangle in any of its modes as its middle, its size and its turn.
interface Box {
  center: Point;
  width: number;
  height: number;
  angle: number;
}

// A vector of the box's own frame turned into the picture's frame, and back.
function turned(v: Point, angle: number): Point {
  const c = Math.cos(angle * RADIANS);
  const s = Math.sin(angle * RADIANS);
  return { x: v.x * c + v.y * s, y: -v.x * s + v.y * c };
}

function unturned(v: Point, angle: number): Point {
  return turned(v, -angle);
}

function boxOf(shape: Shape & { kind: "rect" }): Box {
  if (shape.mode === "center_size_angle") return { center: shape.center, width: shape.size.width, height: shape.size.height, angle: shape.angle };
  if (shape.mode === "top_left_size") {
    const { top_left: t, size } = shape;
    return { center: { x: t.x + size.width / 2, y: t.y + size.height / 2 }, width: size.width, height: size.height, angle: shape.angle };
  }
  const { top_left: a, bottom_right: b } = shape;
  return { center: { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 }, width: Math.abs(b.x - a.x), height: Math.abs(b.y - a.y), angle: shape.angle };
}

// The box written back in the rectangle's own mode.
function rectOf(shape: Shape & { kind: "rect" }, box: Box): Shape {
  const { center: c, width, height, angle } = box;
  if (shape.mode === "center_size_angle") return { ...shape, center: c, size: { width, height }, angle };
  const top_left = { x: c.x - width / 2, y: c.y - height / 2 };
  if (shape.mode === "top_left_size") return { ...shape, top_left, size: { width, height }, angle };
  return { ...shape, top_left, bottom_right: { x: c.x + width / 2, y: c.y + height / 2 }, angle };
}

// The direction from `from` to `to`, counter-clockwise from the picture's right.
export function direction(from: Point, to: Point): number {
  return Math.atan2(-(to.y - from.y), to.x - from.x) / RADIANS;
}

// An angle in (-180, 180], snapped to 15 degree steps when asked.
export function tidyAngle(degrees: number, snap: boolean): number {
  let a = snap ? Math.round(degrees / SNAP_DEGREES) * SNAP_DEGREES : degrees;
  a = ((a % 360) + 360) % 360;
  if (a > 180) a -= 360;
  return Math.round(a * 1000) / 1000;
}

function onEllipse(c: Point, rx: number, ry: number, degrees: number): Point {
  return { x: c.x + rx * Math.cos(degrees * RADIANS), y: c.y - ry * Math.sin(degrees * RADIANS) };
}

// The rings a ring sector or an arc covers: its middle, outer and inner radii, and its sweep.
interface Ring {
  center: Point;
  outer: { rx: number; ry: number };
  inner: { rx: number; ry: number };
  start: number;
  sweep: number;
}

function ringOf(shape: Shape): Ring | undefined {
  if (shape.kind === "ring_sector") {
    return {
      center: shape.center,
      outer: { rx: shape.size.width / 2, ry: shape.size.height / 2 },
      inner: { rx: shape.inner_size.width / 2, ry: shape.inner_size.height / 2 },
      start: shape.start_angle,
      sweep: shape.sweep,
    };
  }
  if (shape.kind === "arc") {
    const outer = shape.radius + shape.thickness / 2;
    const inner = Math.max(shape.radius - shape.thickness / 2, 0);
    return { center: shape.center, outer: { rx: outer, ry: outer }, inner: { rx: inner, ry: inner }, start: shape.start_angle, sweep: shape.sweep };
  }
  return undefined;
}

function ellipseRun(c: Point, rx: number, ry: number, from: number, sweep: number): Point[] {
  const steps = Math.max(2, Math.ceil(Math.abs(sweep) / 3));
  return Array.from({ length: steps + 1 }, (_, i) => onEllipse(c, rx, ry, from + (sweep * i) / steps));
}

function pathThrough(points: readonly Point[], closed: boolean): string {
  const d = points.map((p, i) => `${i === 0 ? "M" : "L"}${p.x.toFixed(2)} ${p.y.toFixed(2)}`).join(" ");
  return closed ? `${d} Z` : d;
}

// The SVG path of a shape's outline (drawn with the even-odd rule, so a ring's hole stays open).
export function shapePath(shape: Shape): string {
  if (shape.kind === "rect") {
    const box = boxOf(shape);
    const corners = [
      { x: -1, y: -1 },
      { x: 1, y: -1 },
      { x: 1, y: 1 },
      { x: -1, y: 1 },
    ].map((k) => {
      const v = turned({ x: (k.x * box.width) / 2, y: (k.y * box.height) / 2 }, box.angle);
      return { x: box.center.x + v.x, y: box.center.y + v.y };
    });
    return pathThrough(corners, true);
  }
  if ("points" in shape) return pathThrough(shape.points, true);
  const ring = ringOf(shape)!;
  const sweep = Math.min(Math.max(ring.sweep, 0), 360);
  const { center: c, outer, inner } = ring;
  if (sweep >= 360) {
    const whole = pathThrough(ellipseRun(c, outer.rx, outer.ry, 0, 360), true);
    return inner.rx > 0 && inner.ry > 0 ? `${whole} ${pathThrough(ellipseRun(c, inner.rx, inner.ry, 0, 360), true)}` : whole;
  }
  const out = ellipseRun(c, outer.rx, outer.ry, ring.start, sweep);
  const back = inner.rx > 0 && inner.ry > 0 ? ellipseRun(c, inner.rx, inner.ry, ring.start + sweep, -sweep) : [c];
  return pathThrough([...out, ...back], true);
}

export type GripRole = "move" | "corner" | "point" | "turn" | "outer" | "inner" | "radius" | "thickness" | "start" | "sweep";

export interface Grip {
  // Which grip of the shape it is, as `dragGrip` reads it back.
  key: string;
  role: GripRole;
  at: Point;
  title: string;
}

// How far the turn and start grips stand off the shape, in screen pixels.
export const GRIP_OFFSET = 22;

// The grips of a shape; `px` is the size of one screen pixel in picture pixels.
export function shapeGrips(shape: Shape, px: number, pointGrips = 64): Grip[] {
  if (shape.kind === "rect") {
    const box = boxOf(shape);
    const at = (x: number, y: number) => {
      const v = turned({ x, y }, box.angle);
      return { x: box.center.x + v.x, y: box.center.y + v.y };
    };
    const grips: Grip[] = [];
    for (const sy of [-1, 0, 1]) {
      for (const sx of [-1, 0, 1]) {
        if (sx === 0 && sy === 0) continue;
        const title = sx !== 0 && sy !== 0 ? "Drag to resize; the opposite corner stays." : "Drag to move this edge.";
        grips.push({ key: `size:${sx}:${sy}`, role: "corner", at: at((sx * box.width) / 2, (sy * box.height) / 2), title });
      }
    }
    grips.push({
      key: "turn",
      role: "turn",
      at: at(0, -box.height / 2 - GRIP_OFFSET * px),
      title: "Drag to turn the area about its middle; hold Shift for 15 degree steps.",
    });
    return grips;
  }
  if ("points" in shape) {
    if (shape.points.length > pointGrips) return [];
    return shape.points.map((p, i) => ({ key: `point:${i}`, role: "point", at: p, title: `Drag to move corner ${i + 1}.` }));
  }
  const ring = ringOf(shape)!;
  const { center: c, outer, inner, start, sweep } = ring;
  const grips: Grip[] = [];
  const middle = start + Math.min(sweep, 360) / 2;
  if (shape.kind === "ring_sector") {
    grips.push({ key: "outer:x", role: "outer", at: onEllipse(c, outer.rx, outer.ry, 0), title: "Drag to change the outer width." });
    grips.push({ key: "outer:y", role: "outer", at: onEllipse(c, outer.rx, outer.ry, 90), title: "Drag to change the outer height." });
    grips.push({ key: "inner:x", role: "inner", at: onEllipse(c, inner.rx, inner.ry, 0), title: "Drag to change the hole's width." });
    grips.push({ key: "inner:y", role: "inner", at: onEllipse(c, inner.rx, inner.ry, 90), title: "Drag to change the hole's height." });
  } else if (shape.kind === "arc") {
    grips.push({ key: "radius", role: "radius", at: onEllipse(c, shape.radius, shape.radius, middle), title: "Drag to change the radius." });
    grips.push({ key: "thickness", role: "thickness", at: onEllipse(c, outer.rx, outer.ry, middle), title: "Drag to change the width of the band." });
  }
  const reach = GRIP_OFFSET * px;
  grips.push({
    key: "start",
    role: "start",
    at: onEllipse(c, outer.rx + reach, outer.ry + reach, start),
    title: "Drag to turn where it starts; hold Shift for 15 degree steps.",
  });
  grips.push({
    key: "sweep",
    role: "sweep",
    at: onEllipse(c, outer.rx, outer.ry, start + Math.min(sweep, 360)),
    title: "Drag to change how far it reaches round; hold Shift for 15 degree steps.",
  });
  return grips;
}

// The shape once the whole shape was dragged by `d`.
export function dragShape(shape: Shape, d: Point): Shape {
  const at = (p: Point) => ({ x: p.x + d.x, y: p.y + d.y });
  if (shape.kind === "rect") {
    if (shape.mode === "center_size_angle") return { ...shape, center: at(shape.center) };
    if (shape.mode === "top_left_size") return { ...shape, top_left: at(shape.top_left) };
    return { ...shape, top_left: at(shape.top_left), bottom_right: at(shape.bottom_right) };
  }
  if ("points" in shape) return { ...shape, points: shape.points.map(at) };
  return { ...shape, center: at(shape.center) };
}

const MIN_SIZE = 1;
const distance = (a: Point, b: Point) => Math.hypot(a.x - b.x, a.y - b.y);

// The shape once the grip `key` was dragged to `to`; `snap` (Shift held) puts turns on 15 degree
// steps.
export function dragGrip(shape: Shape, key: string, to: Point, snap: boolean): Shape {
  if (shape.kind === "rect") {
    const box = boxOf(shape);
    if (key === "turn") return rectOf(shape, { ...box, angle: tidyAngle(direction(box.center, to) - 90, snap) });
    const [, sxText, syText] = key.split(":");
    const sx = Number(sxText);
    const sy = Number(syText);
    // In the box's own frame the opposite edge stays where it is and the dragged one follows.
    const local = unturned({ x: to.x - box.center.x, y: to.y - box.center.y }, box.angle);
    let { width, height } = box;
    let mid = { x: 0, y: 0 };
    if (sx !== 0) {
      width = Math.max(MIN_SIZE, sx * local.x + box.width / 2);
      mid = { ...mid, x: -sx * (box.width / 2) + (sx * width) / 2 };
    }
    if (sy !== 0) {
      height = Math.max(MIN_SIZE, sy * local.y + box.height / 2);
      mid = { ...mid, y: -sy * (box.height / 2) + (sy * height) / 2 };
    }
    const shift = turned(mid, box.angle);
    return rectOf(shape, { center: { x: box.center.x + shift.x, y: box.center.y + shift.y }, width, height, angle: box.angle });
  }
  if ("points" in shape) {
    const at = Number(key.split(":")[1]);
    return { ...shape, points: shape.points.map((p, i) => (i === at ? to : p)) };
  }
  const c = shape.center;
  const angleTo = direction(c, to);
  if (key === "start") return { ...shape, start_angle: tidyAngle(angleTo, snap) };
  if (key === "sweep") {
    let sweep = (((snap ? Math.round(angleTo / SNAP_DEGREES) * SNAP_DEGREES : angleTo) - shape.start_angle) % 360 + 360) % 360;
    if (sweep < 0.5) sweep = 360;
    return { ...shape, sweep: Math.round(sweep * 1000) / 1000 };
  }
  if (shape.kind === "ring_sector") {
    const span = (v: number) => Math.max(0, 2 * Math.abs(v));
    if (key === "outer:x") return { ...shape, size: { ...shape.size, width: Math.max(span(to.x - c.x), shape.inner_size.width, MIN_SIZE) } };
    if (key === "outer:y") return { ...shape, size: { ...shape.size, height: Math.max(span(to.y - c.y), shape.inner_size.height, MIN_SIZE) } };
    if (key === "inner:x") return { ...shape, inner_size: { ...shape.inner_size, width: Math.min(span(to.x - c.x), shape.size.width) } };
    if (key === "inner:y") return { ...shape, inner_size: { ...shape.inner_size, height: Math.min(span(to.y - c.y), shape.size.height) } };
  }
  if (shape.kind === "arc") {
    const reach = distance(c, to);
    if (key === "radius") return { ...shape, radius: Math.max(MIN_SIZE, reach) };
    if (key === "thickness") return { ...shape, thickness: Math.max(MIN_SIZE, 2 * (reach - shape.radius)) };
  }
  return shape;
}

// The turn a shape shows while it is turned, for the note beside the grip.
export function shapeTurn(shape: Shape, key: string): number | undefined {
  if (shape.kind === "rect" && key === "turn") return shape.angle;
  if ((shape.kind === "ring_sector" || shape.kind === "arc") && key === "start") return shape.start_angle;
  if ((shape.kind === "ring_sector" || shape.kind === "arc") && key === "sweep") return shape.sweep;
  return undefined;
}

// Where a grip of a shape too small to hold its grips inside is drawn: `by` picture pixels out
// past the outline it sits on, away from the shape's middle, so that the grips leave the shape's
// inside in view. Grips that stand off the shape already (turn, start) and those on a hole's or a
// band's inner line stay where they are.
export function gripOutside(shape: Shape, grip: Grip, by: number): Point {
  if (grip.role === "turn" || grip.role === "start" || grip.role === "inner" || grip.role === "radius") return grip.at;
  if (shape.kind === "rect") {
    const box = boxOf(shape);
    const [, sxText, syText] = grip.key.split(":");
    const sx = Number(sxText);
    const sy = Number(syText);
    const v = turned({ x: sx * (box.width / 2 + by), y: sy * (box.height / 2 + by) }, box.angle);
    return { x: box.center.x + v.x, y: box.center.y + v.y };
  }
  const bounds = boundsOf(shape);
  const middle = "points" in shape ? { x: (bounds.left + bounds.right) / 2, y: (bounds.top + bounds.bottom) / 2 } : shape.center;
  const length = distance(grip.at, middle);
  if (length === 0) return grip.at;
  return { x: grip.at.x + ((grip.at.x - middle.x) / length) * by, y: grip.at.y + ((grip.at.y - middle.y) / length) * by };
}
