// The automatic layout: ELK's layered algorithm, downward, with fixed ports on the boxes' edges.
import {
  arrowsOf,
  boxSize,
  flowStart,
  handleOffset,
  LAYER_SPACING,
  NODE_SPACING,
  outputHandles,
  START_ID,
  type Graph,
  type Point,
} from "./graph_model.ts";

export const LAYOUT_OPTIONS: Record<string, string> = {
  "elk.algorithm": "layered",
  "elk.direction": "DOWN",
  "elk.spacing.nodeNode": String(NODE_SPACING),
  "elk.layered.spacing.nodeNodeBetweenLayers": String(LAYER_SPACING),
  "elk.layered.considerModelOrder.strategy": "NODES_AND_EDGES",
  "elk.layered.nodePlacement.strategy": "NETWORK_SIMPLEX",
};

export interface ElkPort {
  id: string;
  x: number;
  y: number;
  width: number;
  height: number;
  layoutOptions: Record<string, string>;
}

export interface ElkBox {
  id: string;
  width: number;
  height: number;
  x?: number;
  y?: number;
  ports: ElkPort[];
  layoutOptions: Record<string, string>;
}

export interface ElkGraph {
  id: string;
  layoutOptions: Record<string, string>;
  children: ElkBox[];
  edges: { id: string; sources: string[]; targets: string[] }[];
}

// The minimal surface of an ELK instance this module needs.
export interface ElkEngine {
  layout(graph: ElkGraph): Promise<{ children?: { id: string; x?: number; y?: number }[] }>;
}

const port = (id: string, x: number, y: number, side: string): ElkPort => ({
  id,
  x,
  y,
  width: 0,
  height: 0,
  layoutOptions: { "elk.port.side": side },
});

// The ELK graph of the chart: the start block (when the flow has a start) and every node.
export function elkGraphOf(graph: Graph): ElkGraph {
  const children: ElkBox[] = [];
  const fixed = { "elk.portConstraints": "FIXED_POS" };
  if (flowStart(graph) !== undefined) {
    const size = boxSize(START_ID);
    children.push({
      id: START_ID,
      ...size,
      ports: [port(`${START_ID}:out`, size.width / 2, size.height, "SOUTH")],
      layoutOptions: fixed,
    });
  }
  for (const node of graph.node) {
    const size = boxSize(node.id);
    const handles = outputHandles(node);
    children.push({
      id: node.id,
      ...size,
      ports: [
        port(`${node.id}:in`, size.width / 2, 0, "NORTH"),
        ...handles.map((handle, i) =>
          port(`${node.id}:${handle}`, handleOffset(i, handles.length, size.width), size.height, "SOUTH"),
        ),
      ],
      layoutOptions: fixed,
    });
  }
  const edges = arrowsOf(graph).map((arrow) => ({
    id: arrow.name,
    sources: [`${arrow.source}:${arrow.handle}`],
    targets: [`${arrow.target}:in`],
  }));
  return { id: "chart", layoutOptions: LAYOUT_OPTIONS, children, edges };
}

export async function layOut(elk: ElkEngine, graph: Graph): Promise<Record<string, Point>> {
  const laid = await elk.layout(elkGraphOf(graph));
  const positions: Record<string, Point> = {};
  for (const child of laid.children ?? []) positions[child.id] = { x: child.x ?? 0, y: child.y ?? 0 };
  return positions;
}
