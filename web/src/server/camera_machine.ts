// The machine whose cameras the editor uses, and the arguments that send a verb there.
import { CAMERA_ON_KEY, readStored, TARGET_KEY } from "./storage.ts";

// The stored choice: the Camera page's machine, else the Target page's, else none ("").
export function storedCameraMachine(): string {
  return readStored("local", CAMERA_ON_KEY) || readStored("local", TARGET_KEY);
}

export interface ListedMachine {
  name?: unknown;
  agent?: unknown;
}

// The choice held against `target ls --json`: it stays only when it names a listed machine that
// has an agent.
export function checkedCameraMachine(machine: string, listed: unknown): string {
  if (machine === "") return "";
  const rows = machinesOf(listed);
  const found = rows.find((row) => row.name === machine);
  return found && hasAgent(found.agent) ? machine : "";
}

// The connected computers of `target ls --json`: the named entries that have an agent.
export function connectedMachines(listed: unknown): string[] {
  return machinesOf(listed)
    .filter((row) => typeof row.name === "string" && hasAgent(row.agent))
    .map((row) => String(row.name));
}

function machinesOf(listed: unknown): ListedMachine[] {
  if (Array.isArray(listed)) return listed as ListedMachine[];
  if (listed !== null && typeof listed === "object") {
    for (const key of ["targets", "machines"]) {
      const rows = (listed as Record<string, unknown>)[key];
      if (Array.isArray(rows)) return rows as ListedMachine[];
    }
  }
  return [];
}

function hasAgent(agent: unknown): boolean {
  if (typeof agent === "boolean") return agent;
  if (typeof agent === "string") return agent !== "";
  return agent !== null && agent !== undefined;
}

// The arguments a verb is sent with: `camera` verbs get `--on`, `run` and `preview` get
// `--cameras-on`, each with the machine, unless they name it already or there is no machine.
export function withCameraMachine(argv: readonly string[], machine: string): string[] {
  const out = [...argv];
  if (machine === "") return out;
  if (argv[0] === "camera" && !argv.includes("--on")) out.push("--on", machine);
  else if ((argv[0] === "run" || argv[0] === "preview") && !argv.includes("--cameras-on")) {
    out.push("--cameras-on", machine);
  }
  return out;
}
