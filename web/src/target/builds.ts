// Build records (`--version --json`, and inside `target version` and scan answers) and how they
// compare.
import { dayText, utcText } from "./times.ts";

export interface Build {
  version: string;
  commit: string;
  dirty: boolean;
  built: string;
  protocol: number;
}

// A build record; absent when any field is missing or of the wrong type.
export function readBuild(value: unknown): Build | undefined {
  if (value === null || typeof value !== "object") return undefined;
  const { version, commit, dirty, built, protocol } = value as Record<string, unknown>;
  if (typeof version !== "string" || typeof commit !== "string" || typeof dirty !== "boolean") return undefined;
  if (typeof built !== "string" || typeof protocol !== "number") return undefined;
  return { version, commit, dirty, built, protocol };
}

function commitText(build: Build): string {
  return build.dirty ? `${build.commit}-dirty` : build.commit;
}

// "Velmor 0.1.0 · 1a2b3c4"
export function buildText(build: Build): string {
  return `Velmor ${build.version} · ${commitText(build)}`;
}

// "1a2b3c4, 14 Mar"
export function briefBuildText(build: Build | undefined): string {
  if (!build) return OLD_BUILD;
  return `${commitText(build)}, ${dayText(build.built)}`;
}

export const OLD_BUILD = "a Velmor from before builds said which they were";

export type Compare = "same" | "older" | "newer" | "unknown";

// How a machine's build stands against this computer's.
export function compareBuilds(machine: Build | undefined, desk: Build | undefined): Compare {
  if (!machine || !desk || machine.commit === "unknown" || desk.commit === "unknown") return "unknown";
  if (machine.commit === desk.commit && !machine.dirty && !desk.dirty) return "same";
  const a = Date.parse(machine.built);
  const b = Date.parse(desk.built);
  if (!Number.isNaN(a) && !Number.isNaN(b) && a !== b) return a < b ? "older" : "newer";
  if (machine.commit === desk.commit && machine.dirty === desk.dirty) return "same";
  return "unknown";
}

export interface VersionComparison {
  desk: Build;
  machine?: Build;
  compare: Compare;
  compatible: unknown;
  account?: string;
}

// `target version <machine> --json`; absent when unreadable.
export function readVersionComparison(value: unknown): VersionComparison | undefined {
  if (value === null || typeof value !== "object") return undefined;
  const record = value as Record<string, unknown>;
  const desk = readBuild(record.desk);
  const compare = record.compare;
  if (!desk || (compare !== "same" && compare !== "older" && compare !== "newer" && compare !== "unknown")) return undefined;
  const out: VersionComparison = { desk, compare, compatible: record.compatible };
  const machine = readBuild(record.machine);
  if (machine) out.machine = machine;
  if (typeof record.account === "string" && record.account !== "") out.account = record.account;
  return out;
}

export const COMPARE_WORDS: Record<Compare, { words: string; tone: Tone }> = {
  same: { words: "Same as this computer", tone: "good" },
  older: { words: "Older: update it", tone: "warning" },
  newer: { words: "Newer than this computer", tone: "neutral" },
  unknown: { words: "Unknown", tone: "warning" },
};

export type Tone = "good" | "warning" | "bad" | "neutral";

// The title of a row's version: what the line PC runs and what this computer runs.
export function versionTitle(label: string, comparison: VersionComparison): string {
  const machine = comparison.machine
    ? `${label} runs ${buildText(comparison.machine)}, built ${utcText(comparison.machine.built)}, protocol ${comparison.machine.protocol}`
    : `${label} runs ${OLD_BUILD}`;
  const desk = comparison.desk;
  return `${machine}; this computer runs ${buildText(desk)}, built ${utcText(desk.built)}, protocol ${desk.protocol}.`;
}

// The title of the match button.
export function matchTitle(label: string, comparison: VersionComparison): string {
  return `${label} runs ${briefBuildText(comparison.machine)}; this computer ${briefBuildText(comparison.desk)}. Copy this computer's Velmor to it.`;
}
