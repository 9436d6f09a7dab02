// The records the inspector reads: the node from `graph`, the type's manifest from `describe`,
// the node's record of the last run from `results`, and the inspection's variables.

export interface GraphMember {
  name: string;
  type: string;
  in_expression?: boolean;
  member?: GraphMember[];
}

export interface GraphOutput extends GraphMember {
  produced?: boolean;
  engine?: boolean;
}

export interface GraphInput {
  name: string;
  type: string;
  from_param?: string;
  required?: boolean;
}

export interface GraphNode {
  id: string;
  type: string;
  params?: Record<string, unknown>;
  in?: GraphInput[];
  out?: GraphOutput[];
  next?: unknown;
  branch?: string[];
  enabled?: boolean;
  unavailable?: Record<string, string>;
}

export interface Graph {
  node?: GraphNode[];
  pipeline?: string;
  variants?: string[];
}

export interface Param {
  path: string;
  type?: string;
  required?: boolean;
  default?: unknown;
  values?: string[];
  range?: { min?: number; max?: number };
  group?: string;
  hint?: string;
  guide?: string;
  // The type of answer the setting names (`fixture`, `image`, `any`…); true for an input's row.
  reference?: boolean | string;
  types?: string[];
  variadic?: boolean;
  item_type?: string;
  entry?: Param[];
  clause?: Array<{ name?: string; op?: string; param?: Param[] } & Record<string, unknown>>;
  clause_key?: string;
  registry?: string;
  file?: string;
  extensions?: string[];
  file_in?: string[];
  device?: boolean;
  preview?: string;
}

export interface ManifestInput {
  name: string;
  // The condition on the node's settings under which the input is read.
  when?: string;
  variadic?: boolean;
  type?: string;
  types?: string[];
  required?: boolean;
  group?: string;
  hint?: string;
  guide?: string;
}

export interface ManifestPort {
  name: string;
  type?: string;
  fields_from?: string;
  caption?: string;
}

export interface ManifestField {
  of: string;
  name: string;
  type: string;
  caption?: string;
}

export interface Manifest {
  type: { id: string; name?: string; summary?: string; custom?: boolean; plugin?: string; shows_its_input?: boolean };
  param?: Param[];
  input?: ManifestInput[];
  port?: ManifestPort[];
  field?: ManifestField[];
}

export interface NodeRecord {
  run_status?: string;
  branch?: string;
  fault?: string;
  absent_because?: string;
  outputs?: Record<string, unknown>;
  stale?: unknown;
}

export interface Variable {
  name: string;
  type: string;
  persistent?: boolean;
  initial?: unknown;
  value?: unknown;
}

const SHIPPED_PLUGINS = ["velmor-nodes-builtin", "velmor-comms"];

// Whether the type is one of the inspection's own nodes rather than one this program ships.
export function isOwnType(manifest: Manifest | undefined): boolean {
  if (!manifest) return false;
  if (manifest.type.custom === true) return true;
  return typeof manifest.type.plugin === "string" && !SHIPPED_PLUGINS.includes(manifest.type.plugin);
}

// A node's setting at a dotted path: the file may hold `a.b` as a key of its own or as `b`
// inside a table `a`.
export function paramValue(params: Record<string, unknown> | undefined, path: string): unknown {
  if (!params) return undefined;
  if (path in params) return params[path];
  const at = path.indexOf(".");
  if (at === -1) return undefined;
  const inner = params[path.slice(0, at)];
  if (inner === null || typeof inner !== "object" || Array.isArray(inner)) return undefined;
  return paramValue(inner as Record<string, unknown>, path.slice(at + 1));
}

// Members are listed by name alone where they carry no more than that.
export function membersOf(output: { member?: unknown[] }, type = "unknown"): GraphMember[] {
  return (output.member ?? []).map((member) =>
    typeof member === "string" ? { name: member, type } : (member as GraphMember),
  );
}

// The variables of `variable <pipeline> ls --json`.
export function variablesOf(json: unknown): Variable[] {
  if (Array.isArray(json)) return json as Variable[];
  const held = (json as { variable?: unknown } | null)?.variable;
  return Array.isArray(held) ? (held as Variable[]) : [];
}
