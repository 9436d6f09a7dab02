// "Find" at a robot stop: the pixel read from the point an inspection's last run produced.

export interface GraphOutput {
  name: string;
  type?: string;
}

export interface GraphNodeOutputs {
  id: string;
  out?: GraphOutput[];
}

// Every point output of the inspection's nodes, as "node.output".
export function pointOutputs(nodes: readonly GraphNodeOutputs[]): string[] {
  return nodes.flatMap((node) => (node.out ?? []).filter((out) => out.type === "point").map((out) => `${node.id}.${out.name}`));
}

interface ResultNode {
  id?: unknown;
  outputs?: Record<string, Record<string, unknown>>;
}

export type FoundPixel = { ok: true; x: number; y: number } | { ok: false; reason: string };

// The point `nodeOutput` in a `results --json` answer, or why it is not there.
export function pixelOfResults(results: unknown, nodeOutput: string): FoundPixel {
  const dot = nodeOutput.indexOf(".");
  const node = dot < 0 ? nodeOutput : nodeOutput.slice(0, dot);
  const output = dot < 0 ? "" : nodeOutput.slice(dot + 1);
  const nodes = ((results as { nodes?: unknown } | null)?.nodes ?? []) as ResultNode[];
  const found = Array.isArray(nodes) ? nodes.find((entry) => entry.id === node) : undefined;
  if (!found) return { ok: false, reason: `the last run has no node called ${node}` };
  const value = found.outputs?.[output];
  if (!value) return { ok: false, reason: `${node} produced no ${output}` };
  if (value.kind === "absent") {
    const why = [value.reason, value.detail].filter((part) => typeof part === "string" && part !== "").join(": ");
    return { ok: false, reason: `${nodeOutput} found nothing (${why})` };
  }
  if (value.kind !== "point" || typeof value.x !== "number" || typeof value.y !== "number") {
    return { ok: false, reason: `${nodeOutput} is not a point` };
  }
  return { ok: true, x: value.x, y: value.y };
}

export function stopFailureText(stop: number, reason: string, picture: string): string {
  return `Stop ${stop}: ${reason}, in ${picture}.`;
}
