// "Tune the camera", under the live view of the Setup place: `camera tune` searches for the
// setting that meets the chosen goal, streaming its trials, through the page's camera queue.
import { useEffect, useState } from "react";
import type { ServerLayer } from "../../server/client.ts";
import { failedVerbMessage } from "../../server/messages.ts";
import type { CameraQueue } from "../camera_queue.ts";
import { undoArgv, type TuneEvent } from "./tune_answer.ts";
import { startedRun, withTuneEvent, type TuneRun } from "./tune_run.ts";
import {
  EMPTY_TUNE_FORM,
  isBrightnessGoal,
  isScored,
  keepChoice,
  offeredGoals,
  separationResetArgv,
  tuneArgv,
  tuneBlocker,
  tuneNote,
  type TuneForm,
  type TuneGoal,
} from "./tune_form.ts";
import { ToolFailure, ToolStatus, useToolFailure } from "./ToolStatus.tsx";
import { TrialsTable } from "./TrialsTable.tsx";
import { Button, Checkbox, SelectField, TextField } from "../../ui/index.ts";
import "./tune.css";

export interface TuneToolProps {
  server: ServerLayer;
  // The inspection whose camera node a kept result goes to ("" when none is open).
  pipeline: string;
  // The machine whose camera this is ("" for this computer); the server contract appends `--on`.
  machine: string;
  // The chosen camera's name.
  camera: string;
  // The live view's zoom window as "x,y,w,h", or undefined when not zoomed.
  crop: string | undefined;
  queue: CameraQueue;
  onEdited: () => void;
  // Called after a tune or an undo changed the camera, so its settings are read again.
  onCameraChanged?: () => void;
  // The page's failure line; without it the tool shows its failures itself.
  fail?: (message: string) => void;
}

const TUNING_LABEL = "tuning the camera";

