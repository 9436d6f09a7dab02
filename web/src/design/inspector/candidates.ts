// The outputs and variables a reference setting may name: every output of a node that runs
// before the selected one, in node order, and every variable of an accepted type.
import { type GraphMember, type GraphNode, membersOf, type Variable } from "./records.ts";

export const BANDS = ["red", "green", "blue"] as const;

function baseType(type: string): string {
  const at = type.indexOf("<");
  return at === -1 ? type : type.slice(0, at);
}

// Members listed by name alone are the bands of a picture, or fields of a type not given.
function bandType(type: string): string {
  return baseType(type) === "image" ? "image" : "unknown";
}

// Whether an output of `type` may feed a setting that accepts `types`.
export function acceptsType(types: readonly string[] | undefined, type: string): boolean {
  // "value" names any single answer, as "any" does.
  const named = (types ?? []).filter((t) => t !== "any" && t !== "value");
  if (named.length === 0 || type === "any") return true;
  return named.some((t) => t === type || (!t.includes("<") && t === baseType(type)));
}

// The types of answer a reference setting accepts: its `types`, else the one its `reference`
// names; a table cell of type "reference" takes any.
export function acceptedTypes(param: { types?: string[]; reference?: boolean | string }): string[] | undefined {
  if (param.types && param.types.length > 0) return param.types;
  return typeof param.reference === "string" ? [param.reference] : undefined;
}

// Whether a setting or a table cell names another node's answer.
export function isReference(param: { type?: string; reference?: boolean | string }): boolean {
  return (param.reference !== undefined && param.reference !== false) || param.type === "reference";
}

// Every id a node's `next` leads to, whatever shape it is written in.
export function nextIds(next: unknown): string[] {
  if (typeof next === "string") return next === "" ? [] : [next];
  if (Array.isArray(next)) return next.flatMap(nextIds);
  if (next !== null && typeof next === "object") return Object.values(next).flatMap(nextIds);
  return [];
}

// The nodes from which `nodeId` is reached by following arrows, in the graph's node order.
export function nodesBefore(nodes: readonly GraphNode[], nodeId: string): GraphNode[] {
  const into = new Map<string, string[]>();
  for (const node of nodes) {
    for (const to of nextIds(node.next)) {
      into.set(to, [...(into.get(to) ?? []), node.id]);
    }
  }
  const reached = new Set<string>();
  const waiting = [nodeId];
  while (waiting.length > 0) {
    for (const from of into.get(waiting.pop()!) ?? []) {
      if (reached.has(from) || from === nodeId) continue;
      reached.add(from);
      waiting.push(from);
    }
  }
  return nodes.filter((node) => reached.has(node.id));
}

function memberCandidates(prefix: string, output: GraphMember, types: readonly string[] | undefined, into: string[]) {
  for (const member of membersOf(output, bandType(output.type))) {
    const text = `${prefix}.${member.name}`;
    if (acceptsType(types, member.type)) into.push(text);
    else memberCandidates(text, member, types, into);
  }
}

export function referenceCandidates(
  nodes: readonly GraphNode[],
  nodeId: string,
  types: readonly string[] | undefined,
  variables: readonly Variable[],
): string[] {
  const found: string[] = [];
  for (const node of nodesBefore(nodes, nodeId)) {
    for (const output of node.out ?? []) {
      if (output.produced === false) continue;
      const text = `${node.id}.${output.name}`;
      if (acceptsType(types, output.type)) found.push(text);
      else memberCandidates(text, output, types, found);
    }
  }
  for (const variable of variables) {
    if (acceptsType(types, variable.type)) found.push(`var.${variable.name}`);
  }
  return found;
}

// The choices offered: the current value first when it is not among the candidates.
export function offeredCandidates(candidates: readonly string[], current: string): string[] {
  if (current === "" || candidates.includes(current)) return [...candidates];
  return [current, ...candidates];
}

// Whether the choice offers its empty entry, and with which words.
export function emptyChoice(candidates: readonly string[], required: boolean, current: string): string | undefined {
  if (candidates.length === 0 || !required || current === "") return required ? "(nothing yet)" : "(none)";
  return undefined;
}

export function acceptsImages(types: readonly string[] | undefined): boolean {
  return (types ?? []).some((t) => baseType(t) === "image");
}

// A written reference read back as the reference and its colour band ("whole" when none).
export function splitBand(value: string): { reference: string; band: string } {
  const parts = value.split(".");
  const last = parts[parts.length - 1];
  if (parts.length >= 3 && (BANDS as readonly string[]).includes(last)) {
    return { reference: parts.slice(0, -1).join("."), band: last };
  }
  return { reference: value, band: "whole" };
}

export function withBand(reference: string, band: string): string {
  return band === "whole" || reference === "" ? reference : `${reference}.${band}`;
}
