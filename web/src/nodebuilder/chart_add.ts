// Putting a node of one's own into the chart: its id, where it goes, the inputs it is wired to,
// the commands that add it and the sentence that says what was done.
import { branchesOf, flowStart, type Graph, type GraphNode } from "../design/graph_model.ts";

export interface ManifestInput {
  name: string;
  required: boolean;
  types: string[];
}

// The inputs a manifest (as the as-typed check answers it) declares.
export function manifestInputs(manifest: unknown): ManifestInput[] {
  const inputs = (manifest as { input?: unknown } | null)?.input;
  if (!Array.isArray(inputs)) return [];
  return inputs.map((input: Record<string, unknown>) => ({
    name: String(input.name ?? ""),
    required: input.required === true,
    types: Array.isArray(input.types) ? input.types.map(String) : [],
  }));
}

// The last part of the node's name with every character outside a-z, 0-9 and "_" turned into
// "_", with "_2", "_3"… added while the chart already has that id.
export function newNodeId(name: string, graph: Graph): string {
  const base = (name.split("/").pop() ?? "").replace(/[^a-z0-9_]/g, "_");
  const taken = new Set(graph.node.map((node) => node.id));
  if (!taken.has(base)) return base;
  for (let n = 2; ; n += 1) if (!taken.has(`${base}_${n}`)) return `${base}_${n}`;
}

// The first arrow out of a node: its `next`, or the first branch of a decision.
function firstNext(node: GraphNode): string | undefined {
  if (typeof node.next === "string") return node.next;
  if (node.next && typeof node.next === "object") {
    const branch = branchesOf(node)[0];
    return branch === undefined ? undefined : node.next[branch];
  }
  return undefined;
}

// The chart from its start along the first arrow of each node, until a node already seen.
export function walkChart(graph: Graph): GraphNode[] {
  const byId = new Map(graph.node.map((node) => [node.id, node]));
  const walked: GraphNode[] = [];
  const seen = new Set<string>();
  let at = flowStart(graph);
  while (at !== undefined && !seen.has(at)) {
    const node = byId.get(at);
    if (!node) break;
    seen.add(at);
    walked.push(node);
    at = firstNext(node);
  }
  return walked;
}

interface Output {
  name: string;
  type: string;
  engine?: boolean;
}

function outputsOf(node: GraphNode): Output[] {
  return Array.isArray(node.out) ? (node.out as Output[]) : [];
}

// For each required input, the output of the nearest walked node (from the end back) whose type
// the input accepts, as "input=node.output".
export function wiredInputs(inputs: readonly ManifestInput[], walked: readonly GraphNode[]): string[] {
  const settings: string[] = [];
  for (const input of inputs) {
    if (!input.required) continue;
    found: for (let i = walked.length - 1; i >= 0; i -= 1) {
      for (const output of outputsOf(walked[i]!)) {
        if (output.engine || !input.types.includes(output.type)) continue;
        settings.push(`${input.name}=${walked[i]!.id}.${output.name}`);
        break found;
      }
    }
  }
  return settings;
}

export interface ChartAddition {
  id: string;
  // The node the new one goes after; undefined when it becomes the start.
  after?: string;
  settings: string[];
  commands: string[][];
}

export function planAddition(pipeline: string, type: string, inputs: readonly ManifestInput[], graph: Graph): ChartAddition {
  const id = newNodeId(type, graph);
  const walked = walkChart(graph);
  const after = walked.at(-1)?.id;
  const settings = wiredInputs(inputs, walked);
  const add = ["add", pipeline, id, type, ...settings.flatMap((setting) => ["--set", setting])];
  const connect = after === undefined ? ["connect", pipeline, "--start", id] : ["connect", pipeline, after, id];
  return { id, after, settings, commands: [add, connect] };
}

export function addedSentence(addition: ChartAddition, type: string, version: string): string {
  let sentence = `Added ${addition.id}, an ${type} ${version},`;
  sentence += addition.after === undefined ? " at the start" : ` after ${addition.after}`;
  sentence += ".";
  if (addition.settings.length > 0) sentence += ` It reads ${addition.settings.map((s) => s.split("=")[1]).join(", ")}.`;
  return sentence + " pipeline.lock pins its build at the next lock.";
}
