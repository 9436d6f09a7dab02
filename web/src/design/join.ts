// Where a newly added node joins the flow: after the single node where the flow ends.
import { branchesOf, flowStart, type Graph, type GraphNode } from "./graph_model.ts";

export function endsFlow(node: GraphNode): boolean {
  return node.next === undefined && branchesOf(node).length === 0;
}

function successors(node: GraphNode): string[] {
  if (typeof node.next === "string") return [node.next];
  if (node.next && typeof node.next === "object") return Object.values(node.next);
  return [];
}

// The node the new one follows, or undefined when it is left unjoined.
export function joinAfter(graph: Graph, selected: string | undefined): string | undefined {
  const byId = new Map(graph.node.map((node) => [node.id, node]));
  const chosen = selected === undefined ? undefined : byId.get(selected);
  if (chosen && endsFlow(chosen)) return chosen.id;
  const start = flowStart(graph);
  if (start === undefined) return undefined;
  const ends: string[] = [];
  const seen = new Set<string>();
  const walk = [start];
  while (walk.length > 0) {
    const id = walk.pop()!;
    if (seen.has(id)) continue;
    seen.add(id);
    const node = byId.get(id);
    if (!node) continue;
    if (endsFlow(node)) ends.push(id);
    walk.push(...successors(node));
  }
  return ends.length === 1 ? ends[0] : undefined;
}

// The nodes the flow reaches from its start; the rest are faded on the chart.
export function reachedNodes(graph: Graph): Set<string> {
  const byId = new Map(graph.node.map((node) => [node.id, node]));
  const seen = new Set<string>();
  const start = flowStart(graph);
  const walk = start === undefined ? [] : [start];
  while (walk.length > 0) {
    const id = walk.pop()!;
    if (seen.has(id) || !byId.has(id)) continue;
    seen.add(id);
    walk.push(...successors(byId.get(id)!));
  }
  return seen;
}

// The id of a new node of `type`: the type itself when free, else the type with "_2", "_3"… .
export function freeNodeId(type: string, graph: Graph): string {
  const taken = new Set(graph.node.map((node) => node.id));
  if (!taken.has(type)) return type;
  let n = 2;
  while (taken.has(`${type}_${n}`)) n += 1;
  return `${type}_${n}`;
}
