// The Design page: flowchart (with Text and Variables), picture, node panel and dock.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { flushSync } from "react-dom";
import type { ServerLayer } from "../server/client.ts";
import { failedVerbMessage } from "../server/messages.ts";
import { EditQueue } from "./edit_queue.ts";
import { ErrorsTab } from "./ErrorsTab.tsx";
import { RunVerdict, runAnswerOf, type RunAnswer } from "./RunVerdict.tsx";
import { isStale } from "./run_marks.ts";
import "./design.css";
import { AssistantTab } from "../assist/AssistantTab.tsx";
import type { Attachment } from "../assist/answers.ts";
import { Flowchart, type TypeLook } from "./Flowchart.tsx";
import { prepareLayoutEngine } from "./layout_engine.ts";
import { PictureArea } from "./PictureArea.tsx";
import { VariablesTab } from "./VariablesTab.tsx";
import { readGraph, readLayout, type Graph, type LayoutState } from "./graph_model.ts";
import { TextTab } from "./TextTab.tsx";
import { freeNodeId, joinAfter } from "./join.ts";
import { AddNodePalette } from "./AddNodePalette.tsx";
import { positionArgs } from "./routes.ts";
import type { Point } from "./graph_model.ts";
import { NodeInspector } from "./inspector/NodeInspector.tsx";
import type { GraphNode } from "./inspector/records.ts";
import { manifestOf } from "./manifests.ts";
import { nodesBackFrom, placeAtClick, wiredSettings } from "./new_node.ts";
import { fitPanes, keepPaneSizes, PANE_LIMITS, readPaneSizes, type PaneSizes } from "./pane_sizes.ts";
import { Banner, Button, IconButton, Splitter, Tabs } from "../ui/index.ts";
import { useElementSize } from "../ui/use_element_size.ts";

export interface DesignPageProps {
  server: ServerLayer;
  pipeline: string;
  selected: string | null;
  onSelect: (id: string | null) => void;
  onEdited: () => void;
  // The inspection's chosen variant when it declares variants, after every reload.
  onVariant?: (variant: string | undefined) => void;
  // Changes when the draft was replaced under the page (discarded, reloaded), so it reads again.
  revision?: number;
  // False while another page is shown: the page stays, with its Assistant tab's conversation,
  // but its keys are the shown page's.
  visible?: boolean;
}

const EMPTY_GRAPH: Graph = { node: [], problems: [] };
const EMPTY_LAYOUT: LayoutState = { positions: {}, routes: {} };

// The node types' icons and categories, from `types --pipeline`.
function typeLooks(answer: unknown): Map<string, TypeLook> {
  const looks = new Map<string, TypeLook>();
  for (const entry of Array.isArray(answer) ? answer : []) {
    const record = entry as Record<string, unknown>;
    if (typeof record?.id !== "string") continue;
    looks.set(record.id, {
      ...(typeof record.name === "string" ? { name: record.name } : {}),
      ...(typeof record.summary === "string" ? { summary: record.summary } : {}),
      ...(typeof record.icon === "string" ? { icon: record.icon } : {}),
      ...(typeof record.category === "string" ? { category: record.category } : {}),
    });
  }
  return looks;
}

