// The inspection as the flowchart reads it: the `graph` answer and the `layout --json` answer.

export const START_ID = "(start)";
export const NODE_WIDTH = 190;
export const NODE_HEIGHT = 56;
export const START_WIDTH = 96;
export const START_HEIGHT = 32;
export const NODE_SPACING = 48;
export const LAYER_SPACING = 64;

export interface GraphNode {
  id: string;
  type: string;
  next?: string | Record<string, string>;
  branch?: string[];
  enabled?: boolean;
  [key: string]: unknown;
}

// One finding of `validate --json`: the inspection's checks and those of its operator screens.
export interface GraphProblem {
  check?: string;
  severity?: string;
  node?: string;
  message?: string;
  line?: number;
  [key: string]: unknown;
}

export interface Graph {
  start?: string;
  node: GraphNode[];
  problems: GraphProblem[];
  // The variant chosen, and every variant the inspection declares.
  variant?: string;
  variants?: string[];
}

export interface Point {
  x: number;
  y: number;
}

export interface ArrowRoute {
  to: string;
  via: [number, number][];
}

export interface LayoutState {
  positions: Record<string, Point>;
  routes: Record<string, ArrowRoute>;
}

// One arrow of the chart, named as the layout file names it.
export interface Arrow {
  name: string;
  source: string;
  handle: string;
  branch?: string;
  target: string;
}

function asRecord(value: unknown): Record<string, unknown> {
  return value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

// The chart's nodes from the `graph` answer, and its problems from the `validate` answer, so the
// chart and the Errors tab say exactly what `validate` says.
export function readGraph(answer: unknown, checked?: unknown): Graph {
  const record = asRecord(answer);
  const nodes = Array.isArray(record.node) ? (record.node as GraphNode[]) : [];
  const found = asRecord(checked).problems;
  const problems = Array.isArray(found) ? (found as GraphProblem[]) : [];
  const variants = Array.isArray(record.variants) ? record.variants.filter((v): v is string => typeof v === "string") : [];
  return {
    start: typeof record.start === "string" ? record.start : undefined,
    node: nodes,
    problems,
    ...(typeof record.variant === "string" ? { variant: record.variant } : {}),
    ...(variants.length > 0 ? { variants } : {}),
  };
}

export function readLayout(answer: unknown): LayoutState {
  const record = asRecord(answer);
  const positions: Record<string, Point> = {};
  for (const [name, value] of Object.entries(asRecord(record.positions))) {
    const pair = Array.isArray(value) ? value : [asRecord(value).x, asRecord(value).y];
    if (typeof pair[0] === "number" && typeof pair[1] === "number") positions[name] = { x: pair[0], y: pair[1] };
  }
  const routes: Record<string, ArrowRoute> = {};
  for (const [name, value] of Object.entries(asRecord(record.routes))) {
    const route = asRecord(value);
    if (typeof route.to !== "string" || !Array.isArray(route.via)) continue;
    routes[name] = { to: route.to, via: route.via as [number, number][] };
  }
  return { positions, routes };
}

// The start exists only when no problem says there is none and the named node exists.
export function flowStart(graph: Graph): string | undefined {
  if (graph.problems.some((problem) => problem.check === "no_start")) return undefined;
  return graph.node.some((node) => node.id === graph.start) ? graph.start : undefined;
}

export function branchesOf(node: GraphNode): string[] {
  if (node.branch && node.branch.length > 0) return node.branch;
  if (node.next && typeof node.next === "object") return Object.keys(node.next).sort();
  return [];
}

// The handles along a box's bottom edge: one per branch, else one "out".
export function outputHandles(node: GraphNode): string[] {
  const branches = branchesOf(node);
  return branches.length > 0 ? branches : ["out"];
}

export function handleOffset(index: number, count: number, width: number): number {
  return ((index + 1) / (count + 1)) * width;
}

// The arrows whose two ends both exist: the start arrow first, then each node's in document order.
export function arrowsOf(graph: Graph): Arrow[] {
  const ids = new Set(graph.node.map((node) => node.id));
  const arrows: Arrow[] = [];
  const start = flowStart(graph);
  if (start !== undefined) arrows.push({ name: START_ID, source: START_ID, handle: "out", target: start });
  for (const node of graph.node) {
    if (typeof node.next === "string") {
      if (ids.has(node.next)) arrows.push({ name: node.id, source: node.id, handle: "out", target: node.next });
    } else if (node.next && typeof node.next === "object") {
      for (const branch of Object.keys(node.next).sort()) {
        const target = node.next[branch];
        if (ids.has(target))
          arrows.push({ name: `${node.id}.${branch}`, source: node.id, handle: branch, branch, target });
      }
    }
  }
  return arrows;
}

export function boxSize(id: string): { width: number; height: number } {
  return id === START_ID ? { width: START_WIDTH, height: START_HEIGHT } : { width: NODE_WIDTH, height: NODE_HEIGHT };
}
