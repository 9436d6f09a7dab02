// What goes over the picture: a node's drawings (its `vectors` in a run's or preview's nodes
// map), each matched to the Annotations tab's layer that draws or writes it, and kept or left
// out by that layer's switch.
import type { OutputLayers } from "./inspector/annotation_layers.ts";

export interface PicturePoint {
  x: number;
  y: number;
}

// One thing to draw: an outline (closed for regions, open for paths and lines), a point or a
// pose, with the lines written beside it.
export interface Drawing {
  kind: "outline" | "point" | "pose" | "line";
  points: PicturePoint[];
  closed: boolean;
  // Whether it stands for something found or measured, rather than where the node looked.
  found: boolean;
  // A pose's angle in degrees, counter-clockwise on the picture.
  angle?: number;
  text: string[];
}

export interface CornerNote {
  text: string;
  tone: string;
}

export interface PictureOverlay {
  drawings: Drawing[];
  notes: CornerNote[];
}

// The output and the layer an element's address belongs to: `blobs[3].centroid` is the
// `centroid` layer of `blobs`, `blobs[3].start_position..end_position` its `line`, and a
// shape on a port of its own is the layer named after the port.
export function addressLayer(address: string): { outputs: string[]; layer: string } {
  if (address === "start_position..end_position") {
    return { outputs: ["start_position", "end_position"], layer: "" };
  }
  const output = /^[^.[]*/.exec(address)?.[0] ?? "";
  const rest = address.slice(output.length).replace(/^(\[\d+\])+/, "").replace(/^\./, "");
  if (rest === "") return { outputs: [output], layer: output };
  if (rest.startsWith("start_position..end_position")) return { outputs: [output], layer: "line" };
  return { outputs: [output], layer: /^[^.[]*/.exec(rest)?.[0] ?? rest };
}

// Whether the layers leave the element at `address` drawn: only a layer switched off hides it.
export function addressDrawn(address: string, layers: readonly OutputLayers[]): boolean {
  const { outputs, layer } = addressLayer(address);
  for (const output of outputs) {
    const held = layers.find((entry) => entry.output === output);
    const switched = held?.drawn.find((entry) => entry.name === (layer === "" ? output : layer));
    if (switched && !switched.on) return false;
  }
  return true;
}

// The lines written beside an element. Where its output has "written beside it" layers, the
// caption (`label`) is written while every layer it is made of by default is on, and each
// other layer switched on adds its own "name: text" line; elsewhere the caption alone.
export function writtenLines(
  address: string,
  label: string | undefined,
  fields: Record<string, string> | undefined,
  layers: readonly OutputLayers[],
  defaults: readonly OutputLayers[],
): string[] {
  const output = addressLayer(address).outputs[0];
  const written = layers.find((entry) => entry.output === output)?.written ?? [];
  if (written.length === 0) return label ? [label] : [];
  const captioned = new Set(
    (defaults.find((entry) => entry.output === output)?.written ?? []).filter((entry) => entry.on).map((entry) => entry.name),
  );
  const withLabel = label !== undefined && written.every((entry) => entry.on || !captioned.has(entry.name));
  const lines = withLabel ? [label] : [];
  for (const entry of written) {
    if (!entry.on || (withLabel && captioned.has(entry.name))) continue;
    const text = fields?.[entry.name];
    if (text !== undefined) lines.push(`${entry.name}: ${text}`);
  }
  return lines;
}

function asRecord(value: unknown): Record<string, unknown> {
  return value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

function pointOf(value: unknown): PicturePoint | undefined {
  const held = asRecord(value);
  return typeof held.x === "number" && typeof held.y === "number" ? { x: held.x, y: held.y } : undefined;
}

function pointsOf(value: unknown): PicturePoint[] {
  return (Array.isArray(value) ? value : []).map(pointOf).filter((point): point is PicturePoint => point !== undefined);
}

function textFields(value: unknown): Record<string, string> | undefined {
  const held = asRecord(value);
  const texts = Object.entries(held).filter((entry): entry is [string, string] => typeof entry[1] === "string");
  return texts.length > 0 ? Object.fromEntries(texts) : undefined;
}

// The node's layers as the tab shows them (with the user's choices) and as they stand by
// default, for the node named by each element (an annotation node's copies name their node).
export type LayersOf = (node: string) => { layers: readonly OutputLayers[]; defaults: readonly OutputLayers[] };

// The overlay of one node's `vectors`: its drawings that the layers leave on, and its corner
// notes. Coordinates stay in the pixels of the picture the node measured on; an element whose
// coordinates are missing (null, sent to infinity) loses those points only.
export function pictureOverlay(vectors: unknown, node: string, layersOf: LayersOf): PictureOverlay {
  const overlay: PictureOverlay = { drawings: [], notes: [] };
  for (const item of Array.isArray(vectors) ? vectors : []) {
    const element = asRecord(item);
    if (element.kind === "note") {
      if (typeof element.text === "string") overlay.notes.push({ text: element.text, tone: String(element.tone ?? "plain") });
      continue;
    }
    const address = typeof element.port === "string" ? element.port : "";
    const { layers, defaults } = layersOf(typeof element.node === "string" ? element.node.split(".")[0] : node);
    if (!addressDrawn(address, layers)) continue;
    const label = typeof element.label === "string" ? element.label : undefined;
    const text = writtenLines(address, label, textFields(element.fields), layers, defaults);
    // Only a region can mark where the node looked; every other drawing is something measured.
    const found = element.kind !== "region" || element.found === true || label !== undefined || element.fields !== undefined;
    const base = { found, text };
    if (element.kind === "region") {
      const shapes = Array.isArray(element.shape) ? element.shape : [];
      shapes.forEach((shape, at) => {
        const points = pointsOf(asRecord(shape).points);
        if (points.length === 0) return;
        overlay.drawings.push({ ...base, kind: "outline", points, closed: true, text: at === 0 ? text : [] });
      });
    } else if (element.kind === "path") {
      const points = pointsOf(element.points);
      if (points.length > 0) overlay.drawings.push({ ...base, kind: "outline", points, closed: false });
    } else if (element.kind === "line") {
      const points = [pointOf(element.from), pointOf(element.to)].filter((point): point is PicturePoint => point !== undefined);
      if (points.length > 0) overlay.drawings.push({ ...base, kind: "line", points, closed: false });
    } else if (element.kind === "point" || element.kind === "pose") {
      const at = pointOf(element.at);
      if (!at) continue;
      const angle = typeof element.angle === "number" ? element.angle : 0;
      overlay.drawings.push({ ...base, kind: element.kind, points: [at], closed: false, ...(element.kind === "pose" ? { angle } : {}) });
    }
  }
  return overlay;
}

// The SVG path of an outline: "M x y L x y …", closed with "Z" for a region.
export function outlinePath(points: readonly PicturePoint[], closed: boolean): string {
  const steps = points.map((point, at) => `${at === 0 ? "M" : "L"}${point.x} ${point.y}`).join(" ");
  return closed ? `${steps} Z` : steps;
}

// Where a pose's arrow ends: `length` pixels from its place along its angle, counter-clockwise
// on a picture whose y axis points down.
export function poseTip(at: PicturePoint, angle: number, length: number): PicturePoint {
  const radians = (angle * Math.PI) / 180;
  return { x: at.x + length * Math.cos(radians), y: at.y - length * Math.sin(radians) };
}
