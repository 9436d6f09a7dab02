// "Fire a trigger": the form of the Trigger node's fields, prefilled from what was written on the
// Test place, and the sentence its answer is read back as.
import { type Field, type PlcRow, plcValueText } from "./interface_fields.ts";

export type FireSource = "as you wrote it" | "the design value" | "no design value";

export interface FireEntry {
  name: string;
  value: string;
  source: FireSource;
}

// Values written on the Test place, per link and address, for the page's life.
export class WrittenValues {
  private readonly held = new Map<string, string>();
  private key(link: string, address: string) {
    return `${link}\n${address}`;
  }
  remember(link: string, address: string, value: string): void {
    this.held.set(this.key(link, address), value);
  }
  get(link: string, address: string): string | undefined {
    return this.held.get(this.key(link, address));
  }
}

function designText(design: unknown): string | undefined {
  if (design === undefined || design === null || design === "") return undefined;
  return typeof design === "string" ? design : JSON.stringify(design);
}

// Each field prefilled with the value last written here, else its design value, else empty.
export function fireEntries(fields: readonly Field[], rows: readonly PlcRow[], link: string, written: WrittenValues): FireEntry[] {
  return fields.map((field) => {
    const row = rows.find((r) => !r.handshake && r.name === field.name);
    const mine = row ? written.get(link, row.address) : undefined;
    if (mine !== undefined) return { name: field.name, value: mine, source: "as you wrote it" };
    const design = designText(field.design);
    if (design !== undefined) return { name: field.name, value: design, source: "the design value" };
    return { name: field.name, value: "", source: "no design value" };
  });
}

export function fireArgv(pipeline: string, entries: readonly FireEntry[]): string[] {
  const values = entries.filter((entry) => entry.value.trim() !== "").map((entry) => `${entry.name}=${entry.value.trim()}`);
  return ["comms", "fire", pipeline, "--json", ...values];
}

export interface FirePoint {
  address?: string;
  name?: string;
  value?: unknown;
  error?: string;
}

export interface FireAnswer {
  request?: FirePoint[];
  answer?: FirePoint[];
  fault?: Array<{ node?: string; fault?: string }>;
}

export type FireOutcome = { failed: string } | { asked: string; read: Array<{ address: string; value: string }> };

// A request value's name: the field's name (from the slot of its address when there is one), or
// the address's last part.
function pointName(point: FirePoint, rows: readonly PlcRow[]): string {
  if (point.name) return point.name;
  const address = point.address ?? "";
  const row = rows.find((r) => r.address === address);
  if (row) return row.name;
  const parts = address.split(".");
  return parts[parts.length - 1] ?? address;
}

export function fireOutcome(stdout: string, rows: readonly PlcRow[]): FireOutcome {
  let answer: FireAnswer;
  try {
    answer = JSON.parse(stdout) as FireAnswer;
  } catch {
    return { failed: stdout.trim() === "" ? "It did not answer." : stdout.trim() };
  }
  if (answer === null || typeof answer !== "object") return { failed: stdout.trim() };
  const faults = answer.fault ?? [];
  if (faults.length > 0) return { failed: faults.map((f) => `${f.node ?? ""}: ${f.fault ?? ""}`).join(" ") };
  const request = (answer.request ?? []).map((point) => `${pointName(point, rows)} = ${plcValueText(point.value)}`);
  return {
    asked: `Asked with ${request.length > 0 ? request.join(", ") : "no fields"}; the PLC read the answer below.`,
    read: (answer.answer ?? []).map((point) => ({
      address: point.address ?? "",
      value: point.error ? "not on the PLC" : plcValueText(point.value),
    })),
  };
}

// "A Trigger raised by hand": a written Trigger of true or 1.
export function raisesTrigger(row: PlcRow, value: string): boolean {
  const text = value.trim().toLowerCase();
  return row.handshake && row.name === "Trigger" && (text === "true" || text === "1");
}
