// What the Gym page reads from the `gym` commands' JSON and the command lines it sends.
import { tomlValue } from "../design/inspector/value_text.ts";

export interface GymProject {
  name: string;
  path: string;
  dir: string;
  task?: string;
  captures?: number;
  labelled?: number;
  runs?: number;
  last_run?: { run: string; status: string } | null;
  unsaved?: boolean;
  problem?: string;
  // The region of its gym.toml (the working copy's while it has unsaved changes).
  region?: { x: number; y: number; width: number; height: number } | null;
}

export interface CaptureState {
  capture: string;
  state: "unanswered" | "started" | "left_out" | "labelled";
  answer?: string[];
  why?: string;
}

export interface GymHealth {
  name: string;
  task: string;
  captures: number;
  labelled: number;
  started: number;
  unanswered: number;
  classes: { name: string; count: number; target: number | null }[];
  each: CaptureState[];
  left_out: { capture: string; why: string }[];
  problems: string[];
}

export interface PictureData {
  png: string;
  width: number;
  height: number;
}

export interface ShownCapture {
  capture: string;
  state: CaptureState["state"];
  answer?: string[];
  why?: string;
  // The window of the picture shown, in its pixels.
  view?: ShownView;
  crop?: PictureData;
  crop_why?: string;
  label?: unknown;
  region?: { x: number; y: number; width: number; height: number } | null;
}

export interface ShownView extends PictureData {
  x: number;
  y: number;
  scale: number;
}

export interface RunSummary {
  run: string;
  path: string;
  status: string;
  why?: string | null;
  score?: unknown;
}

// The health line: "classify: 1 capture, 0 labelled, 0 unanswered, 1 left out", the started and
// left-out counts only when there are any, as `gym health` says it.
export function healthText(health: Pick<GymHealth, "task" | "captures" | "labelled" | "unanswered" | "started" | "left_out">): string {
  const captures = health.captures === 1 ? "1 capture" : `${health.captures} captures`;
  const started = health.started > 0 ? `, ${health.started} started` : "";
  const leftOut = health.left_out.length > 0 ? `, ${health.left_out.length} left out` : "";
  return `${health.task}: ${captures}, ${health.labelled} labelled, ${health.unanswered} unanswered${started}${leftOut}`;
}

// Said under the health while gym.toml has a draft: `gym health` and training read the saved
// settings, so the counts are those of the saved project until the change is saved.
export const savedHealthText = "These counts and states are the saved project's: the change to its region counts once it is saved.";

// The word a capture's state is shown with in the list.
export function captureStateText(capture: Pick<CaptureState, "state" | "answer" | "why">): string {
  switch (capture.state) {
    case "labelled":
      return capture.answer && capture.answer.length > 0 ? capture.answer.join(", ") : "nothing here";
    case "started":
      return "started, not done";
    case "left_out":
      return capture.why ? `left out: ${capture.why}` : "left out";
    default:
      return "unanswered";
  }
}

// The answer a classify capture is given: one of the project's classes, or taken off again.
export type ClassifyAnswer = { class: string } | "clear";

export function labelArgv(gym: string, capture: string, answer: ClassifyAnswer): string[] {
  return ["gym", "label", gym, capture, answer === "clear" ? "--clear" : answer.class];
}

export interface TrainChoices {
  epochs?: string;
  flip?: boolean;
}

// `gym train` for the project, with the choices the user made; an epoch count that is not a whole
// positive number is refused here, before anything runs.
export function trainArgv(gym: string, choices: TrainChoices = {}): string[] {
  const argv = ["gym", "train", gym];
  const epochs = choices.epochs?.trim() ?? "";
  if (epochs !== "") {
    if (!/^[1-9][0-9]*$/.test(epochs)) throw new Error(`The number of epochs must be a whole number above 0, not "${epochs}".`);
    argv.push("--epochs", epochs);
  }
  if (choices.flip) argv.push("--flip");
  return argv;
}