export function TuneTool(props: TuneToolProps) {
  const { server, pipeline, machine, camera, crop, queue } = props;
  const [form, setForm] = useState<TuneForm>(EMPTY_TUNE_FORM);
  const [run, setRun] = useState<TuneRun | undefined>();
  const [running, setRunning] = useState(false);
  const [failure, setFailure] = useToolFailure(props.fail);
  const goals = offeredGoals(machine);
  const goal = goals.some((entry) => entry.goal === form.goal) ? form.goal : "exposure";
  const shownForm = { ...form, goal };
  const context = { camera, pipeline, crop };
  const blocker = tuneBlocker(shownForm, context);
  const keep = keepChoice(goal, pipeline);
  const note = tuneNote(goal, crop !== undefined);

  // A run belongs to its camera and goal.
  useEffect(() => setRun(undefined), [camera, machine, goal]);

  const change = (patch: Partial<TuneForm>) => setForm((old) => ({ ...old, ...patch }));

  async function tune(part?: "good" | "bad") {
    const argv = tuneArgv(shownForm, context, part);
    setFailure("");
    setRunning(true);
    let current = startedRun(goal, run);
    setRun(current);
    try {
      await queue.run(TUNING_LABEL, () =>
        server.streamVerb(argv, (event) => {
          const next = withTuneEvent(current, event);
          if (next === current) return;
          current = next;
          setRun(current);
        }),
      );
      if (current.failure) setFailure(current.failure);
      if (current.keptInInspection) props.onEdited();
    } catch (error) {
      setFailure(error instanceof Error ? error.message : String(error));
    } finally {
      setRunning(false);
      props.onCameraChanged?.();
    }
  }

  async function startOver() {
    const argv = separationResetArgv(shownForm, context);
    setFailure("");
    setRunning(true);
    try {
      const answer = await queue.run(TUNING_LABEL, () => server.runVerb(argv));
      if (answer.exit !== 0) throw new Error(failedVerbMessage(argv, answer));
      setRun(undefined);
    } catch (error) {
      setFailure(error instanceof Error ? error.message : String(error));
    } finally {
      setRunning(false);
    }
  }

  async function undo(before: TuneEvent) {
    const argv = undoArgv(camera, before);
    setFailure("");
    try {
      const answer = await queue.run("putting its settings back", () => server.runVerb(argv));
      if (answer.exit !== 0) throw new Error(failedVerbMessage(argv, answer));
      setRun((old) => old && { ...old, outcome: old.outcome && { ...old.outcome, undo: false } });
    } catch (error) {
      setFailure(error instanceof Error ? error.message : String(error));
    } finally {
      props.onCameraChanged?.();
    }
  }

  const greyed = running || blocker !== undefined;
  const busyText = goal === "separation" ? "Measuring…" : "Tuning…";
  const wantsScore = goal === "score" || goal === "repeatability" || goal === "separation";

  return (
    <section className="tune-tool" aria-label="Tune the camera">
      <h3>Tune the camera</h3>
      <fieldset disabled={running} className="tune-form">
        <SelectField
          label="Goal"
          value={goal}
          options={goals.map((entry) => ({ value: entry.goal, label: entry.label }))}
          onChange={(value) => change({ goal: value as TuneGoal })}
        />
        {isBrightnessGoal(goal) ? (
          <TextField
            label="Target brightness, %"
            inputMode="decimal"
            placeholder="as bright as it goes"
            value={form.target}
            onChange={(value) => change({ target: value })}
          />
        ) : null}
        {wantsScore ? <TextField label="Score" placeholder="edge.contrast" value={form.score} onChange={(value) => change({ score: value })} /> : null}
        {goal === "frame-rate" ? (
          <TextField label="Frames a second" inputMode="decimal" value={form.fps} onChange={(value) => change({ fps: value })} />
        ) : null}
        {isScored(goal) || goal === "link" || goal === "frame-rate" ? (
          <TextField label="Frames" inputMode="numeric" value={form.frames} onChange={(value) => change({ frames: value })} />
        ) : null}
        {isBrightnessGoal(goal) || isScored(goal) ? (
          <>
            <TextField
              label="Longest exposure, µs"
              inputMode="decimal"
              value={form.maxExposure}
              onChange={(value) => change({ maxExposure: value })}
            />
            <SelectField
              label="Mains"
              value={form.mains}
              options={[
                { value: "", label: "none" },
                { value: "50", label: "50 Hz" },
                { value: "60", label: "60 Hz" },
              ]}
              onChange={(value) => change({ mains: value as TuneForm["mains"] })}
            />
          </>
        ) : null}
        {isBrightnessGoal(goal) ? (
          <TextField label="Gain feature" value={form.gainFeature} onChange={(value) => change({ gainFeature: value })} />
        ) : null}
        <Checkbox
          className="tune-keep"
          title={keep.title}
          label={keep.label}
          checked={form.keep && keep.greyed === undefined}
          disabled={keep.greyed !== undefined}
          onChange={(checked) => change({ keep: checked })}
        />
      </fieldset>
      {note ? <p className="tune-note">{note}</p> : null}
      <div className="tune-buttons">
        {goal === "separation" ? (
          <>
            <Button disabled={greyed} title={blocker ?? "A good part is under the camera."} onClick={() => void tune("good")}>
              Measure good part
            </Button>
            <Button disabled={greyed} title={blocker ?? "A bad part is under the camera."} onClick={() => void tune("bad")}>
              Measure bad part
            </Button>
            <Button disabled={greyed} title={blocker ?? "Forget the parts measured so far."} onClick={() => void startOver()}>
              Start over
            </Button>
          </>
        ) : (
          <Button tone="primary" disabled={greyed} title={blocker ?? "Search for the setting that meets the goal."} onClick={() => void tune()}>
            Tune
          </Button>
        )}
        <ToolStatus busy={running ? busyText : ""} blocker={blocker} />
      </div>
      <ToolFailure failure={failure} />
      {run?.link ? <p className="tune-link">{run.link}</p> : null}
      {run?.parts ? <p className="tune-parts">{run.parts}</p> : null}
      {run && run.trials.length > 0 ? <TrialsTable goal={run.goal} trials={run.trials} /> : null}
      {run?.outcome ? (
        <p className="tune-outcome" aria-label="Tune outcome">
          {run.outcome.text}{" "}
          {run.outcome.undo && run.before ? (
            <Button title="Put back the settings the camera had before the tune." onClick={() => void undo(run.before!)}>
              Undo
            </Button>
          ) : null}
        </p>
      ) : null}
    </section>
  );
}
