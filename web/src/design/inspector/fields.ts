// The field catalogue of a node type: the fields a `field_name` list may choose, and the ones a
// node has chosen, which a `field_name` column of a table may then name.
import { type GraphNode, type Manifest, paramValue } from "./records.ts";

// The port whose record fields are chosen by a setting (its `fields_from`).
function chosenPort(manifest: Manifest | undefined) {
  return (manifest?.port ?? []).find((port) => typeof port.fields_from === "string" && port.fields_from !== "");
}

// Every field the first such port may carry, in declaration order, nested ones left out.
export function catalogueFieldNames(manifest: Manifest | undefined): string[] {
  const port = chosenPort(manifest);
  if (!port) return [];
  const names = (manifest?.field ?? []).filter((field) => field.of === port.name).map((field) => field.name);
  return [...new Set(names)];
}

// The fields the node measures: its value of the choosing setting, else that setting's default.
export function chosenFieldNames(manifest: Manifest | undefined, node: GraphNode): string[] {
  const path = chosenPort(manifest)?.fields_from;
  if (!path) return [];
  const held = paramValue(node.params, path) ?? manifest?.param?.find((param) => param.path === path)?.default;
  return Array.isArray(held) ? held.map(String) : [];
}
