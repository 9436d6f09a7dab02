// What `node lib ls --json` and `node lib info --json` answer, as the libraries panel reads them,
// and the words a library's row shows.

export interface Library {
  name: string;
  version: string;
  licence: string | null;
  direct: boolean;
  buildCode: boolean;
  brings: string[];
}

export interface LibraryList {
  libraries: Library[];
  notAdded: string[];
  bytes: number;
  problem: string | null;
}

export interface LibraryInfo {
  name: string;
  version: string | null;
  licence: string | null;
  brings: string[];
  buildCode: string[];
  buildCodeSaid: string | null;
  refused: string[];
  warning: string;
}

const texts = (value: unknown): string[] => (Array.isArray(value) ? value.map(String) : []);
const textOrNull = (value: unknown): string | null => (typeof value === "string" ? value : null);

function readLibrary(value: unknown): Library {
  const held = (value ?? {}) as Record<string, unknown>;
  return {
    name: String(held.name ?? ""),
    version: String(held.version ?? ""),
    licence: textOrNull(held.licence),
    direct: held.direct === true,
    buildCode: held.build_code === true,
    brings: texts(held.brings),
  };
}

export function readLibraryList(json: unknown): LibraryList {
  const held = (json ?? {}) as Record<string, unknown>;
  return {
    libraries: Array.isArray(held.libraries) ? held.libraries.map(readLibrary) : [],
    notAdded: texts(held.not_added),
    bytes: typeof held.bytes === "number" ? held.bytes : 0,
    problem: textOrNull(held.problem),
  };
}

export function readLibraryInfo(json: unknown): LibraryInfo {
  const held = (json ?? {}) as Record<string, unknown>;
  const name = String(held.name ?? "");
  const libraries = Array.isArray(held.libraries) ? held.libraries.map(readLibrary) : [];
  const asked = libraries.find((library) => library.name === name && library.direct) ?? libraries.find((library) => library.name === name);
  return {
    name,
    version: textOrNull(held.version),
    licence: textOrNull(held.licence),
    brings: asked?.brings ?? [],
    buildCode: texts(held.build_code),
    buildCodeSaid: textOrNull(held.build_code_said),
    refused: texts(held.refused),
    warning: typeof held.warning === "string" ? held.warning : "",
  };
}

// The lines of a refusal's answer ({"ok": false, "refused": [...]}).
export function refusalLines(json: unknown): string[] {
  const lines = texts((json as { refused?: unknown } | null)?.refused);
  return lines.length > 0 ? lines : ["Not added."];
}

// "serde 1.0.200, MIT OR Apache-2.0, named by the node, runs code during a build".
export function libraryRow(library: Library): string {
  const parts = [`${library.name} ${library.version}`, library.licence || "licence not stated"];
  parts.push(library.direct ? "named by the node" : "brought in by another");
  if (library.buildCode) parts.push("runs code during a build");
  return parts.join(", ");
}
