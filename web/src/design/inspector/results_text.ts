// How the Results tab writes what a node produced, and the words for its run status.
import type { NodeRecord } from "./records.ts";

export function statusWords(record: NodeRecord): string {
  if (record.stale !== undefined && record.stale !== false) return "Node has not run";
  switch (record.run_status) {
    case "ok":
      return "Node has run";
    case "absent":
      return "Node ran, found nothing";
    default:
      return "Node has not run";
  }
}

export function isStale(record: NodeRecord | undefined): boolean {
  return record !== undefined && record.stale !== undefined && record.stale !== false;
}

// Whether the Results tab button carries its mark.
export function resultsMarked(record: NodeRecord | undefined): boolean {
  return record !== undefined && (isStale(record) || record.run_status !== "ok");
}

function fixed2(value: number): string {
  return value.toFixed(2);
}

// One value of an output, as the tab shows it; `mmPerPx` is the scale when one is known.
export function valueText(value: unknown, mmPerPx?: number): string {
  if (value === undefined || value === null) return "not measured";
  if (typeof value === "number") return String(value);
  if (typeof value === "string" || typeof value === "boolean") return String(value);
  if (Array.isArray(value)) return `[${value.map((item) => valueText(item, mmPerPx)).join(", ")}]`;
  const v = value as Record<string, unknown>;
  if (v.absent === true || v.kind === "absent") {
    let text = `nothing found: ${String(v.reason ?? v.because ?? "")}`;
    if (v.detail) text += `: ${String(v.detail)}`;
    return text;
  }
  if (typeof v.value === "number" && typeof v.unit === "string") return `${v.value} ${v.unit}`;
  if (typeof v.value === "number" && typeof v.units === "string") return `${v.value} ${v.units}`;
  if (typeof v.x === "number" && typeof v.y === "number" && Object.keys(v).every((k) => ["x", "y", "robot", "kind"].includes(k))) {
    const robot = v.robot as { x?: number; y?: number } | undefined;
    if (robot && typeof robot.x === "number" && typeof robot.y === "number") {
      return `(${fixed2(robot.x)}, ${fixed2(robot.y)}) mm`;
    }
    if (mmPerPx !== undefined) return `(${fixed2(v.x * mmPerPx)}, ${fixed2(v.y * mmPerPx)}) mm`;
    return `(${fixed2(v.x)}, ${fixed2(v.y)}) px`;
  }
  if (typeof v.text === "string") return v.text;
  return `{ ${Object.entries(v)
    .map(([name, field]) => `${name}: ${valueText(field, mmPerPx)}`)
    .join(", ")} }`;
}

// The date and time of a Gym run from its id's digits: "2025-03-04 09:15", or "?" without one.
export function runTime(run: string | undefined): string {
  const digits = (run ?? "").replace(/\D/g, "");
  if (digits.length < 12) return "?";
  return `${digits.slice(0, 4)}-${digits.slice(4, 6)}-${digits.slice(6, 8)} ${digits.slice(8, 10)}:${digits.slice(10, 12)}`;
}
