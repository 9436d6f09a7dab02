// The settings table of the Camera page: which of the camera's features show at a level, in
// which order, what the inspection's camera node says of each, and when the two disagree.

export type Level = "beginner" | "expert" | "guru";

export const LEVELS: ReadonlyArray<{ key: Level; label: string }> = [
  { key: "beginner", label: "Beginner settings" },
  { key: "expert", label: "Expert settings" },
  { key: "guru", label: "Guru: everything" },
];

const RANK: Record<string, number> = { beginner: 0, expert: 1, guru: 2, invisible: 3 };
const INVISIBLE = 3;

export function levelOf(stored: string): Level {
  return stored === "expert" || stored === "guru" ? stored : "beginner";
}

function rankOf(visibility: string | null | undefined): number {
  return RANK[visibility ?? "beginner"] ?? 0;
}

export interface EnumEntry {
  name: string;
  display?: string | null;
  available?: boolean;
}

// A feature's state: read, not readable, or none (a command, or nothing to read now).
export interface FeatureState {
  state?: "read" | "cannot_read" | "none";
  value?: unknown;
  why?: string | null;
  min?: number | null;
  max?: number | null;
  inc?: number | null;
  entries?: EnumEntry[];
}

export interface CameraFeature extends FeatureState {
  feature: string;
  display?: string | null;
  description?: string | null;
  category?: string | null;
  type: string;
  unit?: string | null;
  param?: string | null;
  visibility?: string | null;
  access?: string | null;
  selectors?: string[];
  selects?: string[];
  per?: Array<FeatureState & { entry: string }>;
}

export interface CameraCategory {
  name: string;
  display?: string | null;
  description?: string | null;
  parent?: string | null;
  visibility?: string | null;
  features?: string[];
}

export interface CameraInfo {
  model?: string | null;
  serial?: string | null;
  registered_as?: string | null;
  ip?: string | null;
  categories?: CameraCategory[];
  feature?: CameraFeature[];
}

export interface SettingRow {
  feature: CameraFeature;
  // The state shown: the feature's own, or the selected instance's.
  shown: FeatureState;
  // The name `camera try` and "keep it" write: "Gain[GainSelector=DigitalAll]" for an instance.
  writeName: string;
  // Set under a selector of the same category.
  nested: boolean;
  // A selector whose rows below show the instance it names: it changes nothing on the camera.
  choosesOnly: boolean;
}

export interface SettingsView {
  groups: Array<{ category: CameraCategory; rows: SettingRow[] }>;
  // Features a higher level would show, and features this camera does not have.
  higher: number;
  absent: number;
}

const isNumberType = (type: string) => !["enumeration", "boolean", "command", "string"].includes(type);

export function isNumberFeature(feature: CameraFeature): boolean {
  return isNumberType(feature.type);
}

// A selector that selects a feature holding one state per entry only picks which of those the
// table shows.
function choosesOnly(feature: CameraFeature, byName: Map<string, CameraFeature>): boolean {
  return (feature.selects ?? []).some((name) => (byName.get(name)?.per?.length ?? 0) > 1);
}

// The instance a selected feature shows: with one selector and several per-entry states, the one
// for the entry chosen in the table, else for the selector's read value.
function instanceOf(
  feature: CameraFeature,
  byName: Map<string, CameraFeature>,
  chosenEntries: Readonly<Record<string, string>>,
): { shown: FeatureState; writeName: string } {
  const selectors = feature.selectors ?? [];
  const per = feature.per ?? [];
  if (selectors.length !== 1 || per.length < 2) return { shown: feature, writeName: feature.feature };
  const selector = selectors[0]!;
  const entry = chosenEntries[selector] ?? String(byName.get(selector)?.value ?? "");
  const state = per.find((each) => each.entry === entry);
  if (!state) return { shown: feature, writeName: feature.feature };
  return { shown: state, writeName: `${feature.feature}[${selector}=${entry}]` };
}

function categoryRank(category: CameraCategory | undefined, byName: Map<string, CameraCategory>): number {
  let rank = 0;
  const seen = new Set<string>();
  for (let at = category; at && !seen.has(at.name); at = at.parent ? byName.get(at.parent) : undefined) {
    seen.add(at.name);
    rank = Math.max(rank, rankOf(at.visibility));
  }
  return rank;
}

