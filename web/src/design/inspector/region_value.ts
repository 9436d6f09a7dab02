// Regions as the region editor reads and writes them: the shapes one set of number boxes can
// show, their fields, the refusals of impossible numbers, placing on a fixture, and the TOML text.
import { thousandthsText } from "./value_text.ts";

export type Point = { x: number; y: number };
export type Size = { width: number; height: number };

export type Shape =
  | { kind: "rect"; mode: "center_size_angle"; center: Point; size: Size; angle: number }
  | { kind: "rect"; mode: "top_left_size"; top_left: Point; size: Size; angle: number }
  | { kind: "rect"; mode: "top_left_bottom_right"; top_left: Point; bottom_right: Point; angle: number }
  | { kind: "polygon" | "freehand"; points: Point[] }
  | {
      kind: "ring_sector";
      center: Point;
      size: Size;
      inner_size: Size;
      start_angle: number;
      sweep: number;
    }
  | { kind: "arc"; center: Point; radius: number; thickness: number; start_angle: number; sweep: number };

export interface Region {
  shape: Shape;
  relative_to?: string;
  replicate?: string;
  // The keys the file held, so that a value written before keeps being written.
  written: ReadonlySet<string>;
}

export type RegionReading = { ok: true; region: Region } | { ok: false; message: string };

export const SEVERAL_SHAPES =
  "This region is several shapes added and subtracted together. Change which shapes there are in the file: one set of boxes cannot show them.";

export function newRegion(): Region {
  return {
    shape: { kind: "rect", mode: "top_left_size", top_left: { x: 20, y: 20 }, size: { width: 100, height: 60 }, angle: 0 },
    written: new Set(),
  };
}

function num(value: unknown, fallback = 0): number {
  return typeof value === "number" && Number.isFinite(value) ? value : fallback;
}

function point(value: unknown): Point {
  const v = (value ?? {}) as Record<string, unknown>;
  if (Array.isArray(value)) return { x: num(value[0]), y: num(value[1]) };
  return { x: num(v.x), y: num(v.y) };
}

function size(value: unknown): Size {
  const v = (value ?? {}) as Record<string, unknown>;
  if (Array.isArray(value)) return { width: num(value[0]), height: num(value[1]) };
  return { width: num(v.width), height: num(v.height) };
}

// Reads a region as the node's settings hold it.
export function readRegion(value: unknown): RegionReading {
  if (value === null || typeof value !== "object" || Array.isArray(value)) return { ok: false, message: SEVERAL_SHAPES };
  const v = value as Record<string, unknown>;
  const written = new Set(Object.keys(v));
  const kind = String(v.kind ?? "");
  let shape: Shape | undefined;
  if (kind === "rect") {
    const mode = String(v.mode ?? "center_size_angle");
    const angle = num(v.angle);
    if (mode === "center_size_angle") shape = { kind, mode, center: point(v.center), size: size(v.size), angle };
    else if (mode === "top_left_size") shape = { kind, mode, top_left: point(v.top_left), size: size(v.size), angle };
    else if (mode === "top_left_bottom_right") {
      shape = { kind, mode, top_left: point(v.top_left), bottom_right: point(v.bottom_right), angle };
    }
  } else if (kind === "polygon" || kind === "freehand") {
    shape = { kind, points: (Array.isArray(v.points) ? v.points : []).map(point) };
  } else if (kind === "ring_sector") {
    shape = {
      kind,
      center: point(v.center),
      size: size(v.size),
      inner_size: size(v.inner_size),
      start_angle: num(v.start_angle, 0),
      sweep: num(v.sweep, 360),
    };
  } else if (kind === "arc") {
    shape = {
      kind,
      center: point(v.center),
      radius: num(v.radius),
      thickness: num(v.thickness),
      start_angle: num(v.start_angle, 0),
      sweep: num(v.sweep, 360),
    };
  } else if (Array.isArray(v.add) || Array.isArray(v.subtract) || Array.isArray(v.shapes) || kind === "") {
    return { ok: false, message: SEVERAL_SHAPES };
  }
  if (!shape) return { ok: false, message: `This is a ${kind} region, which this panel cannot edit yet.` };
  const region: Region = { shape, written };
  if (typeof v.relative_to === "string") region.relative_to = v.relative_to;
  if (typeof v.replicate === "string") region.replicate = v.replicate;
  return { ok: true, region };
}

