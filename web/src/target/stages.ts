// The stages the connect, install and update dialogs show, marked from the steps their streamed
// commands announce, and the sentences each outcome ends with.
import { type Build, buildText, readBuild } from "./builds.ts";

export interface Stage {
  label: string;
  steps: readonly string[];
}

export const CONNECT_STAGES: readonly Stage[] = [
  { label: "Sign in", steps: ["connect", "detect"] },
  { label: "Administrator", steps: ["admin"] },
  { label: "Pair", steps: ["code", "pair"] },
];

export const INSTALL_STAGES: readonly Stage[] = [
  { label: "Connect", steps: ["connect", "detect"] },
  { label: "Copy", steps: ["copy"] },
  { label: "Start", steps: ["register", "firewall", "start", "wait"] },
  { label: "Pair", steps: ["pair"] },
];

export const UPDATE_STAGES: readonly Stage[] = [
  { label: "Sign in", steps: ["connect", "detect"] },
  { label: "Stop the line", steps: ["stop_line", "stop"] },
  { label: "Copy", steps: ["copy"] },
  { label: "Start", steps: ["start", "wait", "start_line"] },
];

export type StageMark = "todo" | "current" | "done" | "failed";

export type RunPhase = "idle" | "running" | "ok" | "failed";

// What a dialog's run has seen so far.
export interface StreamRun {
  phase: RunPhase;
  steps: string[];
  // The done event, when one came.
  done?: Record<string, unknown>;
}

export function stageMarks(stages: readonly Stage[], run: StreamRun): StageMark[] {
  if (run.phase === "idle") return stages.map(() => "todo");
  if (run.phase === "ok") return stages.map(() => "done");
  const order = stages.flatMap((stage) => stage.steps);
  const furthest = Math.max(-1, ...run.steps.map((step) => order.indexOf(step)));
  let holding = 0;
  if (furthest >= 0) {
    let start = 0;
    stages.forEach((stage, index) => {
      if (furthest >= start && furthest < start + stage.steps.length) holding = index;
      start += stage.steps.length;
    });
  }
  return stages.map((_, index) => {
    if (index < holding) return "done";
    if (index === holding) return run.phase === "running" ? "current" : "failed";
    return "todo";
  });
}

export function stageSign(mark: StageMark, index: number): string {
  return mark === "done" ? "✓" : mark === "failed" ? "!" : String(index + 1);
}

// Feeds one streamed event into a run.
export function withEvent(run: StreamRun, event: Record<string, unknown>): StreamRun {
  if (event.event === "step" && typeof event.step === "string") return { ...run, steps: [...run.steps, event.step] };
  if (event.event === "done") return { ...run, done: event, phase: event.ok === true ? "ok" : "failed" };
  return run;
}

function reasonOf(run: StreamRun): string {
  return typeof run.done?.reason === "string" ? run.done.reason : "";
}

export interface Outcome {
  headline: string;
  tone: "good" | "warning" | "bad";
  // Shown under the headline.
  more?: string;
}

export function connectOutcome(run: StreamRun, name: string): Outcome | undefined {
  if (run.phase === "ok") return { headline: `Connected as ${name}. Its cameras are on the Camera page.`, tone: "good" };
  if (run.phase !== "failed") return undefined;
  if (!run.done) return { headline: "Connecting stopped without saying how it ended.", tone: "bad" };
  const outcome: Outcome = { headline: reasonOf(run), tone: "bad" };
  if (!run.steps.includes("detect")) {
    outcome.more = "It did not get past signing in. Is OpenSSH Server running there, and the user and password right?";
  }
  return outcome;
}

export function installOutcome(run: StreamRun, name: string): Outcome | undefined {
  if (run.phase === "ok") {
    return { headline: `${run.done?.upgraded === true ? "Upgraded" : "Installed"} and connected as ${name}.`, tone: "good" };
  }
  if (run.phase !== "failed") return undefined;
  if (!run.done) return { headline: "The install stopped without saying how it ended.", tone: "bad" };
  const outcome: Outcome = { headline: reasonOf(run), tone: "bad" };
  if (!run.steps.includes("detect")) {
    outcome.more =
      "It did not get past signing in. Is OpenSSH Server running there, the port open in its firewall, and the user and password right?";
  }
  return outcome;
}

export function updateOutcome(run: StreamRun, label: string): Outcome | undefined {
  if (run.phase === "ok") {
    const build: Build | undefined = readBuild(run.done?.build);
    let headline = `${label} is up to date.`;
    if (build) headline += ` It runs ${buildText(build)}.`;
    if (run.done?.line_restarted === true) headline += " The line is running again.";
    return { headline, tone: "good" };
  }
  if (run.phase !== "failed") return undefined;
  if (!run.done) return { headline: "The update stopped without saying how it ended.", tone: "bad" };
  const reason = reasonOf(run);
  if (run.steps.some((step) => step.startsWith("rollback"))) {
    if (reason.includes("putting the agent before it back failed")) {
      return { headline: `The update failed, and so did putting ${label} back.`, tone: "bad", more: reason };
    }
    return { headline: `The update did not take, so ${label} was put back as it was.`, tone: "warning", more: reason };
  }
  const stopped = run.steps.includes("stop") || run.steps.includes("stop_line");
  return {
    headline: stopped ? "The update stopped." : `The update did not start. Nothing on ${label} was changed.`,
    tone: "bad",
    more: reason,
  };
}
