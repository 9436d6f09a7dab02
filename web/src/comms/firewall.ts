// Opening or closing a port in a connected machine's firewall with `target firewall`: streamed,
// or, where streaming is not possible, run plainly with its last line read as the done event.
import type { StreamEvent } from "../server/events.ts";
import type { ServerLayer } from "../server/client.ts";
import { firewallArgv } from "./link_form.ts";

export interface FirewallOutcome {
  ok: boolean;
  text: string;
}

export interface FirewallAsk {
  machine: string;
  action: "allow" | "remove";
  port: number;
  link: string;
  user: string;
  password: string;
}

// The done event's outcome, with the default sentences when it says nothing.
export function firewallOutcome(done: Record<string, unknown> | undefined, ask: Pick<FirewallAsk, "machine" | "port">): FirewallOutcome {
  if (done?.ok === true) {
    const said = typeof done.said === "string" && done.said !== "" ? done.said : `${ask.machine} lets TCP ${ask.port} through`;
    return { ok: true, text: said };
  }
  const reason = typeof done?.reason === "string" && done.reason !== "" ? done.reason : "It did not answer.";
  return { ok: false, text: reason };
}

function lastLineEvent(output: string): Record<string, unknown> | undefined {
  const lines = output.split(/\r?\n/).filter((line) => line.trim() !== "");
  try {
    const value: unknown = JSON.parse(lines[lines.length - 1] ?? "");
    return value !== null && typeof value === "object" ? (value as Record<string, unknown>) : undefined;
  } catch {
    return undefined;
  }
}

export async function changeFirewall(server: ServerLayer, ask: FirewallAsk): Promise<FirewallOutcome> {
  const argv = [...firewallArgv(ask.machine, ask.action, ask.port, ask.link, ask.user), "--password-stdin", "--json"];
  const stdin = `${ask.password}\n`;
  let done: Record<string, unknown> | undefined;
  let streamed = false;
  try {
    await server.streamVerb(
      argv,
      (event: StreamEvent) => {
        const record = event as Record<string, unknown>;
        if (record.event === "ping") return;
        streamed = true;
        if (record.event === "done") done = record;
      },
      { stdin },
    );
  } catch {
    // A stream that could not be had is run plainly below; one that broke off says what it got.
    if (streamed) return firewallOutcome(done, ask);
  }
  if (!streamed) {
    try {
      const answer = await server.runVerb(argv, { stdin });
      done = lastLineEvent(answer.stdout);
    } catch (error) {
      return { ok: false, text: error instanceof Error ? error.message : String(error) };
    }
  }
  return firewallOutcome(done, ask);
}
