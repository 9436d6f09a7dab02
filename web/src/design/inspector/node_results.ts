// The record of one node in what `results` printed.
import type { NodeRecord } from "./records.ts";

export function nodeRecord(results: unknown, nodeId: string): NodeRecord | undefined {
  if (results === null || typeof results !== "object") return undefined;
  const r = results as Record<string, unknown>;
  for (const key of ["node", "nodes"]) {
    const held = r[key];
    if (Array.isArray(held)) {
      const found = held.find((entry) => (entry as { id?: unknown })?.id === nodeId) as NodeRecord | undefined;
      // The whole record is stale when the inspection changed since the run.
      if (found) return { ...found, stale: found.stale ?? r.stale };
    } else if (held !== null && typeof held === "object" && nodeId in held) {
      return (held as Record<string, NodeRecord>)[nodeId];
    }
  }
  return undefined;
}

// Whether the results hold a run at all.
export function anyRun(results: unknown): boolean {
  if (results === null || typeof results !== "object") return false;
  const r = results as Record<string, unknown>;
  const held = r.node ?? r.nodes;
  if (Array.isArray(held)) return held.length > 0;
  return held !== null && typeof held === "object" && Object.keys(held).length > 0;
}
