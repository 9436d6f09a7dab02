// The flowchart: boxes from `graph`, places from `layout --json`, every gesture sent as a command.
import { useEffect, useMemo, useRef, useState } from "react";
import {
  Background,
  BaseEdge,
  getBezierPath,
  type EdgeProps,
  Handle,
  Position,
  ReactFlow,
  type Connection,
  type Edge,
  type Node,
  type NodeProps,
} from "@xyflow/react";
import "@xyflow/react/dist/style.css";
import ELK from "elkjs/lib/elk.bundled.js";
import {
  arrowsOf,
  boxSize,
  flowStart,
  handleOffset,
  outputHandles,
  START_ID,
  type Graph,
  type LayoutState,
  type Point,
} from "./graph_model.ts";
import { layOut, type ElkEngine } from "./elk_layout.ts";
import { placeBoxes } from "./placement.ts";
import { halfwayPoint, positionArgs, routeArgs, routeToDraw, roundedPath } from "./routes.ts";
import { reachedNodes } from "./join.ts";
import { marksTitle, nodeMarks, tintClasses, type NodeMarks } from "./run_marks.ts";

const elk = new ELK() as unknown as ElkEngine;

interface BoxData extends Record<string, unknown> {
  id: string;
  type: string;
  handles: string[];
  marks?: NodeMarks;
  start?: string;
}

function NodeBox({ data }: NodeProps<Node<BoxData>>) {
  const size = boxSize(data.id);
  const marks = data.marks;
  let title = `${data.id} (${data.type})`;
  if (marks?.disabled)
    title += ". Switched off: it does not run, and every node reading it is absent. Right-click it to switch it back on.";
  if (marks?.offFlow && !marks.disabled) title += ". Nothing points at this node, so it never runs.";
  return (
    <div className={["chart-box", ...tintClasses(marks)].join(" ")} style={size} title={title}>
      <Handle type="target" position={Position.Top} id="in" title="The flow arrives here" />
      <span className="chart-box-id">{data.id}</span>
      <span className="chart-box-type">{data.type}</span>
      {marks?.disabled ? (
        <span className="chart-mark" title="Switched off (enabled = false)">
          off
        </span>
      ) : marks && marksTitle(marks) ? (
        <span className="chart-mark" title={marksTitle(marks)}>
          ●
        </span>
      ) : null}
      {marks?.verdict ? <span className={`chart-verdict verdict-${marks.verdict}`}>{marks.verdict}</span> : null}
      {data.handles.map((handle, i) => (
        <Handle
          key={handle}
          type="source"
          position={Position.Bottom}
          id={handle}
          style={{ left: handleOffset(i, data.handles.length, size.width) }}
          title={handle === "out" ? "What runs next" : `If ${handle}, run…`}
        >
          {handle === "out" ? null : <span className="chart-handle-label">{handle}</span>}
        </Handle>
      ))}
    </div>
  );
}

function StartBox({ data }: NodeProps<Node<BoxData>>) {
  const title = data.start
    ? `The flow starts at ${data.start}. Drag the arrow to another node to start there.`
    : "The flow has no start. Drag from here to the node it should start at.";
  return (
    <div className="chart-start" style={boxSize(START_ID)} title={title}>
      start
      <Handle type="source" position={Position.Bottom} id="out" title="Where the flow starts" />
    </div>
  );
}

// An arrow through its bends when it has a route for its target, else the default smooth path.
function RoutedEdge(props: EdgeProps<Edge<{ bends?: Point[] }>>) {
  const bends = props.data?.bends;
  if (!bends) {
    const [path, labelX, labelY] = getBezierPath(props);
    return <BaseEdge id={props.id} path={path} label={props.label} labelX={labelX} labelY={labelY} />;
  }
  const points = [{ x: props.sourceX, y: props.sourceY }, ...bends, { x: props.targetX, y: props.targetY }];
  const half = halfwayPoint(points);
  return <BaseEdge id={props.id} path={roundedPath(points)} label={props.label} labelX={half.x} labelY={half.y} />;
}

const nodeTypes = { box: NodeBox, start: StartBox };
const edgeTypes = { routed: RoutedEdge };

export interface FlowchartProps {
  pipeline: string;
  graph: Graph;
  layout: LayoutState;
  results: unknown;
  selected: string | null;
  onSelect: (id: string | null) => void;
  edit: (argv: string[]) => void;
}

