// What the Camera page reads from the camera commands, and the sentences it makes of them.
import type { Crop } from "./view_window.ts";

// One line of `camera ls` or `dataset ls`: the name and, after a tab, the address or folder.
export interface NamedEntry {
  name: string;
  where: string;
}

export function namedEntries(listed: string): NamedEntry[] {
  return listed
    .split(/\r?\n/)
    .filter((line) => line.trim() !== "")
    .map((line) => {
      const tab = line.indexOf("\t");
      return tab === -1 ? { name: line.trim(), where: "" } : { name: line.slice(0, tab), where: line.slice(tab + 1).trim() };
    });
}

// What a named folder holds, from the first line of `dataset show`: "empty", that line when it
// speaks of pictures or captures, else nothing.
export function folderHolds(shown: string): string {
  const first = (shown.split(/\r?\n/)[0] ?? "").split("\t")[0]!.trim();
  if (first.startsWith("no pictures")) return "empty";
  return /picture|capture/.test(first) ? first : "";
}

export interface ScannedCamera {
  model?: string | null;
  manufacturer?: string | null;
  serial?: string | null;
  ip?: string | null;
  interface?: string | null;
  interface_ip?: string | null;
  interface_prefix?: number | null;
  reachable?: boolean;
  registered_as?: string | null;
  suggested_ip?: string | null;
}

export function scannedCameras(answer: unknown): ScannedCamera[] {
  const device = (answer as { device?: unknown } | null)?.device;
  return Array.isArray(device) ? (device as ScannedCamera[]) : [];
}

// The scan row's model ("unknown model" without one), and its line: manufacturer, serial,
// address and adapter, joined by " · ".
export function scannedModel(camera: ScannedCamera): string {
  return camera.model || "unknown model";
}

export function scannedLine(camera: ScannedCamera): string {
  return [camera.manufacturer, camera.serial, camera.ip, camera.interface].filter(Boolean).join(" · ");
}

// The name proposed for a camera: its model lower-cased, every run of other characters than a to
// z and 0 to 9 turned into "_".
export function proposedName(model: string | null | undefined): string {
  return (model ?? "").toLowerCase().replace(/[^a-z0-9]+/g, "_");
}

export function namePrompt(camera: ScannedCamera): string {
  return (
    `Name for ${camera.model || "unknown model"} at ${camera.ip ?? ""}.\n` +
    "The inspection asks for a camera by this name; this machine decides which camera the name means."
  );
}

export function otherNetworkSentence(camera: ScannedCamera): string {
  return `${camera.interface ?? ""} is on ${camera.interface_ip ?? ""}/${camera.interface_prefix ?? ""}, so this camera can be seen but not opened.`;
}

export function moveAddressPlaceholder(camera: ScannedCamera): string {
  return `an address on ${camera.interface_ip ?? ""}/${camera.interface_prefix ?? ""}`;
}

