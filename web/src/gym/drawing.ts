// Drawing on a shown capture: where a pointer lies on the picture, the box a drag covers, and the
// drawn labels (boxes of a detect project, painted shapes of a segment project) as the page holds
// them and as `gym label --stdin` reads them.
import { tomlKey, tomlValue } from "../design/inspector/value_text.ts";

// The part of the picture a view shows, in the picture's pixels (`gym show`'s `view`).
export interface ViewWindow {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface Point {
  x: number;
  y: number;
}

export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

// The element the view is drawn in, as the page lays it out (getBoundingClientRect).
export interface ShownRect {
  left: number;
  top: number;
  width: number;
  height: number;
}

// Where a pointer at (clientX, clientY) lies on the picture, kept inside the view's window.
export function pointOnPicture(view: ViewWindow, shown: ShownRect, clientX: number, clientY: number): Point {
  const along = (client: number, start: number, length: number) =>
    length > 0 ? Math.min(1, Math.max(0, (client - start) / length)) : 0;
  return {
    x: view.x + along(clientX, shown.left, shown.width) * view.width,
    y: view.y + along(clientY, shown.top, shown.height) * view.height,
  };
}

// The box a drag from `start` to `end` covers, in whole pixels: its corners taken outwards to
// the pixels they touch, inside the view's window, at least one pixel each way.
export function boxFromDrag(view: ViewWindow, start: Point, end: Point): Box {
  const right = view.x + view.width;
  const bottom = view.y + view.height;
  const left = Math.max(view.x, Math.min(Math.floor(Math.min(start.x, end.x)), right - 1));
  const top = Math.max(view.y, Math.min(Math.floor(Math.min(start.y, end.y)), bottom - 1));
  return {
    x: left,
    y: top,
    width: Math.max(1, Math.min(Math.ceil(Math.max(start.x, end.x)), right) - left),
    height: Math.max(1, Math.min(Math.ceil(Math.max(start.y, end.y)), bottom) - top),
  };
}

// A point rounded to tenths of a pixel, as painted shapes are written.
export function roundedPoint(point: Point): Point {
  const tenth = (value: number) => Math.round(value * 10) / 10;
  return { x: tenth(point.x), y: tenth(point.y) };
}

// The dabs a brush of `width` picture pixels leaves along a stroke: one where it starts, then one
// every quarter of the width along the path (so the dabs overlap into a smooth band), and one
// where it ends, each rounded to tenths of a pixel.
export function dabsAlong(path: readonly Point[], width: number): Point[] {
  if (path.length === 0) return [];
  const step = Math.max(width / 4, 0.5);
  const dabs = [path[0]];
  let last = path[0];
  for (const point of path.slice(1)) {
    let gap = Math.hypot(point.x - last.x, point.y - last.y);
    while (gap >= step) {
      last = { x: last.x + ((point.x - last.x) * step) / gap, y: last.y + ((point.y - last.y) * step) / gap };
      dabs.push(last);
      gap -= step;
    }
  }
  dabs.push(path[path.length - 1]);
  const rounded = dabs.map(roundedPoint);
  return rounded.filter((dab, at) => at === 0 || dab.x !== rounded[at - 1].x || dab.y !== rounded[at - 1].y);
}

// One drawn entry as the sidecar keeps it: its `class` and the keys of its region.
export type DrawnEntry = Record<string, unknown> & { class: string };

export type DrawnTask = "segment" | "detect";

// The key a drawn task's entries are kept under.
export function labelKey(task: DrawnTask): "paint" | "object" {
  return task === "segment" ? "paint" : "object";
}

export function isDrawnTask(task: string | undefined): task is DrawnTask {
  return task === "segment" || task === "detect";
}

// A detect project's object: one box square to the picture.
export function objectEntry(className: string, box: Box): DrawnEntry {
  return {
    class: className,
    kind: "rect",
    center: { x: box.x + box.width / 2, y: box.y + box.height / 2 },
    size: { width: box.width, height: box.height },
  };
}

// A segment project's painted area: the polygon through the points.
export function paintEntry(className: string, points: readonly Point[]): DrawnEntry {
  return { class: className, kind: "polygon", points: points.map((point) => [point.x, point.y]) };
}

// A segment project's brushed area: one round dab of the brush's width at each point.
export function brushEntry(className: string, dabs: readonly Point[], width: number): DrawnEntry {
  return { class: className, shape: dabs.map((dab) => ({ kind: "ring_sector", center: [dab.x, dab.y], size: [width, width] })) };
}

// The entries of a capture's label (`gym show`'s `label`) under the task's key; entries that name
// no class are left out.
export function drawnEntries(task: DrawnTask, label: unknown): DrawnEntry[] {
  const list = (label as Record<string, unknown> | null)?.[labelKey(task)];
  if (!Array.isArray(list)) return [];
  return list.filter(
    (entry): entry is DrawnEntry =>
      entry !== null && typeof entry === "object" && typeof (entry as { class?: unknown }).class === "string",
  );
}

// The text `gym label <gym> <capture> --stdin` reads: `done`, then one table per entry, so the
// entries already kept are sent again with the new ones.
export function drawnLabelText(task: DrawnTask, entries: readonly DrawnEntry[], done: boolean): string {
  const key = labelKey(task);
  const tables = entries.map(
    (entry) =>
      `\n[[${key}]]\n${Object.entries(entry)
        .map(([name, value]) => `${tomlKey(name)} = ${tomlValue(value)}\n`)
        .join("")}`,
  );
  return `done = ${done ? "true" : "false"}\n${tables.join("")}`;
}

// How a drawn label is written: the entries (finished or not), nothing in the picture, or
// taken off so the capture is unanswered again.
export type DrawnAnswer = { entries: readonly DrawnEntry[]; done: boolean } | "nothing" | "clear";

export function drawnLabelCommand(gym: string, capture: string, task: DrawnTask, answer: DrawnAnswer) {
  const argv = ["gym", "label", gym, capture];
  if (answer === "nothing") return { argv: [...argv, "--nothing"] };
  if (answer === "clear") return { argv: [...argv, "--clear"] };
  return { argv: [...argv, "--stdin"], stdin: drawnLabelText(task, answer.entries, answer.done) };
}

// What the page draws for an entry: its box, or its polygon's points; nothing for a shape it
// does not draw (a ring or a list of shapes written by hand), which is still kept and sent back.
export type EntryOutline =
  | { kind: "box"; box: Box }
  | { kind: "polygon"; points: Point[] }
  | { kind: "dabs"; dabs: { center: Point; rx: number; ry: number }[] }
  | undefined;

function xy(value: unknown): Point | undefined {
  if (Array.isArray(value) && value.length === 2 && value.every((n) => typeof n === "number")) {
    return { x: value[0] as number, y: value[1] as number };
  }
  const table = value as { x?: unknown; y?: unknown } | null;
  if (table && typeof table.x === "number" && typeof table.y === "number") return { x: table.x, y: table.y };
  return undefined;
}

function extent(value: unknown): { width: number; height: number } | undefined {
  if (Array.isArray(value) && value.length === 2 && value.every((n) => typeof n === "number")) {
    return { width: value[0] as number, height: value[1] as number };
  }
  const table = value as { width?: unknown; height?: unknown } | null;
  if (table && typeof table.width === "number" && typeof table.height === "number") {
    return { width: table.width, height: table.height };
  }
  return undefined;
}

// A list of whole round or oval dabs (a brush stroke), each added.
function dabsOutline(shapes: unknown[]): EntryOutline {
  const dabs = shapes.map((shape) => {
    const dab = shape as Record<string, unknown>;
    const center = xy(dab.center);
    const size = extent(dab.size);
    const whole = dab.inner_size === undefined && (dab.sweep === undefined || dab.sweep === 360);
    const added = dab.op === undefined || dab.op === "add";
    if (dab.kind !== "ring_sector" || !center || !size || !whole || !added) return undefined;
    return { center, rx: size.width / 2, ry: size.height / 2 };
  });
  return dabs.length > 0 && dabs.every(Boolean) ? { kind: "dabs", dabs: dabs as { center: Point; rx: number; ry: number }[] } : undefined;
}

export function entryOutline(entry: DrawnEntry): EntryOutline {
  if (Array.isArray(entry.shape) && entry.shape.length > 0) return dabsOutline(entry.shape);
  if (entry.kind === "polygon" || entry.kind === "freehand") {
    const points = Array.isArray(entry.points) ? entry.points.map(xy) : [];
    return points.length >= 3 && points.every(Boolean) ? { kind: "polygon", points: points as Point[] } : undefined;
  }
  if (entry.kind !== "rect" || (typeof entry.angle === "number" && entry.angle !== 0)) return undefined;
  const mode = entry.mode ?? "center_size_angle";
  const size = extent(entry.size);
  if (mode === "center_size_angle") {
    const center = xy(entry.center);
    if (!center || !size) return undefined;
    return { kind: "box", box: { x: center.x - size.width / 2, y: center.y - size.height / 2, ...size } };
  }
  const topLeft = xy(entry.top_left);
  if (!topLeft) return undefined;
  if (mode === "top_left_size") return size ? { kind: "box", box: { ...topLeft, ...size } } : undefined;
  const bottomRight = xy(entry.bottom_right);
  if (mode !== "top_left_bottom_right" || !bottomRight) return undefined;
  return {
    kind: "box",
    box: {
      x: Math.min(topLeft.x, bottomRight.x),
      y: Math.min(topLeft.y, bottomRight.y),
      width: Math.abs(bottomRight.x - topLeft.x),
      height: Math.abs(bottomRight.y - topLeft.y),
    },
  };
}
