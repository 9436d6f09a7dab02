// The inspection's own nodes as `node ls` lists them, and the texts the projects table shows.

export interface NodeChecks {
  fail: number;
  pass: number;
}

export interface NodeEntry {
  // Absent when the node's folder is gone from disk.
  folder?: string;
  id: string;
  shown: string;
  version?: string;
  state: string;
  problem?: string;
  bytes?: number;
  checks?: NodeChecks;
  usedBy: string[];
  buildHash?: string;
}

function text(value: unknown): string | undefined {
  return typeof value === "string" && value !== "" ? value : undefined;
}

function count(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) ? value : 0;
}

// The chart nodes that use a node, once each: `used_by` names them per inspection file (the
// inspection and its draft both list a node they share).
function chartUsers(value: unknown): string[] {
  if (!Array.isArray(value)) return [];
  const ids = value.flatMap((entry: unknown) => {
    if (typeof entry === "string") return [entry];
    const nodes = (entry as { nodes?: unknown } | null)?.nodes;
    return Array.isArray(nodes) ? nodes.map(String) : [];
  });
  return [...new Set(ids)];
}

export function readNodeList(answer: unknown): NodeEntry[] {
  if (!Array.isArray(answer)) return [];
  return answer.map((item: Record<string, unknown>) => {
    const checks = item.checks && typeof item.checks === "object" ? (item.checks as Record<string, unknown>) : undefined;
    return {
      folder: text(item.folder),
      id: String(item.id ?? ""),
      shown: String(item.shown ?? item.folder ?? ""),
      version: text(item.version),
      state: String(item.state ?? ""),
      problem: text(item.problem),
      bytes: typeof item.bytes === "number" ? item.bytes : undefined,
      checks: checks ? { fail: count(checks.fail), pass: count(checks.pass) } : undefined,
      usedBy: chartUsers(item.used_by),
      buildHash: text(item.build_hash),
    };
  });
}

// A node can be edited only while its folder is there.
export function editable(node: NodeEntry): boolean {
  return node.folder !== undefined;
}

export function versionText(node: NodeEntry): string {
  return node.version ?? "–";
}

export function buildText(node: NodeEntry): string {
  if (!editable(node)) return "folder gone";
  if (node.problem) return "node.toml does not read";
  return node.state;
}

// The Checks column; `checking` while the counts are still being read.
export function checksText(node: NodeEntry, checking: boolean): string {
  if (!editable(node)) return "–";
  if (!node.checks) return checking ? "checking…" : "–";
  if (node.checks.fail > 0) return `${node.checks.fail} to fix`;
  return `all ${node.checks.pass} pass`;
}

// Why a node on the chart is not deleted, in the words the page answers with.
export function inUseRefusal(usedBy: readonly string[]): string {
  const who = usedBy.length === 1 ? `the node ${usedBy[0]}` : `the nodes ${usedBy.join(", ")}`;
  const them = usedBy.length === 1 ? "it" : "them";
  return `Used on the chart by ${who}. Remove ${them} on Design first, then delete.`;
}

export function deleteQuestion(node: NodeEntry): string {
  return `Delete ${node.id} and its folder? This cannot be undone.`;
}

// The first 12 hexadecimal digits of a build's hash, as the lockfile section shows it.
export function buildHashText(hash: string | undefined): string {
  if (!hash) return "not built yet";
  const digits = hash.replace(/^sha256:/, "");
  return `build ${digits.slice(0, 12)}`;
}
