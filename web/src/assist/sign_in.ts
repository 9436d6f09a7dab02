// Signing an assistant in: the lines its sign-in prints, and how it ended.
import type { Turn } from "./conversation.ts";

export const SIGN_IN_LINES = 40;

// The lines shown after `text` arrived: the last forty.
export function keptLines(lines: readonly string[], text: string): string[] {
  return [...lines, ...text.split(/\r?\n/)].slice(-SIGN_IN_LINES);
}

// What the chat says when the sign-in ended with `done` (undefined when it ended without one).
export function signInEnd(done: Record<string, unknown> | undefined, name: string): Turn {
  if (done?.ok === true) return { kind: "note", text: `${name} is ready.` };
  const reason = typeof done?.reason === "string" && done.reason !== "" ? done.reason : "It did not finish.";
  return { kind: "refused", text: reason };
}
