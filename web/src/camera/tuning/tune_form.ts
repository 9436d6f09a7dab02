// The "Tune the camera" form: its goals, the checks that must pass before a tune runs, and the
// `camera tune` command line each goal is sent as.
import { typedNumber, typedPositive, typedWhole } from "./typed_numbers.ts";

export type TuneGoal =
  | "exposure"
  | "low-noise"
  | "score"
  | "edge"
  | "match"
  | "read-rate"
  | "repeatability"
  | "separation"
  | "link"
  | "frame-rate"
  | "white-balance";

export interface GoalEntry {
  goal: TuneGoal;
  label: string;
  // Whether the goal scores each trial with the open inspection.
  scored: boolean;
}

export const TUNE_GOALS: readonly GoalEntry[] = [
  { goal: "exposure", label: "Brightness", scored: false },
  { goal: "low-noise", label: "Brightness, low noise", scored: false },
  { goal: "score", label: "Inspection score", scored: true },
  { goal: "edge", label: "Edge contrast", scored: true },
  { goal: "match", label: "Match score", scored: true },
  { goal: "read-rate", label: "Read rate", scored: true },
  { goal: "repeatability", label: "Repeatability", scored: true },
  { goal: "separation", label: "Separation", scored: true },
  { goal: "link", label: "Link", scored: false },
  { goal: "frame-rate", label: "Frame rate", scored: false },
  { goal: "white-balance", label: "White balance", scored: false },
];

export function isScored(goal: TuneGoal): boolean {
  return TUNE_GOALS.some((entry) => entry.goal === goal && entry.scored);
}

export function isBrightnessGoal(goal: TuneGoal): boolean {
  return goal === "exposure" || goal === "low-noise";
}

// The goals offered: a camera on a connected computer cannot be scored by the inspection here.
export function offeredGoals(machine: string): GoalEntry[] {
  return TUNE_GOALS.filter((entry) => machine === "" || !entry.scored);
}

export interface TuneForm {
  goal: TuneGoal;
  // A brightness in percent, "" for as bright as it goes.
  target: string;
  maxExposure: string;
  mains: "" | "50" | "60";
  gainFeature: string;
  keep: boolean;
  score: string;
  frames: string;
  fps: string;
}

export const EMPTY_TUNE_FORM: TuneForm = {
  goal: "exposure",
  target: "",
  maxExposure: "",
  mains: "",
  gainFeature: "Gain",
  keep: false,
  score: "",
  frames: "",
  fps: "",
};

export interface TuneContext {
  camera: string;
  pipeline: string;
  // The live view's zoom window as "x,y,w,h", undefined when not zoomed.
  crop: string | undefined;
}

function typed(text: string): boolean {
  return text.trim() !== "";
}

const framesInRange = (text: string) => typedWhole(text, 1, 50);

const SCORE_WANTED: Partial<Record<TuneGoal, string>> = {
  score: "Name the number to make highest, such as edge.contrast.",
  repeatability: "Name the number to keep steady, such as width.value.",
  separation: "Name the number that differs between good and bad parts, such as match.score.",
};

const BAD_EXPOSURE = "The longest exposure is a number of microseconds.";

// The first reason the tune cannot run, or undefined when it can.
export function tuneBlocker(form: TuneForm, context: TuneContext): string | undefined {
  const { goal } = form;
  if (context.camera === "") return "Choose a camera first.";
  if (goal === "white-balance" && context.crop === undefined) {
    return "Zoom the live view onto something grey: that is what is balanced.";
  }
  if (goal === "frame-rate") {
    if (context.crop === undefined) {
      return "Zoom the live view onto the part to keep: the camera is cut down to it.";
    }
    if (typed(form.fps) && !typedPositive(form.fps)) return "The rate is a number of frames a second.";
  }
  if ((goal === "link" || goal === "frame-rate") && typed(form.frames) && !framesInRange(form.frames)) {
    return "Frames is how many pictures each setting streams, 1 to 50.";
  }
  if (isScored(goal)) {
    if (context.pipeline === "") return "Open an inspection: the score is read from it.";
    const wanted = SCORE_WANTED[goal];
    if (wanted !== undefined && !typed(form.score)) return wanted;
    if (typed(form.frames) && !framesInRange(form.frames)) {
      return "Frames is how many pictures each trial scores, 1 to 50.";
    }
    if (goal === "repeatability" && typed(form.frames) && Number(form.frames) < 2) {
      return "A spread needs at least 2 frames.";
    }
    if (typed(form.maxExposure) && !typedPositive(form.maxExposure)) return BAD_EXPOSURE;
  }
  if (isBrightnessGoal(goal)) {
    if (typed(form.target)) {
      const target = typedNumber(form.target);
      if (target === undefined || target < 5 || target > 95) {
        return "The target is a brightness from 5 to 95%, or empty for as bright as it goes.";
      }
    }
    if (typed(form.maxExposure) && !typedPositive(form.maxExposure)) return BAD_EXPOSURE;
    if (goal === "low-noise" && !typed(form.maxExposure)) return "Low noise needs the longest exposure the line allows.";
  }
  return undefined;
}

