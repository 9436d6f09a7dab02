// What the Target page hands its places and rows.
import type { ServerLayer } from "../server/client.ts";
import type { EarlyStatusReads } from "./line_reads.ts";
import type { UserRunner } from "./runs.ts";

export interface TargetTools {
  server: ServerLayer;
  // The open inspection ("" when none is open).
  inspection: string;
  run: UserRunner;
  chosen: string;
  choose: (machine: string) => void;
  // A machine was forgotten: the choices naming it are cleared and the list read again.
  forgotten: (machine: string) => void;
  onOpenInspection: (path: string) => void;
  // Opens the address `target screen` printed in a new window; false when it is not one.
  openScreen: (printed: string) => boolean;
  resetDeploy: () => void;
  // The rows' status reads begun as the list arrived.
  early: EarlyStatusReads;
}

export function openScreenWindow(printed: string): boolean {
  const address = printed.trim();
  if (!address.startsWith("https://")) return false;
  window.open(address, "_blank", "noopener");
  return true;
}
