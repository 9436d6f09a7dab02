// The text of a list of records (or a chain) as the record table writes it: a TOML array of
// inline tables, the columns of one dotted prefix gathered into one nested table.
import { isNumberText, isNumberType, numberKindOf, numberText, tomlKey, tomlValue } from "./value_text.ts";

export interface RecordColumn {
  name: string;
  type: string;
  // For a list cell, the type of its items.
  item_type?: string;
  // The chain operations the column belongs to; every one when undefined.
  ops?: string[];
}

export type RecordRow = Record<string, unknown>;

// The cell of `row` under a column name that may be dotted ("at.x" reads row.at.x).
export function cellOf(row: RecordRow, name: string): unknown {
  if (name in row) return row[name];
  let value: unknown = row;
  for (const part of name.split(".")) {
    if (value === null || typeof value !== "object" || Array.isArray(value)) return undefined;
    value = (value as Record<string, unknown>)[part];
  }
  return value;
}

function isEmptyCell(value: unknown): boolean {
  return value === undefined || value === null || value === "";
}

// One cell as TOML: a number column's numeric text as a number, a text beginning with "{" as the
// object it spells when it parses.
export function cellText(value: unknown, type: string | undefined, itemType?: string): string {
  if (type === "list" && typeof value === "string") {
    const items = value.split(/[\s,[\]]+/).filter((item) => item !== "");
    return `[${items.map((item) => (isNumberText(item) ? numberText(Number(item), numberKindOf(itemType)) : tomlValue(item))).join(", ")}]`;
  }
  if (isNumberType(type)) {
    const kind = numberKindOf(type);
    if (typeof value === "number") return numberText(value, kind);
    if (typeof value === "string" && isNumberText(value)) return numberText(Number(value), kind);
  }
  if (typeof value === "string" && value.trimStart().startsWith("{")) {
    try {
      const parsed: unknown = JSON.parse(value);
      if (parsed !== null && typeof parsed === "object") return tomlValue(parsed);
    } catch {
      // Not JSON: written as the text it is.
    }
  }
  if (type === "bool" && (value === "true" || value === "false")) return value;
  return tomlValue(value);
}

type Entry = { key: string; text: string } | { key: string; nested: Entry[] };

function entryText(entry: Entry): string {
  if ("text" in entry) return `${tomlKey(entry.key)} = ${entry.text}`;
  return `${tomlKey(entry.key)} = { ${entry.nested.map(entryText).join(", ")} }`;
}

// One row as an inline table. In a chain (some column belongs to some operations only) the first
// column names the row's operation, and the cells of other operations' columns are left out.
export function recordRowText(row: RecordRow, columns: readonly RecordColumn[]): string {
  const entries: Entry[] = [];
  const chain = columns.some((column) => column.ops !== undefined);
  const op = chain && columns.length > 0 ? String(cellOf(row, columns[0].name) ?? "") : "";
  for (const column of columns) {
    const value = cellOf(row, column.name);
    if (isEmptyCell(value)) continue;
    if (column.ops !== undefined && !column.ops.includes(op)) continue;
    const parts = column.name.split(".");
    let level = entries;
    for (const part of parts.slice(0, -1)) {
      let group = level.find((entry): entry is Extract<Entry, { nested: Entry[] }> => entry.key === part && "nested" in entry);
      if (!group) {
        group = { key: part, nested: [] };
        level.push(group);
      }
      level = group.nested;
    }
    level.push({ key: parts[parts.length - 1], text: cellText(value, column.type, column.item_type) });
  }
  return `{ ${entries.map(entryText).join(", ")} }`;
}

export function recordRowsText(rows: readonly RecordRow[], columns: readonly RecordColumn[]): string {
  return `[${rows.map((row) => recordRowText(row, columns)).join(", ")}]`;
}

// What the table writes: empty when the list may be unset and equals its default.
export function recordTableValue(
  rows: readonly RecordRow[],
  columns: readonly RecordColumn[],
  required: boolean,
  defaultValue: unknown,
): string {
  const text = recordRowsText(rows, columns);
  if (!required) {
    const standard = Array.isArray(defaultValue) ? defaultValue : [];
    if (text === recordRowsText(standard as RecordRow[], columns)) return "";
  }
  return text;
}
