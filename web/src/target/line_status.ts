// A line's status (`status <machine> --json`) and the words the page shows for it.
import type { Tone } from "./builds.ts";
import { type Machine, THIS_MACHINE } from "./machines.ts";
import { timeText } from "./times.ts";

export interface Slot {
  key: string;
  name?: string;
  pipeline?: string;
  since?: number;
  signedBy?: string;
}

export interface LineStatus {
  live: string | null;
  previous: string | null;
  slots: Record<string, Slot>;
  running: unknown;
  since?: number;
  stopped: boolean;
  waiting?: { slot: string; sent?: number };
  against?: string;
}

function text(value: unknown): string | undefined {
  return typeof value === "string" && value !== "" ? value : undefined;
}

function seconds(value: unknown): number | undefined {
  return typeof value === "number" && Number.isFinite(value) ? value : undefined;
}

// The status; absent when the answer is not an object holding `live`.
export function readStatus(value: unknown): LineStatus | undefined {
  if (value === null || typeof value !== "object" || Array.isArray(value) || !("live" in value)) return undefined;
  const record = value as Record<string, unknown>;
  const slots: Record<string, Slot> = {};
  if (record.slots !== null && typeof record.slots === "object") {
    for (const [key, raw] of Object.entries(record.slots as Record<string, unknown>)) {
      if (raw === null || typeof raw !== "object") continue;
      const slot = raw as Record<string, unknown>;
      const entry: Slot = { key };
      const name = text(slot.name);
      if (name !== undefined) entry.name = name;
      const pipeline = text(slot.pipeline);
      if (pipeline !== undefined) entry.pipeline = pipeline;
      const since = seconds(slot.since);
      if (since !== undefined) entry.since = since;
      const signedBy = text(slot.signed_by);
      if (signedBy !== undefined) entry.signedBy = signedBy;
      slots[key] = entry;
    }
  }
  const status: LineStatus = {
    live: text(record.live) ?? null,
    previous: text(record.previous) ?? null,
    slots,
    running: record.running,
    stopped: record.stopped !== undefined && record.stopped !== null,
  };
  const since = seconds(record.since);
  if (since !== undefined) status.since = since;
  if (record.waiting !== null && typeof record.waiting === "object") {
    const waiting = record.waiting as Record<string, unknown>;
    const slot = text(waiting.slot);
    if (slot !== undefined) {
      status.waiting = { slot };
      const sent = seconds(waiting.sent);
      if (sent !== undefined) status.waiting.sent = sent;
    }
  }
  const against = text(record.against);
  if (against !== undefined) status.against = against;
  return status;
}

function digestStart(pipeline: string | undefined): string {
  return pipeline ? pipeline.replace(/^sha256:/, "").slice(0, 12) : "";
}

// A slot as shown: its name (else "slot a"), then " · " and its digest's first 12 digits.
export function versionText(slot: Slot): string {
  const head = slot.name ?? `slot ${slot.key}`;
  const digest = digestStart(slot.pipeline);
  return digest ? `${head} · ${digest}` : head;
}

export function liveSlot(status: LineStatus): Slot | undefined {
  return status.live !== null ? status.slots[status.live] : undefined;
}

export function previousSlot(status: LineStatus): Slot | undefined {
  return status.previous !== null ? status.slots[status.previous] : undefined;
}

export type Standing = "live" | "previous" | "other";

// Where the version open in the editor stands against the line.
export function standing(status: LineStatus): Standing | undefined {
  const live = liveSlot(status);
  if (status.against === undefined || !live) return undefined;
  if (status.against === live.pipeline) return "live";
  if (status.against === previousSlot(status)?.pipeline) return "previous";
  return "other";
}

export type Toggle = "start" | "stop" | "none";

export interface StateWord {
  words: string;
  tone: Tone;
  toggle: Toggle;
}

// The state word of a row: `status` is undefined while asking, null when unreadable.
export function stateWord(machine: Machine, status: LineStatus | null | undefined): StateWord {
  if (machine.agent === "" && !machine.exists) return { words: "Missing", tone: "warning", toggle: "none" };
  if (machine.agent === "" && machine.name !== THIS_MACHINE) return { words: "Folder", tone: "neutral", toggle: "none" };
  if (status === undefined) return { words: "Asking…", tone: "neutral", toggle: "none" };
  if (status === null) return { words: "Not answering", tone: "bad", toggle: "none" };
  if (typeof status.running !== "boolean") return { words: "State unknown", tone: "neutral", toggle: "none" };
  if (machine.name === THIS_MACHINE && !status.running && !liveSlot(status)) {
    return { words: "Nothing deployed", tone: "neutral", toggle: "none" };
  }
  if (status.running) {
    const name = liveSlot(status)?.name;
    return { words: name ? `Running ${name}` : "Running", tone: "good", toggle: "stop" };
  }
  if (status.stopped) return { words: "Stopped", tone: "warning", toggle: "start" };
  return { words: "Not inspecting", tone: "neutral", toggle: "start" };
}

// One detail line: plain parts, a bold part first when it names the live slot.
export interface DetailLine {
  bold?: string;
  text: string;
  tone?: Tone;
}

export function detailLines(status: LineStatus, now: Date = new Date()): DetailLine[] {
  const lines: DetailLine[] = [];
  const live = liveSlot(status);
  if (live) {
    const since = live.since ?? (status.running === true ? status.since : undefined);
    const when = since !== undefined ? ` since ${timeText(since, now)}` : "";
    const digest = digestStart(live.pipeline);
    if (live.name) lines.push({ bold: live.name, text: (digest ? ` · ${digest}` : "") + when });
    else lines.push({ text: `slot ${live.key} live${digest ? ` ${digest}` : ""}${when}` });
    if (live.signedBy) lines.push({ text: `signed by ${live.signedBy}` });
    const stands = standing(status);
    if (stands === "previous") {
      lines.push({ text: "the editor has the previous version open, not this one", tone: "warning" });
    } else if (stands === "other") {
      lines.push({ text: "not the version open in the editor", tone: "warning" });
    }
  } else {
    const anything = Object.values(status.slots).some((slot) => slot.pipeline !== undefined || slot.name !== undefined);
    lines.push({ text: anything ? "nothing live" : "nothing sent yet" });
  }
  if (status.waiting) {
    const slot = status.slots[status.waiting.slot] ?? { key: status.waiting.slot };
    const sent = status.waiting.sent !== undefined ? timeText(status.waiting.sent, now) : "";
    lines.push({ text: `waiting: ${versionText(slot)}, sent ${sent}`.trimEnd() });
  }
  const previous = previousSlot(status);
  if (previous) {
    const since = previous.since !== undefined ? `, ${timeText(previous.since, now)}` : "";
    lines.push({ text: `previous: ${versionText(previous)}${since}` });
  }
  return lines;
}

// The question before going back, or undefined when there is nothing to go back to.
export function goBackQuestion(status: LineStatus, label: string, now: Date = new Date()): string | undefined {
  const previous = previousSlot(status);
  if (!previous) return undefined;
  let text = `Make ${versionText(previous)} live again on ${label}?`;
  if (previous.since !== undefined) text += ` It was live from ${timeText(previous.since, now)}.`;
  const live = liveSlot(status);
  if (live) text += ` ${versionText(live)} stops and becomes the previous one.`;
  if (status.running === true) text += " The line runs it from the next part.";
  return text;
}
