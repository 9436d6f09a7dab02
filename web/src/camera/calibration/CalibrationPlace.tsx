// The Camera page's Calibration place: millimetres per pixel, or a camera-to-robot map, measured
// by `calibrate`, shown over the picture, saved and attached to the inspection.
import { useCallback, useEffect, useReducer, useState } from "react";
import type { ServerLayer } from "../../server/client.ts";
import { failedVerbMessage } from "../../server/messages.ts";
import { readStored, writeStored } from "../../server/storage.ts";
import type { CameraQueue } from "../camera_queue.ts";
import {
  attachArgvs,
  attachTargets,
  misfitDiagnosis,
  noTargetText,
  summaryLines,
  type AttachTarget,
  type CalibrationAnswer,
  type GraphNode,
} from "./calibration_answer.ts";
import {
  CALIBRATION_FOLDERS_KEY,
  CALIBRATION_KIND_KEY,
  CALIBRATION_KINDS,
  CALIBRATION_SAVE_KEY,
  calibrateLine,
  calibrationBlocker,
  calibrationFileName,
  completeStops,
  defaultSaveFolder,
  EMPTY_CALIBRATION_FORM,
  folderKey,
  joinedPath,
  kindOf,
  readFolders,
  stopNumbers,
  type CalibrationForm,
  type CalibrationKind,
} from "./calibration_form.ts";
import { CalibrationOverlay } from "./CalibrationOverlay.tsx";
import { decodedAhead } from "./decoded_ahead.ts";
import { overlayCaption, overlayMarks } from "./overlay_marks.ts";
import { ToolFailure, ToolStatus, useToolFailure } from "../tuning/ToolStatus.tsx";
import { capitalised } from "../tuning/tune_answer.ts";
import { RobotStops } from "./RobotStops.tsx";
import { pixelOfResults, pointOutputs, stopFailureText, type GraphNodeOutputs } from "./robot_find.ts";
import { Button, Checkbox, Radio, SelectField, TextField } from "../../ui/index.ts";
import "./calibration.css";

export interface CalibrationPlaceProps {
  server: ServerLayer;
  // The inspection a saved calibration is attached to ("" when none is open).
  pipeline: string;
  // The machine whose camera this is ("" for this computer).
  machine: string;
  // The chosen camera's name ("" when none is chosen).
  camera: string;
  queue: CameraQueue;
  onEdited: () => void;
  // The page's failure line; without it the place shows its failures itself.
  fail?: (message: string) => void;
}

interface Saved {
  file: string;
  // The nodes the file can be attached to, once the graph was read.
  targets?: AttachTarget[];
  attached?: string;
}

// What the place holds for one inspection, machine and camera while the page lives.
interface Held {
  kind: CalibrationKind;
  form: CalibrationForm;
  point: string;
  fileName: string;
  answer?: CalibrationAnswer;
  refused?: CalibrationAnswer;
  // Counts the answers, so each one's picture is shown afresh.
  answers?: number;
  saved?: Saved;
}

const held = new Map<string, Held>();

function heldFor(key: string, camera: string): Held {
  let state = held.get(key);
  if (!state) {
    const kind = kindOf(readStored("local", CALIBRATION_KIND_KEY));
    state = { kind, form: EMPTY_CALIBRATION_FORM, point: "", fileName: calibrationFileName(camera, kind) };
    held.set(key, state);
  }
  return state;
}

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

interface GraphAnswer {
  node?: (GraphNode & GraphNodeOutputs)[];
}

