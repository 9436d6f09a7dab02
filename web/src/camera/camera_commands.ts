// The Camera page's commands: camera requests go through the page's one queue, each under the
// label that says what it does; a command that fails says so in its own words.
import type { ServerLayer } from "../server/client.ts";
import { stderrOrExit, type VerbAnswer } from "../server/messages.ts";
import type { CameraQueue } from "./camera_queue.ts";

export const LABELS = {
  scan: "a scan",
  liveView: "the live view",
  info: "reading its settings",
  change: "changing a setting",
  save: "saving a picture",
  doctor: "checking the connection",
  move: "moving a camera",
  tune: "tuning the camera",
  putBack: "putting its settings back",
} as const;

export class CommandFailure extends Error {}

// Runs a verb; a non-zero exit fails with its words.
export async function runChecked(server: ServerLayer, argv: readonly string[]): Promise<VerbAnswer> {
  const answer = await server.runVerb(argv);
  if (answer.exit !== 0) throw new CommandFailure(stderrOrExit(answer));
  return answer;
}

// Runs a verb with "--json" and reads what it printed, whatever its exit code; nothing printed
// fails with its words.
export async function runForJson<T>(server: ServerLayer, argv: readonly string[]): Promise<T> {
  const answer = await server.runVerb([...argv, "--json"]);
  if (answer.stdout.trim() === "") throw new CommandFailure(stderrOrExit(answer));
  try {
    return JSON.parse(answer.stdout) as T;
  } catch {
    throw new CommandFailure(stderrOrExit(answer));
  }
}

// The same, run through the queue as a camera request; a non-zero exit fails too.
export function cameraJson<T>(server: ServerLayer, queue: CameraQueue, label: string, argv: readonly string[]) {
  return queue.run(label, async () => {
    const answer = await server.runVerb([...argv, "--json"]);
    if (answer.exit !== 0 || answer.stdout.trim() === "") throw new CommandFailure(stderrOrExit(answer));
    return JSON.parse(answer.stdout) as T;
  });
}

export function cameraVerb(server: ServerLayer, queue: CameraQueue, label: string, argv: readonly string[]) {
  return queue.run(label, () => runChecked(server, argv));
}

export function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}
