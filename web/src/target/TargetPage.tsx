// The Target page of the editor: the machines an inspection can run on, deploying to one, carrying
// an inspection on a file, and a console for any command.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { CAMERA_ON_KEY, readStored, TARGET_KEY, writeStored } from "../server/storage.ts";
import type { PageProps } from "../shell/page_props.ts";
import { type Place, Rail, rememberPlace, storedPlace } from "../shell/Rail.tsx";
import { type Build, readBuild } from "./builds.ts";
import { addToLog, type LogEntry, readLog } from "./console.ts";
import { ConsolePlace } from "./ConsolePlace.tsx";
import { type DeployState, idleDeploy } from "./deploy.ts";
import { runDeploy } from "./deploy_run.ts";
import { DeployPlace } from "./DeployPlace.tsx";
import { FilePlace } from "./FilePlace.tsx";
import { chooserGroups, type Machine, machineLabel, readMachines, THIS_MACHINE } from "./machines.ts";
import { EarlyStatusReads } from "./line_reads.ts";
import { MachinesPlace } from "./MachinesPlace.tsx";
import { userRunner } from "./runs.ts";
import { type Network, readNetworks, type ScanView } from "./scan.ts";
import { openScreenWindow, type TargetTools } from "./tools.ts";
import { SelectField } from "../ui/index.ts";
import "./target.css";

type PlaceKey = "machines" | "deploy" | "file" | "console";

const PLACES: readonly Place<PlaceKey>[] = [
  { key: "machines", label: "Machines", hint: "The machines you can send this inspection to." },
  { key: "deploy", label: "Deploy", hint: "Put this inspection on a machine, and run it there." },
  { key: "file", label: "Carry a file", hint: "Put it on a memory stick, in one file." },
  { key: "console", label: "Console", hint: "Type any command this editor can run." },
];

const PLACE_KEY = "velmor-target-place";

export interface TargetPageProps extends PageProps {
  // False while another page shows.
  visible: boolean;
  // Whether the inspection has changes that are not saved.
  dirty: boolean;
  // Opens `path` as the editor's inspection, on the Design page.
  onOpenInspection: (path: string) => void;
}

