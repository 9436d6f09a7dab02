// How the Settings tab turns a node type's manifest into rows: inputs first, then every setting
// that is not a column of a list of records, grouped into rails; the lists of records under their
// group's rows.
import { inputApplies } from "./input_when.ts";
import { type GraphNode, type Manifest, type ManifestInput, type Param, paramValue } from "./records.ts";

export const DEFAULT_GROUP = "Parameters";
export const LEFTOVER_HINT = "This node does not read this in its current mode. Choose none to take it out of the file.";

export interface Row {
  // The setting's path; an input's row is named after the input.
  path: string;
  param: Param;
  input: boolean;
  leftover: boolean;
}

export interface RecordList {
  path: string;
  required: boolean;
  group: string;
  columns: Param[];
}

export interface RowGroup {
  name: string;
  rows: Row[];
  lists: RecordList[];
  // Some row of the group is written into the camera itself.
  device: boolean;
}

function baseType(type: string): string {
  const at = type.indexOf("<");
  return at === -1 ? type : type.slice(0, at);
}

function typesOf(input: ManifestInput): string[] {
  return input.types ?? (input.type ? [input.type] : []);
}

// The types a node's own input takes, as `graph` names them ("image | label_map" is either).
function ownTypes(type: string): string[] {
  return type
    .split("|")
    .map((part) => part.trim())
    .filter((part) => part !== "");
}

// Of several inputs of one name, the one whose types take the node's own input's type.
function chosenInputs(manifest: Manifest, node: GraphNode): ManifestInput[] {
  const byName = new Map<string, ManifestInput[]>();
  for (const input of manifest.input ?? []) {
    if ((input as { from_param?: string }).from_param) continue;
    byName.set(input.name, [...(byName.get(input.name) ?? []), input]);
  }
  return [...byName.entries()].map(([name, inputs]) => {
    const own = node.in?.find((i) => i.name === name);
    if (inputs.length === 1 || !own) return inputs[0];
    const wanted = ownTypes(own.type).map(baseType);
    return inputs.find((input) => typesOf(input).some((type) => wanted.includes(type))) ?? inputs[0];
  });
}

function inputRows(manifest: Manifest, node: GraphNode, firstGroup: string | undefined): Row[] {
  const rows: Row[] = [];
  const defaults = (path: string) => manifest.param?.find((param) => param.path === path)?.default;
  for (const input of chosenInputs(manifest, node)) {
    const own = node.in?.find((i) => i.name === input.name);
    const held = paramValue(node.params, input.name) !== undefined;
    // An input the node reads now is shown, fed or not; one of another mode only while the
    // file still holds a value for it.
    const applies = own !== undefined || inputApplies(input.when, node.params, defaults) !== false;
    if (!applies && !held) continue;
    let types = typesOf(input);
    const configured = own ? ownTypes(own.type) : [];
    if (configured.length > 0 && types.length > 0 && !configured.every((type) => types.includes(type) || types.includes(baseType(type)))) {
      types = configured;
    }
    const leftover = !applies;
    rows.push({
      path: input.name,
      input: true,
      leftover,
      param: {
        path: input.name,
        reference: true,
        types,
        required: !leftover && input.required !== false,
        variadic: input.variadic,
        group: input.group ?? firstGroup ?? DEFAULT_GROUP,
        hint: leftover ? LEFTOVER_HINT : input.hint,
        guide: leftover ? undefined : input.guide,
      },
    });
  }
  return rows;
}

// Whether a camera source's `device` setting is hidden: it names a camera and no device.
function hiddenDevice(node: GraphNode, param: Param): boolean {
  if (node.type !== "camera_source" || param.path !== "device") return false;
  const camera = node.params?.camera;
  const device = node.params?.device;
  return typeof camera === "string" && camera !== "" && (device === undefined || device === "" || device === "auto");
}

export function recordLists(params: readonly Param[]): RecordList[] {
  const lists: RecordList[] = [];
  for (const param of params) {
    const at = param.path.indexOf("[].");
    if (at === -1) continue;
    const path = param.path.slice(0, at);
    let list = lists.find((l) => l.path === path);
    if (!list) {
      list = { path, required: false, group: param.group ?? DEFAULT_GROUP, columns: [] };
      lists.push(list);
    }
    list.columns.push({ ...param, path: param.path.slice(at + 3) });
    if (param.required) list.required = true;
  }
  return lists;
}

export function settingGroups(manifest: Manifest, node: GraphNode): RowGroup[] {
  const params = manifest.param ?? [];
  const firstGroup = params.find((p) => p.group)?.group;
  const inputs = inputRows(manifest, node, firstGroup);
  const settings: Row[] = params
    .filter((p) => !p.path.includes("[].") && !hiddenDevice(node, p))
    .map((param) => ({ path: param.path, param, input: false, leftover: false }));
  const lists = recordLists(params);
  const order: string[] = [];
  const name = (group?: string) => group ?? DEFAULT_GROUP;
  for (const param of params) {
    const group = param.path.includes("[].")
      ? lists.find((l) => param.path.startsWith(`${l.path}[].`))!.group
      : name(param.group);
    if (!order.includes(group)) order.push(group);
  }
  for (const row of inputs) if (!order.includes(name(row.param.group))) order.push(name(row.param.group));
  const rows = [...inputs, ...settings];
  return order.map((group) => {
    const own = rows.filter((row) => name(row.param.group) === group);
    return {
      name: group,
      rows: own,
      lists: lists.filter((l) => l.group === group),
      device: own.some((row) => row.param.device === true),
    };
  });
}