// `gym use` of a run into a node; `check` only asks what would change.
export function useArgv(run: string, node: string, pipeline: string, check: boolean): string[] {
  const argv = ["gym", "use", run, "--node", node];
  if (pipeline) argv.push("--pipeline", pipeline);
  if (check) argv.push("--check");
  return argv;
}

// A number as the page shows it: at most three decimals, no trailing zeros.
function shown(value: unknown): string {
  return typeof value === "number" ? String(Math.round(value * 1000) / 1000) : String(value);
}

// A score object (or number) as one line: "accuracy 0.95, loss 0.1".
export function scoreText(score: unknown): string {
  if (score === null || score === undefined) return "–";
  if (typeof score !== "object") return shown(score);
  return Object.entries(score as Record<string, unknown>)
    .filter(([, value]) => value !== null && typeof value !== "object")
    .map(([key, value]) => `${key.replace(/_/g, " ")} ${shown(value)}`)
    .join(", ");
}

// What a training run has come to after one event of its stream.
export type TrainProgress =
  | { kind: "going"; text?: string }
  | { kind: "finished"; text: string }
  | { kind: "failed"; text: string };

export function trainProgress(event: Record<string, unknown>): TrainProgress {
  switch (event.event) {
    case "epoch": {
      const parts = [`Epoch ${shown(event.epoch)} of ${shown(event.epochs)}`];
      if (typeof event.loss === "number") parts.push(`loss ${shown(event.loss)}`);
      if (event.train !== undefined) parts.push(`train ${scoreText(event.train)}`);
      if (event.held_out !== undefined) parts.push(`held out ${scoreText(event.held_out)}`);
      return { kind: "going", text: parts.join(" · ") };
    }
    case "log":
      return { kind: "going", text: typeof event.line === "string" ? event.line : undefined };
    case "finished": {
      const run = event.run as { run?: unknown } | string | undefined;
      const name = typeof run === "string" ? run : typeof run?.run === "string" ? run.run : "";
      return { kind: "finished", text: name ? `Training finished: ${name}.` : "Training finished." };
    }
    case "failed":
    case "error": {
      const why = String(event.why ?? event.error ?? "training stopped");
      const fix = typeof event.fix === "string" && event.fix ? ` ${event.fix}` : "";
      return { kind: "failed", text: `${why.charAt(0).toUpperCase()}${why.slice(1)}${fix}` };
    }
    case "done":
      return event.ok === false
        ? { kind: "failed", text: String(event.reason ?? "Training stopped.") }
        : { kind: "finished", text: "Training finished." };
    default:
      return { kind: "going" };
  }
}

// One folder the line keeps pictures in for the Gym (a `dataset_writer` node), and how many of its
// pictures the project has not taken in yet.
export interface GymSource {
  dataset: string;
  new: number;
  node: string | null;
  path: string;
  pictures: number;
}

// The inspection's pipeline file: `gym sources` wants the file itself, not its folder.
export function pipelineFile(pipeline: string): string {
  const trimmed = pipeline.replace(/\/+$/, "");
  return /\.toml$/i.test(trimmed) ? trimmed : `${trimmed}/pipeline.toml`;
}

export function sourcesArgv(pipeline: string, gym: string): string[] {
  return ["gym", "sources", pipelineFile(pipeline), gym];
}

// A source as one line: "keep (parts): 5 pictures, 3 new".
export function sourceText(source: GymSource): string {
  const pictures = source.pictures === 1 ? "1 picture" : `${source.pictures} pictures`;
  return `${source.node ?? "?"} (${source.dataset}): ${pictures}, ${source.new} new`;
}

// The ids of the cnn nodes in a `graph` answer, in file order.
export function cnnNodeIds(graph: unknown): string[] {
  const nodes = (graph as { node?: unknown } | null)?.node;
  if (!Array.isArray(nodes)) return [];
  return nodes
    .filter((node): node is { id: string; type: string } => typeof node?.id === "string" && node?.type === "cnn")
    .map((node) => node.id);
}

