// The handshake's status as `comms status` answers it, and the command that asks for it.
import type { VerbAnswer } from "../server/messages.ts";
import { answerMessage } from "./comms_words.ts";
import type { LinkStatus } from "./handshake_steps.ts";
import type { InterfaceSide, Reading } from "./interface_fields.ts";

export interface StatusLink extends LinkStatus {
  request?: InterfaceSide;
  response?: InterfaceSide;
  values?: Reading[];
}

export interface StatusAnswer {
  links?: StatusLink[];
}

export type StatusRead = { state: "reading" } | { state: "read"; links: StatusLink[] } | { state: "failed"; message: string };

// `comms status` of the pipeline, passing each link's last known phase with `--after`.
export function statusArgv(pipeline: string, phases: ReadonlyMap<string, string>): string[] {
  const argv = ["comms", "status", pipeline];
  for (const [link, phase] of phases) argv.push("--after", `${link}=${phase}`);
  return argv;
}

// What a status command printed, read.
export function statusRead(answer: VerbAnswer): StatusRead {
  if (answer.stdout.trim() === "") return { state: "failed", message: answerMessage(answer) };
  try {
    return { state: "read", links: (JSON.parse(answer.stdout) as StatusAnswer).links ?? [] };
  } catch {
    return { state: "failed", message: answerMessage(answer) };
  }
}