export function CalibrationPlace({ server, pipeline, machine, camera, queue, onEdited, fail }: CalibrationPlaceProps) {
  const key = `${pipeline}\n${machine}\n${camera}`;
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const state = heldFor(key, camera);
  const [failure, setFailure] = useToolFailure(fail);
  const [busy, setBusy] = useState("");
  const [finding, setFinding] = useState<number | undefined>();
  const [nodes, setNodes] = useState<(GraphNode & GraphNodeOutputs)[]>([]);
  // The folder typed (or stored) for saving; until there is one, the open inspection's.
  const [typedSaveFolder, setSaveFolder] = useState<string | null>(() => readStored("local", CALIBRATION_SAVE_KEY) || null);
  const saveFolder = typedSaveFolder ?? defaultSaveFolder(pipeline);
  const [folders, setFolders] = useState(() => readFolders(readStored("local", CALIBRATION_FOLDERS_KEY)));
  const pictureFolder = folders[folderKey(machine, camera)] ?? "";

  const update = useCallback(
    (patch: Partial<Held>) => {
      held.set(key, { ...heldFor(key, camera), ...patch });
      redraw();
    },
    [key, camera],
  );
  const { kind, form } = state;
  const setForm = (patch: Partial<CalibrationForm>) => update({ form: { ...form, ...patch } });

  const readGraph = useCallback(async (): Promise<(GraphNode & GraphNodeOutputs)[]> => {
    if (pipeline === "") return [];
    const graph = (await server.runVerbJson(["graph", pipeline])) as GraphAnswer;
    const list = Array.isArray(graph.node) ? graph.node : [];
    setNodes(list);
    return list;
  }, [server, pipeline]);

  useEffect(() => {
    readGraph().catch(() => setNodes([]));
  }, [readGraph]);

  const points = pointOutputs(nodes);
  const point = state.point !== "" ? state.point : (points[0] ?? "");

  function chooseKind(next: CalibrationKind) {
    writeStored("local", CALIBRATION_KIND_KEY, next);
    update({ kind: next, answer: undefined, refused: undefined, saved: undefined, fileName: calibrationFileName(camera, next) });
  }

  function choosePictureFolder(folder: string) {
    const next = { ...folders, [folderKey(machine, camera)]: folder };
    if (folder === "") delete next[folderKey(machine, camera)];
    setFolders(next);
    writeStored("local", CALIBRATION_FOLDERS_KEY, JSON.stringify(next));
  }

  function chooseSaveFolder(folder: string) {
    setSaveFolder(folder);
    writeStored("local", CALIBRATION_SAVE_KEY, folder);
  }

  // Measures, or saves into `file`: the answer (or the refusal) replaces the last one.
  async function calibrate(measured: CalibrationForm, file?: string): Promise<CalibrationAnswer | undefined> {
    const line = calibrateLine(kind, measured, file);
    const answer = await server.runVerb(line.argv, line.stdin === undefined ? {} : { stdin: line.stdin });
    let parsed: CalibrationAnswer | undefined;
    try {
      parsed = answer.stdout.trim() === "" ? undefined : (JSON.parse(answer.stdout) as CalibrationAnswer);
    } catch {
      parsed = undefined;
    }
    const answers = (heldFor(key, camera).answers ?? 0) + 1;
    if (parsed && typeof parsed.error === "string") {
      update({ form: measured, answer: undefined, refused: parsed, saved: undefined, answers });
      return undefined;
    }
    if (answer.exit !== 0 || !parsed) throw new Error(failedVerbMessage(line.argv, answer));
    if (parsed.image) await decodedAhead(parsed.image.png);
    update({ form: measured, answer: parsed, refused: undefined, saved: undefined, answers });
    return parsed;
  }

  async function act(label: string, work: () => Promise<void>) {
    setFailure("");
    setBusy(label);
    try {
      await work();
    } catch (error) {
      setFailure(messageOf(error));
    } finally {
      setBusy("");
    }
  }

  const measure = (measured: CalibrationForm = form) => act("Measuring…", async () => void (await calibrate(measured)));

  const save = () =>
    act("Saving…", async () => {
      const file = joinedPath(saveFolder, state.fileName);
      const answer = await calibrate(form, file);
      if (!answer) return;
      const list = await readGraph();
      update({ answer, saved: { file, targets: attachTargets(list, answer) } });
    });

  const attach = (target: AttachTarget) =>
    act("Attaching…", async () => {
      const browsed = (await server.runVerbJson(["browse", saveFolder, "--in", pipeline])) as { path?: unknown };
      const folder = typeof browsed.path === "string" ? browsed.path : saveFolder;
      const path = joinedPath(folder, state.fileName);
      for (const argv of attachArgvs(pipeline, target, path)) {
        const answer = await server.runVerb(argv);
        if (answer.exit !== 0) throw new Error(failedVerbMessage(argv, answer));
      }
      const saved = heldFor(key, camera).saved;
      update({ saved: saved && { ...saved, attached: `${target.node}.${target.param} = ${path}` } });
      onEdited();
    });

  const takePicture = () =>
    act("Taking a picture…", async () => {
      const saved = (await queue.run("saving a picture", () =>
        server.runVerbJson(["camera", "save", camera, pictureFolder]),
      )) as { absolute?: unknown };
      setForm({ picture: String(saved.absolute ?? "") });
    });

  async function find(index: number) {
    setFailure("");
    setFinding(index);
    let picture = "";
    try {
      const saved = (await queue.run("saving a picture", () =>
        server.runVerbJson(["camera", "save", camera, pictureFolder]),
      )) as { absolute?: unknown };
      picture = String(saved.absolute ?? "");
      const argv = ["run", pipeline, "--input", picture, "--author", "--json"];
      const ran = await server.runVerb(argv);
      if (ran.exit >= 3 || ran.stdout.trim() === "") throw new Error(failedVerbMessage(argv, ran));
      const pixel = pixelOfResults(await server.runVerbJson(["results", pipeline]), point);
      if (!pixel.ok) {
        setFailure(stopFailureText(index + 1, pixel.reason, picture));
        return;
      }
      const stops = heldFor(key, camera).form.stops.map((stop, i) =>
        i === index ? { ...stop, pixelX: pixel.x.toFixed(3), pixelY: pixel.y.toFixed(3) } : stop,
      );
      update({ form: { ...heldFor(key, camera).form, stops } });
    } catch (error) {
      setFailure(messageOf(error));
    } finally {
      setFinding(undefined);
    }
  }

  const blocker =
    calibrationBlocker(kind, form) ??
    (kind === "robot" && completeStops(form.stops).length === 0 ? "Type the robot's and the pixel's place of at least one stop." : undefined);
  const greyed = busy !== "" || blocker !== undefined;
  const shown = state.answer ?? state.refused;
  const marks = state.answer ? overlayMarks(state.answer) : undefined;
  const findBlocker =
    camera === "" ? "Choose a camera first." : pictureFolder === "" ? "Choose a folder for the pictures first." : point === "" ? "Choose the point to read." : undefined;

  // Each complete stop's residual, from the robot answer's points in the order they were sent.
  const residuals: (number | undefined)[] = [];
  if (state.answer?.method === "robot") {
    let next = 0;
    for (const stop of form.stops) residuals.push(stopNumbers(stop) ? state.answer.found?.[next++]?.residual_mm : undefined);
  }

  const text = (field: keyof CalibrationForm, label: string, placeholder?: string) => (
    <TextField
      label={label}
      placeholder={placeholder}
      value={String(form[field])}
      onChange={(value) => setForm({ [field]: value } as Partial<CalibrationForm>)}
    />
  );
  const wantsPicture = kind === "board" || kind === "dots";

  return (
    <section className="calibration-place" aria-label="Calibration">
      <h2>Calibration</h2>
      <div className="calibration-kinds" role="radiogroup" aria-label="Calibration kind">
        {CALIBRATION_KINDS.map((entry) => (
          <Radio key={entry.kind} title={entry.says} name="calibration-kind" label={entry.label} checked={kind === entry.kind} onChoose={() => chooseKind(entry.kind)} />
        ))}
      </div>
      <p className="calibration-says">{CALIBRATION_KINDS.find((entry) => entry.kind === kind)?.says}</p>
      <div className="calibration-form">
        {wantsPicture || kind === "robot" ? (
          <TextField
            label="Folder for pictures"
            title="Where pictures taken here are saved, on the camera's computer."
            value={pictureFolder}
            onChange={choosePictureFolder}
          />
        ) : null}
        {wantsPicture ? (
          <>
            {text("picture", "Picture", "a picture of the target")}
            <Button
              disabled={busy !== "" || camera === "" || pictureFolder === ""}
              title={camera === "" ? "Choose a camera first." : pictureFolder === "" ? "Choose a folder first." : "Take a picture of the target with the camera."}
              onClick={() => void takePicture()}
            >
              Take a picture
            </Button>
          </>
        ) : null}
        {kind === "scale" ? text("mmPerPx", "Millimetres per pixel") : null}
        {kind === "dots" ? (
          <>
            {text("spacing", "Spacing, mm")}
            {text("diameter", "Dot diameter, px")}
          </>
        ) : null}
        {kind === "board" ? (
          <>
            {text("columns", "Inner corners across")}
            {text("rows", "Inner corners down")}
            {text("square", "Square, mm")}
          </>
        ) : null}
        {wantsPicture ? (
          <Checkbox label="Correct perspective" checked={form.unwarp} onChange={(checked) => setForm({ unwarp: checked })} />
        ) : null}
        {kind === "robot" ? (
          <>
            <SelectField
              label="Map"
              value={form.model}
              options={[
                { value: "affine", label: "affine" },
                { value: "projective", label: "projective" },
              ]}
              onChange={(value) => setForm({ model: value as CalibrationForm["model"] })}
            />
            <SelectField
              label="Point to read"
              value={point}
              options={points.length === 0 ? [{ value: "", label: "no point output" }] : points.map((name) => ({ value: name, label: name }))}
              onChange={(value) => update({ point: value })}
            />
          </>
        ) : null}
        {kind === "board" || kind === "robot" ? text("maxResidual", "Residual limit, mm", "the standard one") : null}
        {text("note", "Note")}
      </div>
      {kind === "robot" ? (
        <RobotStops
          stops={form.stops}
          residuals={residuals}
          findBlocker={findBlocker}
          findTitle={`With the robot at this stop: take a picture and read ${point} from it.`}
          finding={finding}
          onChange={(stops) => setForm({ stops })}
          onFind={(index) => void find(index)}
        />
      ) : null}
      <div className="calibration-buttons">
        <Button disabled={greyed} title={blocker ?? "Measure, and show what was found. Nothing is written."} onClick={() => void measure()}>
          Run
        </Button>
        <ToolStatus busy={busy} blocker={blocker} />
      </div>
      <ToolFailure failure={failure} />
      {state.refused ? <Refusal answer={state.refused} busy={busy !== ""} form={form} onRetry={(next) => void measure(next)} /> : null}
      {shown?.image ? (
        <figure className="calibration-figure" key={state.answers}>
          <CalibrationOverlay picture={shown.image} marks={marks} />
          {state.answer && marks ? <figcaption>{overlayCaption(state.answer, marks)}</figcaption> : null}
        </figure>
      ) : null}
      {state.answer ? (
        <>
          <ul className="calibration-summary" aria-label="Calibration summary">
            {summaryLines(state.answer).map((line) => (
              <li key={line}>{line}</li>
            ))}
          </ul>
          <div className="calibration-save">
            <TextField label="Save into" title="The folder the calibration file is written into." value={saveFolder} onChange={chooseSaveFolder} />
            <TextField label="File name" value={state.fileName} onChange={(value) => update({ fileName: value })} />
            <Button disabled={greyed || state.fileName.trim() === ""} title="Measure again, then write the file." onClick={() => void save()}>
              Save
            </Button>
          </div>
        </>
      ) : null}
      {state.saved ? <SavedFile saved={state.saved} answer={state.answer} busy={busy !== ""} onAttach={(target) => void attach(target)} /> : null}
    </section>
  );
}

