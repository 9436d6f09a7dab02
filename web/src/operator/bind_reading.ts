// What an element's bind reads from the latest frame: a value in its recorded form, or the
// reason there is none, in the words the operator reads under the element.
import type { Frame, Recorded, RecordedNode } from "./screen_model.ts";

export type Reading =
  | { kind: "none" }
  | { kind: "value"; value: Recorded }
  | { kind: "absent"; reason: string; value?: Recorded };

export const NOTHING_YET = "nothing has arrived for it yet";

function nodeOf(frame: Frame, id: string): RecordedNode | undefined {
  return frame.record?.nodes?.find((node) => node.id === id);
}

function fieldOf(value: Recorded, name: string): Recorded | undefined {
  const fields = value.fields;
  if (!Array.isArray(fields)) return undefined;
  const field = fields.find((entry) => entry !== null && typeof entry === "object" && entry.name === name);
  return field ? (field.value as Recorded) : undefined;
}

// Reads `bind` (a node id, a port and field names joined by ".") from `frame`; `lost` is why the
// feed was lost, when it was.
export function readBind(frame: Frame | undefined, bind: string | undefined, lost?: string): Reading {
  if (lost !== undefined) return { kind: "absent", reason: `no feed: ${lost}` };
  if (!frame || !bind) return { kind: "none" };
  const [nodeId, port, ...fields] = bind.split(".");
  const node = nodeOf(frame, nodeId!);
  if (!node) return { kind: "absent", reason: `the inspection did not reach ${nodeId} on this part` };
  if (port === undefined || port === "") return { kind: "absent", reason: `${bind} names no reading` };
  if (port === "status") return { kind: "value", value: { kind: "str", value: String(node.run_status ?? "") } };
  let value = node.outputs?.[port];
  if (value === undefined) {
    const status = node.run_status ?? "";
    const reason = status === "ok" ? `${nodeId} sent no ${port}` : [nodeId, "was", status].join(" ");
    return { kind: "absent", reason };
  }
  for (const field of fields) {
    if (value.kind === "absent") break;
    if (value.kind !== "record") return { kind: "absent", reason: `${bind}: ${port} has no ${field}` };
    const next = fieldOf(value, field);
    if (next === undefined) return { kind: "absent", reason: `${bind}: no ${field} on this part` };
    value = next;
  }
  if (value.kind === "absent") return { kind: "absent", reason: absentReason(value), value };
  return { kind: "value", value };
}

// The words of an absent value: its detail, else its reason's word.
function absentReason(value: Recorded): string {
  if (typeof value.detail === "string" && value.detail !== "") return value.detail;
  return typeof value.reason === "string" ? value.reason.replace(/_/g, " ") : "absent";
}

// The run status of the node a bind names; "skipped" when the part did not reach it.
export function bindRunStatus(frame: Frame | undefined, bind: string | undefined): string {
  if (!frame || !bind) return "skipped";
  const node = nodeOf(frame, bind.split(".")[0]!);
  return node ? String(node.run_status ?? "skipped") : "skipped";
}