function matches(feature: CameraFeature, category: CameraCategory, search: string): boolean {
  if (search === "") return true;
  const needle = search.toLowerCase();
  return [feature.feature, feature.display ?? "", category.display ?? category.name].some((text) =>
    text.toLowerCase().includes(needle),
  );
}

export function settingsView(
  info: CameraInfo,
  level: Level,
  search: string,
  chosenEntries: Readonly<Record<string, string>> = {},
): SettingsView {
  const shownRank = RANK[level]!;
  const categories = info.categories ?? [];
  const categoryByName = new Map(categories.map((each) => [each.name, each]));
  const byName = new Map((info.feature ?? []).map((each) => [each.feature, each]));
  const placed = new Set<string>();
  let higher = 0;
  let absent = 0;
  const groups: SettingsView["groups"] = [];
  const trimmed = search.trim();

  // Whether a feature is shown at this level; counts it once when it is not.
  const admitted = (feature: CameraFeature, category: CameraCategory): boolean => {
    if (feature.access === "NI") {
      absent += 1;
      return false;
    }
    const rank = Math.max(rankOf(feature.visibility), categoryRank(category, categoryByName));
    if (rank > shownRank) {
      if (rank < INVISIBLE) higher += 1;
      return false;
    }
    return true;
  };

  for (const category of categories) {
    const names = category.features ?? [];
    const inCategory = new Set(names);
    const rows: SettingRow[] = [];
    const place = (feature: CameraFeature, nested: boolean) => {
      if (placed.has(feature.feature)) return;
      placed.add(feature.feature);
      if (!admitted(feature, category)) return;
      const { shown, writeName } = instanceOf(feature, byName, chosenEntries);
      if (matches(feature, category, trimmed)) {
        rows.push({ feature, shown, writeName, nested, choosesOnly: choosesOnly(feature, byName) });
      }
      for (const selected of feature.selects ?? []) {
        const follower = byName.get(selected);
        if (follower && inCategory.has(selected)) place(follower, true);
      }
    };
    for (const name of names) {
      const feature = byName.get(name);
      if (!feature || placed.has(name)) continue;
      // A feature selected by one of its own category follows that selector instead.
      const selectedHere = (feature.selectors ?? []).some((selector) => inCategory.has(selector) && byName.has(selector));
      if (selectedHere) continue;
      place(feature, false);
    }
    // Selected features whose selector never showed still get their row.
    for (const name of names) {
      const feature = byName.get(name);
      if (feature && !placed.has(name)) place(feature, false);
    }
    if (rows.length > 0) groups.push({ category, rows });
  }
  return { groups, higher, absent };
}

// The note under the level and search: what the level hides and what the camera lacks.
export function countsNote(view: SettingsView): string {
  let text = "";
  if (view.higher > 0) text += `${view.higher} more at a higher level. `;
  if (view.absent > 0) text += `${view.absent} this camera does not have.`;
  return text.trim();
}

export function emptyTableText(search: string): string {
  return search.trim() === "" ? "Nothing to show at this level." : `No setting matches “${search.trim()}” at this level.`;
}

export interface CameraNode {
  id: string;
  params: Record<string, unknown>;
}

// The inspection's camera node, from `graph`'s answer.
export function cameraNodeOf(graph: unknown): CameraNode | undefined {
  const nodes = (graph as { node?: unknown } | null)?.node;
  if (!Array.isArray(nodes)) return undefined;
  const found = (nodes as Array<{ id?: unknown; type?: unknown; params?: unknown }>).find(
    (node) => node.type === "camera_source",
  );
  if (!found || typeof found.id !== "string") return undefined;
  const params = found.params !== null && typeof found.params === "object" ? (found.params as Record<string, unknown>) : {};
  return { id: found.id, params };
}

export const NOT_SET = "not set";
export const CHOOSES_ONLY = "chooses which one the rows below are";

export function valueText(value: unknown): string {
  if (value === undefined || value === null) return "";
  if (typeof value === "object") return JSON.stringify(value);
  return String(value);
}

const OFF_WHEN_SET: Record<string, string> = { ExposureAuto: "exposure_us", GainAuto: "gain" };

