// What a verdict light shows: its look, its word and the lines under it.
import { bindRunStatus, readBind, type Reading } from "./bind_reading.ts";
import type { Frame, Recorded } from "./screen_model.ts";

export type LightLook = "pass" | "warn" | "fail" | "none";

export interface LightShown {
  look: LightLook;
  word: string;
  lines: string[];
}

const DEFAULT_WORDS: Record<LightLook, string> = { pass: "PASS", warn: "CHECK", fail: "FAIL", none: "NOT CHECKED" };
const MOST_LINES = 4;

function wordsOf(states: unknown): Record<LightLook, string> {
  const given = states !== null && typeof states === "object" ? (states as Record<string, unknown>) : {};
  const word = (look: LightLook) => (typeof given[look] === "string" ? (given[look] as string) : DEFAULT_WORDS[look]);
  return { pass: word("pass"), warn: word("warn"), fail: word("fail"), none: word("none") };
}

// The texts of a list reading, for the lines under a light.
function listTexts(reading: Reading): string[] {
  if (reading.kind !== "value" || reading.value.kind !== "array" || !Array.isArray(reading.value.of)) return [];
  return (reading.value.of as Recorded[]).map((item) => String(item.value ?? item.rendered ?? ""));
}

// At most four lines, then how many more there were.
export function cappedLines(lines: string[]): string[] {
  if (lines.length <= MOST_LINES) return lines;
  return [...lines.slice(0, MOST_LINES), `and ${lines.length - MOST_LINES} more`];
}

function lookOf(verdict: string): LightLook {
  return verdict === "pass" || verdict === "warn" || verdict === "fail" ? verdict : "none";
}

export function verdictLight(
  frame: Frame | undefined,
  bind: string | undefined,
  settings: Record<string, unknown>,
  lost?: string,
): LightShown {
  const words = wordsOf(settings.states);
  const reading = readBind(frame, bind, lost);
  if (reading.kind === "none") return { look: "none", word: words.none, lines: [] };
  if (reading.kind === "absent") return { look: "none", word: words.none, lines: [reading.reason] };
  const value = reading.value;
  const verdict = String(value.value ?? "").toLowerCase();
  const runStatus = bindRunStatus(frame, bind);
  if (value.kind === "status" && runStatus !== "ok") {
    return {
      look: "none",
      word: words.none,
      lines: [`The answer was ${verdict}, and it cannot be believed: the inspection was ${runStatus}.`],
    };
  }
  const look = lookOf(verdict);
  const diagnosis =
    settings.diagnosis !== null && typeof settings.diagnosis === "object"
      ? (settings.diagnosis as Record<string, unknown>)
      : {};
  const listBind = look === "none" ? diagnosis.none : look === "pass" ? undefined : diagnosis.fail;
  const lines = typeof listBind === "string" ? listTexts(readBind(frame, listBind)) : [];
  return { look, word: words[look], lines: cappedLines(lines) };
}
