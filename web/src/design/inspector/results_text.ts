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

function numberText(value: unknown): string {
  return typeof value === "number" ? String(value) : "not a number";
}

// One recorded value of an output, as `results` prints it (an object with its `kind`), written
// as the tab shows it. A point carries its own scale or robot coordinates when it has them.
export function valueText(value: unknown): string {
  if (value === undefined || value === null) return "not measured";
  if (typeof value !== "object" || Array.isArray(value)) return String(value);
  const v = value as Record<string, unknown>;
  switch (v.kind) {
    case "absent":
      return `nothing found: ${String(v.reason ?? "")}${typeof v.detail === "string" ? `: ${v.detail}` : ""}`;
    case "bool":
    case "int":
    case "str":
    case "status":
      return String(v.value);
    case "scalar":
      return typeof v.units === "string" && v.units !== "" ? `${numberText(v.value)} ${v.units}` : numberText(v.value);
    case "point": {
      const robot = v.robot_mm;
      if (Array.isArray(robot) && robot.length === 2) return `(${fixed2(Number(robot[0]))}, ${fixed2(Number(robot[1]))}) mm`;
      const x = Number(v.x);
      const y = Number(v.y);
      if (typeof v.mm_per_px === "number") return `(${fixed2(x * v.mm_per_px)}, ${fixed2(y * v.mm_per_px)}) mm`;
      return `(${fixed2(x)}, ${fixed2(y)}) px`;
    }
    case "array":
      return `[${(Array.isArray(v.of) ? v.of : []).map(valueText).join(", ")}]`;
    case "record": {
      const fields = Array.isArray(v.fields) ? (v.fields as Array<{ name?: unknown; value?: unknown }>) : [];
      return `{ ${fields.map((field) => `${String(field.name)}: ${valueText(field.value)}`).join(", ")} }`;
    }
    case "opaque":
      return String(v.rendered ?? "");
    default:
      return JSON.stringify(value);
  }
}

// The date and time of a Gym run from its id's digits: "2025-03-04 09:15", or "?" without one.
export function runTime(run: string | undefined): string {
  const digits = (run ?? "").replace(/\D/g, "");
  if (digits.length < 12) return "?";
  return `${digits.slice(0, 4)}-${digits.slice(4, 6)}-${digits.slice(6, 8)} ${digits.slice(8, 10)}:${digits.slice(10, 12)}`;
}
