// The flowchart: boxes from `graph`, places from `layout --json`, every gesture sent as a command.
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type PointerEvent as ReactPointerEvent,
  type RefObject,
} from "react";
import { Button, StatusChip } from "../ui/index.ts";
import {
  Background,
  BaseEdge,
  getBezierPath,
  type EdgeProps,
  Handle,
  Position,
  ReactFlow,
  ReactFlowProvider,
  type Connection,
  type Edge,
  type Node,
  type NodeProps,
  useReactFlow,
  useStore,
  useUpdateNodeInternals,
} from "@xyflow/react";
import "@xyflow/react/dist/style.css";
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
import { layOutChart } from "./layout_engine.ts";
import { placeBoxes } from "./placement.ts";
import { halfwayPoint, isDrag, positionArgs, routeArgs, routeToDraw, roundedPath } from "./routes.ts";
import { ADD_GRIP_RADIUS, addGrips, BEND_GRIP_RADIUS, insertBend, moveBend, removeBend } from "./bends.ts";
import { connectArgs, reconnectCommands } from "./arrow_commands.ts";
import { chartMemory } from "./chart_memory.ts";
import { revealedView, viewShowingAll } from "./reveal.ts";
import { samePlaces, StableItems } from "./stable_items.ts";
import { useStableHandler } from "./stable_handler.ts";
import { reachedNodes } from "./join.ts";
import { marksTitle, nodeMarks, tintClasses, type NodeMarks } from "./run_marks.ts";
import { categoryMark, iconShapes, reactAttributes, type IconShape } from "./type_icons.ts";

// What the flowchart knows of a node type: its manifest's icon and category.
export interface TypeLook {
  name?: string;
  summary?: string;
  icon?: string;
  category?: string;
}

interface BoxData extends Record<string, unknown> {
  id: string;
  type: string;
  handles: string[];
  // The branch handles an arrow leaves from: the arrow carries the branch's name, so the handle
  // names only the branches that lead nowhere yet.
  joined?: string[];
  marks?: NodeMarks;
  start?: string;
  icon?: IconShape[];
  category?: string;
}

// The chart zooms out to half size; the boxes' texts grow as it does (the style sheet reads the
// zoom), so they are never drawn smaller than 10 px on the screen.
const MIN_ZOOM = 0.5;

// Hands the canvas's zoom to the style sheet as `--chart-zoom` on the chart's element.
function ZoomToStyle({ chart }: { chart: RefObject<HTMLDivElement | null> }) {
  const zoom = useStore((state) => state.transform[2]);
  useEffect(() => chart.current?.style.setProperty("--chart-zoom", String(zoom)), [chart, zoom]);
  return null;
}

