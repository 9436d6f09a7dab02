// How an arrow with bends is drawn: straight segments with rounded corners, the label halfway.
import type { ArrowRoute, Point } from "./graph_model.ts";

export const CORNER_RADIUS = 8;
export const DRAG_THRESHOLD_PX = 3;
export const MIN_SEGMENT_FOR_GRIP_PX = 24;

// A route is drawn only while it was made for the arrow's current target and has a bend.
export function routeToDraw(route: ArrowRoute | undefined, target: string): Point[] | undefined {
  if (!route || route.to !== target || route.via.length === 0) return undefined;
  return route.via.map(([x, y]) => ({ x, y }));
}

function distance(a: Point, b: Point): number {
  return Math.hypot(b.x - a.x, b.y - a.y);
}

function toward(from: Point, to: Point, length: number): Point {
  const whole = distance(from, to);
  if (whole === 0) return { ...from };
  return { x: from.x + ((to.x - from.x) * length) / whole, y: from.y + ((to.y - from.y) * length) / whole };
}

const number = (value: number) => String(Math.round(value * 100) / 100);

// The SVG path through `points`; each corner rounded with `radius`, or half of a shorter neighbour.
export function roundedPath(points: readonly Point[], radius = CORNER_RADIUS): string {
  if (points.length === 0) return "";
  let path = `M ${number(points[0].x)} ${number(points[0].y)}`;
  for (let i = 1; i < points.length - 1; i++) {
    const before = points[i - 1];
    const corner = points[i];
    const after = points[i + 1];
    const r = Math.min(radius, distance(before, corner) / 2, distance(corner, after) / 2);
    const enter = toward(corner, before, r);
    const leave = toward(corner, after, r);
    path += ` L ${number(enter.x)} ${number(enter.y)} Q ${number(corner.x)} ${number(corner.y)} ${number(leave.x)} ${number(leave.y)}`;
  }
  const last = points[points.length - 1];
  if (points.length > 1) path += ` L ${number(last.x)} ${number(last.y)}`;
  return path;
}

// The point halfway along the polyline's length, where a branch's label sits.
export function halfwayPoint(points: readonly Point[]): Point {
  if (points.length === 0) return { x: 0, y: 0 };
  let total = 0;
  for (let i = 1; i < points.length; i++) total += distance(points[i - 1], points[i]);
  let left = total / 2;
  for (let i = 1; i < points.length; i++) {
    const length = distance(points[i - 1], points[i]);
    if (left <= length) return toward(points[i - 1], points[i], left);
    left -= length;
  }
  return { ...points[points.length - 1] };
}

// A press becomes a drag only once the pointer has moved more than three pixels.
export function isDrag(from: Point, to: Point): boolean {
  return distance(from, to) > DRAG_THRESHOLD_PX;
}

// The layout command that stores an arrow's bends, or forgets them when none is left.
export function routeArgs(pipeline: string, arrow: string, bends: readonly Point[]): string[] {
  if (bends.length === 0) return ["layout", pipeline, "--unroute", arrow];
  return ["layout", pipeline, "--route", arrow, ...bends.map((bend) => `${Math.round(bend.x)},${Math.round(bend.y)}`)];
}

export function positionArgs(pipeline: string, positions: Readonly<Record<string, Point>>): string[] {
  const args = ["layout", pipeline];
  for (const [name, point] of Object.entries(positions))
    args.push("--set", `${name}=${Math.round(point.x)},${Math.round(point.y)}`);
  return args;
}
