// Bringing a box into view: the view moved by as little as shows the whole box with a margin
// (its middle when it is larger than the view), at the same zoom; or every box at once.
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

export interface Box {
  at: Point;
  size: { width: number; height: number };
}

// The view that shows every one of `boxes` with a margin: the view moved by as little as that
// takes, at the same zoom, when they fit at it; else zoomed out (no further than `leastZoom`) and
// centred on them.
export function viewShowingAll(view: View, boxes: readonly Box[], room: { width: number; height: number }, leastZoom: number): View {
  if (boxes.length === 0) return view;
  const left = Math.min(...boxes.map((box) => box.at.x));
  const top = Math.min(...boxes.map((box) => box.at.y));
  const right = Math.max(...boxes.map((box) => box.at.x + box.size.width));
  const bottom = Math.max(...boxes.map((box) => box.at.y + box.size.height));
  const fits = (zoom: number) => (right - left) * zoom <= room.width - 2 * MARGIN && (bottom - top) * zoom <= room.height - 2 * MARGIN;
  // Within the room, moved as little as keeps both ends inside.
  const kept = (offset: number, start: number, end: number, length: number, zoom: number) =>
    Math.min(Math.max(offset, MARGIN - start * zoom), length - MARGIN - end * zoom);
  if (fits(view.zoom)) {
    return { x: kept(view.x, left, right, room.width, view.zoom), y: kept(view.y, top, bottom, room.height, view.zoom), zoom: view.zoom };
  }
  const zoom = Math.max(
    leastZoom,
    Math.min(view.zoom, (room.width - 2 * MARGIN) / Math.max(1, right - left), (room.height - 2 * MARGIN) / Math.max(1, bottom - top)),
  );
  return { x: room.width / 2 - ((left + right) / 2) * zoom, y: room.height / 2 - ((top + bottom) / 2) * zoom, zoom };
}