// What the inspection says of a row: its value in the node's features table, "Off (exposure_us)"
// for an automatic the node sets by hand, the node's own parameter, or "not set"; "" when the
// node has no say in it.
export function inspectionSays(row: SettingRow, node: CameraNode | undefined): string {
  if (!node) return "";
  if (row.choosesOnly) return CHOOSES_ONLY;
  const features = node.params.features;
  if (features !== null && typeof features === "object") {
    const table = features as Record<string, unknown>;
    for (const key of [row.writeName, row.feature.feature]) {
      if (key in table) return valueText(table[key]);
    }
  }
  const manual = OFF_WHEN_SET[row.feature.feature];
  if (manual && node.params[manual] !== undefined) return `Off (${manual})`;
  const param = row.feature.param ?? "";
  if (param === "") return "";
  if (param !== "features" && node.params[param] !== undefined) return valueText(node.params[param]);
  return NOT_SET;
}

// The inspection's value and the camera's differ: an "Off (…)" value when the camera is not Off,
// numbers by more than 0.000001, anything else as text.
export function disagrees(says: string, cameraValue: unknown, state: FeatureState["state"]): boolean {
  if (says === "" || says === NOT_SET || says === CHOOSES_ONLY || state !== "read") return false;
  const camera = valueText(cameraValue);
  if (says.startsWith("Off (")) return camera !== "Off";
  const a = Number(says);
  const b = Number(camera);
  if (says.trim() !== "" && camera.trim() !== "" && Number.isFinite(a) && Number.isFinite(b)) return Math.abs(a - b) > 0.000001;
  return says !== camera;
}

export function writable(feature: CameraFeature): boolean {
  return feature.access === "RW" || feature.access === "WO";
}

// "keep it" is offered when the camera node can take the value: a `param`, a value read that can
// be written, and an inspection that says nothing or disagrees.
export function canKeep(row: SettingRow, node: CameraNode | undefined): boolean {
  if (!node || row.choosesOnly || !row.feature.param || row.shown.state !== "read" || !writable(row.feature)) return false;
  const says = inspectionSays(row, node);
  return says === "" || says === NOT_SET || disagrees(says, row.shown.value, row.shown.state);
}

// The `set` that keeps a row's value: the path, and the value as written (a string as JSON).
export function keepArgv(pipeline: string, node: CameraNode, row: SettingRow): string[] {
  const param = row.feature.param ?? "";
  const path = param === "features" ? `features.${row.writeName}` : param;
  const value = row.shown.value;
  const written = typeof value === "string" ? JSON.stringify(value) : valueText(value);
  return ["set", pipeline, node.id, path, written];
}

// The `camera try` that sends a value (or a command, by its name alone).
export function tryArgv(camera: string, row: SettingRow, value?: string): string[] {
  return ["camera", "try", camera, value === undefined ? row.writeName : `${row.writeName}=${value}`];
}

function numberText(value: number): string {
  return Number.isInteger(value) ? String(value) : String(Number(value.toPrecision(10)));
}

// The range a number takes: "10 to 100 µs, in steps of 2", "at least 1", "at most 8".
export function rangeText(state: FeatureState, unit: string | null | undefined): string {
  const hasMin = typeof state.min === "number";
  const hasMax = typeof state.max === "number";
  let text = "";
  if (hasMin && hasMax) text = `${numberText(state.min!)} to ${numberText(state.max!)}`;
  else if (hasMin) text = `at least ${numberText(state.min!)}`;
  else if (hasMax) text = `at most ${numberText(state.max!)}`;
  if (text !== "" && unit) text += ` ${unit}`;
  if (typeof state.inc === "number" && state.inc > 1) text += `${text ? ", " : ""}in steps of ${numberText(state.inc)}`;
  return text;
}

// The camera's value with its unit.
export function valueWithUnit(state: FeatureState, unit: string | null | undefined): string {
  const text = valueText(state.value);
  return unit ? `${text} ${unit}` : text;
}

// What stands in the camera's column when there is no value to show or change.
export function noStateText(feature: CameraFeature, state: FeatureState): string | undefined {
  if (state.state === "cannot_read") return "cannot read";
  if (state.state === "read" || feature.type === "command") return undefined;
  if (feature.access === "WO") return "write-only";
  if (feature.access === "NA") return "not available now";
  return "—";
}

export function settingTitle(feature: CameraFeature): string {
  return [feature.feature, feature.description].filter(Boolean).join(" — ");
}