export function DesignPage({
  server,
  pipeline,
  selected,
  onSelect,
  onEdited: reportEdited,
  onVariant,
  revision = 0,
  visible = true,
}: DesignPageProps) {
  // The shell is told of an edit once the page has read the inspection again, so its own read of
  // the draft's state never competes with the chart's reads.
  const editedSinceReload = useRef(false);
  const report = useRef(reportEdited);
  report.current = reportEdited;
  const onEdited = useCallback(() => {
    editedSinceReload.current = true;
  }, []);
  // The chart as last read, with the inspection it was read of: what was read of another
  // inspection is never shown under this one's name, where the chart would fit and place it.
  const [chart, setChart] = useState<{ pipeline: string; graph: Graph; layout: LayoutState }>({
    pipeline: "",
    graph: EMPTY_GRAPH,
    layout: EMPTY_LAYOUT,
  });
  const graph = chart.pipeline === pipeline ? chart.graph : EMPTY_GRAPH;
  const layout = chart.pipeline === pipeline ? chart.layout : EMPTY_LAYOUT;
  const [results, setResults] = useState<unknown>(null);
  const [failure, setFailure] = useState("");
  const [leftTab, setLeftTab] = useState<"chart" | "text" | "variables">("chart");
  const [dockTab, setDockTab] = useState<"assistant" | "errors">("errors");
  // The room each pane takes, as the user last left it, fitted to the page's size.
  const [panes, setPanes] = useState<PaneSizes>(readPaneSizes);
  const [frame, measured] = useElementSize<HTMLDivElement>(pipeline);
  const room = measured ?? { width: window.innerWidth, height: window.innerHeight - 80 };
  const [assistantUnread, setAssistantUnread] = useState(0);
  const [types, setTypes] = useState<ReadonlyMap<string, TypeLook>>(new Map());
  // The answer of the last run or node run, whose picture the middle shows.
  const [shown, setShown] = useState<unknown>(null);
  // The part's answer of the last Run inspection, shown beside the run buttons.
  const [answer, setAnswer] = useState<RunAnswer | null>(null);
  // Another inspection shows nothing of the one open before: its answers and picture go with it.
  useEffect(() => {
    setAnswer(null);
    setResults(null);
    setShown(null);
  }, [pipeline]);
  const [version, setVersion] = useState(0);
  // Add node: the palette open, then the type chosen until the user clicks where its box goes.
  const [palette, setPalette] = useState(false);
  const [adding, setAdding] = useState<string | null>(null);
  // The box the chart is asked to bring into view: a node just added or chosen from the Errors tab.
  const [reveal, setReveal] = useState<{ id: string; all?: boolean } | undefined>();
  const selectAndShow = useCallback(
    (id: string, all = false) => {
      onSelect(id);
      setReveal({ id, all });
    },
    [onSelect],
  );
  // A picture marked on the picture view, held until it goes with the assistant's next prompt.
  const [attachment, setAttachment] = useState<Attachment | null>(null);
  useEffect(() => setAttachment(null), [pipeline]);
  const attach = useCallback((picture: Attachment) => {
    setAttachment(picture);
    setDockTab("assistant");
  }, []);
  const detach = useCallback(() => setAttachment(null), []);

  // The inspection open now: a read of one opened before that answers late is dropped, or the
  // chart would show the old inspection's boxes under the new one's name.
  const openPipeline = useRef(pipeline);
  openPipeline.current = pipeline;

  const reload = useCallback(async () => {
    if (!pipeline) return;
    const stillOpen = () => openPipeline.current === pipeline;
    try {
      // The reads the chart needs, sent together, again together while an edit came between: its
      // places, its nodes, and the checks' findings (a check that cannot run says why, as an error).
      const [layoutAnswer, graphAnswer, checked] = await server.freshRead(() =>
        Promise.all([
          server.runVerbJson(["layout", pipeline]).then((answer) => {
            // A chart without saved places is laid out: its engine starts while the rest is read.
            if (Object.keys(readLayout(answer).positions).length === 0) prepareLayoutEngine(pipeline);
            return answer;
          }),
          server.runVerbJson(["graph", pipeline]),
          server.runVerbJson(["validate", pipeline]).catch((error: unknown) => ({
            problems: [{ severity: "error", message: error instanceof Error ? error.message : String(error) }],
          })),
        ]),
      );
      if (!stillOpen()) return;
      const read = readGraph(graphAnswer, checked);
      // Drawn at once, in one go, rather than sliced between frames.
      flushSync(() => {
        setChart({ pipeline, graph: read, layout: readLayout(layoutAnswer) });
      });
      onVariant?.(read.variants ? read.variant : undefined);
      // The results follow the chart: it is drawn as soon as the graph is in.
      const ranResults = await server.runVerbJson(["results", pipeline]).catch(() => null);
      if (!stillOpen()) return;
      setResults(ranResults);
      setVersion((now) => now + 1);
    } finally {
      if (editedSinceReload.current) {
        editedSinceReload.current = false;
        report.current();
      }
    }
  }, [server, pipeline, onVariant]);

  useEffect(() => {
    if (!pipeline) return;
    let live = true;
    server
      .runVerbJson(["types", "--pipeline", pipeline])
      .then((answer) => live && setTypes(typeLooks(answer)))
      .catch(() => live && setTypes(new Map()));
    return () => {
      live = false;
    };
  }, [server, pipeline]);

  useEffect(() => {
    reload().catch((error) => {
      if (openPipeline.current === pipeline) setFailure(String(error instanceof Error ? error.message : error));
    });
  }, [reload, revision, pipeline]);

  const queue = useMemo(() => new EditQueue(reload, setFailure), [reload]);
  // Resolves once the edit is done and the chart read again after it (it never rejects: a failed
  // edit is shown as the page's failure).
  const edit = useCallback(
    (argv: string[], stdin?: string) =>
      queue.push(async () => {
        const answer = await server.runVerb(argv, stdin === undefined ? {} : { stdin });
        if (answer.exit !== 0) throw new Error(failedVerbMessage(argv, answer));
        onEdited();
      }),
    [queue, server, onEdited],
  );
  // Several edits that make one change, read back once: the chart never shows the steps between.
  const editTogether = useCallback(
    (commands: string[][]) => {
      void queue.push(async () => {
        for (const argv of commands) {
          const answer = await server.runVerb(argv);
          if (answer.exit !== 0) throw new Error(failedVerbMessage(argv, answer));
          onEdited();
        }
      });
    },
    [queue, server, onEdited],
  );

  const runInspection = useCallback(() => {
    void queue.push(async () => {
      const argv = ["run", pipeline, "--json", "--frames"];
      const answer = await server.runVerb(argv);
      if (answer.exit !== 0 && !answer.stdout) throw new Error(failedVerbMessage(argv, answer));
      const read = JSON.parse(answer.stdout) as unknown;
      setShown(read);
      setAnswer(runAnswerOf(read));
    });
  }, [queue, server, pipeline]);

  // Runs the flow as far as one node and shows its picture.
  const runNode = useCallback(
    (node: string) => {
      void queue.push(async () => {
        const argv = ["preview", pipeline, node, "--json"];
        const answer = await server.runVerb(argv);
        if (answer.exit !== 0 && !answer.stdout) throw new Error(failedVerbMessage(argv, answer));
        setShown(JSON.parse(answer.stdout));
      });
    },
    [queue, server, pipeline],
  );

  // Adds a node of a type where the user clicked, joined after the one node where the flow ends
  // with its required inputs fed from the nearest nodes before it, and selects it. Its box is
  // written where it was put (off any box it would cover), with every other box where it stands.
  const addNode = useCallback(
    async (type: string, at: Point, shown: Record<string, Point>) => {
      const id = freeNodeId(type, graph);
      const after = joinAfter(graph, selected ?? undefined);
      const manifest = await manifestOf(server, pipeline, type);
      const before = after === undefined ? [] : nodesBackFrom(graph.node as GraphNode[], after);
      const presets = wiredSettings(manifest, before).flatMap((setting) => ["--set", setting]);
      editTogether([
        ["add", pipeline, id, type, ...presets],
        ...(after !== undefined ? [["connect", pipeline, after, id]] : []),
        positionArgs(pipeline, { ...shown, [id]: placeAtClick(at, shown, after !== undefined) }),
      ]);
      selectAndShow(id, true);
    },
    [editTogether, graph, selected, pipeline, selectAndShow, server],
  );

  useEffect(() => {
    if (!visible) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        setPalette(false);
        setAdding(null);
      }
      const typing = event.target instanceof HTMLElement && event.target.closest("input, textarea, [contenteditable]");
      if (typing || !event.ctrlKey) return;
      if (event.key === "Enter") {
        event.preventDefault();
        runInspection();
      } else if (event.key.toLowerCase() === "d" && selected) {
        event.preventDefault();
        const node = graph.node.find((n) => n.id === selected);
        edit([node?.enabled === false ? "enable" : "disable", pipeline, selected]);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [runInspection, edit, graph, selected, pipeline, visible]);

  const errorCount = graph.problems.filter((problem) => problem.severity === "error").length;
  if (!pipeline) return <div className="design-empty">No inspection open</div>;
  const fitted = fitPanes(panes, room.width, room.height);
  const resize = (change: Partial<PaneSizes>) => setPanes((before) => ({ ...before, ...change }));
  const keep = () => setPanes((now) => (keepPaneSizes(now), now));
  const spare = room.width - 12 - 240;
  const grid = {
    gridTemplateColumns: `${fitted.chart}px 6px minmax(0, 1fr) 6px ${fitted.panel}px`,
    gridTemplateRows: fitted.dockFolded ? "auto minmax(0, 1fr) auto" : `auto minmax(0, 1fr) 6px ${fitted.dock}px`,
  };
  return (
    <div className="design" ref={frame} style={grid}>
      {failure ? (
        <Banner tone="danger" className="design-failure">
          {failure}
        </Banner>
      ) : null}
      <section className="design-left">
        <Tabs
          label="What the left pane shows"
          tabs={[
            { id: "chart", label: "Flowchart" },
            { id: "text", label: "Text" },
            { id: "variables", label: "Variables" },
          ]}
          selected={leftTab}
          onSelect={(id) => setLeftTab(id as typeof leftTab)}
        />
        {leftTab === "chart" ? (
          <Flowchart
            active={visible}
            pipeline={pipeline}
            graph={graph}
            layout={layout}
            results={results}
            types={types}
            placing={adding !== null}
            onPlace={(at, known) => {
              if (adding) void addNode(adding, at, known);
              setAdding(null);
            }}
            selected={selected}
            onSelect={onSelect}
            reveal={reveal}
            edit={edit}
          />
        ) : leftTab === "text" ? (
          <TextTab server={server} pipeline={pipeline} edit={edit} />
        ) : (
          <VariablesTab server={server} pipeline={pipeline} version={version} edit={edit} />
        )}
      </section>
      {palette ? (
        <AddNodePalette
          types={types}
          onChoose={(type) => {
            setPalette(false);
            setAdding(type);
          }}
          onClose={() => setPalette(false)}
        />
      ) : null}
      {adding ? (
        <p className="add-hint" role="status">
          Click on the flowchart where the {types.get(adding)?.name ?? adding} goes.
        </p>
      ) : null}
      <Splitter
        label="Drag to share the room between the flowchart and the picture"
        between="columns"
        className="design-split-chart"
        size={fitted.chart}
        min={PANE_LIMITS.chart[0]}
        max={Math.max(PANE_LIMITS.chart[0], spare - fitted.panel)}
        onResize={(chart) => resize({ chart })}
        onDone={keep}
      />
      <PictureArea
        answer={shown}
        node={selected}
        server={server}
        pipeline={pipeline}
        nodes={graph.node as GraphNode[]}
        onShowPicture={runNode}
        onAttach={attach}
        onFailure={setFailure}
        onWriteRegion={(node, path, text) => edit(["set", pipeline, node, path, text])}
      >
        <Button
          aria-pressed={palette || adding !== null}
          onClick={() => {
            setAdding(null);
            setPalette(!palette);
          }}
        >
          Add node
        </Button>
        <Button tone="primary" onClick={runInspection} title="Ctrl+Enter">
          Run inspection
        </Button>
        {selected ? <Button onClick={() => runNode(selected)}>Run node</Button> : null}
        {answer ? <RunVerdict answer={answer} stale={isStale(results)} /> : null}
      </PictureArea>
      <Splitter
        label="Drag to share the room between the picture and the node panel"
        between="columns"
        className="design-split-panel"
        paneAfter
        size={fitted.panel}
        min={PANE_LIMITS.panel[0]}
        max={Math.max(PANE_LIMITS.panel[0], spare - fitted.chart)}
        onResize={(panel) => resize({ panel })}
        onDone={keep}
      />
      <section className="design-panel" data-node={selected ?? ""}>
        <NodeInspector
          server={server}
          pipeline={pipeline}
          nodeId={selected}
          graph={graph}
          results={results}
          onChanged={() => void queue.push(async () => onEdited())}
          onRenamed={onSelect}
        />
      </section>
      {fitted.dockFolded ? null : (
        <Splitter
          label="Drag to make the dock taller or shorter"
          between="rows"
          className="design-split-dock"
          paneAfter
          size={fitted.dock}
          min={PANE_LIMITS.dock[0]}
          max={Math.max(PANE_LIMITS.dock[0], room.height - 200)}
          onResize={(dock) => resize({ dock })}
          onDone={keep}
        />
      )}
      <section className={fitted.dockFolded ? "design-dock design-dock-folded" : "design-dock"}>
        <div className="dock-bar">
          <Tabs
            label="The dock"
            className="dock-tabs"
            tabs={[
              { id: "assistant", label: <>Assistant{assistantUnread > 0 ? <span className="dock-unread">{assistantUnread}</span> : null}</> },
              { id: "errors", label: <>Errors{errorCount > 0 ? <span className="dock-errors">{errorCount}</span> : null}</> },
            ]}
            selected={dockTab}
            onSelect={(id) => {
              setDockTab(id as typeof dockTab);
              if (fitted.dockFolded) {
                resize({ dockFolded: false });
                keep();
              }
            }}
          />
          <IconButton
            label={fitted.dockFolded ? "Show the dock" : "Fold the dock away"}
            icon={fitted.dockFolded ? "▴" : "▾"}
            aria-expanded={!fitted.dockFolded}
            onClick={() => {
              resize({ dockFolded: !fitted.dockFolded });
              keep();
            }}
          />
        </div>
        <div className="dock-content" hidden={fitted.dockFolded || dockTab !== "assistant"}>
          <AssistantTab
            server={server}
            pipeline={pipeline}
            selected={selected}
            onChanged={() => void queue.push(async () => onEdited())}
            seen={dockTab === "assistant"}
            onUnread={setAssistantUnread}
            attachment={attachment}
            onDetach={detach}
          />
        </div>
        {dockTab === "errors" && !fitted.dockFolded ? (
          <div className="dock-content">
            <ErrorsTab problems={graph.problems} onSelect={selectAndShow} />
          </div>
        ) : null}
      </section>
    </div>
  );
}
