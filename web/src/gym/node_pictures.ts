// The nodes a picture can be added from on a run, read from `graph`: those handed a picture (one
// of their inputs reads another node's picture output), and for a node that cuts a region of it,
// whether that region has the project's size, without which its capture is left out.
import { boundsOf, readRegion } from "../design/inspector/region_value.ts";

export interface GraphNodeRead {
  id: string;
  type: string;
  in?: { from?: string[] }[];
  out?: { name: string; type?: string }[];
  params?: Record<string, unknown>;
}

export interface NodeChoices {
  // The nodes whose picture can be added, in the inspection's order.
  offered: GraphNodeRead[];
  // The others, which are handed no picture (a camera makes the picture it gives).
  refused: GraphNodeRead[];
}

export function nodeChoices(nodes: readonly GraphNodeRead[]): NodeChoices {
  const pictures = new Set(nodes.flatMap((node) => (node.out ?? []).filter((out) => out.type === "image").map((out) => `${node.id}.${out.name}`)));
  const handed = (node: GraphNodeRead) => (node.in ?? []).some((input) => (input.from ?? []).some((from) => pictures.has(from)));
  return { offered: nodes.filter(handed), refused: nodes.filter((node) => !handed(node)) };
}

// "Not offered: `cam` is handed no picture on a run, so it has none to add." for the nodes left
// out of the chooser.
export function refusedText(refused: readonly GraphNodeRead[]): string {
  if (refused.length === 0) return "";
  const names = refused.map((node) => `\`${node.id}\``);
  const list = names.length === 1 ? names[0] : `${names.slice(0, -1).join(", ")} and ${names.at(-1)}`;
  return `Not offered: ${list} ${refused.length === 1 ? "is" : "are"} handed no picture on a run, so there is none to add.`;
}

// The size of the region a node cuts from its picture, in whole pixels, when its settings say it
// plainly: a region measured square to the picture (a turned one is refused when it is added).
function nodeRegionSize(node: GraphNodeRead): { width: number; height: number } | undefined {
  if (!(node.out ?? []).some((out) => out.name === "region" && out.type === "region")) return undefined;
  const read = readRegion(node.params?.region);
  if (!read.ok) return undefined;
  const shape = read.region.shape;
  if (shape.kind === "rect" && shape.angle !== 0) return undefined;
  const bounds = boundsOf(shape);
  const width = Math.round(bounds.right - bounds.left);
  const height = Math.round(bounds.bottom - bounds.top);
  return width >= 1 && height >= 1 ? { width, height } : undefined;
}

// The word said before a node's picture is added whose capture would be left out: its region is
// not the size of the project's, which is the only size the project's network sees.
export function sizeWarning(node: GraphNodeRead | undefined, project: { width: number; height: number } | null | undefined): string {
  if (!node || !project) return "";
  const size = nodeRegionSize(node);
  if (!size) return "";
  const want = { width: Math.round(project.width), height: Math.round(project.height) };
  if (size.width === want.width && size.height === want.height) return "";
  return (
    `\`${node.id}\` cuts ${size.width}×${size.height} pixels of its picture and this project's region is ${want.width}×${want.height}: ` +
    `its capture would be left out, for a network sees only the size it was trained on. ` +
    `Make the two regions the same size to use it.`
  );
}
