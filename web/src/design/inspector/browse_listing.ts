// What `browse --json` lists, as the file chooser reads it, and the paths it writes.

export interface BrowseEntry {
  name: string;
  bytes: number;
}

export interface BrowseListing {
  absolute: string;
  path: string;
  up: string | null;
  folder: Array<{ name: string; path: string }>;
  picture: BrowseEntry[];
  file: BrowseEntry[];
}

function list<T>(value: unknown): T[] {
  return Array.isArray(value) ? (value as T[]) : [];
}

export function readBrowseListing(json: unknown): BrowseListing {
  const held = (json ?? {}) as Record<string, unknown>;
  return {
    absolute: String(held.absolute ?? ""),
    path: String(held.path ?? "."),
    up: typeof held.up === "string" ? held.up : null,
    folder: list(held.folder),
    picture: list(held.picture),
    file: list(held.file),
  };
}

// A file chosen in a folder, as the setting holds it: the folder as shown, then the name.
export function chosenFilePath(folder: string, name: string): string {
  if (folder === "" || folder === ".") return name;
  return folder.endsWith("/") ? `${folder}${name}` : `${folder}/${name}`;
}

// Where the chooser opens: the folder the setting names, or the one that holds its file.
export function startFolder(value: string, folders: boolean): string {
  if (value === "") return ".";
  if (folders) return value;
  const at = Math.max(value.lastIndexOf("/"), value.lastIndexOf("\\"));
  return at <= 0 ? (at === 0 ? "/" : ".") : value.slice(0, at);
}