// A brightness in percent as the fraction `--target` takes: 40 is 0.4.
export function targetFraction(percent: string): string {
  if (!typed(percent)) return "highest";
  return String(Number(percent.trim()) / 100);
}

// The `camera tune` line for the form; `part` is the part under the camera for separation.
export function tuneArgv(form: TuneForm, context: TuneContext, part?: "good" | "bad"): string[] {
  const { goal } = form;
  const argv = ["camera", "tune", context.camera];
  const keptInInspection = form.keep && context.pipeline !== "" ? ["--keep", context.pipeline] : [];
  if (goal === "white-balance") {
    argv.push("--goal", goal, "--crop", context.crop ?? "", ...keptInInspection);
  } else if (goal === "link" || goal === "frame-rate") {
    argv.push("--goal", goal);
    if (goal === "frame-rate") {
      argv.push("--crop", context.crop ?? "");
      if (typed(form.fps)) argv.push("--fps", form.fps.trim());
    }
    if (typed(form.frames)) argv.push("--frames", form.frames.trim());
    if (form.keep) argv.push(...(goal === "link" ? ["--keep"] : keptInInspection));
  } else {
    if (goal !== "score") argv.push("--goal", goal);
    if (SCORE_WANTED[goal] !== undefined) argv.push("--score", form.score.trim());
    if (goal === "separation") argv.push("--part", part ?? "good");
    if (isScored(goal)) {
      argv.push("--in", context.pipeline);
      if (typed(form.frames)) argv.push("--frames", form.frames.trim());
    } else {
      argv.push("--target", targetFraction(form.target));
    }
    if (typed(form.maxExposure)) argv.push("--max-exposure", form.maxExposure.trim());
    if (form.mains !== "") argv.push("--mains", form.mains);
    const gain = form.gainFeature.trim();
    if (isBrightnessGoal(goal) && gain !== "" && gain !== "Gain") argv.push("--gain-feature", gain);
    if (context.crop !== undefined) argv.push("--crop", context.crop);
    argv.push(...keptInInspection);
  }
  argv.push("--json");
  return argv;
}

// "Start over" for separation: forgets the parts measured so far.
export function separationResetArgv(form: TuneForm, context: TuneContext): string[] {
  return [
    "camera",
    "tune",
    context.camera,
    "--goal",
    "separation",
    "--score",
    form.score.trim(),
    "--in",
    context.pipeline,
    "--reset",
    "--json",
  ];
}

export interface KeepChoice {
  label: string;
  title: string;
  // Set when the tick cannot be had.
  greyed?: string;
}

export function keepChoice(goal: TuneGoal, pipeline: string): KeepChoice {
  if (goal === "link") {
    return {
      label: "Keep for this camera",
      title: "Writes the answer beside this camera on this machine, for every inspection and the live view.",
    };
  }
  if (pipeline === "") {
    return {
      label: "Keep in the inspection",
      title: "Open an inspection to keep the answer in it.",
      greyed: "Open an inspection to keep the answer in it.",
    };
  }
  return { label: "Keep in the inspection", title: `Writes the answer into ${pipeline}.` };
}

// What the form says the tune looks at.
export function tuneNote(goal: TuneGoal, zoomed: boolean): string | undefined {
  if (goal === "frame-rate") return "Cut down to the part the live view is zoomed to.";
  if (goal === "white-balance") return "Balanced on the part the live view is zoomed to.";
  if (isScored(goal)) return "Scored by the open inspection, on each picture the tune takes.";
  if (isBrightnessGoal(goal) && zoomed) return "Measured over the part the live view is zoomed to.";
  return undefined;
}