// Which model a node runs and which project and run made it (`gym node`).
export interface NodeModel {
  cnn: boolean;
  model: string | null;
  node: string;
  path: string | null;
  project: string | null;
  run: string | null;
  threshold: number | null;
}

export function nodeModelArgv(pipeline: string, node: string): string[] {
  return ["gym", "node", pipeline, node];
}

// A node's model as one line, worded as `gym node` words it.
export function nodeModelText(answer: NodeModel): string {
  if (!answer.cnn) return "not a cnn node: the Gym makes models for cnn nodes only";
  if (answer.project && answer.run) {
    const threshold = answer.threshold === null ? "(default)" : String(answer.threshold);
    return `project ${answer.project}, run ${answer.run}, threshold ${threshold}`;
  }
  if (answer.model) return `${answer.model} was not made by a Gym project of this inspection`;
  return "no model yet: a Gym project's Use puts one in";
}

// Whether the training environment is ready (`gym toolchain`), and what installing it would do.
export interface ToolchainState {
  ready: boolean;
  problem?: string | null;
  fix?: string | null;
  device?: string | null;
  torch?: string | null;
  note?: string | null;
  env?: string;
  install?: string[];
  downloads?: string[];
  goes?: string | null;
}

export const toolchainInstallArgv = ["gym", "toolchain", "--install", "--json"];

// What the environment's install has come to after one event of its stream: each step's output
// line as it comes, then how it ended.
export function toolchainProgress(event: Record<string, unknown>): TrainProgress {
  if (event.event === "done") {
    if (event.ok === false) return { kind: "failed", text: String(event.reason ?? "The install stopped.") };
    const torch = typeof event.torch === "string" && event.torch ? ` (PyTorch ${event.torch}` : "";
    const device = torch && typeof event.device === "string" && event.device ? ` on ${event.device})` : torch ? ")" : "";
    return { kind: "finished", text: `The training environment is ready${torch}${device}.` };
  }
  return trainProgress(event);
}

// A typed number, trimmed, or why it is refused: `what` names it in the message.
function numberWord(word: string, what: string, least?: number): string {
  const text = word.trim();
  const value = Number(text);
  if (text === "" || !Number.isFinite(value)) throw new Error(`The ${what} must be a number, not "${text}".`);
  if (least !== undefined && value < least) throw new Error(`The ${what} must be at least ${least}, not ${text}.`);
  return text;
}

export interface RegionChoices {
  x: string;
  y: string;
  width: string;
  height: string;
  shrink?: string;
}

// `gym region` on the working copy of the project's gym.toml, saved or discarded with the rest of
// the inspection's changes; each number is checked here, before anything runs: x and y any number,
// width and height at least 1, and the shrink a whole number from 1 to 64.
export function regionArgv(gym: string, choices: RegionChoices): string[] {
  const number = (word: string, name: string, least?: number) => numberWord(word, `region's ${name}`, least);
  const rect = [number(choices.x, "x"), number(choices.y, "y"), number(choices.width, "width", 1), number(choices.height, "height", 1)];
  const argv = ["gym", "region", gym, rect.join(",")];
  const shrink = choices.shrink?.trim() ?? "";
  if (shrink !== "") {
    if (!/^[0-9]+$/.test(shrink) || Number(shrink) < 1 || Number(shrink) > 64) {
      throw new Error(`The shrink must be a whole number from 1 to 64, not "${shrink}".`);
    }
    argv.push("--shrink", shrink);
  }
  argv.push("--draft");
  return argv;
}

// `gym new`'s words after the pipeline: the name, the task, the classes typed with commas between
// them and, when one is typed, the region as x,y,width,height (checked here as `gym region`'s is).
export function newProjectArgv(name: string, task: string, classes: string, region: string): string[] {
  const tail = [name.trim(), "--task", task];
  for (const one of classes.split(",").map((word) => word.trim()).filter(Boolean)) tail.push("--class", one);
  if (region.trim() !== "") {
    const parts = region.split(",");
    if (parts.length !== 4) throw new Error(`The region is x,y,width,height in pixels, like 40,20,64,64, not "${region.trim()}".`);
    const [x, y, width, height] = parts;
    tail.push("--region", regionArgv("", { x, y, width, height })[3]);
  }
  return tail;
}