export function TargetPage(props: TargetPageProps) {
  const { server, pipeline, visible } = props;
  const [place, setPlace] = useState<PlaceKey>(() => storedPlace(PLACE_KEY, PLACES));
  const [machines, setMachines] = useState<Machine[]>();
  const [chosen, setChosen] = useState(() => readStored("local", TARGET_KEY));
  const [deskBuild, setDeskBuild] = useState<Build>();
  const [networks, setNetworks] = useState<Network[]>([]);
  const [network, setNetwork] = useState("");
  const [log, setLog] = useState<LogEntry[]>(() => readLog());
  const [failure, setFailure] = useState("");
  const [deploy, setDeploy] = useState<DeployState>(() => idleDeploy());
  const [scan, setScan] = useState<ScanView>();
  const [tick, setTick] = useState(0);
  const tickNow = useRef(0);
  tickNow.current = tick;
  const shownOnce = useRef(false);
  const madeHere = useRef(false);

  const addLog = useCallback((entry: LogEntry) => setLog(addToLog(entry)), []);
  const run = useMemo(() => userRunner(server, addLog, setFailure), [server, addLog]);
  // A deploy's steps are logged too, but a failed step is told on its own card, not again above it.
  const deployRun = useMemo(() => userRunner(server, addLog, () => undefined), [server, addLog]);

  const early = useMemo(() => new EarlyStatusReads(), []);
  // Whether the Machines place shows, so a list arriving for it begins its rows' reads at once.
  const rowsShown = useRef(false);
  rowsShown.current = visible && place === "machines";

  const loadMachines = useCallback(async () => {
    let listed: Machine[];
    try {
      listed = readMachines(await server.loadMachines());
    } catch {
      listed = [];
    }
    // A list arriving while the rows show has them read again, from reads begun right here.
    if (rowsShown.current) {
      const next = tickNow.current + 1;
      early.begin(server, listed, pipeline, next);
      setTick(next);
    }
    setMachines(listed);
  }, [server, early, pipeline]);

  useEffect(() => {
    void loadMachines();
    return server.cameraMachineChanged.add(() => void loadMachines());
  }, [server, loadMachines]);

  // Each time the page shows, its rows read their machines again.
  useEffect(() => {
    if (visible) setTick((n) => n + 1);
  }, [visible]);

  // The first time the page shows: this computer's build and its networks, asked once the list is
  // in, so the rows' own reads (issued as they appear) go first.
  useEffect(() => {
    if (!visible || !machines) return;
    if (shownOnce.current) return;
    shownOnce.current = true;
    void server
      .runVerbJson(["--version"])
      .then((answer) => setDeskBuild(readBuild(answer)))
      .catch(() => undefined);
    void server
      .runVerbJson(["target", "networks"])
      .then((answer) => {
        const found = readNetworks(answer);
        setNetworks(found);
        setNetwork(found[0]?.name ?? "");
      })
      .catch(() => undefined);
  }, [visible, machines, server]);

  // This computer's deploy folder is made the first time the page shows a list without it.
  useEffect(() => {
    if (!visible || !machines || madeHere.current) return;
    madeHere.current = true;
    if (machines.some((machine) => machine.name === THIS_MACHINE)) return;
    void run(["target", "here", THIS_MACHINE]).then(() => loadMachines());
  }, [visible, machines, run, loadMachines]);

  const choose = useCallback((name: string) => {
    setChosen(name);
    writeStored("local", TARGET_KEY, name);
  }, []);

  const tools: TargetTools = {
    server,
    inspection: pipeline,
    run,
    chosen,
    choose,
    forgotten: (name) => {
      if (chosen === name) choose("");
      if (server.cameraMachine === name || readStored("local", CAMERA_ON_KEY) === name) server.setCameraMachine("");
      void loadMachines();
    },
    onOpenInspection: props.onOpenInspection,
    openScreen: openScreenWindow,
    resetDeploy: () => setDeploy(idleDeploy()),
    early,
  };

  const chosenMachine = machines?.find((machine) => machine.name === chosen);
  const startDeploy = () => {
    if (!chosenMachine || !pipeline) return;
    setFailure("");
    void runDeploy({
      server,
      run: deployRun,
      inspection: pipeline,
      machine: chosenMachine,
      label: machineLabel(chosenMachine.name),
      update: setDeploy,
    }).then(() => {
      setTick((n) => n + 1);
      void loadMachines();
    });
  };

  const groups = chooserGroups(machines ?? [], chosen);
  const showPlace = (key: PlaceKey) => {
    early.clear();
    setPlace(key);
    rememberPlace(PLACE_KEY, key);
  };

  return (
    <div className="rail-page target-page">
      <Rail places={PLACES} current={place} onChoose={showPlace}>
        <SelectField
          className="target-chooser"
          label="Machine"
          value={chosen}
          options={[
            { value: "", label: "none chosen" },
            ...(groups.unlisted ? [{ value: groups.unlisted, label: groups.unlisted }] : []),
            ...groups.folders.map((entry) => ({ value: entry.name, label: entry.text, group: "Deploy folders" })),
            ...groups.connected.map((entry) => ({ value: entry.name, label: entry.text, group: "Connected computers" })),
          ]}
          onChange={choose}
        />
      </Rail>
      <div className="rail-pane">
        {failure ? (
          <pre className="tone-bad target-page-failure" role="alert">
            {failure}
          </pre>
        ) : null}
        {place === "machines" ? (
          <MachinesPlace
            machines={machines ?? []}
            tools={tools}
            tick={tick}
            add={{
              server,
              deskBuild,
              networks,
              network,
              onNetwork: setNetwork,
              taken: (machines ?? []).map((machine) => machine.name),
              scan,
              onScan: setScan,
              log: addLog,
              setFailure,
              onAdded: (name) => {
                server.setCameraMachine(name);
                void loadMachines();
              },
            }}
          />
        ) : place === "deploy" ? (
          <DeployPlace tools={tools} machine={chosenMachine} dirty={props.dirty} deploy={deploy} onDeploy={startDeploy} tick={tick} />
        ) : place === "file" ? (
          <FilePlace server={server} inspection={pipeline} run={run} />
        ) : (
          <ConsolePlace chosen={chosen} log={log} run={run} />
        )}
      </div>
    </div>
  );
}
