// The commands of the Communications page, sent to the chosen machine where they belong, and the
// answers it reads back.
import type { ServerLayer } from "../server/client.ts";
import type { VerbAnswer } from "../server/messages.ts";
import { answerMessage, onMachine } from "./comms_words.ts";

export interface CommsServer {
  server: ServerLayer;
  // The machine the PLC is wired to ("" for this computer).
  machine: string;
}

export function runComms(at: CommsServer, argv: readonly string[], stdin?: string): Promise<VerbAnswer> {
  return at.server.runVerb(onMachine(argv, at.machine), stdin === undefined ? {} : { stdin });
}

// Runs a command that must succeed; a failure is the message made from its output.
export async function runOrFail(at: CommsServer, argv: readonly string[]): Promise<VerbAnswer> {
  const answer = await runComms(at, argv);
  if (answer.exit !== 0) throw new Error(answerMessage(answer));
  return answer;
}

// Runs a command with "--json" and reads its answer; one that printed no JSON fails with the
// message made from its output.
export async function commsJson<T>(at: CommsServer, argv: readonly string[]): Promise<T> {
  const answer = await runComms(at, [...argv, "--json"]);
  const text = answer.stdout.trim();
  if (text === "" || (answer.exit !== 0 && !text.startsWith("{"))) throw new Error(answerMessage(answer));
  try {
    return JSON.parse(text) as T;
  } catch {
    throw new Error(answerMessage(answer));
  }
}

export function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export interface LinkRecord {
  name: string;
  protocol: string;
  summary?: string;
  settings?: Record<string, unknown>;
}

export interface LinksAnswer {
  links?: LinkRecord[];
  file?: string;
  protocols?: string[];
  families?: Record<string, string>;
}

export type CheckState =
  | { kind: "unchecked" }
  | { kind: "checking" }
  | { kind: "answers"; said: string }
  | { kind: "silent"; reason: string };

export function checkStateText(state: CheckState): string {
  switch (state.kind) {
    case "unchecked":
      return "Not checked yet";
    case "checking":
      return "Checking…";
    case "answers":
      return state.said === "" ? "Answers" : `Answers: ${state.said}`;
    case "silent":
      return `No answer: ${state.reason}`;
  }
}

// What a check's answer says: "Answers" with what the PLC said, or "No answer" with the reason.
export function checkOutcome(answer: VerbAnswer): CheckState {
  try {
    const json = JSON.parse(answer.stdout) as { ok?: unknown; said?: unknown; reason?: unknown };
    if (json.ok === true) return { kind: "answers", said: String(json.said ?? "") };
    if (typeof json.reason === "string" && json.reason !== "") return { kind: "silent", reason: json.reason };
  } catch {
    // Not JSON: the reason is what it said.
  }
  return { kind: "silent", reason: answerMessage(answer) };
}

// The check states of the links, per machine and link, kept for the page's life.
const checks = new Map<string, CheckState>();
const checkListeners = new Set<() => void>();

function checkKey(machine: string, link: string) {
  return `${machine}\n${link}`;
}

export function checkState(machine: string, link: string): CheckState {
  return checks.get(checkKey(machine, link)) ?? { kind: "unchecked" };
}

export function recordCheck(machine: string, link: string, state: CheckState): void {
  checks.set(checkKey(machine, link), state);
  for (const listener of [...checkListeners]) listener();
}

export function onChecks(listener: () => void): () => void {
  checkListeners.add(listener);
  return () => void checkListeners.delete(listener);
}
