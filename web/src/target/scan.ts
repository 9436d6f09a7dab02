// A `target scan --json` answer turned into the rows of the add-a-computer card.
import type { Tone } from "./builds.ts";
import { type Build, compareBuilds, readBuild } from "./builds.ts";

export type SystemName = "windows" | "linux";

export interface ScanRow {
  key: string;
  name: string;
  words: string;
  tone: Tone;
  action: "connect" | "install" | "by-hand" | "none";
  // The address to connect or install to.
  address: string;
  // The start of an unpaired agent's certificate: "0f9b 2c8d".
  certificate?: string;
  build?: Build;
  compare?: ReturnType<typeof compareBuilds>;
  os?: SystemName;
  // Why installing from here cannot work, for a computer of another system.
  refusal?: string;
  // The agent's own name, offered as the name to connect it under.
  agentName?: string;
}

export interface ScanView {
  rows: ScanRow[];
  // "Searched …." after a scan; undefined after a check.
  searched?: string;
  sshPort: number;
}

export const SYSTEM_NAMES: Record<SystemName, string> = { windows: "Windows", linux: "Linux" };

function systemOf(value: unknown): SystemName | undefined {
  return value === "windows" || value === "linux" ? value : undefined;
}

// The first eight hexadecimal digits of a fingerprint, in two groups of four.
export function certificateStart(fingerprint: string): string {
  const digits = fingerprint.replace(/^sha256:/, "").slice(0, 8);
  return `${digits.slice(0, 4)} ${digits.slice(4)}`;
}

// Why this computer cannot install on one of another system.
export function otherSystemRefusal(desk: SystemName, other: SystemName): string {
  const d = SYSTEM_NAMES[desk];
  const o = SYSTEM_NAMES[other];
  return (
    `This computer runs ${d} and that one runs ${o}, and this Velmor has no ${o} build with it. ` +
    `An installed Velmor has one for Linux. Or install from a terminal with a ${o} build: ` +
    `velmor target install <name> <address> --user <account> --binary <velmor for ${o}>`
  );
}

function records(value: unknown): Record<string, unknown>[] {
  return Array.isArray(value) ? value.filter((entry) => entry !== null && typeof entry === "object") : [];
}

function text(value: unknown): string {
  return typeof value === "string" ? value : "";
}

function hostOf(address: string): string {
  return address.replace(/:\d+$/, "");
}

// The rows of a scan (`checked` undefined) or of a check of one address.
export function scanView(answer: unknown, deskBuild: Build | undefined, checked?: string): ScanView {
  const record = (answer !== null && typeof answer === "object" ? answer : {}) as Record<string, unknown>;
  const found = records(record.found);
  const deskRecord = (record.desk !== null && typeof record.desk === "object" ? record.desk : {}) as Record<string, unknown>;
  const deskOs = systemOf(deskRecord.os);
  const deskBuilds = Array.isArray(deskRecord.builds) ? deskRecord.builds.filter((b) => typeof b === "string") : [];
  const rows: ScanRow[] = [];
  for (const agent of found) {
    const paired = text(agent.paired);
    if (paired !== "" && checked === undefined) continue;
    const address = text(agent.address);
    const build = readBuild(agent.build);
    const row: ScanRow = {
      key: `agent ${address}`,
      name: paired || text(agent.agent) || "A Velmor computer",
      words: paired ? "Connected" : "Velmor running",
      tone: "good",
      action: paired ? "none" : "connect",
      address,
      compare: compareBuilds(build, deskBuild),
    };
    if (build) row.build = build;
    if (!paired) {
      const certificate = text(agent.certificate);
      if (certificate) row.certificate = certificateStart(certificate);
      const own = text(agent.agent);
      if (own) row.agentName = own;
    }
    rows.push(row);
  }
  const agentHosts = new Set(found.map((agent) => hostOf(text(agent.address))));
  for (const ssh of records(record.ssh)) {
    const address = text(ssh.address);
    if (agentHosts.has(hostOf(address)) || found.some((agent) => text(agent.address) === address)) continue;
    const os = systemOf(ssh.os);
    const name = os ? `${SYSTEM_NAMES[os]} computer` : "A computer";
    const row: ScanRow = { key: `ssh ${address}`, name, words: "No Velmor yet", tone: "warning", action: "install", address };
    if (os) row.os = os;
    if (os && deskOs && os !== deskOs && !deskBuilds.includes(os)) {
      row.words = "Can't install from here";
      row.tone = "neutral";
      row.action = "by-hand";
      row.refusal = otherSystemRefusal(deskOs, os);
    }
    rows.push(row);
  }
  if (rows.length === 0) {
    if (found.length > 0) {
      rows.push({ key: "nothing new", name: "Nothing new", words: "All already connected", tone: "neutral", action: "none", address: "" });
    } else {
      rows.push({
        key: "nothing",
        name: checked ?? "No computer found",
        words: "Nothing answered",
        tone: "neutral",
        action: "by-hand",
        address: checked ?? "",
      });
    }
  }
  const view: ScanView = { rows, sshPort: typeof record.ssh_port === "number" ? record.ssh_port : 22 };
  if (checked === undefined) view.searched = searchedText(record.searched);
  return view;
}

function searchedText(value: unknown): string {
  const ranges = records(value).map((swept) => {
    let part = `${text(swept.range)} on ${text(swept.interface)}`;
    if (typeof swept.narrowed_from === "number") part += ` (part of a /${swept.narrowed_from})`;
    return part;
  });
  return `Searched ${ranges.length ? ranges.join(", ") : "nothing: this computer has no network"}.`;
}

export interface Network {
  name: string;
  range: string;
  wireless: boolean;
}

export function readNetworks(value: unknown): Network[] {
  return records(value)
    .filter((entry) => typeof entry.name === "string")
    .map((entry) => ({ name: text(entry.name), range: text(entry.range), wireless: entry.wireless === true }));
}

export function networkText(network: Network): string {
  return `${network.name} · ${network.range}${network.wireless ? " (Wi-Fi)" : ""}`;
}

// The arguments of checking one address: "host:port" goes as the host and `--port`.
export function checkArgv(address: string): string[] {
  const match = /^(.+):(\d+)$/.exec(address.trim());
  if (match && !match[1]!.includes(":")) return ["target", "scan", match[1]!, "--port", match[2]!];
  return ["target", "scan", address.trim()];
}