// The other way to reach a camera on another range: give the adapter an address next to it.
export function adapterAddressLine(camera: ScannedCamera): string {
  const firstTwo = (camera.ip ?? "").split(".").slice(0, 2).join(".");
  const alias = (camera.interface ?? "").replace(/'/g, "''");
  return `New-NetIPAddress -InterfaceAlias '${alias}' -IPAddress ${firstTwo}.10.1 -PrefixLength 16`;
}

export function forceIpArgv(camera: ScannedCamera, address: string, keep: boolean): string[] {
  return ["camera", "force-ip", camera.ip ?? "", address.trim(), ...(keep ? ["--keep"] : [])];
}

export interface Measure {
  focus?: number | null;
  mean?: number | null;
  bright?: number | null;
  dark?: number | null;
}

export interface GrabbedFrame {
  png: string;
  source_width: number;
  source_height: number;
  crop?: Crop;
  measure?: Measure;
  registered_as?: string | null;
  ip?: string | null;
}

// A clipped share as a percentage: rounded from 1%, one decimal from 0.1%, else "<0.1%".
export function shareText(share: number): string {
  const percent = share * 100;
  if (percent >= 1) return `${Math.round(percent)}%`;
  if (percent >= 0.1) return `${percent.toFixed(1)}%`;
  return "<0.1%";
}

// The clipped pixels, "3% white, <0.1% black"; empty when none are clipped.
export function clippedText(measure: Measure): string {
  const parts: string[] = [];
  if ((measure.bright ?? 0) > 0) parts.push(`${shareText(measure.bright!)} white`);
  if ((measure.dark ?? 0) > 0) parts.push(`${shareText(measure.dark!)} black`);
  return parts.join(", ");
}

export function brightnessText(mean: number): string {
  return `${Math.round((mean / 255) * 100)}%`;
}

// The key the best focus is held under: "whole", or the crop's four numbers.
export function focusKey(crop: Crop | undefined): string {
  return crop ? `${crop.x},${crop.y},${crop.width},${crop.height}` : "whole";
}

// The frames a second: 1000 over the mean time of the last five turns.
export function framesPerSecond(turnMs: readonly number[]): number | undefined {
  const last = turnMs.slice(-5);
  if (last.length === 0) return undefined;
  const mean = last.reduce((sum, each) => sum + each, 0) / last.length;
  return mean > 0 ? 1000 / mean : undefined;
}

// The line under the live view.
export function viewCaption(camera: string, frame: GrabbedFrame, frames: number, perSecond: number | undefined): string {
  let text = `${camera} · ${frame.source_width}×${frame.source_height}`;
  if (frame.crop) text += `, ${frame.crop.width}×${frame.crop.height} of it at full resolution`;
  text += ` · ${frames} ${frames === 1 ? "frame" : "frames"}`;
  if (perSecond !== undefined) text += `, about ${perSecond.toFixed(1)} a second`;
  return `${text}. Pixels, not millimetres: a live view has no calibration.`;
}

export interface DoctorCheck {
  check: string;
  state: string;
  said?: string | null;
  fix?: string | null;
  elevated?: boolean;
}

// The checks of `camera doctor`, the ones not "ok" first, each group in its order.
export function orderedChecks(answer: unknown): DoctorCheck[] | undefined {
  const checks = (answer as { checks?: unknown } | null)?.checks;
  if (!Array.isArray(checks)) return undefined;
  const all = checks as DoctorCheck[];
  return [...all.filter((each) => each.state !== "ok"), ...all.filter((each) => each.state === "ok")];
}

export function fixTitle(check: DoctorCheck): string {
  return check.elevated ? "Needs an administrator: velmor camera doctor --fix runs it." : "Run this to fix it.";
}

// A failure's text as the live view shows it, without a leading "Error:".
export function withoutErrorWord(message: string): string {
  return message.replace(/^\s*error:\s*/i, "");
}

export interface SavedPicture {
  absolute: string;
  how: string;
  note?: string | null;
  png?: string;
}

export function savedCaption(saved: SavedPicture): string {
  const note = saved.note ?? "";
  let how: string;
  if (saved.how === "software_trigger") how = note ? `taken with a software trigger (${note})` : "taken with a software trigger";
  else how = note ? `the next frame, with no trigger sent: ${note}` : "the next frame of a free-running camera";
  return `${how}. Saved as ${saved.absolute}.`;
}

// The key a capture folder is remembered under: the machine ("." for this computer), "/" and the
// camera's name.
export function recordFolderKey(machine: string, camera: string): string {
  return `${machine || "."}/${camera}`;
}

// The remembered folders map, read from its stored text; anything else reads as empty.
export function recordFolders(stored: string): Record<string, string> {
  try {
    const held: unknown = JSON.parse(stored);
    if (held === null || typeof held !== "object" || Array.isArray(held)) return {};
    return Object.fromEntries(Object.entries(held).filter((entry): entry is [string, string] => typeof entry[1] === "string"));
  } catch {
    return {};
  }
}
