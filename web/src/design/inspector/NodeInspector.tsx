// The Design page's node panel: the selected node's name, kind and summary, and its Settings,
// Results, Annotations and Comments tabs. Every change is a command line of the program.
import "./inspector.css";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { ServerLayer } from "../../server/client.ts";
import { failedVerbMessage } from "../../server/messages.ts";
import { AnnotationsTab } from "./AnnotationsTab.tsx";
import { CommentsTab } from "./CommentsTab.tsx";
import { InspectorContext, type InspectorShared } from "./inspector_context.ts";
import { anyRun, nodeRecord } from "./node_results.ts";
import { type Graph, type GraphNode, isOwnType, type Manifest, paramValue, type Variable, variablesOf } from "./records.ts";
import { resultsMarked, runTime } from "./results_text.ts";
import { ResultsTab } from "./ResultsTab.tsx";
import { settingGroups } from "./rows.ts";
import { SettingRow } from "./SettingRow.tsx";
import { RecordTable } from "./RecordTable.tsx";
import { RowWriteQueue, writeArgv, writtenAnywayNotes, type WriteResult } from "./write_queue.ts";
import { Tabs, TextField } from "../../ui/index.ts";

export interface NodeInspectorProps {
  server: ServerLayer;
  pipeline: string;
  nodeId: string | null;
  graph: unknown;
  results: unknown;
  onChanged(): void;
  // A rename succeeded: the page selects the node by its new id.
  onRenamed?(to: string): void;
}

const TABS = ["Settings", "Results", "Annotations", "Comments"] as const;
type Tab = (typeof TABS)[number];

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

function NameField(props: { id: string; onRename(to: string): Promise<boolean> }) {
  const [text, setText] = useState(props.id);
  const escaped = useRef(false);
  useEffect(() => setText(props.id), [props.id]);
  const leave = async () => {
    if (escaped.current) {
      escaped.current = false;
      return;
    }
    const to = text.trim();
    if (to === "" || to === props.id) return setText(props.id);
    if (!(await props.onRename(to))) setText(props.id);
  };
  return (
    <TextField
      inline
      label="This node's name"
      className="inspector-name"
      title="Renaming it updates every node that refers to it."
      value={text}
      onChange={setText}
      onKeyDown={(event) => {
        if (event.key === "Enter") event.currentTarget.blur();
        if (event.key === "Escape") {
          escaped.current = true;
          setText(props.id);
          event.currentTarget.blur();
        }
      }}
      onBlur={() => void leave()}
    />
  );
}

