// The console: a typed line becomes a command (with the chosen machine put in where the command
// takes one), and the log and the typed history last for the browser session.
import { readStored, writeStored } from "../server/storage.ts";

export const CONSOLE_LOG_KEY = "velmor-console-log";
export const CONSOLE_TYPED_KEY = "velmor-console-typed";
export const CONSOLE_KEEPS = 40;

export interface LogEntry {
  command: string;
  exit: number;
  output: string;
}

export const HELP: readonly [string, string][] = [
  ["status [machine]", "what is live on that machine, and whether it runs"],
  ["run <inspection>", "run it once and print the result"],
  ["validate <inspection>", "check it without running"],
  ["explain <inspection> <node>", "why a node answered what it did"],
  ["describe <node type>", "a node's settings and outputs"],
  ["camera scan", "cameras this machine can see"],
  ["stop | start [machine]", "stop or start the line"],
  ["rollback [machine]", "put the previous version back live"],
  ["target add <name> <folder>", "a deploy folder on a share or a stick"],
];

// How many positional words come before the machine, by the command's words.
const MACHINE_AFTER: Record<string, number> = { status: 0, stop: 0, start: 0, rollback: 0, activate: 0, push: 1 };

// The arguments a typed line runs, or undefined when nothing is left to run.
export function consoleArgv(typed: string, machine: string): string[] | undefined {
  const words = typed.trim().split(/\s+/).filter((word) => word !== "");
  if (words[0] === "velmor") words.shift();
  if (words.length === 0) return undefined;
  if (machine === "") return words;
  let commandWords = 0;
  let wanted: number | undefined;
  const two = words.slice(0, 2).join(" ");
  if (words.length >= 2 && MACHINE_AFTER[two] !== undefined) {
    commandWords = 2;
    wanted = MACHINE_AFTER[two];
  } else if (MACHINE_AFTER[words[0]!] !== undefined) {
    commandWords = 1;
    wanted = MACHINE_AFTER[words[0]!];
  }
  if (wanted === undefined) return words;
  const positional: number[] = [];
  for (let i = commandWords; i < words.length; ++i) {
    const word = words[i]!;
    if (word.startsWith("-")) {
      if (word === "--against" || word === "--on") ++i;
      continue;
    }
    positional.push(i);
  }
  if (positional.length !== wanted) return words;
  const at = wanted === 0 ? commandWords : positional[0]! + 1;
  return [...words.slice(0, at), machine, ...words.slice(at)];
}

function readList<T>(key: string, valid: (value: unknown) => value is T): T[] {
  try {
    const value: unknown = JSON.parse(readStored("session", key) || "[]");
    return Array.isArray(value) ? value.filter(valid).slice(0, CONSOLE_KEEPS) : [];
  } catch {
    return [];
  }
}

function isEntry(value: unknown): value is LogEntry {
  const entry = value as LogEntry | null;
  return entry !== null && typeof entry === "object" && typeof entry.command === "string" && typeof entry.exit === "number";
}

export function readLog(): LogEntry[] {
  return readList(CONSOLE_LOG_KEY, isEntry).map((entry) => ({ ...entry, output: String(entry.output ?? "") }));
}

// Puts `entry` at the top of the stored log, keeping 40; the new log.
export function addToLog(entry: LogEntry): LogEntry[] {
  const log = [entry, ...readLog()].slice(0, CONSOLE_KEEPS);
  writeStored("session", CONSOLE_LOG_KEY, JSON.stringify(log));
  return log;
}

export function readTyped(): string[] {
  return readList(CONSOLE_TYPED_KEY, (value): value is string => typeof value === "string");
}

// Puts `text` at the top of the history unless it is the top already, keeping 40.
export function withTyped(history: readonly string[], text: string): string[] {
  return history[0] === text ? [...history] : [text, ...history].slice(0, CONSOLE_KEEPS);
}

export function rememberTyped(text: string): string[] {
  const history = withTyped(readTyped(), text);
  writeStored("session", CONSOLE_TYPED_KEY, JSON.stringify(history));
  return history;
}

// A walk through the history: -1 is the field as typed; Up goes to older entries.
export function walkHistory(history: readonly string[], at: number, key: "ArrowUp" | "ArrowDown"): { at: number; text: string } {
  const next = key === "ArrowUp" ? Math.min(at + 1, history.length - 1) : at - 1;
  if (next < 0) return { at: -1, text: "" };
  return { at: next, text: history[next] ?? "" };
}
