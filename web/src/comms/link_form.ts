// The link dialog's rules: when the form is complete, the AMS Net IDs it checks and fills, the
// command lines it runs, and whether the Firewall step is part of it.
import { listens, listeningPort, protocolSettings, type SettingValues } from "./protocols.ts";

export interface LinkForm {
  name: string;
  protocol: string;
  values: SettingValues;
}

// The values written: each non-empty setting of the protocol, in its order, as "key=value".
export function settingWords(form: LinkForm): string[] {
  return protocolSettings(form.protocol)
    .map((setting) => [setting.key, (form.values[setting.key] ?? "").trim()] as const)
    .filter(([, value]) => value !== "")
    .map(([key, value]) => `${key}=${value}`);
}

export function addArgv(form: LinkForm): string[] {
  return ["comms", "add", form.name.trim(), form.protocol, ...settingWords(form)];
}

// The as-typed check ("--json" is added when it is run).
export function checkTypedArgv(form: LinkForm): string[] {
  return ["comms", "check", form.name.trim(), form.protocol, ...settingWords(form)];
}

export function wordsArgv(form: LinkForm, register: string): string[] {
  return ["comms", "words", form.name.trim(), register.trim(), form.protocol, ...settingWords(form)];
}

const NET_ID = /^(\d{1,3})(\.\d{1,3}){5}$/;

// An AMS Net ID: six numbers of at most three digits, each at most 255, with dots between them.
export function isNetId(text: string): boolean {
  return NET_ID.test(text) && text.split(".").every((part) => Number(part) <= 255);
}

// The PLC's AMS Net ID as TwinCAT gives it by default: its IPv4 address followed by ".1.1".
export function netIdFromAddress(address: string): string | undefined {
  const text = address.trim();
  const parts = text.split(".");
  if (parts.length !== 4 || !parts.every((part) => /^\d{1,3}$/.test(part) && Number(part) <= 255)) return undefined;
  return `${text}.1.1`;
}

export const FROM_ADDRESS = "From the address. Check it in TwinCAT if the PLC was given another.";

// Where this computer's AMS Net ID came from, as the field says it.
export function fromLocalText(machine: string, address: string): string {
  const whose = machine === "" ? "this computer's" : `${machine}'s`;
  return `From ${whose} address toward the PLC, ${address}, with .1.1.`;
}

// A label inside a sentence: its first letter made small when it is a capitalised word.
function inSentence(label: string): string {
  const first = label.split(" ")[0] ?? "";
  return /^[A-Z][a-z]+$/.test(first) ? label.charAt(0).toLowerCase() + label.slice(1) : label;
}

// Why Check is greyed, or undefined when the form is complete.
export function missingText(form: LinkForm): string | undefined {
  if (form.name.trim() === "") return "Needs a name.";
  const settings = protocolSettings(form.protocol);
  for (const setting of settings) {
    if (setting.required && (form.values[setting.key] ?? "").trim() === "") return `Needs ${inSentence(setting.label)}.`;
  }
  if (form.protocol === "ads") {
    for (const setting of settings.filter((s) => s.key === "net_id" || s.key === "source_net_id")) {
      if (!isNetId((form.values[setting.key] ?? "").trim())) {
        return `${setting.label} is six numbers with dots between them, each 0 to 255, such as 192.168.1.10.1.1.`;
      }
    }
  }
  return undefined;
}

// Whether the dialog has a Firewall step: a link that listens for the PLC, on a connected machine.
export function hasFirewallStep(form: Pick<LinkForm, "protocol" | "values">, machine: string): boolean {
  return machine !== "" && listens(form.protocol, form.values);
}

export function firewallPort(form: Pick<LinkForm, "protocol" | "values">): number | undefined {
  return listeningPort(form.protocol, form.values);
}

// `target firewall` for the machine and the port ("--json" and the password come with it when run).
export function firewallArgv(machine: string, action: "allow" | "remove", port: number, link: string, user: string): string[] {
  const argv = ["target", "firewall", machine, action, `tcp/${port}`, "--in"];
  if (action === "allow") argv.push("--for", link);
  if (user.trim() !== "") argv.push("--user", user.trim());
  return argv;
}

// The command line the Firewall step shows, for doing it by hand.
export function firewallCommandLine(machine: string, port: number): string {
  return `velmor target firewall ${machine} allow tcp/${port} --in`;
}
