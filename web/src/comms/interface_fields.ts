// The fields of the Trigger and Send results nodes as the Interface place edits them: the records
// of the node's `field` setting, the commands that write them back, and how each row is found on
// the PLC.
import { nodesBefore } from "../design/inspector/candidates.ts";
import { type RecordColumn, recordRowsText } from "../design/inspector/record_value.ts";
import { type GraphMember, type GraphNode, type Manifest, membersOf, paramValue, type Variable } from "../design/inspector/records.ts";
import { isNumberText } from "../design/inspector/value_text.ts";

export type Field = Record<string, unknown> & { name: string; type: string };

export type Side = "request" | "response";

export const HANDSHAKE: Record<Side, readonly string[]> = {
  request: ["Trigger"],
  response: ["Busy", "Done", "ResultValid"],
};

export function fieldsOf(node: GraphNode | undefined): Field[] {
  const held = paramValue(node?.params, "field");
  if (!Array.isArray(held)) return [];
  return held
    .filter((row): row is Record<string, unknown> => row !== null && typeof row === "object")
    .map((row) => ({ ...row, name: String(row.name ?? ""), type: String(row.type ?? "") }));
}

// The columns of the `field` list, from the node type's manifest.
export function fieldColumns(manifest: Manifest | undefined): RecordColumn[] {
  const param = manifest?.param?.find((p) => p.path === "field");
  const entry = param?.entry ?? [];
  if (entry.length === 0) {
    return [
      { name: "name", type: "string" },
      { name: "type", type: "string" },
      { name: "design", type: "string" },
      { name: "value", type: "reference" },
    ];
  }
  return entry.map((column) => ({ name: (column as { name?: string }).name ?? column.path, type: column.type ?? "string" }));
}

// The types a field may have: the manifest's, with the current type first when not among them.
export function fieldTypes(manifest: Manifest | undefined, current?: string): string[] {
  const entry = manifest?.param?.find((p) => p.path === "field")?.entry ?? [];
  const values = entry.find((column) => ((column as { name?: string }).name ?? column.path) === "type")?.values ?? [];
  if (current && current !== "" && !values.includes(current)) return [current, ...values];
  return [...values];
}

// The command that writes the whole list: `set` of the TOML array, or `unset` when it is empty.
export function fieldsArgv(pipeline: string, node: string, fields: readonly Field[], columns: readonly RecordColumn[]): string[] {
  if (fields.length === 0) return ["unset", pipeline, node, "field"];
  return ["set", pipeline, node, "field", recordRowsText(fields, columns)];
}

// The first name "field_1", "field_2", … that no field has.
export function freeFieldName(fields: readonly Field[]): string {
  const taken = new Set(fields.map((field) => field.name));
  for (let n = 1; ; ++n) if (!taken.has(`field_${n}`)) return `field_${n}`;
}

export type FieldChange =
  | { kind: "add"; field: Field }
  | { kind: "remove"; index: number }
  | { kind: "edit"; index: number; key: string; text: string };

// A design value as the file should hold it: a number for a number field, a boolean for a bool
// one, else the text.
export function designValue(type: string, text: string): unknown {
  if ((type === "int" || type === "real") && isNumberText(text)) return Number(text);
  if (type === "bool" && (text === "true" || text === "false")) return text === "true";
  return text;
}

// The list after one change. An edited text is trimmed; an empty text takes the key out (an empty
// name is not written: the list stays as it was).
export function changedFields(fields: readonly Field[], change: FieldChange): Field[] | undefined {
  if (change.kind === "add") return [...fields, change.field];
  if (change.index < 0 || change.index >= fields.length) return undefined;
  if (change.kind === "remove") return fields.filter((_, at) => at !== change.index);
  const text = change.text.trim();
  if (change.key === "name" && text === "") return undefined;
  return fields.map((field, at) => {
    if (at !== change.index) return field;
    const next: Field = { ...field };
    if (text === "") delete next[change.key];
    else next[change.key] = change.key === "design" ? designValue(field.type, text) : text;
    return next;
  });
}

