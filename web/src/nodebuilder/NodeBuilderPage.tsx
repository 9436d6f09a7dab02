// The Node Builder page: the inspection's own plug-in nodes, made, edited, built, tried and
// checked here. Every action is a `node` command (and `graph`, `preview`, `results`, `add`,
// `connect`) sent through the server layer.
import "./nodebuilder.css";
import { useCallback, useEffect, useRef, useState } from "react";
import { failedVerbMessage } from "../server/messages.ts";
import { readStored, writeStored } from "../server/storage.ts";
import { editPath, type PageProps } from "../shell/page_props.ts";
import { Rail, rememberPlace, storedPlace, type Place } from "../shell/Rail.tsx";
import { buildLine, readBuildAnswer, type BuildAnswer } from "./build_answer.ts";
import { CheckPlace } from "./CheckPlace.tsx";
import { CodePlace } from "./CodePlace.tsx";
import { DefinePlace } from "./DefinePlace.tsx";
import { NewNodePlace } from "./NewNodePlace.tsx";
import { messageOf, type NodePlaceProps } from "./node_context.ts";
import { editable, readNodeList, type NodeEntry } from "./node_list.ts";
import { ProjectsPlace } from "./ProjectsPlace.tsx";
import { TryPlace } from "./TryPlace.tsx";
import { SelectField } from "../ui/index.ts";

export const CHOSEN_KEY = "velmor.node-chosen";
export const SPOT_KEY = "velmor.node-spot";

type Spot = "projects" | "new" | "define" | "code" | "try" | "check";

const NODE_PLACES: Place<Spot>[] = [
  { key: "define", label: "Define", hint: "What it reads, what can be set, and what it answers." },
  { key: "code", label: "Code", hint: "What it does, in Rust. Build it here." },
  { key: "try", label: "Try", hint: "Run it on one picture, and keep the answer." },
  { key: "check", label: "Check", hint: "What stands between it and a deploy." },
];

const PLACES: Place<Spot>[] = [
  { key: "projects", label: "Projects", hint: "Every node of this inspection: new, rename, delete, export, import." },
  { key: "new", label: "New node", hint: "Start a node of your own, from one that works." },
  ...NODE_PLACES,
];

// The rail's line about the chosen node's build: the last build here, else what the list says.
function railBuildLine(node: NodeEntry, build: BuildAnswer | undefined): string {
  if (build) return buildLine(build);
  if (!editable(node)) return "folder gone";
  return node.problem ? "node.toml does not read" : node.state;
}

