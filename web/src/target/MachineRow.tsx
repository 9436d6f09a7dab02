// One machine on the Machines place: where it is, what it runs, and what can be done with it.
import { useState } from "react";
import { AskDialog } from "../shell/AskDialog.tsx";
import { buildText, COMPARE_WORDS, matchTitle, OLD_BUILD, versionTitle } from "./builds.ts";
import { DetailLines, GoBackLink, StateWordView } from "./LineFacts.tsx";
import { liveSlot, stateWord } from "./line_status.ts";
import { useLineReads } from "./line_reads.ts";
import { type Machine, machineLabel, THIS_MACHINE } from "./machines.ts";
import { runCaught } from "./runs.ts";
import type { TargetTools } from "./tools.ts";
import { Button } from "../ui/index.ts";
import { UpdateDialog } from "./UpdateDialog.tsx";
import { stderrOrExit } from "../server/messages.ts";

export interface MachineRowProps {
  machine: Machine;
  tools: TargetTools;
  // Changes whenever the row should read its machine again.
  tick: number;
}

const START_HERE = "Run what is live here, while Velmor is open on this computer.";
const START_LINE = "Start inspecting again with what is live.";
const STOP = "Stop inspecting. It stays stopped until you start it.";

export function MachineRow({ machine, tools, tick }: MachineRowProps) {
  const reads = useLineReads(tools.server, machine, tools.inspection, tick, true, tools.early);
  const [failure, setFailure] = useState("");
  const [busy, setBusy] = useState(false);
  const [updating, setUpdating] = useState(false);
  const [asking, setAsking] = useState(false);
  const label = machineLabel(machine.name);
  const connected = machine.agent !== "";
  const here = machine.name === THIS_MACHINE;
  const state = stateWord(machine, reads.status);
  const status = reads.status ?? undefined;
  const chosen = tools.chosen === machine.name;

  // Runs an action of the row; its failure stays on the row until the next one. Actions that
  // change the line are the user's runs (logged in the console); opening its screen or a copy of
  // what it runs only reads.
  const act = async (argv: string[], after?: (output: string) => void, reading = false) => {
    setBusy(true);
    const run = reading ? await runCaught(tools.server, argv) : await tools.run(argv);
    setBusy(false);
    setFailure(run.exit === 0 ? "" : run.output || `exit ${run.exit}`);
    if (run.exit === 0) after?.(run.stdout);
    reads.reread();
  };

  const openScreen = () =>
    void act(["target", "screen", machine.name], (output) => {
      if (!tools.openScreen(output)) setFailure(`The screen did not open.\n${output.trim()}`);
    }, true);

  const pull = () =>
    void act(["target", "pull", machine.name, "--json"], (output) => {
      try {
        const folder = (JSON.parse(output) as { folder?: unknown }).folder;
        if (typeof folder === "string" && folder !== "") tools.onOpenInspection(folder);
      } catch {
        setFailure(output.trim());
      }
    }, true);

  const forget = () =>
    void act(["target", "rm", machine.name], () => {
      tools.forgotten(machine.name);
    });

  const version = reads.version;
  const nothingLive = !status || !liveSlot(status);
  return (
    <li className={chosen ? "target-row target-row-chosen" : "target-row"} data-machine={machine.name}>
      <div className="target-row-head">
        <Button tone="quiet" className="target-row-name" aria-pressed={chosen} onClick={() => tools.choose(machine.name)}>
          {label}
        </Button>
        <span className="target-address">{connected ? machine.agent : here ? "a folder, made for you" : machine.path}</span>
        <StateWordView state={state} />
      </div>
      {here ? <p className="target-note">Runs while Velmor is open on this computer. A line PC runs its inspection as a service.</p> : null}
      {connected && version ? (
        <p className="target-version" title={versionTitle(label, version)}>
          {version.machine ? buildText(version.machine) : OLD_BUILD}{" "}
          <span className={`tone-${COMPARE_WORDS[version.compare].tone}`}>{COMPARE_WORDS[version.compare].words}</span>
          {version.compare === "newer" ? (
            <span> {label} runs a newer Velmor than this computer. Update this computer to match.</span>
          ) : version.compare !== "same" ? (
            <Button title={matchTitle(label, version)} onClick={() => setUpdating(true)}>
              Match this computer
            </Button>
          ) : null}
        </p>
      ) : null}
      {status ? <DetailLines status={status} /> : null}
      <div className="target-actions">
        {connected || here ? (
          state.toggle === "stop" ? (
            <Button title={STOP} disabled={busy} onClick={() => void act(["stop", machine.name])}>
              Stop
            </Button>
          ) : (
            <Button
              title={here ? START_HERE : START_LINE}
              disabled={busy || state.toggle === "none"}
              onClick={() => void act(["start", machine.name])}
            >
              Start
            </Button>
          )
        ) : null}
        {connected ? (
          <>
            <Button title="The operators' screen for this line." disabled={busy} onClick={openScreen}>
              Open line screen
            </Button>
            <Button
              title={nothingLive ? "Nothing is live on this line to open." : "Copy what this line runs into a new folder here, and open it."}
              disabled={busy || nothingLive}
              onClick={pull}
            >
              Open in editor
            </Button>
          </>
        ) : null}
        {!here ? (
          <Button
            title={connected ? "Forget this computer and its token." : "Forget this folder. Nothing in it is deleted."}
            disabled={busy}
            onClick={forget}
          >
            Forget
          </Button>
        ) : null}
      </div>
      {status ? (
        <GoBackLink status={status} machine={machine.name} label={label} run={tools.run} headed={false} onDone={() => { tools.resetDeploy(); reads.reread(); }} />
      ) : null}
      {connected && reads.clock?.off ? (
        <p className="target-clock">
          {reads.clock.words}.{" "}
          <Button small title="Records from this machine carry its own time. It asks first." onClick={() => setAsking(true)}>
            Set to this computer's time
          </Button>
        </p>
      ) : null}
      {failure ? <pre className="tone-bad target-failure">{failure}</pre> : null}
      {asking && reads.clock ? (
        <AskDialog
          title="Set clock"
          text={clockQuestion(label, reads.clock.deskMs, reads.clock.machineMs)}
          choices={[
            {
              label: "Set clock",
              act: () => {
                setAsking(false);
                void tools.server.runVerb(["target", "clock", machine.name, "--set", "--json"]).then(
                  (answer) => setFailure(answer.exit === 0 ? "" : stderrOrExit(answer)),
                  (error: unknown) => setFailure(error instanceof Error ? error.message : String(error)),
                ).finally(reads.reread);
              },
            },
          ]}
          onCancel={() => setAsking(false)}
        />
      ) : null}
      {updating && version ? (
        <UpdateDialog
          server={tools.server}
          machine={machine.name}
          label={label}
          comparison={version}
          onEnded={reads.reread}
          onClose={() => setUpdating(false)}
        />
      ) : null}
    </li>
  );
}

export function clockQuestion(label: string, deskMs?: number, machineMs?: number): string {
  const desk = deskMs !== undefined ? ` (${new Date(deskMs).toLocaleString()})` : "";
  const machine = machineMs !== undefined ? ` It says ${new Date(machineMs).toLocaleString()} now.` : "";
  return `Set ${label}'s clock to this computer's time${desk}?${machine}`;
}

