// What the project browser reads from `browse --json` and `pipelines --json`.

export interface FolderListing {
  // The folder's full path, with "/" between parts.
  absolute: string;
  // The folder above, or null at the top of a drive.
  up: string | null;
  folders: { name: string; path: string }[];
  // Files with the extensions asked for (here: packages).
  files: { name: string; bytes: number }[];
}

export interface ListedInspection {
  // Relative to the searched folder: "." for the folder itself.
  path: string;
  nodes: number;
  checked: boolean;
  problem: string | null;
  variant: string | null;
}

const text = (value: unknown) => (typeof value === "string" ? value : "");

export function readListing(answer: unknown): FolderListing {
  const record = (answer ?? {}) as Record<string, unknown>;
  const list = (value: unknown) => (Array.isArray(value) ? (value as Record<string, unknown>[]) : []);
  return {
    absolute: text(record.absolute),
    up: typeof record.up === "string" ? record.up : null,
    folders: list(record.folder).map((item) => ({ name: text(item.name), path: text(item.path) })),
    files: list(record.file).map((item) => ({ name: text(item.name), bytes: Number(item.bytes) || 0 })),
  };
}

export function readInspections(answer: unknown): ListedInspection[] {
  const listed = (answer as { pipeline?: unknown } | null)?.pipeline;
  if (!Array.isArray(listed)) return [];
  return listed
    .filter((item) => typeof item?.path === "string")
    .map((item: Record<string, unknown>) => ({
      path: item.path as string,
      nodes: Number(item.nodes) || 0,
      checked: item.checked === true,
      problem: typeof item.problem === "string" ? item.problem : null,
      variant: typeof item.variant === "string" ? item.variant : null,
    }));
}

const isWindowsPath = (path: string) => /^([A-Za-z]:|\\\\)/.test(path);

// The path without its `.` steps ("a/./b" is a/b, "a/." is a/), "." when nothing else is left;
// `..` steps stay, as past a link "a/../b" names another file than b.
function withoutDotSteps(path: string, separator: string): string {
  const steps = path.split(separator);
  const kept = steps.filter((step) => step !== ".");
  if (kept.length === steps.length) return path;
  const text = kept.join(separator) + (steps[steps.length - 1] === "." && kept.length > 0 ? separator : "");
  return text === "" ? "." : text;
}

// A path on the server's computer as the user reads and types it: in its system's form, without
// `.` steps. A path that starts with a drive (`C:`) or a share's two backslashes is a Windows
// path, shown without the extended-length prefix `\\?\` and with backslashes only; any other
// path (Linux, or relative as typed) keeps its separators.
export function shownPath(path: string): string {
  const plain = path.startsWith("\\\\?\\UNC\\") ? `\\\\${path.slice(8)}` : path.replace(/^\\\\\?\\/, "");
  return isWindowsPath(plain) ? withoutDotSteps(plain.replaceAll("/", "\\"), "\\") : withoutDotSteps(plain, "/");
}

// A folder joined with a path below it (whose parts the server separates with "/"), in the
// folder's form as shownPath gives it. Only a Windows folder's trailing backslash is a separator;
// on Linux it belongs to the name.
export function inspectionPath(folder: string, relative: string): string {
  if (relative === "." || relative === "") return shownPath(folder);
  const trimmed = folder.replace(isWindowsPath(folder) ? /[\\/]+$/ : /\/+$/, "");
  return shownPath(`${trimmed}/${relative}`);
}

// One line about a listed inspection: its node count and variant, or why it does not load.
export function inspectionNote(inspection: ListedInspection): string {
  if (inspection.problem) return inspection.problem.split("\n")[0]!;
  const nodes = `${inspection.nodes} ${inspection.nodes === 1 ? "node" : "nodes"}`;
  return inspection.variant ? `${nodes} · ${inspection.variant}` : nodes;
}
