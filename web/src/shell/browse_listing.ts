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

// The path of a listed inspection: the searched folder joined with its relative path (whose
// parts the listing separates with "/"). The result is a path the user reads and types, so it
// takes the folder's form: a Windows folder (one that starts with a drive, or a share's two
// backslashes) is shown with backslashes only.
export function inspectionPath(folder: string, relative: string): string {
  if (relative === "." || relative === "") return folder;
  if (/^([A-Za-z]:|\\\\)/.test(folder)) {
    return `${folder.replace(/[\\/]+$/, "")}/${relative}`.replaceAll("/", "\\");
  }
  return `${folder.replace(/\/+$/, "")}/${relative}`;
}

// One line about a listed inspection: its node count and variant, or why it does not load.
export function inspectionNote(inspection: ListedInspection): string {
  if (inspection.problem) return inspection.problem.split("\n")[0]!;
  const nodes = `${inspection.nodes} ${inspection.nodes === 1 ? "node" : "nodes"}`;
  return inspection.variant ? `${nodes} · ${inspection.variant}` : nodes;
}
