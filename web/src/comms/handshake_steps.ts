// The handshake as six steps: marked from the link's status on this computer, or from the step
// events of a test played from a connected machine.
import type { StreamEvent } from "../server/events.ts";

export type StepKey = "reached" | "port_open" | "trigger" | "busy" | "result" | "done";
export type StepState = "pending" | "active" | "done" | "failed";

export interface Step {
  key: StepKey;
  label: string;
  state: StepState;
  words: string;
}

export const STEPS: ReadonlyArray<readonly [StepKey, string, string]> = [
  ["reached", "Reached", ""],
  ["port_open", "Port open", ""],
  ["trigger", "Trigger", "the PLC raises Trigger"],
  ["busy", "Busy", "the inspection runs"],
  ["result", "Result", "the answer is written"],
  ["done", "Done", "the PLC drops Trigger"],
];

function fresh(): Step[] {
  return STEPS.map(([key, label, words]) => ({ key, label, state: "pending", words }));
}

// The time since the phase last changed: below 10 s with one decimal, below 120 s rounded,
// else in minutes.
export function sinceText(ms: number): string {
  const seconds = ms / 1000;
  if (seconds < 10) return `${seconds.toFixed(1)}s`;
  if (seconds < 120) return `${Math.round(seconds)}s`;
  return `${Math.round(seconds / 60)}min`;
}

export interface LinkStatus {
  link: string;
  protocol?: string;
  family?: string;
  phase?: string;
  waiting_on?: string;
  error?: string;
  said?: string;
  sentence?: string;
}

const PHASE_STEP: Record<string, StepKey | "all"> = {
  idle: "trigger",
  stale: "trigger",
  asked: "busy",
  busy: "busy",
  answered: "done",
  acknowledged: "all",
};

// The steps as the link's status on this computer shows them; `sinceMs` is how long the phase
// has held.
export function stepsFromStatus(status: LinkStatus, listening: boolean, sinceMs: number): Step[] {
  const steps = fresh();
  if (status.error) {
    steps[0] = { ...steps[0]!, state: "failed", words: "no answer" };
    return steps;
  }
  steps[0] = { ...steps[0]!, state: "done", words: status.said || "it answers" };
  steps[1] = {
    ...steps[1]!,
    state: listening ? "pending" : "done",
    words: listening ? "tested from the target" : "Velmor connects out",
  };
  const at = PHASE_STEP[status.phase ?? ""];
  if (at === undefined) return steps;
  const reach = at === "all" ? steps.length : steps.findIndex((step) => step.key === at);
  for (let i = 2; i < reach; ++i) steps[i] = { ...steps[i]!, state: "done" };
  if (at !== "all") {
    const waiting = status.waiting_on === "line" ? "PLC" : "inspection";
    const time = sinceMs >= 1000 ? ` for ${sinceText(sinceMs)}` : "";
    steps[reach] = { ...steps[reach]!, state: "active", words: `waiting on the ${waiting}${time}` };
  }
  return steps;
}

// The share of the bar filled: the leading steps that are done.
export function doneShare(steps: readonly Step[]): number {
  let done = 0;
  while (done < steps.length && steps[done]!.state === "done") ++done;
  return done / steps.length;
}

const EVENT_STEP: Record<string, StepKey> = {
  reached: "reached",
  listening: "reached",
  port_open: "port_open",
  trigger: "trigger",
  busy: "busy",
  result: "result",
  done: "done",
};

function text(value: unknown): string {
  if (typeof value === "string") return value;
  if (Array.isArray(value)) {
    return value
      .map((point) => {
        const p = point as { address?: unknown; value?: unknown };
        return `${String(p.address ?? "")} = ${JSON.stringify(p.value ?? null)}`;
      })
      .join(", ");
  }
  return "";
}

// The words of a step event that passed.
function passedWords(key: StepKey, event: Record<string, unknown>, machine: string): string {
  const step = String(event.step ?? "");
  switch (key) {
    case "reached":
      if (step === "listening") return `${machine} listens on :${String(event.port ?? "")}`;
      return event.connects_in === false ? `${machine} reaches the PLC` : "reached";
    case "port_open":
      return event.connects_in === true ? "from the network, not just itself" : "Velmor connects out";
    case "trigger":
      return text(event.request) || "design values sent";
    case "busy":
      return typeof event.ms === "number" ? `answered in ${event.ms} ms` : "the inspection ran";
    case "result":
      return text(event.answer) || "answer written";
    case "done":
      return "no PLC written to";
  }
}

export interface TestRun {
  steps: Step[];
  // The busy step's time, when it came.
  ms?: number;
  running: boolean;
}

// The steps after the test's events so far; while running, the first pending step is active.
export function stepsFromEvents(events: readonly StreamEvent[], machine: string, running: boolean): TestRun {
  const steps = fresh().map((step) => ({ ...step, words: "" }));
  let ms: number | undefined;
  for (const event of events) {
    if ((event as { event?: unknown }).event !== "step") continue;
    const record = event as Record<string, unknown>;
    const key = EVENT_STEP[String(record.step ?? "")];
    if (!key) continue;
    const at = steps.findIndex((step) => step.key === key);
    const ok = record.ok === true;
    steps[at] = { ...steps[at]!, state: ok ? "done" : "failed", words: ok ? passedWords(key, record, machine) : "failed" };
    if (key === "busy" && ok && typeof record.ms === "number") ms = record.ms;
  }
  if (running) {
    const pending = steps.findIndex((step) => step.state === "pending");
    if (pending !== -1) steps[pending] = { ...steps[pending]!, state: "active", words: "waiting…" };
  }
  return { steps, ms, running };
}

// A failed step's said sentence, for the reason shown under the stepper.
export function failedSaid(events: readonly StreamEvent[]): string | undefined {
  for (const event of events) {
    const record = event as Record<string, unknown>;
    if (record.event === "step" && record.ok === false) return String(record.said ?? "");
  }
  return undefined;
}

// The JSON lines of a plainly run test, read as its events.
export function eventsOfLines(output: string): StreamEvent[] {
  const events: StreamEvent[] = [];
  for (const line of output.split(/\r?\n/)) {
    try {
      const value: unknown = JSON.parse(line);
      if (value !== null && typeof value === "object" && !Array.isArray(value)) events.push(value as StreamEvent);
    } catch {
      // Not an event line.
    }
  }
  return events;
}

// The test's summary: where and when, with the busy step's time when everything passed.
export function testSummary(machine: string, at: Date, run: TestRun): string {
  const time = `${String(at.getHours()).padStart(2, "0")}:${String(at.getMinutes()).padStart(2, "0")}`;
  const passed = run.steps.every((step) => step.state === "done");
  return `tested on ${machine} at ${time}${passed && run.ms !== undefined ? `: ${run.ms} ms` : ""}`;
}
