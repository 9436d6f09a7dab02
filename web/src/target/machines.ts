// The machines of `target ls --json`, and how the page names, groups and orders them.

export interface Machine {
  name: string;
  path: string;
  // The "host:port" of a connected computer's agent; "" for a deploy folder.
  agent: string;
  exists: boolean;
}

export const THIS_MACHINE = "this_machine";

export type PlaceKind = "agent" | "here" | "folder";

// The entries of a `target ls --json` answer; anything else gives none.
export function readMachines(value: unknown): Machine[] {
  if (!Array.isArray(value)) return [];
  const out: Machine[] = [];
  for (const entry of value) {
    if (entry === null || typeof entry !== "object") continue;
    const { name, path, agent, exists } = entry as Record<string, unknown>;
    if (typeof name !== "string" || name === "") continue;
    out.push({
      name,
      path: typeof path === "string" ? path : "",
      agent: typeof agent === "string" ? agent : "",
      exists: exists !== false,
    });
  }
  return out;
}

export function machineLabel(name: string): string {
  return name === THIS_MACHINE ? "This computer" : name;
}

export function placeKind(machine: Pick<Machine, "name" | "agent">): PlaceKind {
  if (machine.agent !== "") return "agent";
  return machine.name === THIS_MACHINE ? "here" : "folder";
}

// Connected computers first, then this computer's folder, then the other folders, each in list order.
export function rowOrder(machines: readonly Machine[]): Machine[] {
  const rank = (machine: Machine) => (machine.agent !== "" ? 0 : machine.name === THIS_MACHINE ? 1 : 2);
  return machines
    .map((machine, index) => ({ machine, index }))
    .sort((a, b) => rank(a.machine) - rank(b.machine) || a.index - b.index)
    .map(({ machine }) => machine);
}

export interface ChooserGroups {
  folders: { name: string; text: string }[];
  connected: { name: string; text: string }[];
  // A stored choice no longer listed, still selectable by its name.
  unlisted?: string;
}

export function chooserGroups(machines: readonly Machine[], chosen: string): ChooserGroups {
  const folders = machines
    .filter((machine) => machine.agent === "")
    .map((machine) => ({ name: machine.name, text: machineLabel(machine.name) + (machine.exists ? "" : " (missing)") }));
  const connected = machines
    .filter((machine) => machine.agent !== "")
    .map((machine) => ({ name: machine.name, text: machineLabel(machine.name) }));
  const groups: ChooserGroups = { folders, connected };
  if (chosen !== "" && !machines.some((machine) => machine.name === chosen)) groups.unlisted = chosen;
  return groups;
}

// The name an inspection is shown by: the last part of its path without ".toml", except that a
// "pipeline" file is named by the folder holding it.
export function inspectionName(path: string): string {
  const parts = path.split(/[\\/]+/).filter((part) => part !== "");
  const last = parts[parts.length - 1] ?? "";
  const bare = last.replace(/\.toml$/, "");
  if (bare === "pipeline" && parts.length > 1) return parts[parts.length - 2]!;
  return bare;
}