const pointText = (p: Point) => `{ x = ${thousandthsText(p.x)}, y = ${thousandthsText(p.y)} }`;
const sizeText = (s: Size) => `{ width = ${thousandthsText(s.width)}, height = ${thousandthsText(s.height)} }`;

function angleKept(region: Region, key: string, value: number, standard: number): boolean {
  return Math.round(value * 1000) !== Math.round(standard * 1000) || region.written.has(key);
}

// The region as a TOML inline table.
export function regionText(region: Region): string {
  const s = region.shape;
  const entries: string[] = [`kind = ${JSON.stringify(s.kind)}`];
  if (s.kind === "rect") {
    entries.push(`mode = ${JSON.stringify(s.mode)}`);
    if (s.mode === "center_size_angle") entries.push(`center = ${pointText(s.center)}`, `size = ${sizeText(s.size)}`);
    else if (s.mode === "top_left_size") entries.push(`top_left = ${pointText(s.top_left)}`, `size = ${sizeText(s.size)}`);
    else entries.push(`top_left = ${pointText(s.top_left)}`, `bottom_right = ${pointText(s.bottom_right)}`);
    const keepAngle = Math.round(s.angle * 1000) !== 0 || (s.mode === "center_size_angle" && region.written.has("angle"));
    if (keepAngle) entries.push(`angle = ${thousandthsText(s.angle)}`);
  } else if (s.kind === "polygon" || s.kind === "freehand") {
    entries.push(`points = [${s.points.map((p) => `[${thousandthsText(p.x)}, ${thousandthsText(p.y)}]`).join(", ")}]`);
  } else if (s.kind === "ring_sector") {
    entries.push(`center = ${pointText(s.center)}`, `size = ${sizeText(s.size)}`);
    if (s.inner_size.width > 0 || s.inner_size.height > 0) entries.push(`inner_size = ${sizeText(s.inner_size)}`);
  } else if (s.kind === "arc") {
    entries.push(`center = ${pointText(s.center)}`, `radius = ${thousandthsText(s.radius)}`);
    entries.push(`thickness = ${thousandthsText(s.thickness)}`);
  }
  if (s.kind === "ring_sector" || s.kind === "arc") {
    if (angleKept(region, "start_angle", s.start_angle, 0)) entries.push(`start_angle = ${thousandthsText(s.start_angle)}`);
    if (angleKept(region, "sweep", s.sweep, 360)) entries.push(`sweep = ${thousandthsText(s.sweep)}`);
  }
  if (region.replicate !== undefined) entries.push(`replicate = ${JSON.stringify(region.replicate)}`);
  else if (region.relative_to !== undefined) entries.push(`relative_to = ${JSON.stringify(region.relative_to)}`);
  return `{ ${entries.join(", ")} }`;
}

