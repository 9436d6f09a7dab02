// Bringing a box into view: the view moved by as little as shows the whole box with a margin
// (its middle when it is larger than the view), at the same zoom.
import type { Point } from "./graph_model.ts";

export interface View {
  x: number;
  y: number;
  zoom: number;
}

const MARGIN = 24;

function along(offset: number, start: number, length: number, room: number, zoom: number): number {
  const from = start * zoom + offset;
  const to = from + length * zoom;
  if (length * zoom > room - 2 * MARGIN) return room / 2 - (start + length / 2) * zoom;
  if (from < MARGIN) return offset + MARGIN - from;
  if (to > room - MARGIN) return offset - (to - (room - MARGIN));
  return offset;
}

export function revealedView(view: View, at: Point, size: { width: number; height: number }, room: { width: number; height: number }): View {
  return {
    x: along(view.x, at.x, size.width, room.width, view.zoom),
    y: along(view.y, at.y, size.height, room.height, view.zoom),
    zoom: view.zoom,
  };
}
