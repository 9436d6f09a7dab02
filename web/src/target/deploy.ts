// Deploying in five steps: the command of each, the texts while it runs, and the headline and
// second line of a failure.
import type { PlaceKind } from "./machines.ts";
import { type LineStatus, liveSlot, previousSlot, standing, versionText } from "./line_status.ts";

export type StepKey = "resolve" | "lock" | "sign" | "push" | "activate";
export type StepMark = "pending" | "active" | "done" | "skipped" | "failed";
export type DeployPhase = "idle" | "running" | "failed" | "done";

export const STEPS: readonly { key: StepKey; label: string }[] = [
  { key: "resolve", label: "Check" },
  { key: "lock", label: "Record" },
  { key: "sign", label: "Sign" },
  { key: "push", label: "Send" },
  { key: "activate", label: "Switch over" },
];

export function stepArgv(step: StepKey, inspection: string, machine: string): string[] {
  switch (step) {
    case "resolve":
      return ["resolve", inspection];
    case "lock":
      return ["lock", inspection];
    case "sign":
      return ["sign", inspection, "--json"];
    case "push":
      return ["push", inspection, machine];
    case "activate":
      return ["activate", machine];
  }
}

export function stepLabel(step: StepKey): string {
  return STEPS.find((entry) => entry.key === step)!.label;
}

export interface DeployFailure {
  step: StepKey;
  exit: number;
  output: string;
}

export interface DeployState {
  phase: DeployPhase;
  marks: Record<StepKey, StepMark>;
  failure?: DeployFailure;
  signer?: string;
  warnings: string[];
}

export function idleDeploy(): DeployState {
  return {
    phase: "idle",
    marks: { resolve: "pending", lock: "pending", sign: "pending", push: "pending", activate: "pending" },
    warnings: [],
  };
}

// The status line while `step` runs.
export function runningText(step: StepKey, name: string, label: string, signer?: string): string {
  switch (step) {
    case "resolve":
      return `Checking everything ${name} needs…`;
    case "lock":
      return `Recording what ${name} was built against…`;
    case "sign":
      return `Signing ${name} on this desk…`;
    case "push":
      return signer ? `Signed by ${signer}. Sending ${name} to ${label}…` : `Sending ${name} to ${label}…`;
    case "activate":
      return `Starting ${name} on ${label}…`;
  }
}

// The share of the bar filled: done steps out of all steps but one, at most full; full when done.
export function barShare(state: DeployState): number {
  if (state.phase === "done") return 1;
  const done = STEPS.filter((step) => state.marks[step.key] === "done").length;
  return Math.min(1, done / (STEPS.length - 1));
}

export function stepSign(mark: StepMark, index: number): string {
  return mark === "done" ? "✓" : mark === "failed" ? "!" : mark === "skipped" ? "–" : String(index + 1);
}

// "Send failed: the agent did not answer." from the first non-empty line of the output.
export function failureHeadline(failure: DeployFailure): string {
  const label = stepLabel(failure.step);
  const first = failure.output.split(/\r?\n/).map((line) => line.trim()).find((line) => line !== "");
  if (first === undefined) return `${label} failed.`;
  let text = first.replace(/^error:\s*/i, "");
  if (text === "") return `${label} failed.`;
  if (!/[.!?…]$/.test(text)) text += ".";
  return `${label} failed: ${text}`;
}

// Whether the output says the machine runs an older or newer program than this one.
function versionMismatch(output: string): boolean {
  return / runs an? [^\n]*?(older|newer)[^\n]*?Velmor[^\n]*?\(/.test(output);
}

export function failureSecondLine(failure: DeployFailure, label: string): string {
  if (versionMismatch(failure.output)) return `Nothing on ${label} changed.`;
  if (failure.exit === -1) return "The editor got no answer. Try again; if it happens every time, look in the Console.";
  switch (failure.step) {
    case "resolve":
    case "lock":
      return "Nothing was sent. Fix what it names on the Design page, save, and try again.";
    case "sign":
      return "Nothing was sent. This desk could not sign the inspection; try again, and look in the Console if it keeps failing.";
    case "push":
      return `Check that ${label} is on and reachable, then try again. Nothing on ${label} changed.`;
    case "activate":
      return failure.exit === 8
        ? `${label} only accepts inspections signed by a desk it trusts, and still runs what it ran before. Have it trust this desk, then try again.`
        : `It was sent and waits there; ${label} still runs what it ran before. Fix what it names, then try again.`;
  }
}

// The question asked before deploying the version that ran before the live one; none otherwise.
export function deployAgainQuestion(status: LineStatus | undefined, label: string): string | undefined {
  if (!status || standing(status) !== "previous") return undefined;
  const live = liveSlot(status)!;
  const previous = previousSlot(status)!;
  return (
    `Slot ${live.key.toUpperCase()} is active on ${label}: ${versionText(live)}. ` +
    `Deploy sends ${versionText(previous)} again, the version ${label} ran before it. Deploy it anyway?`
  );
}

// The headline and the sentence under it once a deploy is done and the status read again.
export function doneTexts(status: LineStatus | undefined, name: string, label: string, kind: PlaceKind): { headline: string; more?: string } {
  if (status?.running === true) return { headline: `Inspection ‘${name}’ running on ${label}` };
  const headline = `Inspection ‘${name}’ is live on ${label}`;
  if (kind === "here") {
    return { headline, more: "Nothing runs it yet. Press Start on its row under Machines; it runs while Velmor is open on this computer." };
  }
  if (kind === "folder") return { headline, more: "The computer this folder is carried to runs it." };
  if (status?.stopped) return { headline, more: "Its line is stopped. Press Start on its row under Machines to run it." };
  if (status?.running === false) return { headline, more: "Its line is not inspecting yet. Its row under Machines says when it is." };
  return { headline };
}

// The distinct links an inspection needs (`comms export --json`).
export function neededLinks(answer: unknown): string[] {
  const links = (answer as { links?: unknown } | null)?.links;
  if (!Array.isArray(links)) return [];
  const names = links.map((entry) => (entry as { link?: unknown } | null)?.link).filter((link) => typeof link === "string");
  return [...new Set(names as string[])];
}

// The names of the links a machine has (`comms links --json`); undefined without a `links` array.
export function machineLinks(answer: unknown): string[] | undefined {
  const links = (answer as { links?: unknown } | null)?.links;
  if (!Array.isArray(links)) return undefined;
  return links.map((entry) => (entry as { name?: unknown } | null)?.name).filter((name) => typeof name === "string") as string[];
}

export function linkWarnings(needed: readonly string[], has: readonly string[] | undefined, label: string): string[] {
  if (!has) return [];
  return needed
    .filter((link) => !has.includes(link))
    .map(
      (link) =>
        `The inspection waits on a link called ‘${link}’, and ${label} has none, so it will not be triggered and cannot send results. Add it under Communications, Links before the line runs.`,
    );
}