// The reference a Trigger field is read as by the nodes after it.
export function requestReference(node: string, field: string): string {
  return `${node}.request.${field}`;
}

function escaped(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

function namesIn(value: unknown, pattern: RegExp): boolean {
  if (typeof value === "string") return pattern.test(value);
  if (Array.isArray(value)) return value.some((item) => namesIn(item, pattern));
  if (value !== null && typeof value === "object") return Object.values(value).some((item) => namesIn(item, pattern));
  return false;
}

// The other nodes whose settings name `reference`, as a whole word not preceded by a word
// character or a dot.
export function usedBy(nodes: readonly GraphNode[], reference: string, except: string): string[] {
  const pattern = new RegExp(`(?<![\\w.])${escaped(reference)}(?!\\w)`);
  return nodes.filter((node) => node.id !== except && namesIn(node.params, pattern)).map((node) => node.id);
}

function withMembers(prefix: string, output: GraphMember, into: string[]) {
  for (const member of membersOf(output)) {
    const text = `${prefix}.${member.name}`;
    into.push(text);
    withMembers(text, member, into);
  }
}

// What a Send results field may take its value from: every output of the nodes before it, each
// followed by its record members, then the variables.
export function answerCandidates(nodes: readonly GraphNode[], nodeId: string, variables: readonly Variable[]): string[] {
  const found: string[] = [];
  for (const node of nodesBefore(nodes, nodeId)) {
    for (const output of node.out ?? []) {
      if (output.produced === false) continue;
      const text = `${node.id}.${output.name}`;
      found.push(text);
      withMembers(text, output, found);
    }
  }
  for (const variable of variables) found.push(`var.${variable.name}`);
  return found;
}

export interface Slot {
  member: string;
  type?: string;
  address: string;
  handshake?: boolean;
}

export interface InterfaceSide {
  node?: string;
  root?: string;
  fields?: Array<{ name: string; type?: string; design?: unknown; value?: unknown }>;
  slots?: Slot[];
}

export interface Reading {
  address: string;
  value?: unknown;
  error?: string;
  type?: string;
}

// A row of a side's table: a field or a handshake variable, with its PLC address.
export interface PlcRow {
  name: string;
  type: string;
  address: string;
  handshake: boolean;
}

// The rows of one side: protocols with slots give every row from them; others put each at the
// root, "." and the name, the handshake variables first.
export function plcRows(side: Side, fields: readonly Field[], status: InterfaceSide | undefined): PlcRow[] {
  const slots = status?.slots ?? [];
  if (slots.length > 0) {
    return slots.map((slot) => ({
      name: slot.member,
      type: slot.type ?? "",
      address: slot.address,
      handshake: slot.handshake === true,
    }));
  }
  const root = status?.root ?? "";
  const at = (name: string) => (root === "" ? name : `${root}.${name}`);
  return [
    ...HANDSHAKE[side].map((name) => ({ name, type: "bool", address: at(name), handshake: true })),
    ...fields.map((field) => ({ name: field.name, type: field.type, address: at(field.name), handshake: false })),
  ];
}

export type PlcState = "found" | "missing" | "unchecked";

export function plcState(address: string, readings: readonly Reading[] | undefined): PlcState {
  const reading = (readings ?? []).find((r) => r.address === address);
  if (!reading) return "unchecked";
  return reading.error ? "missing" : "found";
}

// A reading's value as the live table shows it.
export function readingText(reading: Reading | undefined): string {
  if (!reading) return "–";
  if (reading.error) return "not on the PLC";
  return plcValueText(reading.value);
}

// A value as the PLC's side writes it: TRUE or FALSE, a JSON string, else a number.
export function plcValueText(value: unknown): string {
  if (typeof value === "boolean") return value ? "TRUE" : "FALSE";
  if (typeof value === "string") return JSON.stringify(value);
  if (value === null || value === undefined) return "–";
  if (typeof value === "number") return String(value);
  return JSON.stringify(value);
}
