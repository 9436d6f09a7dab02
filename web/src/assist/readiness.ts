// Whether the chosen assistant is on this machine and signed in, from `assist --check`, and the
// sentences and words that say so.
import { type Backend, DEFAULT_NAMES } from "./backend.ts";

export interface Readiness {
  backend: string;
  label: string;
  installed: boolean;
  // Null when its own status command could not tell.
  signedIn: boolean | null;
  // The command that signs it in.
  login: string;
  method: string;
  path: string;
  homepage: string;
  // False for an assistant whose support is new.
  tested: boolean;
  // The commands the assistant itself offers.
  passes: string[];
}

export type AssistantState = "off" | "unknown" | "absent" | "partial" | "on";

function text(value: unknown): string {
  return typeof value === "string" ? value : "";
}

// The `backends` of the readiness answer; records without a backend's name are left out.
export function readReadiness(answer: unknown): Readiness[] {
  const backends = (answer as { backends?: unknown } | null)?.backends;
  if (!Array.isArray(backends)) return [];
  const read: Readiness[] = [];
  for (const entry of backends) {
    const record = (entry ?? {}) as Record<string, unknown>;
    if (typeof record.backend !== "string") continue;
    read.push({
      backend: record.backend,
      label: text(record.label),
      installed: record.installed === true,
      signedIn: typeof record.signed_in === "boolean" ? record.signed_in : null,
      login: text(record.login),
      method: text(record.method),
      path: text(record.path),
      homepage: text(record.homepage),
      tested: record.tested !== false,
      passes: Array.isArray(record.passes) ? record.passes.filter((p): p is string => typeof p === "string") : [],
    });
  }
  return read;
}

export function readinessOf(backend: Backend, readiness: readonly Readiness[] | undefined): Readiness | undefined {
  return backend === "off" ? undefined : readiness?.find((record) => record.backend === backend);
}

// The assistant's name: the one its readiness gives, else the default.
export function assistantName(backend: Backend, record: Readiness | undefined): string {
  return record?.label || DEFAULT_NAMES[backend];
}

export function stateOf(backend: Backend, record: Readiness | undefined): AssistantState {
  if (backend === "off") return "off";
  if (!record) return "unknown";
  if (!record.installed) return "absent";
  if (record.signedIn === false) return "partial";
  return "on";
}

export function stateSentence(backend: Backend, record: Readiness | undefined): string {
  const name = assistantName(backend, record);
  switch (stateOf(backend, record)) {
    case "off":
      return "The assistant is disconnected. Nothing typed here is sent anywhere.";
    case "unknown":
      return `Velmor has not been able to ask whether ${name} is on this machine.`;
    case "absent":
      return `${name} was not found on this machine. Install it from ${record!.homepage}, then check again. Everything else in Velmor works without it.`;
    case "partial":
      return `${name} is here but nobody is signed in. \`${record!.login}\` signs in.`;
    case "on": {
      const method = record!.method ? ` (${record!.method})` : "";
      const path = record!.path ? ` at ${record!.path}` : "";
      return `Connected to ${name}${method}${path}. It runs on this machine, as you, on your own account.`;
    }
  }
}

// The short word beside the choice.
export function stateWord(state: AssistantState, checking: boolean): string {
  if (state === "off") return "";
  if (checking) return "checking…";
  return { unknown: "", absent: "not installed", partial: "not signed in", on: "ready" }[state];
}

// The note for an installed assistant whose support is new.
export function newSupportNote(backend: Backend, record: Readiness | undefined): string | undefined {
  if (!record || record.tested || !record.installed) return undefined;
  const name = assistantName(backend, record);
  return `${name} support is new: it follows ${name}’s documented format and has not yet been tried on a real session.`;
}