export function NodeBuilderPage({ server, pipeline, editing, onEdited, onOpenPage }: PageProps) {
  const target = editPath({ pipeline, editing });
  const [nodes, setNodes] = useState<NodeEntry[]>([]);
  const [checking, setChecking] = useState(false);
  const [failure, setFailure] = useState("");
  const [chosen, setChosen] = useState(() => readStored("local", CHOSEN_KEY));
  const [spot, setSpot] = useState<Spot>(() => storedPlace(SPOT_KEY, PLACES));
  const [builds, setBuilds] = useState<Record<string, BuildAnswer>>({});
  const [building, setBuilding] = useState(false);
  const [saveRefusal, setSaveRefusal] = useState("");
  const listed = useRef(0);

  const choose = useCallback((id: string) => {
    setChosen(id);
    writeStored("local", CHOSEN_KEY, id);
  }, []);

  const go = useCallback((next: Spot) => {
    setSpot(next);
    rememberPlace(SPOT_KEY, next);
  }, []);

  // Reads the list, then again with the check counts, which take longer.
  const readList = useCallback(async () => {
    if (!target) return;
    const read = ++listed.current;
    try {
      const plain = readNodeList(await server.runVerbJson(["node", "ls", target]));
      if (read !== listed.current) return;
      setNodes(plain);
      setFailure("");
      setChecking(true);
      const checked = readNodeList(await server.runVerbJson(["node", "ls", target, "--checks"]));
      if (read === listed.current) setNodes(checked);
    } catch (error) {
      if (read === listed.current) setFailure(messageOf(error));
    } finally {
      if (read === listed.current) setChecking(false);
    }
  }, [server, target]);

  useEffect(() => {
    void readList();
  }, [readList]);

  const node = nodes.find((entry) => entry.id === chosen && editable(entry)) as (NodeEntry & { folder: string }) | undefined;
  const shown: Spot = !node && NODE_PLACES.some((place) => place.key === spot) ? "projects" : spot;

  // The top bar's Save: every pending draft written first, then the inspection's draft saved.
  const save = useCallback(async (): Promise<string | undefined> => {
    await server.flushWriters();
    const argv = ["draft", pipeline, "--save"];
    try {
      const answer = await server.runVerb(argv);
      onEdited();
      return answer.exit === 0 ? undefined : failedVerbMessage(argv, answer);
    } catch (error) {
      return messageOf(error);
    }
  }, [server, pipeline, onEdited]);

  const runBuild = useCallback(
    async (saveFirst: boolean) => {
      if (!node) return;
      setBuilding(true);
      try {
        const refused = saveFirst ? await save() : undefined;
        setSaveRefusal(refused ?? "");
        if (refused !== undefined) return;
        const argv = ["node", "build", node.folder, "--json"];
        let build: BuildAnswer;
        try {
          build = readBuildAnswer(await server.runVerb(argv));
        } catch (error) {
          build = { built: false, diagnostics: [], output: messageOf(error) };
        }
        setBuilds((now) => ({ ...now, [node.id]: build }));
        void readList();
      } finally {
        setBuilding(false);
      }
    },
    [node, save, server, readList],
  );

  if (!pipeline) {
    return <p className="node-builder-none">Open an inspection to make nodes of your own for it.</p>;
  }

  const placeProps: NodePlaceProps | undefined = node
    ? {
        server,
        pipeline: target,
        node,
        build: builds[node.id],
        building,
        save,
        runBuild,
        saveRefusal,
        onDraftWritten: onEdited,
        onListChanged: () => void readList(),
        onOpenPage,
      }
    : undefined;

  const rail = PLACES.map((place) => (NODE_PLACES.includes(place) ? { ...place, disabled: !node } : place));
  return (
    <div className="rail-page node-builder">
      <Rail places={rail} current={shown} onChoose={go} placesAbove={1}>
        <SelectField
          label="Node"
          className="rail-chooser"
          title="The node every section below is about."
          value={node?.id ?? ""}
          options={[...(node ? [] : [{ value: "", label: "none yet" }]), ...nodes.filter(editable).map((entry) => ({ value: entry.id, label: entry.id }))]}
          onChange={choose}
        />
        {node ? <p className="rail-build">{railBuildLine(node, builds[node.id])}</p> : null}
      </Rail>
      <div className="rail-pane">
        {failure ? <p role="alert">{failure}</p> : null}
        {shown === "projects" ? (
          <ProjectsPlace
            server={server}
            pipeline={target}
            nodes={nodes}
            checking={checking}
            onDefine={(entry) => {
              choose(entry.id);
              go("define");
            }}
            onChanged={(id) => {
              if (id) choose(id);
              void readList();
              onEdited();
            }}
            onOpenPage={onOpenPage}
          />
        ) : null}
        {shown === "new" ? (
          <NewNodePlace
            server={server}
            pipeline={target}
            onMade={(id) => {
              choose(id);
              void readList().then(() => go("define"));
              onEdited();
            }}
          />
        ) : null}
        {placeProps && shown === "define" ? <DefinePlace key={node!.id} {...placeProps} /> : null}
        {placeProps && shown === "code" ? <CodePlace key={node!.id} {...placeProps} /> : null}
        {placeProps && shown === "try" ? <TryPlace key={node!.id} {...placeProps} /> : null}
        {placeProps && shown === "check" ? <CheckPlace key={node!.id} {...placeProps} /> : null}
      </div>
    </div>
  );
}