export function Flowchart({ pipeline, graph, layout, results, selected, onSelect, edit }: FlowchartProps) {
  const [positions, setPositions] = useState<Record<string, Point>>({});
  const arranged = useRef(false);
  const start = flowStart(graph);
  const arrows = useMemo(() => arrowsOf(graph), [graph]);
  const order = useMemo(() => [...(start !== undefined ? [START_ID] : []), ...graph.node.map((n) => n.id)], [graph, start]);

  useEffect(() => {
    let live = true;
    const saved = layout.positions;
    arranged.current = arranged.current || Object.keys(saved).length > 0;
    const known: Record<string, Point> = {};
    for (const name of order) if (saved[name]) known[name] = saved[name];
    const place = async () => {
      const base = arranged.current ? known : await layOut(elk, graph);
      const placed = placeBoxes({ order, links: arrows, start }, base);
      if (live) setPositions(placed);
    };
    void place();
    return () => {
      live = false;
    };
  }, [graph, layout, order, arrows, start]);

  const marks = useMemo(() => nodeMarks(graph, results, reachedNodes(graph)), [graph, results]);
  const nodes: Node<BoxData>[] = order.map((id) => {
    const node = graph.node.find((n) => n.id === id);
    return {
      id,
      type: id === START_ID ? "start" : "box",
      position: positions[id] ?? { x: 0, y: 0 },
      selected: id === selected,
      deletable: id !== START_ID,
      data: { id, type: node?.type ?? "", handles: node ? outputHandles(node) : ["out"], marks: marks.get(id), start },
    };
  });
  const edges: Edge[] = arrows.map((arrow) => {
    const bends = routeToDraw(layout.routes[arrow.name], arrow.target);
    return {
      id: arrow.name,
      source: arrow.source,
      sourceHandle: arrow.handle,
      target: arrow.target,
      targetHandle: "in",
      type: "routed",
      label: arrow.branch,
      data: { bends },
    };
  });

  const [menu, setMenu] = useState<{ id: string; x: number; y: number; arrow?: boolean } | null>(null);
  useEffect(() => {
    if (!menu) return;
    const close = (event: KeyboardEvent) => event.key === "Escape" && setMenu(null);
    window.addEventListener("keydown", close);
    return () => window.removeEventListener("keydown", close);
  }, [menu]);
  const menuNode = menu && !menu.arrow ? graph.node.find((n) => n.id === menu.id) : undefined;
  const menuArrow = menu?.arrow ? arrows.find((a) => a.name === menu.id) : undefined;

  const onConnect = (connection: Connection) => {
    if (connection.source === START_ID) edit(["connect", pipeline, "--start", connection.target]);
    else if (connection.sourceHandle && connection.sourceHandle !== "out")
      edit(["connect", pipeline, connection.source, connection.target, "--branch", connection.sourceHandle]);
    else edit(["connect", pipeline, connection.source, connection.target]);
  };

  return (
    <div className="chart" data-testid="flowchart">
      <div className="chart-tools">
        <button
          type="button"
          title="Lay out: every box top to bottom, following the arrows"
          onClick={() => {
            arranged.current = false;
            edit(["layout", pipeline, "--clear"]);
          }}
        >
          Lay out
        </button>
      </div>
      <ReactFlow
        nodes={nodes}
        edges={edges}
        nodeTypes={nodeTypes}
        edgeTypes={edgeTypes}
        fitView
        deleteKeyCode={["Delete", "Backspace"]}
        onNodesChange={(changes) => {
          // Boxes follow the pointer while dragged; the places are written on drop.
          const moved = changes.filter((change) => change.type === "position" && change.position);
          if (moved.length === 0) return;
          setPositions((now) => {
            const next = { ...now };
            for (const change of moved) if (change.type === "position" && change.position) next[change.id] = change.position;
            return next;
          });
        }}
        onNodeClick={(_, node) => onSelect(node.id === START_ID ? null : node.id)}
        onPaneClick={() => {
          onSelect(null);
          setMenu(null);
        }}
        onNodeContextMenu={(event, node) => {
          event.preventDefault();
          if (node.id !== START_ID) setMenu({ id: node.id, x: event.clientX, y: event.clientY });
        }}
        onEdgeContextMenu={(event, edge) => {
          event.preventDefault();
          if (routeToDraw(layout.routes[edge.id], edge.target)) setMenu({ id: edge.id, x: event.clientX, y: event.clientY, arrow: true });
        }}
        onConnect={onConnect}
        onNodeDragStop={(_, _node, dragged) => {
          const next = { ...positions };
          for (const box of dragged) next[box.id] = box.position;
          arranged.current = true;
          setPositions(next);
          edit(positionArgs(pipeline, next));
        }}
        onDelete={({ nodes: gone, edges: cut }) => {
          const removed = new Set(gone.map((n) => n.id));
          for (const edge of cut) {
            const arrow = arrows.find((a) => a.name === edge.id);
            if (!arrow || removed.has(arrow.source) || removed.has(arrow.target) || arrow.source === START_ID) continue;
            edit(["disconnect", pipeline, arrow.source, ...(arrow.branch ? ["--branch", arrow.branch] : [])]);
          }
          for (const id of removed) if (id !== START_ID) edit(["rm", pipeline, id]);
        }}
      >
        <Background />
      </ReactFlow>
      {menuNode ? (
        <ul className="chart-menu" role="menu" style={{ left: menu!.x, top: menu!.y }} onClick={() => setMenu(null)}>
          <li>
            <button type="button" onClick={() => edit(["rm", pipeline, menuNode.id])}>
              Delete
            </button>
          </li>
          <li>
            {menuNode.enabled === false ? (
              <button type="button" title="Switch this node back on, so it runs again." onClick={() => edit(["enable", pipeline, menuNode.id])}>
                Enable
              </button>
            ) : (
              <button
                type="button"
                title="Switch this node off: the flow passes through it without running it, and every node reading it is absent -- so a verdict over it reads none, never pass."
                onClick={() => edit(["disable", pipeline, menuNode.id])}
              >
                Disable
              </button>
            )}
          </li>
        </ul>
      ) : null}
      {menuArrow ? (
        <ul className="chart-menu" role="menu" style={{ left: menu!.x, top: menu!.y }} onClick={() => setMenu(null)}>
          <li>
            <button type="button" onClick={() => edit(routeArgs(pipeline, menuArrow.name, []))}>
              Straighten
            </button>
          </li>
        </ul>
      ) : null}
    </div>
  );
}
