// The exact texts the inspector writes as a setting's value with `set` (an empty text means
// `unset`): numbers, lists of numbers, check boxes, chosen names and TOML values of table cells.

export type NumberKind = "float" | "whole";

const NUMBER = /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/;

export function isNumberText(text: string): boolean {
  return NUMBER.test(text.trim());
}

export function isNumberType(type: string | undefined): boolean {
  return type === "f32" || type === "f64" || type === "int" || type === "u32";
}

export function numberKindOf(type: string | undefined): NumberKind {
  return type === "int" || type === "u32" ? "whole" : "float";
}

// A number as the file holds it: a whole float carries ".0".
export function numberText(value: number, kind: NumberKind = "float"): string {
  const text = String(Object.is(value, -0) ? 0 : value);
  if (kind === "whole" || !Number.isInteger(value) || /[eE]/.test(text)) return text;
  return `${text}.0`;
}

// Rounded to thousandths first, as the region editor writes its numbers.
export function thousandthsText(value: number): string {
  return numberText(Math.round(value * 1000) / 1000);
}

export type Written = { ok: true; value: string } | { ok: false; message: string };

export interface NumberField {
  path: string;
  required: boolean;
  defaultValue: unknown;
  // The node's value, undefined while unset.
  current: unknown;
}

// What a number field writes for `text`, or why it is refused.
export function numberFieldValue(field: NumberField, text: string): Written {
  const typed = text.trim();
  if (typed === "") return { ok: true, value: "" };
  if (!isNumberText(typed)) {
    const stays = field.current === undefined ? "stays at its standard value" : `stays ${displayText(field.current)}`;
    return { ok: false, message: `That is not a number, so ${field.path} ${stays}. Type digits, like 8 or 0.5.` };
  }
  if (!field.required && sameAsDefault(typed, field.defaultValue)) return { ok: true, value: "" };
  return { ok: true, value: typed };
}

// Whether a typed text equals the default: as numbers for a number default, else as text.
export function sameAsDefault(typed: string, defaultValue: unknown): boolean {
  if (defaultValue === undefined || defaultValue === null) return false;
  if (typeof defaultValue === "number") return isNumberText(typed) && Number(typed) === defaultValue;
  return typed === displayText(defaultValue);
}

// A key typed into a number field that makes the field not a number once it is empty.
export function isNumberKey(key: string, withModifier: boolean): boolean {
  if (withModifier || key.length !== 1) return true;
  return /[0-9eE.+-]/.test(key);
}

// A value of the node's settings as a field shows it.
export function displayText(value: unknown): string {
  if (value === undefined || value === null) return "";
  if (typeof value === "string") return value;
  return JSON.stringify(value);
}

export const NUMBER_LIST_EXAMPLE = "a list of numbers, such as 4.0, 1.0";

// A list of numbers typed with blanks, commas or brackets between them, as "[a, b]".
export function numberListValue(path: string, text: string, itemType: string): Written {
  const parts = text.split(/[\s,[\]]+/).filter((part) => part !== "");
  if (parts.length === 0) return { ok: true, value: "" };
  if (parts.some((part) => !isNumberText(part))) return { ok: false, message: `${path} is ${NUMBER_LIST_EXAMPLE}` };
  const kind = numberKindOf(itemType);
  return { ok: true, value: `[${parts.map((part) => numberText(Number(part), kind)).join(", ")}]` };
}

export interface CheckBoxSetting {
  required: boolean;
  defaultValue: unknown;
  preview?: string;
}

export function checkBoxChecked(setting: CheckBoxSetting, value: unknown): boolean {
  if (setting.preview === "default") return value !== false;
  if (value === undefined) return setting.defaultValue === true;
  return value === true;
}

export function checkBoxValue(setting: CheckBoxSetting, checked: boolean): string {
  if (setting.preview === "default") return checked ? "" : "false";
  if (!setting.required && checked === (setting.defaultValue === true)) return "";
  return checked ? "true" : "false";
}

// Chosen names in order, as a list of JSON strings; empty when the choice can be left unset.
export function namesValue(names: readonly string[], required: boolean, defaultValue: unknown): string {
  if (!required) {
    if (names.length === 0 && (defaultValue === undefined || isEmptyList(defaultValue))) return "";
    if (Array.isArray(defaultValue) && sameList(names, defaultValue)) return "";
  }
  return `[${names.map((name) => JSON.stringify(name)).join(", ")}]`;
}

function isEmptyList(value: unknown): boolean {
  return Array.isArray(value) && value.length === 0;
}

function sameList(a: readonly unknown[], b: readonly unknown[]): boolean {
  return a.length === b.length && a.every((item, at) => item === b[at]);
}

// A text as a TOML string: in single quotes, or in double quotes with JSON escaping when it holds
// a single quote or a character a single-quoted string cannot carry.
export function tomlString(text: string): string {
  // eslint-disable-next-line no-control-regex
  if (/['\u0000-\u001f\u007f]/.test(text)) return JSON.stringify(text);
  return `'${text}'`;
}

// Any value of a table cell as TOML: objects as inline tables, lists in brackets.
export function tomlValue(value: unknown, numberKind?: NumberKind): string {
  if (typeof value === "boolean") return value ? "true" : "false";
  if (typeof value === "number") return numberText(value, numberKind ?? (Number.isInteger(value) ? "whole" : "float"));
  if (Array.isArray(value)) return `[${value.map((item) => tomlValue(item, numberKind)).join(", ")}]`;
  if (value !== null && typeof value === "object") return inlineTable(Object.entries(value));
  return tomlString(String(value ?? ""));
}

export function inlineTable(entries: ReadonlyArray<readonly [string, unknown]>): string {
  if (entries.length === 0) return "{}";
  return `{ ${entries.map(([key, value]) => `${tomlKey(key)} = ${tomlValue(value)}`).join(", ")} }`;
}

export function tomlKey(key: string): string {
  return /^[A-Za-z0-9_-]+$/.test(key) ? key : JSON.stringify(key);
}
