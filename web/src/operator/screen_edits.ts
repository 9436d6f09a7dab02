// The `hmi` command lines of the HMI page's edits, and how a setting's typed value is written.

export interface KindSetting {
  key: string;
  kind: string;
  about?: string;
  options?: string[];
  min?: number;
  max?: number;
  default?: unknown;
}

export interface ElementKind {
  kind: string;
  label: string;
  group: string;
  binds: string;
  size: { w: number; h: number };
  settings: KindSetting[];
  about: string;
}

export interface Candidate {
  ref: string;
  type: string;
  ok: boolean;
  why: string | null;
  label?: string | null;
}

export const ACTION_KINDS = ["acknowledge", "reset", "variant"];

// The value text `hmi set` gets for a setting of `kind`: words as a quoted string (so "12" stays
// a word), everything else as typed.
export function settingValueText(kind: string, typed: string): string {
  if (kind === "text" || kind === "states" || kind === "diagnosis" || kind === "action" || kind === "choice") {
    return JSON.stringify(typed);
  }
  return typed.trim();
}

// A setting's value as the page shows it in its field.
export function settingShown(value: unknown): string {
  if (value === null || value === undefined) return "";
  return typeof value === "string" ? value : JSON.stringify(value);
}

// The first id of the form <kind>, <kind>_2, <kind>_3… that no element has.
export function freeElementId(kind: string, taken: readonly string[]): string {
  const base = kind.replace(/[^a-z0-9_]/g, "_");
  if (!taken.includes(base)) return base;
  for (let number = 2; ; ++number) {
    const id = `${base}_${number}`;
    if (!taken.includes(id)) return id;
  }
}

export function placeText(at: { col: number; row: number; w: number; h: number }): string {
  return `${at.col},${at.row},${at.w},${at.h}`;
}
