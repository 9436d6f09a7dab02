// What a node draws over the picture, per output: the shapes ("drawn") and the texts written
// beside them, each a layer the Annotations tab switches on or off; and where those choices are
// kept in the browser (`velmor-annotations`, per node).
import { chosenFieldNames } from "./fields.ts";
import type { GraphNode, Manifest, ManifestField } from "./records.ts";

export interface Layer {
  name: string;
  on: boolean;
}

export interface OutputLayers {
  output: string;
  drawn: Layer[];
  written: Layer[];
}

const SHAPES = ["region", "point", "fixture", "array<point>"];
const PLAIN = ["f32", "f64", "int", "u32", "string", "bool"];

function captionNames(caption: string | undefined): string[] {
  return [...(caption ?? "").matchAll(/\{([^{}]+)\}/g)].map((match) => match[1]);
}

function baseType(type: string | undefined): string {
  return (type ?? "").replace(/<.*$/, "");
}

// The layers of one record output, from the declarations of the fields it carries.
function recordLayers(port: string, caption: string | undefined, fields: readonly string[], catalogue: readonly ManifestField[], list: boolean): OutputLayers {
  const declared = (name: string, of = port) => catalogue.find((field) => field.of === of && field.name === name);
  const own = (name: string) => catalogue.filter((field) => field.of === `${port}.${name}`);
  const isLine = (decls: readonly ManifestField[]) =>
    ["start_position", "end_position"].every((end) => decls.some((field) => field.name === end && field.type === "point"));
  const drawn: Layer[] = [];
  const captions = new Set(captionNames(caption));
  const present = fields.map((name) => declared(name)).filter((field): field is ManifestField => field !== undefined);
  // A start and an end point are drawn together, as one line.
  const line = isLine(present);
  if (line) drawn.push({ name: "line", on: true });
  for (const field of present) {
    if (line && (field.name === "start_position" || field.name === "end_position")) continue;
    const inner = own(field.name);
    const shape =
      SHAPES.includes(field.type) || (field.type === "record" && inner.length > 0 && (isLine(inner) || inner.every((f) => SHAPES.includes(f.type))));
    if (!shape) continue;
    drawn.push({ name: field.name, on: true });
    for (const name of captionNames(field.caption)) captions.add(name);
  }
  const written = list
    ? present.filter((field) => PLAIN.includes(field.type)).map((field) => ({ name: field.name, on: captions.has(field.name) }))
    : [];
  return { output: port, drawn, written };
}

// Every output of the node that draws something, in the manifest's port order.
export function annotationLayers(manifest: Manifest | undefined, node: GraphNode): OutputLayers[] {
  const layers: OutputLayers[] = [];
  const produced = new Map((node.out ?? []).map((out) => [out.name, out]));
  for (const port of manifest?.port ?? []) {
    const out = produced.get(port.name);
    if (!out || out.produced === false) continue;
    const type = out.type ?? port.type ?? "";
    if (SHAPES.includes(type)) {
      layers.push({ output: port.name, drawn: [{ name: port.name, on: true }], written: [] });
      continue;
    }
    if (baseType(type) !== "record" && type !== "array<record>") continue;
    const fields = port.fields_from ? chosenFieldNames(manifest, node) : (manifest?.field ?? []).filter((f) => f.of === port.name).map((f) => f.name);
    const held = recordLayers(port.name, port.caption, fields, manifest?.field ?? [], type === "array<record>");
    if (held.drawn.length > 0 || held.written.length > 0) layers.push(held);
  }
  return layers;
}

// Whether the node shows a picture: its type says it shows the one it is given, or it hands one on.
export function showsPicture(manifest: Manifest | undefined, node: GraphNode): boolean {
  if (manifest?.type.shows_its_input === true) return true;
  return (node.out ?? []).some((out) => out.type === "image" && out.produced !== false);
}

export const ANNOTATIONS_KEY = "velmor-annotations";

export type LayerChoices = Record<string, Record<string, boolean>>;

// The stored choices of every node, read leniently: anything unreadable is no choice at all.
export function readLayerChoices(text: string): LayerChoices {
  try {
    const held: unknown = JSON.parse(text);
    return held !== null && typeof held === "object" && !Array.isArray(held) ? (held as LayerChoices) : {};
  } catch {
    return {};
  }
}

// A layer's key among a node's choices: the output and the layer's name.
export function layerKey(output: string, kind: "drawn" | "written", name: string): string {
  return `${output}.${kind}.${name}`;
}

// The layers with the node's stored choices laid over their defaults.
export function withChoices(layers: readonly OutputLayers[], choices: Record<string, boolean> | undefined): OutputLayers[] {
  const pick = (output: string, kind: "drawn" | "written") => (layer: Layer) => ({
    name: layer.name,
    on: choices?.[layerKey(output, kind, layer.name)] ?? layer.on,
  });
  return layers.map((held) => ({ output: held.output, drawn: held.drawn.map(pick(held.output, "drawn")), written: held.written.map(pick(held.output, "written")) }));
}
