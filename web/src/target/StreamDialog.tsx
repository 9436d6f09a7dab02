// A dialog that runs one streamed command (connect, install, update) and marks its stages from the
// steps the command announces. The password goes on the command's standard input for this one run.
import { type ReactNode, useEffect, useRef, useState } from "react";
import { Button, Dialog } from "../ui/index.ts";
import type { ServerLayer } from "../server/client.ts";
import { type Outcome, type Stage, stageMarks, stageSign, type StreamRun, withEvent } from "./stages.ts";

export interface StreamDialogProps {
  server: ServerLayer;
  title: string;
  stages: readonly Stage[];
  children?: ReactNode;
  canStart: boolean;
  startLabel: string;
  runningLabel: string;
  argv: () => string[];
  password: string;
  outcome: (run: StreamRun) => Outcome | undefined;
  // Called once a run has ended, whatever the outcome.
  onEnded: (run: StreamRun) => void;
  onClose: () => void;
  // Whether closing while it runs stops the run; otherwise the dialog stays until it ends.
  closeAborts: boolean;
}

export function StreamDialog(props: StreamDialogProps) {
  const [run, setRun] = useState<StreamRun>({ phase: "idle", steps: [] });
  const abort = useRef<AbortController | null>(null);
  const running = run.phase === "running";
  const latest = useRef(props);
  latest.current = props;

  // A running stream ends with the dialog.
  useEffect(() => () => abort.current?.abort(), []);

  const close = () => {
    if (running && !props.closeAborts) return;
    abort.current?.abort();
    props.onClose();
  };

  const start = async () => {
    const controller = new AbortController();
    abort.current = controller;
    let current: StreamRun = { phase: "running", steps: [] };
    setRun(current);
    try {
      await props.server.streamVerb(
        props.argv(),
        (event) => {
          // The outcome shows once the stream has ended, together with what ending it clears.
          current = withEvent(current, event);
          setRun({ ...current, phase: "running" });
        },
        { stdin: `${props.password}\n`, signal: controller.signal },
      );
    } catch {
      // A stream that broke off ends like one that said nothing of how it ended.
    }
    if (controller.signal.aborted) return;
    if (current.phase === "running") current = { ...current, phase: "failed" };
    setRun(current);
    abort.current = null;
    latest.current.onEnded(current);
  };

  const outcome = props.outcome(run);
  const marks = stageMarks(props.stages, run);
  const button =
    run.phase === "ok" ? "Done" : running ? props.runningLabel : run.phase === "failed" ? "Try again" : props.startLabel;
  return (
    <Dialog
      title={props.title}
      className="target-dialog"
      onClose={running ? undefined : close}
      actions={
        <>
          <Button
            tone="primary"
            disabled={running || (run.phase !== "ok" && !props.canStart)}
            onClick={() => (run.phase === "ok" ? props.onClose() : void start())}
          >
            {button}
          </Button>
          <Button disabled={running && !props.closeAborts} onClick={close}>
            Close
          </Button>
        </>
      }
    >
        {props.children}
        <ol className="target-stages">
          {props.stages.map((stage, index) => (
            <li key={stage.label} className={`stage-${marks[index]}`}>
              <span className="stage-sign">{stageSign(marks[index]!, index)}</span> {stage.label}
            </li>
          ))}
        </ol>
        {outcome ? (
          <div className={`tone-${outcome.tone} target-outcome`}>
            <p>{outcome.headline}</p>
            {outcome.more ? <p>{outcome.more}</p> : null}
          </div>
        ) : null}
    </Dialog>
  );
}
