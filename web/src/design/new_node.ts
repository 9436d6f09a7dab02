// A node added on the chart: where its box goes, and which earlier outputs feed its required
// inputs, so that it can run as soon as it is joined.
import { NODE_HEIGHT, NODE_WIDTH, type Point } from "./graph_model.ts";
import { STEP_DOWN, STEP_RIGHT } from "./placement.ts";
import { acceptedTypes, acceptsType, isReference, nextIds } from "./inspector/candidates.ts";
import { inputApplies } from "./inspector/input_when.ts";
import type { GraphNode, Manifest } from "./inspector/records.ts";

// The box centred where the user clicked, moved off the boxes it would cover as placing does: to
// the right when it joins the flow, else down.
export function placeAtClick(at: Point, placed: Readonly<Record<string, Point>>, joined: boolean): Point {
  let candidate = { x: Math.round(at.x - NODE_WIDTH / 2), y: Math.round(at.y - NODE_HEIGHT / 2) };
  const covers = () =>
    Object.values(placed).some((box) => Math.abs(candidate.x - box.x) < NODE_WIDTH && Math.abs(candidate.y - box.y) < NODE_HEIGHT);
  while (covers()) candidate = joined ? { x: candidate.x + STEP_RIGHT, y: candidate.y } : { x: candidate.x, y: candidate.y + STEP_DOWN };
  return candidate;
}

// `from` and the nodes before it, nearest first (by the number of arrows back to it).
export function nodesBackFrom(nodes: readonly GraphNode[], from: string): GraphNode[] {
  const byId = new Map(nodes.map((node) => [node.id, node]));
  const into = new Map<string, string[]>();
  for (const node of nodes) for (const to of nextIds(node.next)) into.set(to, [...(into.get(to) ?? []), node.id]);
  const order: GraphNode[] = [];
  const seen = new Set<string>();
  let ring = [from];
  while (ring.length > 0) {
    const next: string[] = [];
    for (const id of ring) {
      if (seen.has(id) || !byId.has(id)) continue;
      seen.add(id);
      order.push(byId.get(id)!);
      next.push(...(into.get(id) ?? []));
    }
    ring = next;
  }
  return order;
}

interface Need {
  path: string;
  types: string[] | undefined;
}

// What a new node of the type must be fed: its required inputs not taken from a setting (when
// read with the settings at their defaults), and its required settings that name an answer.
function requiredFeeds(manifest: Manifest): Need[] {
  const defaults = (path: string) => manifest.param?.find((param) => param.path === path)?.default;
  const needs: Need[] = [];
  const named = new Set<string>();
  for (const input of manifest.input ?? []) {
    if ((input as { from_param?: string }).from_param || named.has(input.name)) continue;
    named.add(input.name);
    if (input.required !== true || inputApplies(input.when, {}, defaults) === false) continue;
    needs.push({ path: input.name, types: input.types ?? (input.type ? [input.type] : undefined) });
  }
  for (const param of manifest.param ?? []) {
    if (param.required !== true || !isReference(param) || param.path.includes("[]") || named.has(param.path)) continue;
    named.add(param.path);
    needs.push({ path: param.path, types: acceptedTypes(param) });
  }
  return needs;
}

// "path=node.output" for each required feed, from the nearest node before the new one whose
// output it accepts; a feed nothing before it can give is left for the user.
export function wiredSettings(manifest: Manifest | undefined, before: readonly GraphNode[]): string[] {
  if (!manifest) return [];
  const settings: string[] = [];
  for (const need of requiredFeeds(manifest)) {
    const source = before
      .flatMap((node) => (node.out ?? []).filter((out) => !out.engine && out.produced !== false).map((out) => ({ node, out })))
      .find(({ out }) => acceptsType(need.types, out.type));
    if (source) settings.push(`${need.path}=${source.node.id}.${source.out.name}`);
  }
  return settings;
}
