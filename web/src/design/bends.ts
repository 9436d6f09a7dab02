// The grips of a selected arrow: one hollow grip in the middle of every segment long enough to
// grab (dragging it adds a bend there) and one on every bend (dragging moves it, a double-click
// removes it).
import { MIN_SEGMENT_FOR_GRIP_PX } from "./routes.ts";
import type { Point } from "./graph_model.ts";

export const ADD_GRIP_RADIUS = 4;
export const BEND_GRIP_RADIUS = 5.5;

export interface AddGrip {
  // The bend is inserted before bends[segment], so it lies between the segment's two ends.
  segment: number;
  at: Point;
}

// The add grips along the drawn points (source, bends…, target), at a zoom of `zoom` screen
// pixels per chart unit: only segments at least 24 screen pixels long get one.
export function addGrips(points: readonly Point[], zoom: number): AddGrip[] {
  const grips: AddGrip[] = [];
  for (let i = 1; i < points.length; i++) {
    const a = points[i - 1];
    const b = points[i];
    if (Math.hypot(b.x - a.x, b.y - a.y) * zoom < MIN_SEGMENT_FOR_GRIP_PX) continue;
    grips.push({ segment: i - 1, at: { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 } });
  }
  return grips;
}

export function insertBend(bends: readonly Point[], segment: number, at: Point): Point[] {
  return [...bends.slice(0, segment), at, ...bends.slice(segment)];
}

export function moveBend(bends: readonly Point[], index: number, at: Point): Point[] {
  return bends.map((bend, i) => (i === index ? at : bend));
}

export function removeBend(bends: readonly Point[], index: number): Point[] {
  return bends.filter((_, i) => i !== index);
}
