// What a streamed `camera tune` says, as the page shows it: the trials table of each goal, the
// outcome sentence, the parts measured for separation and the network card's line.
import type { TuneGoal } from "./tune_form.ts";
import { isScored } from "./tune_form.ts";

export type TuneEvent = Record<string, unknown>;

export interface TrialCell {
  text: string;
  // A value worth a look: lost frames, clipped white.
  marked?: boolean;
  title?: string;
}

function num(value: unknown): number | undefined {
  return typeof value === "number" && Number.isFinite(value) ? value : undefined;
}

function fixed(value: unknown, decimals: number): string {
  const n = num(value);
  return n === undefined ? "–" : n.toFixed(decimals);
}

function whole(value: unknown): string {
  const n = num(value);
  return n === undefined ? "–" : String(Math.round(n));
}

export function capitalised(text: string): string {
  return text.charAt(0).toUpperCase() + text.slice(1);
}

// A clipped share (0 to 1) as the white column writes it.
export function clippedShareText(share: number): string {
  if (share <= 0) return "0%";
  if (share >= 0.001) return `${(share * 100).toFixed(1)}%`;
  return "<0.1%";
}

// A trial's score: the number with its spread, or "absent" with the reason as its title.
export function scoreCell(event: TuneEvent): TrialCell {
  const score = num(event.score);
  if (score === undefined) {
    const why = typeof event.score_absent === "string" ? event.score_absent : undefined;
    return why === undefined && !("score" in event) ? { text: "–" } : { text: "absent", title: why };
  }
  const spread = num(event.spread);
  return { text: spread === undefined ? score.toFixed(2) : `${score.toFixed(2)} ± ${spread.toFixed(2)}` };
}

export function trialColumns(goal: TuneGoal): string[] {
  if (goal === "link") return ["#", "packet bytes", "delay", "whole", "lost", "frames/s"];
  if (goal === "frame-rate") return ["#", "window", "at", "binning", "frames/s"];
  if (goal === "white-balance") return ["#", "ratio red", "ratio blue", "red", "green", "blue"];
  const columns = ["#", "exposure µs", "gain", "brightness", "white", "noise"];
  if (isScored(goal)) columns.push("score");
  return columns;
}

export function trialCells(goal: TuneGoal, event: TuneEvent): TrialCell[] {
  const number = { text: whole(event.n) };
  if (goal === "link") {
    const lost = num(event.lost) ?? 0;
    return [
      number,
      { text: whole(event.packet_size) },
      { text: whole(event.packet_delay) },
      { text: whole(event.complete) },
      { text: whole(event.lost), marked: lost > 0 },
      { text: fixed(event.fps, 1) },
    ];
  }
  if (goal === "frame-rate") {
    return [
      number,
      { text: `${whole(event.width)}×${whole(event.height)}` },
      { text: `${whole(event.offset_x)},${whole(event.offset_y)}` },
      { text: whole(event.binning) },
      { text: fixed(event.fps, 1) },
    ];
  }
  if (goal === "white-balance") {
    return [
      number,
      { text: fixed(event.ratio_red, 3) },
      { text: fixed(event.ratio_blue, 3) },
      { text: fixed(event.red, 1) },
      { text: fixed(event.green, 1) },
      { text: fixed(event.blue, 1) },
    ];
  }
  const bright = num(event.bright) ?? 0;
  const mean = num(event.mean);
  const cells: TrialCell[] = [
    number,
    { text: whole(event.exposure_us) },
    { text: fixed(event.gain, 2) },
    { text: mean === undefined ? "–" : `${(mean * 100).toFixed(1)}%` },
    { text: clippedShareText(bright), marked: bright > 0.001 },
    { text: fixed(event.noise, 2) },
  ];
  if (isScored(goal)) cells.push(scoreCell(event));
  return cells;
}

// How the outcome ends: what was kept, or that the answer lives in the camera only (and can be
// undone).
export interface TuneOutcome {
  text: string;
  undo: boolean;
}

function keptSentence(goal: TuneGoal, result: TuneEvent): { text: string; undo: boolean } {
  const kept = result.kept as Record<string, unknown> | null | undefined;
  if (goal === "link") {
    if (kept && typeof kept.camera === "string") {
      return { text: `Kept for ${kept.camera} on this machine: every run and the live view stream this way.`, undo: false };
    }
    return { text: "Not kept: Keep for this camera writes it on this machine.", undo: false };
  }
  if (kept && typeof kept.node === "string") return { text: `Kept in the inspection as ${kept.node}'s settings.`, undo: false };
  if (Array.isArray(result.keep) && result.keep.length > 0) {
    if (goal === "white-balance") {
      return { text: "The camera is back at its own balance; Keep in the inspection writes this there.", undo: false };
    }
    if (goal === "frame-rate") {
      return { text: "The camera is back at its whole picture; Keep in the inspection writes the window there.", undo: false };
    }
    return { text: "Not kept: these apply once Keep in the inspection writes them there.", undo: false };
  }
  return { text: "In the camera only, until a run applies the inspection's settings.", undo: true };
}

