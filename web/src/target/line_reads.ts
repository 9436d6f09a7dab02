// The reading runs of one machine: its status, and for a connected computer its program's version
// and its clock. Nothing of them is stored: they are read afresh each time they are shown.
import { useCallback, useEffect, useState } from "react";
import type { ServerLayer } from "../server/client.ts";
import { readVersionComparison, type VersionComparison } from "./builds.ts";
import { type LineStatus, readStatus } from "./line_status.ts";
import type { Machine } from "./machines.ts";

export interface ClockRecord {
  off: boolean;
  words: string;
  deskMs?: number;
  machineMs?: number;
}

export function readClock(value: unknown): ClockRecord | undefined {
  if (value === null || typeof value !== "object") return undefined;
  const { off, words, desk_ms, machine_ms } = value as Record<string, unknown>;
  if (typeof off !== "boolean") return undefined;
  const clock: ClockRecord = { off, words: typeof words === "string" ? words : "" };
  if (typeof desk_ms === "number") clock.deskMs = desk_ms;
  if (typeof machine_ms === "number") clock.machineMs = machine_ms;
  return clock;
}

export function statusArgv(machine: string, inspection: string): string[] {
  return ["status", machine, ...(inspection ? ["--against", inspection] : [])];
}

// `undefined` while asking, null when the answer could not be read.
export async function readLineStatus(server: ServerLayer, machine: string, inspection: string): Promise<LineStatus | null> {
  try {
    return readStatus(await server.runVerbJson(statusArgv(machine, inspection))) ?? null;
  } catch {
    return null;
  }
}

// Status reads begun the moment a machine list arrives, before its rows are drawn, so that a long
// list is not asked one drawn row at a time. A row takes the read begun for it, once.
export class EarlyStatusReads {
  private reads = new Map<string, Promise<LineStatus | null>>();

  // Begins the reads the rows make at `tick`.
  begin(server: ServerLayer, machines: readonly Machine[], inspection: string, tick: number): void {
    this.reads.clear();
    for (const machine of machines) {
      this.reads.set(`${machine.name}\n${inspection}\n${tick}`, readLineStatus(server, machine.name, inspection));
    }
  }

  clear(): void {
    this.reads.clear();
  }

  take(machine: string, inspection: string, tick: number): Promise<LineStatus | null> | undefined {
    const key = `${machine}\n${inspection}\n${tick}`;
    const read = this.reads.get(key);
    this.reads.delete(key);
    return read;
  }
}

export interface LineReads {
  status: LineStatus | null | undefined;
  version: VersionComparison | undefined;
  clock: ClockRecord | undefined;
  reread: () => void;
}

// Reads `machine` whenever `tick` changes (and when `reread` is called), while `active`.
export function useLineReads(
  server: ServerLayer,
  machine: Machine | undefined,
  inspection: string,
  tick: number,
  active: boolean,
  early?: EarlyStatusReads,
): LineReads {
  const [status, setStatus] = useState<LineStatus | null | undefined>(undefined);
  const [version, setVersion] = useState<VersionComparison>();
  const [clock, setClock] = useState<ClockRecord>();
  const [own, setOwn] = useState(0);
  const name = machine?.name ?? "";
  const connected = (machine?.agent ?? "") !== "";
  useEffect(() => {
    if (!active || name === "") return;
    let live = true;
    setStatus(undefined);
    const read = early?.take(name, inspection, tick) ?? readLineStatus(server, name, inspection);
    void read.then((status) => live && setStatus(status));
    if (connected) {
      void server
        .runVerbJson(["target", "version", name])
        .then((answer) => live && setVersion(readVersionComparison(answer)))
        .catch(() => live && setVersion(undefined));
      void server
        .runVerbJson(["target", "clock", name])
        .then((answer) => live && setClock(readClock(answer)))
        .catch(() => live && setClock(undefined));
    } else {
      setVersion(undefined);
      setClock(undefined);
    }
    return () => {
      live = false;
    };
  }, [server, name, connected, inspection, tick, own, active, early]);
  const reread = useCallback(() => setOwn((n) => n + 1), []);
  return { status, version, clock, reread };
}