function TypeIcon({ shapes, category }: { shapes?: IconShape[]; category?: string }) {
  if (!shapes || shapes.length === 0) return <span className="chart-icon chart-icon-mark">{categoryMark(category)}</span>;
  return (
    <svg className="chart-icon" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="1.6" aria-hidden="true">
      {shapes.map((shape, i) => {
        const Tag = shape.tag as "path";
        return <Tag key={i} {...reactAttributes(shape.attrs)} />;
      })}
    </svg>
  );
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
      <TypeIcon shapes={data.icon} category={data.category} />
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
      {marks?.verdict ? <StatusChip status={marks.verdict} className={`chart-verdict verdict-${marks.verdict}`} /> : null}
      {data.handles.map((handle, i) => (
        <Handle
          key={handle}
          type="source"
          position={Position.Bottom}
          id={handle}
          style={{ left: handleOffset(i, data.handles.length, size.width) }}
          title={handle === "out" ? "What runs next" : `If ${handle}, run…`}
        >
          {handle === "out" || data.joined?.includes(handle) ? null : <span className="chart-handle-label">{handle}</span>}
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

interface ArrowData extends Record<string, unknown> {
  bends?: Point[];
  onRoute: (bends: Point[]) => void;
}

// An arrow through its bends when it has a route for its target, else the default smooth path.
// Selected, it shows its grips: dragging one in the middle of a segment adds a bend there,
// dragging a bend moves it, a double-click on a bend removes it; a drop writes the route.
function RoutedEdge(props: EdgeProps<Edge<ArrowData>>) {
  const zoom = useStore((state) => state.transform[2]);
  const { screenToFlowPosition } = useReactFlow();
  const saved = props.data?.bends;
  const onRoute = props.data?.onRoute;
  // The bends while a grip is dragged, until the written route comes back.
  const [dragged, setDragged] = useState<Point[] | null>(null);
  useEffect(() => setDragged(null), [saved]);
  const bends = dragged ?? saved ?? [];
  const points = [{ x: props.sourceX, y: props.sourceY }, ...bends, { x: props.targetX, y: props.targetY }];

  const press = (event: ReactPointerEvent, bendsAt: (at: Point) => Point[]) => {
    if (event.button !== 0) return;
    event.stopPropagation();
    const from = { x: event.clientX, y: event.clientY };
    let moving = false;
    const at = (e: PointerEvent) => bendsAt(screenToFlowPosition({ x: e.clientX, y: e.clientY }));
    const move = (e: PointerEvent) => {
      if (!moving && !isDrag(from, { x: e.clientX, y: e.clientY })) return;
      moving = true;
      setDragged(at(e));
    };
    const up = (e: PointerEvent) => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      if (moving) onRoute?.(at(e));
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };

  let path: string;
  let labelX: number;
  let labelY: number;
  if (bends.length === 0) {
    [path, labelX, labelY] = getBezierPath(props);
  } else {
    path = roundedPath(points);
    ({ x: labelX, y: labelY } = halfwayPoint(points));
  }
  return (
    <>
      <BaseEdge id={props.id} path={path} label={props.label} labelX={labelX} labelY={labelY} />
      {props.selected ? (
        <g className="chart-grips">
          {addGrips(points, zoom).map((grip) => (
            <circle
              key={`add-${grip.segment}`}
              className="chart-grip chart-grip-add nodrag nopan"
              cx={grip.at.x}
              cy={grip.at.y}
              r={ADD_GRIP_RADIUS / zoom}
              onPointerDown={(event) => press(event, (at) => insertBend(bends, grip.segment, at))}
            >
              <title>Drag to bend the arrow here.</title>
            </circle>
          ))}
          {bends.map((bend, i) => (
            <circle
              key={`bend-${i}`}
              className="chart-grip chart-grip-bend nodrag nopan"
              cx={bend.x}
              cy={bend.y}
              r={BEND_GRIP_RADIUS / zoom}
              onPointerDown={(event) => press(event, (at) => moveBend(bends, i, at))}
              onDoubleClick={(event) => {
                event.stopPropagation();
                onRoute?.(removeBend(bends, i));
              }}
            >
              <title>Drag to move this bend. Double-click to remove it.</title>
            </circle>
          ))}
        </g>
      ) : null}
    </>
  );
}

const nodeTypes = { box: NodeBox, start: StartBox };
const edgeTypes = { routed: RoutedEdge };

export interface FlowchartProps {
  pipeline: string;
  graph: Graph;
  layout: LayoutState;
  results: unknown;
  types: ReadonlyMap<string, TypeLook>;
  selected: string | null;
  onSelect: (id: string | null) => void;
  edit: (argv: string[]) => void;
  // While a new node's type is chosen, a click on the chart says where its box goes; `shown` is
  // every box's place as the chart now shows it.
  placing?: boolean;
  onPlace?: (at: Point, shown: Record<string, Point>) => void;
  // A box to bring into view; a new object each time it is asked for. With `all`, every other box
  // stays in view too (zoomed out when they do not fit at the zoom shown).
  reveal?: { id: string; all?: boolean };
  // False while the page is hidden: its keys then do nothing to the chart.
  active?: boolean;
}

export function Flowchart(props: FlowchartProps) {
  return (
    <ReactFlowProvider>
      <Chart {...props} />
    </ReactFlowProvider>
  );
}

function Chart(props: FlowchartProps) {
  const { pipeline, graph, layout, results, types, selected, onSelect, edit, placing, onPlace, reveal, active = true } = props;
  const memory = chartMemory(pipeline);
  const [positions, setShown] = useState<Record<string, Point>>(memory.positions);
  const setPositions = useCallback(
    (next: Record<string, Point>) => {
      memory.positions = next;
      setShown(next);
    },
    [memory],
  );
  // The boxes under the pointer keep their place while the chart reloads around them.
  const dragging = useRef(new Map<string, Point>());
  // Whether the boxes have their final places (not those drawn while the layout engine works).
  const [settled, setSettled] = useState(true);
  const [chosenArrows, setChosenArrows] = useState<Set<string>>(new Set());
  const { fitView, getNode, getViewport, screenToFlowPosition, setViewport } = useReactFlow();
  const chartArea = useRef<HTMLDivElement>(null);
  const start = flowStart(graph);
  const arrows = useMemo(() => arrowsOf(graph), [graph]);
  const order = useMemo(() => [...(start !== undefined ? [START_ID] : []), ...graph.node.map((n) => n.id)], [graph, start]);

  useEffect(() => {
    let live = true;
    const saved = layout.positions;
    memory.arranged = memory.arranged || Object.keys(saved).length > 0;
    const known: Record<string, Point> = {};
    for (const name of order) if (saved[name]) known[name] = saved[name];
    const place = async () => {
      // The layout engine is large and only a chart of boxes without saved places needs it (not the
      // empty chart shown before the inspection is read). Should it fail, the boxes are still
      // placed, one after another.
      const laidOut = !memory.arranged && order.length > 0;
      const input = { order, links: arrows, start };
      if (laidOut) {
        setSettled(false);
        // Boxes not drawn yet are drawn at once, one under another, and move to the engine's
        // places when it answers: the engine's first answer waits for it to load.
        if (order.some((id) => !memory.positions[id])) {
          setPositions(placeBoxes(input, { ...known, ...memory.positions, ...Object.fromEntries(dragging.current) }));
        }
      }
      const base = laidOut ? await layOutChart(pipeline, graph).catch(() => known) : known;
      if (!live) return;
      const placed = placeBoxes(input, { ...base, ...Object.fromEntries(dragging.current) });
      // The same places again change nothing, and draw nothing again.
      if (!samePlaces(placed, memory.positions)) setPositions(placed);
      setSettled(true);
    };
    void place();
    return () => {
      live = false;
    };
  }, [pipeline, graph, layout, order, arrows, start, memory, setPositions]);

  // Every box of the current graph placed and drawn: marked for the speed bench, which times the
  // chart from the graph's answer to here.
  // (Marked in the frame that paints the committed boxes.)
  useLayoutEffect(() => {
    if (order.length === 0 || order.some((id) => !positions[id])) return;
    const frame = requestAnimationFrame(() => performance.mark("velmor-chart-drawn"));
    return () => cancelAnimationFrame(frame);
  }, [order, positions]);

  // Without a remembered view, the chart is fitted once its boxes are placed and measured. Read
  // from the canvas's own boxes: it is handed the same list again while nothing changed, so its
  // "initialised" flag, worked out only when it is handed a list, would miss the measuring. The
  // canvas takes a new list a moment after this chart has it: until it holds every box at its
  // place, what it holds (the inspection open before, or only the boxes placed first) is not fitted.
  const measured = useStore(
    (state) =>
      state.nodeLookup.size === order.length &&
      order.every((id) => {
        const box = state.nodeLookup.get(id);
        const place = positions[id];
        return (
          box !== undefined &&
          place !== undefined &&
          box.position.x === place.x &&
          box.position.y === place.y &&
          box.measured.width !== undefined &&
          box.measured.height !== undefined &&
          box.internals.handleBounds !== undefined
        );
      }),
  );
  // The canvas measures a box when it first sees its element and whenever its size changes, and
  // hides it until then; a box it was handed without its size when neither happens would stay
  // hidden. Every box still unmeasured is measured again after the frame that draws it (one whose
  // element has no size yet, on a page not shown, is left to the canvas's own watch).
  const updateNodeInternals = useUpdateNodeInternals();
  const unmeasured = useStore((state) =>
    [...state.nodeLookup.values()]
      .filter((box) => box.measured.width === undefined || box.measured.height === undefined)
      .map((box) => box.id)
      .join("\n"),
  );
  useEffect(() => {
    if (!unmeasured) return;
    const frame = requestAnimationFrame(() => updateNodeInternals(unmeasured.split("\n")));
    return () => cancelAnimationFrame(frame);
  }, [unmeasured, updateNodeInternals]);
  // The canvas has room: a chart opened while another page is shown is fitted once it is shown.
  const hasRoom = useStore((state) => state.width > 0 && state.height > 0);
  const placedCount = order.filter((id) => positions[id]).length;
  // The chart is fitted when an inspection is opened and after Lay out, once the boxes have their
  // final places; until then a chart without a remembered view is fitted as its boxes are drawn.
  useEffect(() => {
    if (!memory.fit || !hasRoom || !measured || order.length === 0 || placedCount < order.length) return;
    if (!settled && memory.viewport) return;
    void fitView().then(() => {
      memory.viewport = getViewport();
    });
    if (settled) memory.fit = false;
  }, [memory, hasRoom, measured, order, placedCount, positions, settled, fitView, getViewport]);

  // A box the page asks to show (a node just added, or one chosen from the Errors tab) is brought
  // into view at the same zoom once it has its place, when it is not wholly in view already; a
  // node just added keeps every other box in view with it.
  useEffect(() => {
    const at = reveal ? positions[reveal.id] : undefined;
    const area = chartArea.current?.getBoundingClientRect();
    if (!reveal || !settled || memory.revealed === reveal || !at || !area || area.width === 0) return;
    memory.revealed = reveal;
    const id = reveal.id;
    const view = getViewport();
    const room = { width: area.width, height: area.height };
    const boxes = Object.entries(positions).map(([name, place]) => ({ at: place, size: boxSize(name) }));
    const moved = revealedView(reveal.all ? viewShowingAll(view, boxes, room, MIN_ZOOM) : view, at, boxSize(id), room);
    if (moved.x !== view.x || moved.y !== view.y || moved.zoom !== view.zoom) void setViewport(moved);
  }, [reveal, positions, settled, memory, setViewport, getViewport]);

  const marks = useMemo(() => nodeMarks(graph, results, reachedNodes(graph)), [graph, results]);
  const looks = useMemo(() => {
    const shapes = new Map<string, IconShape[]>();
    for (const [type, look] of types) if (look.icon) shapes.set(type, iconShapes(look.icon));
    return shapes;
  }, [types]);
  // A box is drawn once it has its place, so a chart being laid out is drawn once, not twice.
  const drawn = order.filter((id) => positions[id]);
  const byId = useMemo(() => new Map(graph.node.map((node) => [node.id, node])), [graph]);
  const boxes = useRef(new StableItems<Node<BoxData>>()).current;
  boxes.keepOnly(drawn);
  // Each box's size as the canvas last measured it. A box handed to the canvas again (at a new
  // place, say) carries it: without it the canvas hides the box until it is measured again, which
  // it may never be when its size stays the same.
  const sizes = useRef(new Map<string, { width: number; height: number }>()).current;
  for (const id of sizes.keys()) if (!positions[id]) sizes.delete(id);
  const nodes: Node<BoxData>[] = drawn.map((id) => {
    const node = byId.get(id);
    const type = node?.type ?? "";
    const data: BoxData = {
      id,
      type,
      handles: node ? outputHandles(node) : ["out"],
      joined: arrows.filter((arrow) => arrow.source === id && arrow.branch && positions[arrow.target]).map((arrow) => arrow.handle),
      marks: marks.get(id),
      start,
      icon: looks.get(type),
      category: types.get(type)?.category,
    };
    const position = positions[id];
    const chosen = id === selected;
    return boxes.item(id, [position, chosen, { ...data, icon: type }, data.icon?.length], () => ({
      id,
      type: id === START_ID ? "start" : "box",
      position,
      selected: chosen,
      deletable: id !== START_ID,
      data,
      measured: sizes.get(id),
    }));
  });
  // Arrows call the newest `edit` through here, so an arrow kept from before writes as it should.
  const writeRoute = useRef((_arrow: string, _bends: Point[]) => {});
  writeRoute.current = (arrow, bends) => edit(routeArgs(pipeline, arrow, bends));
  const lines = useRef(new StableItems<Edge<ArrowData>>()).current;
  const shownArrows = arrows.filter((arrow) => positions[arrow.source] && positions[arrow.target]);
  lines.keepOnly(shownArrows.map((arrow) => arrow.name));
  const edges: Edge<ArrowData>[] = shownArrows.map((arrow) => {
    const bends = routeToDraw(layout.routes[arrow.name], arrow.target);
    const chosen = chosenArrows.has(arrow.name);
    return lines.item(arrow.name, [arrow, bends, chosen], () => ({
      id: arrow.name,
      source: arrow.source,
      sourceHandle: arrow.handle,
      target: arrow.target,
      targetHandle: "in",
      type: "routed",
      label: arrow.branch,
      selected: chosen,
      data: { bends, onRoute: (next: Point[]) => writeRoute.current(arrow.name, next) },
    }));
  });

  const [menu, setMenu] = useState<{ id: string; x: number; y: number; arrow?: boolean } | null>(null);
  useEffect(() => {
    if (!active) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") setMenu(null);
      const typing = event.target instanceof HTMLElement && event.target.closest("input, textarea, [contenteditable]");
      // The menu key opens the selected node's menu beside its box.
      if (event.key === "ContextMenu" && selected && !typing) {
        const box = document.querySelector(`.react-flow__node[data-id="${CSS.escape(selected)}"]`);
        if (!box) return;
        event.preventDefault();
        const area = box.getBoundingClientRect();
        setMenu({ id: selected, x: area.left + area.width / 2, y: area.bottom });
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [selected, active]);
  const menuNode = menu && !menu.arrow ? graph.node.find((n) => n.id === menu.id) : undefined;
  const menuArrow = menu?.arrow ? arrows.find((a) => a.name === menu.id) : undefined;

  const onConnect = (connection: Connection) =>
    edit(connectArgs(pipeline, { source: connection.source, handle: connection.sourceHandle ?? "out", target: connection.target }));

  return (
    <div
      className={placing ? "chart chart-placing" : "chart"}
      data-testid="flowchart"
      // Whether every box stands at its final place, measured: until the layout engine answers,
      // a chart without saved places shows its boxes one under another.
      data-settled={settled && measured && order.length > 0 && placedCount === order.length ? "true" : "false"}
      ref={chartArea}
      onKeyUp={(event) => {
        // The arrow keys move the focused box (or the selected ones); the places are written when
        // the key is let go, as a drop writes them.
        if (!event.key.startsWith("Arrow") || !(event.target instanceof Element) || !event.target.closest(".react-flow__node")) return;
        memory.arranged = true;
        edit(positionArgs(pipeline, memory.positions));
      }}
    >
      <div className="chart-tools">
        <Button
          title="Lay out: every box top to bottom, following the arrows"
          onClick={() => {
            memory.arranged = false;
            memory.fit = true;
            edit(["layout", pipeline, "--clear"]);
          }}
        >
          Lay out
        </Button>
      </div>
      <ReactFlow
        nodes={boxes.list(nodes)}
        edges={lines.list(edges)}
        nodeTypes={nodeTypes}
        edgeTypes={edgeTypes}
        defaultViewport={memory.viewport}
        minZoom={MIN_ZOOM}
        maxZoom={2}
        proOptions={{ hideAttribution: true }}
        // A view the user moves is theirs: the chart is no longer fitted on its own when its boxes
        // take their final places (the move's event is null when the chart moves itself).
        onMoveStart={useStableHandler((event) => {
          if (event) memory.fit = false;
        })}
        onMoveEnd={useStableHandler((_, viewport) => {
          memory.viewport = viewport;
        })}
        deleteKeyCode={active ? ["Delete", "Backspace"] : null}
        onNodesChange={useStableHandler((changes) => {
          for (const change of changes) if (change.type === "dimensions" && change.dimensions) sizes.set(change.id, change.dimensions);
          // A box chosen from the keyboard (Enter or Space on the focused box) is selected as a
          // click selects it.
          const chosen = changes.filter((change) => change.type === "select" && change.selected);
          if (chosen.length === 1 && chosen[0].type === "select" && chosen[0].id !== selected) {
            onSelect(chosen[0].id === START_ID ? null : chosen[0].id);
          }
          // Boxes follow the pointer while dragged; the places are written on drop.
          const moved = changes.filter((change) => change.type === "position" && change.position);
          if (moved.length === 0) return;
          const next = { ...memory.positions };
          for (const change of moved) if (change.type === "position" && change.position) next[change.id] = change.position;
          setPositions(next);
        })}
        onEdgesChange={useStableHandler((changes) => {
          const picked = changes.filter((change) => change.type === "select");
          if (picked.length === 0) return;
          setChosenArrows((now) => {
            const next = new Set(now);
            for (const change of picked) {
              if (change.type !== "select") continue;
              if (change.selected) next.add(change.id);
              else next.delete(change.id);
            }
            return next;
          });
        })}
        onNodeClick={useStableHandler((_, node) => onSelect(node.id === START_ID ? null : node.id))}
        onPaneClick={useStableHandler((event) => {
          setMenu(null);
          if (placing && onPlace) {
            const at = screenToFlowPosition({ x: event.clientX, y: event.clientY });
            onPlace(at, memory.positions);
          } else onSelect(null);
        })}
        onNodeContextMenu={useStableHandler((event, node) => {
          event.preventDefault();
          if (node.id !== START_ID) setMenu({ id: node.id, x: event.clientX, y: event.clientY });
        })}
        onEdgeContextMenu={useStableHandler((event, edge) => {
          event.preventDefault();
          if (routeToDraw(layout.routes[edge.id], edge.target)) setMenu({ id: edge.id, x: event.clientX, y: event.clientY, arrow: true });
        })}
        onConnect={useStableHandler(onConnect)}
        onReconnect={useStableHandler((old, connection) => {
          const arrow = arrows.find((a) => a.name === old.id);
          if (!arrow) return;
          const now = { source: connection.source, handle: connection.sourceHandle ?? "out", target: connection.target };
          for (const argv of reconnectCommands(pipeline, arrow, now)) edit(argv);
        })}
        onNodeDragStart={useStableHandler((_, _node, dragged) => {
          for (const box of dragged) dragging.current.set(box.id, box.position);
        })}
        onNodeDrag={useStableHandler((_, _node, dragged) => {
          for (const box of dragged) dragging.current.set(box.id, box.position);
        })}
        onNodeDragStop={useStableHandler((_, _node, dragged) => {
          dragging.current.clear();
          const next = { ...memory.positions };
          for (const box of dragged) next[box.id] = getNode(box.id)?.position ?? box.position;
          memory.arranged = true;
          setPositions(next);
          edit(positionArgs(pipeline, next));
        })}
        onDelete={useStableHandler(({ nodes: gone, edges: cut }) => {
          const removed = new Set(gone.map((n) => n.id));
          for (const edge of cut) {
            const arrow = arrows.find((a) => a.name === edge.id);
            if (!arrow || removed.has(arrow.source) || removed.has(arrow.target) || arrow.source === START_ID) continue;
            edit(["disconnect", pipeline, arrow.source, ...(arrow.branch ? ["--branch", arrow.branch] : [])]);
          }
          for (const id of removed) if (id !== START_ID) edit(["rm", pipeline, id]);
        })}
      >
        <Background />
        <ZoomToStyle chart={chartArea} />
      </ReactFlow>
      {menuNode ? (
        <ul className="chart-menu" role="menu" style={{ left: menu!.x, top: menu!.y }} onClick={() => setMenu(null)}>
          <li role="none">
            <Button className="ui-row" role="menuitem" onClick={() => edit(["rm", pipeline, menuNode.id])}>
              Delete
            </Button>
          </li>
          <li role="none">
            {menuNode.enabled === false ? (
              <Button className="ui-row" role="menuitem" title="Switch this node back on, so it runs again." onClick={() => edit(["enable", pipeline, menuNode.id])}>
                Enable
              </Button>
            ) : (
              <Button
                className="ui-row" role="menuitem"
                title="Switch this node off: the flow passes through it without running it, and every node reading it is absent -- so a verdict over it reads none, never pass."
                onClick={() => edit(["disable", pipeline, menuNode.id])}
              >
                Disable
              </Button>
            )}
          </li>
        </ul>
      ) : null}
      {menuArrow ? (
        <ul className="chart-menu" role="menu" style={{ left: menu!.x, top: menu!.y }} onClick={() => setMenu(null)}>
          <li role="none">
            <Button className="ui-row" role="menuitem" onClick={() => edit(routeArgs(pipeline, menuArrow.name, []))}>
              Straighten
            </Button>
          </li>
        </ul>
      ) : null}
    </div>
  );
}
