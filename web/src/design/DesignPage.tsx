// The Design page: flowchart (with Text and Variables), picture, node panel and dock.
import { useCallback, useEffect, useMemo, useState } from "react";
import type { ServerLayer } from "../server/client.ts";
import { failedVerbMessage } from "../server/messages.ts";
import { EditQueue } from "./edit_queue.ts";
import { ErrorsTab } from "./ErrorsTab.tsx";
import { Flowchart } from "./Flowchart.tsx";
import { readGraph, readLayout, type Graph, type LayoutState } from "./graph_model.ts";
import { TextTab } from "./TextTab.tsx";
import { joinAfter } from "./join.ts";
import { NodeInspector } from "./inspector/NodeInspector.tsx";

export interface DesignPageProps {
  server: ServerLayer;
  pipeline: string;
  selected: string | null;
  onSelect: (id: string | null) => void;
  onEdited: () => void;
}

const EMPTY_GRAPH: Graph = { node: [], problems: [] };

export function DesignPage({ server, pipeline, selected, onSelect, onEdited }: DesignPageProps) {
  const [graph, setGraph] = useState<Graph>(EMPTY_GRAPH);
  const [layout, setLayout] = useState<LayoutState>({ positions: {}, routes: {} });
  const [results, setResults] = useState<unknown>(null);
  const [failure, setFailure] = useState("");
  const [leftTab, setLeftTab] = useState<"chart" | "text">("chart");

  const reload = useCallback(async () => {
    if (!pipeline) return;
    // `layout` counts as a write in the busy tracking, so it is read before the graph's fresh
    // read, never beside it (beside it, each would keep restarting the other).
    const layoutAnswer = await server.runVerbJson(["layout", pipeline]);
    const graphAnswer = await server.freshRead(() => server.runVerbJson(["graph", pipeline]));
    setGraph(readGraph(graphAnswer));
    setLayout(readLayout(layoutAnswer));
    setResults(await server.runVerbJson(["results", pipeline]).catch(() => null));
  }, [server, pipeline]);

  useEffect(() => {
    reload().catch((error) => setFailure(String(error instanceof Error ? error.message : error)));
  }, [reload]);

  const queue = useMemo(() => new EditQueue(reload, setFailure), [reload]);
  const edit = useCallback(
    (argv: string[], stdin?: string) => {
      void queue.push(async () => {
        const answer = await server.runVerb(argv, stdin === undefined ? {} : { stdin });
        if (answer.exit !== 0) throw new Error(failedVerbMessage(argv, answer));
        onEdited();
      });
    },
    [queue, server, onEdited],
  );

  const runInspection = useCallback(() => {
    void queue.push(async () => {
      const argv = ["run", pipeline, "--json", "--frames"];
      const answer = await server.runVerb(argv);
      if (answer.exit !== 0 && !answer.stdout) throw new Error(failedVerbMessage(argv, answer));
    });
  }, [queue, server, pipeline]);

  // Adds a node of a type, joined after the one node where the flow ends, and selects it.
  const addNode = useCallback(
    (type: string, id: string) => {
      const after = joinAfter(graph, selected ?? undefined);
      edit(["add", pipeline, id, type]);
      if (after !== undefined) edit(["connect", pipeline, after, id]);
      onSelect(id);
    },
    [edit, graph, selected, pipeline, onSelect],
  );

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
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
  }, [runInspection, edit, graph, selected, pipeline]);

  if (!pipeline) return <div className="design-empty">No inspection open</div>;
  return (
    <div className="design">
      {failure ? (
        <div className="design-failure" role="alert">
          {failure}
        </div>
      ) : null}
      <section className="design-left">
        <nav className="tabs">
          <button type="button" aria-pressed={leftTab === "chart"} onClick={() => setLeftTab("chart")}>
            Flowchart
          </button>
          <button type="button" aria-pressed={leftTab === "text"} onClick={() => setLeftTab("text")}>
            Text
          </button>
        </nav>
        {leftTab === "chart" ? (
          <Flowchart
            pipeline={pipeline}
            graph={graph}
            layout={layout}
            results={results}
            selected={selected}
            onSelect={onSelect}
            edit={edit}
          />
        ) : (
          <TextTab server={server} pipeline={pipeline} edit={edit} />
        )}
      </section>
      <section className="design-picture">
        <button
          type="button"
          onClick={() => {
            const type = window.prompt("Type of the new node");
            const id = type ? window.prompt("Its id", type) : null;
            if (type && id) addNode(type, id);
          }}
        >
          Add node
        </button>
        <button type="button" onClick={runInspection} title="Ctrl+Enter">
          Run inspection
        </button>
        {selected ? (
          <button type="button" onClick={() => edit(["preview", pipeline, selected])}>
            Run node
          </button>
        ) : null}
      </section>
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
      <section className="design-dock">
        <ErrorsTab problems={graph.problems} onSelect={onSelect} />
      </section>
    </div>
  );
}