export interface Bounds {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export function boundsOf(shape: Shape): Bounds {
  switch (shape.kind) {
    case "rect":
      if (shape.mode === "center_size_angle") {
        const { center: c, size: z } = shape;
        return { left: c.x - z.width / 2, top: c.y - z.height / 2, right: c.x + z.width / 2, bottom: c.y + z.height / 2 };
      }
      if (shape.mode === "top_left_size") {
        const { top_left: t, size: z } = shape;
        return { left: t.x, top: t.y, right: t.x + z.width, bottom: t.y + z.height };
      }
      return { left: shape.top_left.x, top: shape.top_left.y, right: shape.bottom_right.x, bottom: shape.bottom_right.y };
    case "polygon":
    case "freehand": {
      const xs = shape.points.map((p) => p.x);
      const ys = shape.points.map((p) => p.y);
      if (xs.length === 0) return { left: 0, top: 0, right: 0, bottom: 0 };
      return { left: Math.min(...xs), top: Math.min(...ys), right: Math.max(...xs), bottom: Math.max(...ys) };
    }
    case "ring_sector":
      return boxAround(shape.center, shape.size.width / 2, shape.size.height / 2);
    case "arc":
      return boxAround(shape.center, shape.radius + shape.thickness / 2, shape.radius + shape.thickness / 2);
  }
}

function boxAround(c: Point, rx: number, ry: number): Bounds {
  return { left: c.x - rx, top: c.y - ry, right: c.x + rx, bottom: c.y + ry };
}

function moved(shape: Shape, dx: number, dy: number): Shape {
  const at = (p: Point) => ({ x: p.x + dx, y: p.y + dy });
  switch (shape.kind) {
    case "rect":
      if (shape.mode === "center_size_angle") return { ...shape, center: at(shape.center) };
      if (shape.mode === "top_left_size") return { ...shape, top_left: at(shape.top_left) };
      return { ...shape, top_left: at(shape.top_left), bottom_right: at(shape.bottom_right) };
    case "polygon":
    case "freehand":
      return { ...shape, points: shape.points.map(at) };
    default:
      return { ...shape, center: at(shape.center) };
  }
}

// Where a region is measured from: the picture (undefined), one fixture, or each of a list.
export type Placement = { on: "picture" } | { on: "fixture"; output: string } | { on: "each"; output: string };

export function placementOf(region: Region): Placement {
  if (region.replicate !== undefined) return { on: "each", output: region.replicate };
  if (region.relative_to !== undefined) return { on: "fixture", output: region.relative_to };
  return { on: "picture" };
}

// Puts a region on a fixture (centred on its 0, 0, a rectangle unturned) or back on the picture
// (its top left corner at 20, 20).
export function placeRegion(region: Region, placement: Placement): Region {
  const wasOnPicture = placementOf(region).on === "picture";
  let shape = region.shape;
  const next: Region = { shape, written: region.written };
  if (placement.on === "picture") {
    if (!wasOnPicture) {
      const b = boundsOf(shape);
      shape = moved(shape, 20 - b.left, 20 - b.top);
    }
  } else {
    if (wasOnPicture) {
      if (shape.kind === "rect") shape = { ...shape, angle: 0 };
      const b = boundsOf(shape);
      shape = moved(shape, -(b.left + b.right) / 2, -(b.top + b.bottom) / 2);
    }
    if (placement.on === "each") next.replicate = placement.output;
    else next.relative_to = placement.output;
  }
  next.shape = shape;
  return next;
}

// The number boxes of a shape, by label, with the value each shows.
export interface RegionField {
  label: string;
  value: number;
}

export function regionFields(shape: Shape): RegionField[] {
  switch (shape.kind) {
    case "rect": {
      const turn = { label: "turn", value: shape.angle };
      if (shape.mode === "center_size_angle") {
        const { center: c, size: z } = shape;
        return [
          { label: "centre x", value: c.x },
          { label: "centre y", value: c.y },
          { label: "w", value: z.width },
          { label: "h", value: z.height },
          turn,
        ];
      }
      if (shape.mode === "top_left_size") {
        const { top_left: t, size: z } = shape;
        return [
          { label: "x", value: t.x },
          { label: "y", value: t.y },
          { label: "w", value: z.width },
          { label: "h", value: z.height },
          turn,
        ];
      }
      return [
        { label: "left", value: shape.top_left.x },
        { label: "top", value: shape.top_left.y },
        { label: "right", value: shape.bottom_right.x },
        { label: "bottom", value: shape.bottom_right.y },
        turn,
      ];
    }
    case "polygon":
    case "freehand":
      return shape.points.flatMap((p, at) => [
        { label: `x${at + 1}`, value: p.x },
        { label: `y${at + 1}`, value: p.y },
      ]);
    case "ring_sector":
      return [
        { label: "centre x", value: shape.center.x },
        { label: "centre y", value: shape.center.y },
        { label: "outer w", value: shape.size.width },
        { label: "outer h", value: shape.size.height },
        { label: "hole w", value: shape.inner_size.width },
        { label: "hole h", value: shape.inner_size.height },
        { label: "from", value: shape.start_angle },
        { label: "sweep", value: shape.sweep },
      ];
    case "arc":
      return [
        { label: "centre x", value: shape.center.x },
        { label: "centre y", value: shape.center.y },
        { label: "radius", value: shape.radius },
        { label: "width", value: shape.thickness },
        { label: "from", value: shape.start_angle },
        { label: "sweep", value: shape.sweep },
      ];
  }
}

const QUANTITY: Record<string, string> = {
  w: "A width",
  h: "A height",
  "outer w": "A width",
  "outer h": "A height",
  width: "A width",
  "hole w": "A hole",
  "hole h": "A hole",
  radius: "A radius",
};

const EDGE: Record<string, string> = {
  left: "The left edge cannot be right of the right edge.",
  right: "The right edge cannot be left of the left edge.",
  top: "The top edge cannot be below the bottom edge.",
  bottom: "The bottom edge cannot be above the top edge.",
};

export type FieldChange = { ok: true; region: Region } | { ok: false; message: string } | { ok: "waiting" };

// One number box changed to `text`: the region it gives, a refusal, or nothing yet (an empty or
// unfinished number waits).
export function changeRegionField(region: Region, label: string, text: string, currentText: string): FieldChange {
  const typed = text.trim();
  if (typed === "" || !Number.isFinite(Number(typed))) return { ok: "waiting" };
  const value = Number(typed);
  const keeps = ` The file keeps ${currentText}.`;
  if (QUANTITY[label] && value < 0) return { ok: false, message: `${QUANTITY[label]} cannot be less than 0.${keeps}` };
  const s = region.shape;
  const set = (shape: Shape): FieldChange => ({ ok: true, region: { ...region, shape } });
  switch (s.kind) {
    case "rect": {
      if (label === "turn") return set({ ...s, angle: value });
      if (s.mode === "center_size_angle") {
        if (label === "centre x") return set({ ...s, center: { ...s.center, x: value } });
        if (label === "centre y") return set({ ...s, center: { ...s.center, y: value } });
        if (label === "w") return set({ ...s, size: { ...s.size, width: value } });
        if (label === "h") return set({ ...s, size: { ...s.size, height: value } });
      } else if (s.mode === "top_left_size") {
        if (label === "x") return set({ ...s, top_left: { ...s.top_left, x: value } });
        if (label === "y") return set({ ...s, top_left: { ...s.top_left, y: value } });
        if (label === "w") return set({ ...s, size: { ...s.size, width: value } });
        if (label === "h") return set({ ...s, size: { ...s.size, height: value } });
      } else {
        const b = { left: s.top_left.x, top: s.top_left.y, right: s.bottom_right.x, bottom: s.bottom_right.y };
        if (!(label in b)) break;
        b[label as keyof typeof b] = value;
        if (b.left > b.right || b.top > b.bottom) return { ok: false, message: `${EDGE[label]}${keeps}` };
        return set({ ...s, top_left: { x: b.left, y: b.top }, bottom_right: { x: b.right, y: b.bottom } });
      }
      break;
    }
    case "polygon":
    case "freehand": {
      const match = /^([xy])(\d+)$/.exec(label);
      if (!match) break;
      const at = Number(match[2]) - 1;
      const points = s.points.map((p, i) => (i === at ? { ...p, [match[1]]: value } : p));
      return set({ ...s, points });
    }
    case "ring_sector": {
      const fields: Record<string, () => Shape> = {
        "centre x": () => ({ ...s, center: { ...s.center, x: value } }),
        "centre y": () => ({ ...s, center: { ...s.center, y: value } }),
        "outer w": () => ({ ...s, size: { ...s.size, width: value } }),
        "outer h": () => ({ ...s, size: { ...s.size, height: value } }),
        "hole w": () => ({ ...s, inner_size: { ...s.inner_size, width: value } }),
        "hole h": () => ({ ...s, inner_size: { ...s.inner_size, height: value } }),
        from: () => ({ ...s, start_angle: value }),
        sweep: () => ({ ...s, sweep: value }),
      };
      if (fields[label]) return set(fields[label]());
      break;
    }
    case "arc": {
      const fields: Record<string, () => Shape> = {
        "centre x": () => ({ ...s, center: { ...s.center, x: value } }),
        "centre y": () => ({ ...s, center: { ...s.center, y: value } }),
        radius: () => ({ ...s, radius: value }),
        width: () => ({ ...s, thickness: value }),
        from: () => ({ ...s, start_angle: value }),
        sweep: () => ({ ...s, sweep: value }),
      };
      if (fields[label]) return set(fields[label]());
      break;
    }
  }
  return { ok: "waiting" };
}