function Refusal({
  answer,
  busy,
  form,
  onRetry,
}: {
  answer: CalibrationAnswer;
  busy: boolean;
  form: CalibrationForm;
  onRetry: (form: CalibrationForm) => void;
}) {
  const diagnosis = answer.misfit ? misfitDiagnosis(answer.misfit) : undefined;
  const action = diagnosis?.action;
  return (
    <div className="calibration-refused" role="status">
      <p>
        <strong>Not calibrated.</strong> {capitalised(answer.error ?? "")}
      </p>
      {diagnosis?.lines.map((line) => (
        <p key={line}>{line}</p>
      ))}
      {action ? (
        <Button
          disabled={busy}
          onClick={() => onRetry(action.kind === "unwarp" ? { ...form, unwarp: true } : { ...form, maxResidual: action.limit })}
        >
          {action.label}
        </Button>
      ) : null}
    </div>
  );
}

function SavedFile({
  saved,
  answer,
  busy,
  onAttach,
}: {
  saved: Saved;
  answer: CalibrationAnswer | undefined;
  busy: boolean;
  onAttach: (target: AttachTarget) => void;
}) {
  const targets = saved.targets ?? [];
  return (
    <div className="calibration-saved" aria-label="Saved calibration">
      <p>Saved as {saved.file}.</p>
      {answer && targets.length === 0 ? <p>{noTargetText(answer)}</p> : null}
      <ul>
        {targets.map((target) => (
          <li key={`${target.node}.${target.param}`}>
            {target.dropsScale
              ? `Point ${target.node} at this file, and take out the mm_per_px typed there: a source with two scales has none.`
              : `${target.node}.${target.param}`}{" "}
            <Button disabled={busy} title={`Set ${target.node}.${target.param} to this file.`} onClick={() => onAttach(target)}>
              Attach
            </Button>
          </li>
        ))}
      </ul>
      {saved.attached ? <p className="calibration-attached">{saved.attached}</p> : null}
    </div>
  );
}