export function NodeInspector({ server, pipeline, nodeId, graph, results, onChanged, onRenamed }: NodeInspectorProps) {
  const nodes = useMemo(() => ((graph as Graph | null)?.node ?? []) as GraphNode[], [graph]);
  const variants = useMemo(() => (graph as Graph | null)?.variants ?? [], [graph]);
  const node = nodes.find((n) => n.id === nodeId);
  const [manifest, setManifest] = useState<Manifest>();
  const [variables, setVariables] = useState<Variable[]>([]);
  const [failure, setFailure] = useState<string>();
  const [busy, setBusy] = useState<ReadonlySet<string>>(new Set());
  const [tab, setTab] = useState<Tab>("Settings");
  const [group, setGroup] = useState<string>();
  const [comments, setComments] = useState<{ pipeline?: string; nodes?: Record<string, { above?: string; inside?: string }> }>();
  const [workings, setWorkings] = useState<Array<{ param: string; workings: string; result: unknown }>>([]);
  // What `gym node` says of a cnn node's model; absent parts are null.
  const [gym, setGym] = useState<{ cnn?: boolean; project?: string | null; run?: string | null; threshold?: number | null; model?: string | null }>();
  const queue = useRef(new RowWriteQueue());
  const type = node?.type;

  useEffect(() => {
    queue.current = new RowWriteQueue();
    setGroup(undefined);
  }, [nodeId]);
  // The node as read again after any write, this panel's or another's.
  useEffect(() => queue.current.forgetWritten(), [node]);
  useEffect(() => {
    if (!type) return setManifest(undefined);
    let current = true;
    server
      .runVerbJson(["describe", type, "--pipeline", pipeline])
      .then((json) => current && setManifest(json as Manifest))
      .catch((error: unknown) => current && setFailure(messageOf(error)));
    return () => void (current = false);
  }, [server, pipeline, type]);
  useEffect(() => {
    if (type !== "cnn" || !nodeId) return setGym(undefined);
    server
      .runVerbJson(["gym", "node", pipeline, nodeId])
      .then((json) => setGym(json as typeof gym))
      .catch(() => setGym(undefined));
  }, [server, pipeline, nodeId, type, graph]);
  useEffect(() => {
    server
      .runVerbJson(["variable", pipeline, "ls"])
      .then((json) => setVariables(variablesOf(json)))
      .catch(() => setVariables([]));
    server
      .runVerbJson(["comments", pipeline])
      .then((json) => setComments(json as typeof comments))
      .catch(() => setComments(undefined));
  }, [server, pipeline, graph]);
  useEffect(() => {
    if (tab !== "Results" || !nodeId || !results) return;
    server
      .runVerbJson(["explain", pipeline, nodeId])
      .then((json) => setWorkings(((json as { expression?: typeof workings }).expression ?? []).slice()))
      .catch(() => setWorkings([]));
  }, [server, pipeline, nodeId, tab, results]);

  // Runs one command; gives its failure, or the problems it noted while writing anyway.
  const runWrite = useCallback(
    async (argv: string[]): Promise<WriteResult> => {
      try {
        const answer = await server.runVerb(argv);
        if (answer.exit === 0) return { notes: writtenAnywayNotes(answer.stderr) };
        return { failed: failedVerbMessage(argv, answer) };
      } catch (error) {
        return { failed: messageOf(error) };
      }
    },
    [server],
  );
  const run = useCallback(async (argv: string[]) => (await runWrite(argv)).failed, [runWrite]);

  const shared: InspectorShared | null = useMemo(() => {
    if (!node) return null;
    return {
      server,
      pipeline,
      node,
      manifest,
      nodes,
      variables,
      variants,
      busy,
      fail: setFailure,
      write: async (path, value, required) => {
        const key = path;
        setBusy((held) => new Set([...held, key]));
        let notes: string | undefined;
        const outcome = await queue.current.write(key, value, async () => {
          const result = await runWrite(writeArgv(pipeline, node.id, path, value, required));
          notes = result.notes;
          return result.failed;
        });
        setBusy((held) => new Set([...held].filter((k) => k !== key)));
        if (outcome === "unchanged") return {};
        if (outcome !== "sent") {
          setFailure(outcome.failed);
          return { failed: outcome.failed };
        }
        setFailure(undefined);
        onChanged();
        return { notes };
      },
    };
  }, [server, pipeline, node, manifest, nodes, variables, variants, busy, runWrite, onChanged]);

  if (!node || !shared) {
    const note = comments?.pipeline ?? "";
    return (
      <aside className="inspector">
        <p className="inspector-none">Choose a node on the flowchart to see its settings.</p>
        {comments && (
          <CommentsTab
            above={note}
            inside=""
            nodeSelected={false}
            onKeep={async (text) => keepNote(text, undefined)}
          />
        )}
      </aside>
    );
  }

  async function keepNote(text: string, id: string | undefined): Promise<boolean> {
    const failed = await run(["comments", pipeline, ...(id ? [id] : []), "--set", text]);
    if (failed) setFailure(failed);
    else onChanged();
    return failed === undefined;
  }

  const rename = async (to: string) => {
    const failed = await run(["rename", pipeline, node.id, to]);
    if (failed) {
      setFailure(failed);
      return false;
    }
    setFailure(undefined);
    onRenamed?.(to);
    onChanged();
    return true;
  };

  const record = nodeRecord(results, node.id);
  const groups = manifest ? settingGroups(manifest, node) : [];
  const shownGroup = groups.find((g) => g.name === group) ?? groups[0];
  // The documentation viewer shows the page its address's hash names.
  const docsPage = `docs/index.html#nodes/${encodeURIComponent(node.type)}`;
  const nodeComments = comments?.nodes?.[node.id];
  return (
    <InspectorContext.Provider value={shared}>
      <aside className="inspector" data-node={node.id}>
        <header className="inspector-header">
          <NameField id={node.id} onRename={rename} />
          <span className="inspector-type">{manifest?.type.name ?? node.type}</span>
          {manifest?.type.summary && (
            <p className="inspector-summary">
              {manifest.type.summary}{" "}
              <a href={docsPage} target="_blank" rel="noreferrer">
                More about it
              </a>
            </p>
          )}
          {gym && (
            <p className="inspector-gym">
              {gym.project
                ? `Trained in the Gym: project ${gym.project}, run ${runTime(gym.run ?? undefined)}${
                    typeof gym.threshold === "number" ? `, threshold ${gym.threshold}` : ""
                  }.`
                : gym.model
                  ? "Its model was not made in this inspection\u2019s Gym."
                  : "No model yet: the Gym trains one."}{" "}
              <a href="#gym">Open in Gym</a>
            </p>
          )}
          {isOwnType(manifest) && (
            <p>
              A node of your own, from this inspection's nodes/ folder. <a href="#node-builder">Open in Node Builder</a>
            </p>
          )}
        </header>
        {failure && <p className="inspector-failure">{failure}</p>}
        <Tabs
          label="Node panel"
          className="inspector-tabs"
          tabs={TABS.map((t) => ({ id: t, label: t, marked: t === "Results" && resultsMarked(record) }))}
          selected={tab}
          onSelect={(t) => setTab(t as Tab)}
        />
        {tab === "Settings" && shownGroup && (
          <div className="inspector-settings">
            {groups.length > 1 && (
              <Tabs
                label="Groups of settings"
                className="inspector-rail"
                tabs={groups.map((g) => ({ id: g.name, label: g.name }))}
                selected={shownGroup.name}
                onSelect={setGroup}
              />
            )}
            <div className="inspector-rows">
              {shownGroup.rows.map((row) => (
                <SettingRow key={row.path} row={row} docsPage={docsPage} />
              ))}
              {shownGroup.lists.map((list) => (
                <div key={list.path} className="inspector-row inspector-row-table" data-row={list.path}>
                  <span className="ui-field-label inspector-path">
                    {list.path}
                    {list.required ? "*" : ""}
                  </span>
                  <RecordTable
                    path={list.path}
                    columns={list.columns}
                    required={list.required}
                    defaultValue={undefined}
                    value={paramValue(node.params, list.path)}
                    disabled={busy.has(list.path)}
                    onWrite={(text) => shared.write(list.path, text, list.required)}
                  />
                </div>
              ))}
              {shownGroup.device && (
                <p className="inspector-note">
                  These are written into the camera itself, and kept in the inspection so they travel with it.
                </p>
              )}
            </div>
          </div>
        )}
        {tab === "Results" && <ResultsTab node={node} record={record} anyRun={anyRun(results)} workings={workings} />}
        {tab === "Annotations" && <AnnotationsTab manifest={manifest} node={node} />}
        {tab === "Comments" && (
          <CommentsTab
            above={nodeComments?.above ?? ""}
            inside={nodeComments?.inside ?? ""}
            nodeSelected
            onKeep={(text) => keepNote(text, node.id)}
          />
        )}
      </aside>
    </InspectorContext.Provider>
  );
}
