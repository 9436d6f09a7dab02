// How a reading is shown on a screen: its text, its unit and, for a missing one, why.
import { NOTHING_YET, type Reading } from "./bind_reading.ts";
import type { Recorded } from "./screen_model.ts";

export interface ShownReading {
  text: string;
  unit: string;
  // Why there is no reading, shown under "—".
  reason?: string;
}

export interface ReadingOptions {
  decimals?: number;
  // The unit of the reading's declared type, used when the value carries none.
  typeUnit?: string;
}

function fixed(value: unknown, decimals: number): string {
  return typeof value === "number" ? value.toFixed(decimals) : String(value ?? "");
}

// The general form of a recorded value: what a record or an opaque value reads as in one line.
export function generalText(value: Recorded): string {
  switch (value.kind) {
    case "absent":
      return "—";
    case "bool":
      return value.value ? "YES" : "NO";
    case "int":
    case "str":
      return String(value.value ?? "");
    case "scalar":
      return `${value.value}${value.units ? ` ${value.units}` : ""}`;
    case "status":
      return String(value.value ?? "").toUpperCase();
    case "point":
      return `${value.x}, ${value.y}`;
    case "array":
      return `[${(Array.isArray(value.of) ? (value.of as Recorded[]) : []).map(generalText).join(", ")}]`;
    case "record": {
      const fields = Array.isArray(value.fields) ? (value.fields as { name?: unknown; value?: Recorded }[]) : [];
      return fields.map((field) => `${String(field.name)}: ${field.value ? generalText(field.value) : "—"}`).join(", ");
    }
    case "opaque":
      return String(value.rendered ?? "");
    default:
      return JSON.stringify(value);
  }
}

export function showReading(reading: Reading, options: ReadingOptions = {}): ShownReading {
  const decimals = options.decimals ?? 2;
  if (reading.kind === "none") return { text: "—", unit: "", reason: NOTHING_YET };
  if (reading.kind === "absent") return { text: "—", unit: "", reason: reading.reason };
  const value = reading.value;
  switch (value.kind) {
    case "scalar": {
      const unit = typeof value.units === "string" && value.units !== "" ? value.units : (options.typeUnit ?? "");
      return { text: fixed(value.value, decimals), unit };
    }
    case "int":
      return { text: String(value.value ?? ""), unit: "" };
    case "bool":
      return { text: value.value ? "YES" : "NO", unit: "" };
    case "status":
      return { text: String(value.value ?? "").toUpperCase(), unit: "" };
    case "str":
      return { text: String(value.value ?? ""), unit: "" };
    case "point": {
      const scale = typeof value.mm_per_px === "number" ? value.mm_per_px : undefined;
      const x = Number(value.x) * (scale ?? 1);
      const y = Number(value.y) * (scale ?? 1);
      return { text: `${x.toFixed(decimals)}, ${y.toFixed(decimals)}`, unit: scale === undefined ? "px" : "mm" };
    }
    case "array":
      return { text: String(Array.isArray(value.of) ? value.of.length : 0), unit: "found" };
    default:
      return { text: generalText(value), unit: "" };
  }
}
