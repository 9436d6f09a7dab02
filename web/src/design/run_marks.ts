// What the last run and the checks say about each node, for the box's tint and marks.
import type { Graph } from "./graph_model.ts";

export type RunStatus = "ok" | "absent" | "skipped" | "none";
export type Severity = "error" | "warning" | undefined;

export interface NodeMarks {
  status: RunStatus;
  severity: Severity;
  verdict?: "pass" | "warn" | "fail";
  offFlow: boolean;
  disabled: boolean;
  fault: boolean;
}

function asRecord(value: unknown): Record<string, unknown> {
  return value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

// The node entries of a `results` answer, by id (a list of nodes or a table of them).
export function resultNodes(results: unknown): Map<string, Record<string, unknown>> {
  const found = new Map<string, Record<string, unknown>>();
  const nodes = asRecord(results).node ?? asRecord(results).nodes;
  if (Array.isArray(nodes)) {
    for (const entry of nodes) {
      const record = asRecord(entry);
      if (typeof record.id === "string") found.set(record.id, record);
    }
  } else {
    for (const [id, entry] of Object.entries(asRecord(nodes))) found.set(id, asRecord(entry));
  }
  return found;
}

function statusOf(entry: Record<string, unknown> | undefined): RunStatus {
  const status = entry?.run_status ?? entry?.status ?? asRecord(entry?.outputs).status;
  const text = typeof status === "string" ? status : asRecord(status).value;
  return text === "ok" || text === "absent" || text === "skipped" ? text : "none";
}

function verdictOf(entry: Record<string, unknown> | undefined): NodeMarks["verdict"] {
  const raw = asRecord(entry?.outputs).verdict;
  const text = typeof raw === "string" ? raw : asRecord(raw).value;
  return text === "pass" || text === "warn" || text === "fail" ? text : undefined;
}

// The run record is stale, from before the last change, while `stale` is anything but false.
export function isStale(results: unknown): boolean {
  const stale = asRecord(results).stale;
  return stale !== undefined && stale !== false;
}

export function nodeMarks(graph: Graph, results: unknown, reached: Set<string>): Map<string, NodeMarks> {
  // Answers from before the last change say nothing about the nodes as they now stand.
  const entries = isStale(results) ? new Map<string, Record<string, unknown>>() : resultNodes(results);
  const marks = new Map<string, NodeMarks>();
  for (const node of graph.node) {
    const problems = graph.problems.filter((problem) => problem.node === node.id);
    const severity: Severity = problems.some((problem) => problem.severity === "error")
      ? "error"
      : problems.length > 0
        ? "warning"
        : undefined;
    const entry = entries.get(node.id);
    marks.set(node.id, {
      status: statusOf(entry),
      severity,
      verdict: verdictOf(entry),
      offFlow: !reached.has(node.id),
      disabled: node.enabled === false,
      fault: typeof entry?.fault === "string" || typeof entry?.error === "string",
    });
  }
  return marks;
}

// The status mark's title: the applicable sentences joined with ". ".
export function marksTitle(marks: NodeMarks): string {
  if (marks.disabled) return "Switched off (enabled = false)";
  const parts: string[] = [];
  if (marks.status === "ok") parts.push("Ran, and its answer can be believed");
  if (marks.status === "absent") parts.push("Ran, and had no answer (absent)");
  if (marks.severity === "error") parts.push("Has an error: it will not run");
  if (marks.severity === "warning") parts.push("Has a warning");
  return parts.join(". ");
}

// The box's look as CSS class names.
export function tintClasses(marks: NodeMarks | undefined): string[] {
  if (!marks) return [];
  const classes: string[] = [];
  if (marks.disabled) classes.push("box-off");
  else if (marks.severity === "error" || marks.fault) classes.push("box-error");
  else if (marks.verdict === "fail") classes.push("box-fail");
  else if (marks.verdict === "warn") classes.push("box-warn");
  else if (marks.status === "ok") classes.push("box-ok");
  else if (marks.status === "absent") classes.push("box-absent");
  else if (marks.status === "skipped") classes.push("box-skipped");
  if (marks.severity === "warning") classes.push("box-warning");
  if (marks.offFlow && !marks.disabled) classes.push("box-unreached");
  return classes;
}