function mainSentence(goal: TuneGoal, result: TuneEvent, separation: TuneEvent | undefined): string {
  const balance = result.balance;
  if (balance !== null && typeof balance === "object" && !Array.isArray(balance)) {
    const parts = Object.entries(balance as Record<string, unknown>).map(
      ([feature, ratio]) => `${/red/i.test(feature) ? "red" : "blue"} ${fixed(ratio, 3)}`,
    );
    return `Grey at ${parts.join(", ")}`;
  }
  const window = result.window as Record<string, unknown> | undefined;
  if (num(result.fps) !== undefined && window && typeof window === "object") {
    let text = `${fixed(result.fps, 1)} frames a second with a ${whole(window.Width)}×${whole(window.Height)} window`;
    const h = num(window.BinningHorizontal) ?? 1;
    const v = num(window.BinningVertical) ?? 1;
    if (h > 1 || v > 1) text += `, binned ${h}×${v}`;
    return text;
  }
  if (num(result.packet_size) !== undefined) {
    const delay = num(result.packet_delay) ?? 0;
    return `No frame lost at ${whole(result.packet_size)}-byte packets${delay > 0 ? ` with ${delay} ticks between them` : ""}`;
  }
  const exposure = whole(result.exposure_us);
  if (goal === "separation") {
    const s = separation ?? {};
    return `Best told apart at ${exposure} µs: good ${fixed(s.good, 2)}, bad ${fixed(s.bad, 2)}, a separation of ${fixed(s.separation, 2)}`;
  }
  if (num(result.score) !== undefined) {
    return `${goal === "repeatability" ? "Steadiest" : "Best score"} ${scoreCell(result).text} at ${exposure} µs`;
  }
  const mean = num(result.mean) ?? 0;
  return `Reached ${(mean * 100).toFixed(1)}% at ${exposure} µs`;
}

function sentence(text: string): string {
  return /[.!?]$/.test(text) ? text : `${text}.`;
}

// The outcome of a `result` event; `note` is the last note the tune sent, `separation` the last
// separation measurement.
export function resultOutcome(
  goal: TuneGoal,
  result: TuneEvent,
  note: string | undefined,
  separation: TuneEvent | undefined,
): TuneOutcome {
  let text = mainSentence(goal, result, separation);
  if (num(result.gain) !== undefined) text += ` and gain ${fixed(result.gain, 2)}`;
  text += ".";
  if (note !== undefined && note !== "") text += ` ${sentence(capitalised(note))}`;
  const kept = keptSentence(goal, result);
  return { text: `${text} ${kept.text}`, undo: kept.undo };
}

export function refusedOutcome(why: string): TuneOutcome {
  return { text: `${sentence(capitalised(why))} Nothing was changed.`, undo: false };
}

// After a part is measured for separation: the counts, and which part to put under next.
export function partsMeasuredText(good: number, bad: number): string {
  let text = `Measured ${good} good and ${bad} bad ${bad === 1 ? "part" : "parts"}.`;
  if (good === 0) text += " Put a good part under the camera next.";
  else if (bad === 0) text += " Put a bad part under the camera next.";
  return text;
}

export function linkCardText(event: TuneEvent): string {
  const mtu = num(event.mtu);
  const mbps = num(event.link_mbps);
  const adapter = typeof event.interface === "string" ? event.interface : "";
  return (
    `Network card ${adapter}: ${mtu === undefined ? "packet limit unknown" : `packets up to ${mtu} bytes`}, ` +
    `${mbps === undefined ? "speed unknown" : `${mbps} Mbps`}.`
  );
}

// The settings before the tune, as `camera try` puts them back: the exposure under the name this
// camera gives it (`ExposureTimeAbs` on some models) when the tune said so, else `ExposureTime`.
export function undoArgv(camera: string, before: TuneEvent): string[] {
  const exposure = typeof before.exposure_feature === "string" && before.exposure_feature !== "" ? before.exposure_feature : "ExposureTime";
  const argv = ["camera", "try", camera, `${exposure}=${String(before.exposure_us)}`];
  const gain = num(before.gain);
  if (gain !== undefined) {
    const feature = typeof before.gain_feature === "string" && before.gain_feature !== "" ? before.gain_feature : "Gain";
    argv.push(`${feature}=${gain}`);
  }
  return argv;
}