// `gym add` of pictures or folders, each added capture given `label` when one is chosen.
export function addArgv(gym: string, paths: readonly string[], label = ""): string[] {
  if (paths.length === 0) throw new Error("Choose the pictures to add first.");
  const argv = ["gym", "add", gym, ...paths];
  if (label) argv.push("--label", label);
  return argv;
}

// `gym add` of the picture one node of the inspection is handed on a run of it.
export function addFromNodeArgv(gym: string, pipeline: string, node: string, label = ""): string[] {
  if (!node) throw new Error("Choose the node whose picture to add first.");
  const argv = ["gym", "add", gym, "--from", pipeline, "--node", node];
  if (label) argv.push("--label", label);
  return argv;
}

// `gym unpack` of an uploaded package into the inspection, under its own name or the one typed.
export function unpackArgv(file: string, pipeline: string, name = ""): string[] {
  const typed = unpackName(name);
  return ["gym", "unpack", file, pipeline, ...(typed ? ["--name", typed] : [])];
}

// The name a project is unpacked under, trimmed ("" for the package's own), or why it is refused.
export function unpackName(name: string): string {
  const typed = name.trim();
  if (typed !== "" && !/^[a-z0-9_-]+$/.test(typed)) {
    throw new Error(`A project's name is small letters a to z, digits, "_" and "-", not "${typed}".`);
  }
  return typed;
}

// What `gym unpack --json` answers.
export interface Unpacked {
  dir: string;
  files: number;
  name: string;
  path: string;
  problem: string | null;
}

export function unpackedText(answer: Unpacked): string {
  const files = answer.files === 1 ? "1 file" : `${answer.files} files`;
  const problem = answer.problem ? ` Its gym.toml has a problem: ${answer.problem}` : "";
  return `Unpacked ${answer.dir} (${files}).${problem}`;
}

export interface ModelCutChoices {
  from: string;
  x: string;
  y: string;
  width: string;
  height: string;
  angle?: string;
  model: string;
  mask?: string;
}

// `model cut` of a box of a node's picture (a turned one needs a mask file), every word checked
// here before the inspection is run.
export function modelCutArgv(pipeline: string, choices: ModelCutChoices): string[] {
  const from = choices.from.trim();
  if (!/^[^.]+\.[^.].*$/.test(from)) throw new Error(`Name the picture to cut from as <node>.<port>, like cam.image, not "${from}".`);
  const number = (word: string, name: string, least?: number) => Number(numberWord(word, `box's ${name}`, least));
  const [x, y] = [number(choices.x, "x"), number(choices.y, "y")];
  const [width, height] = [number(choices.width, "width", 1), number(choices.height, "height", 1)];
  const angle = (choices.angle ?? "").trim() === "" ? 0 : number(choices.angle ?? "", "angle");
  const model = choices.model.trim();
  if (model === "") throw new Error("Name the model file to write, like models/part.png.");
  const region: Record<string, unknown> = {
    kind: "rect",
    center: { x: x + width / 2, y: y + height / 2 },
    size: { width, height },
  };
  if (angle !== 0) region.angle = angle;
  const argv = ["model", "cut", pipeline, "--from", from, "--region", tomlValue(region), "-o", model];
  const mask = choices.mask?.trim() ?? "";
  if (mask !== "") argv.push("--mask", mask);
  return argv;
}

// What `model cut --json` answers.
export interface ModelCut {
  from: string;
  model: string;
  width: number;
  height: number;
  matched: number;
  mask?: string;
}

export function modelCutText(answer: ModelCut): string {
  const model = `Wrote ${answer.model} (${answer.width}×${answer.height} px) from ${answer.from}`;
  if (!answer.mask) return `${model}; the whole box is matched.`;
  return `${model} and its mask ${answer.mask}: ${answer.matched} of ${answer.width * answer.height} px matched.`;
}
