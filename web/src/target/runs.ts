// The two ways the Target page runs commands: reading runs go straight to the server; runs the
// user starts are also logged in the console, and set or clear the page's failure line.
import type { ServerLayer, VerbOptions } from "../server/client.ts";
import { stderrOrExit, type VerbAnswer } from "../server/messages.ts";
import type { LogEntry } from "./console.ts";

export interface UserRun extends VerbAnswer {
  // Standard output and standard error joined and trimmed.
  output: string;
}

export function commandLine(argv: readonly string[]): string {
  return ["velmor", ...argv].join(" ");
}

export function joinedOutput(stdout: string, stderr: string): string {
  return [stdout.trim(), stderr.trim()].filter((part) => part !== "").join("\n");
}

// Runs a verb; a run that throws counts as exit -1 with the error's text as its standard error.
export async function runCaught(server: ServerLayer, argv: readonly string[], options?: VerbOptions): Promise<UserRun> {
  let answer: VerbAnswer;
  try {
    answer = await server.runVerb(argv, options);
  } catch (error) {
    answer = { exit: -1, stdout: "", stderr: error instanceof Error ? error.message : String(error), command: commandLine(argv) };
  }
  return { ...answer, output: joinedOutput(answer.stdout, answer.stderr) };
}

// The failure line a finished user run leaves: its standard error (or "exit N"), or "" on success.
export function failureLine(run: Pick<VerbAnswer, "exit" | "stderr">): string {
  if (run.exit === 0) return "";
  return stderrOrExit(run);
}

export interface UserRunner {
  (argv: readonly string[], options?: VerbOptions): Promise<UserRun>;
}

// A runner that logs each run and reports its failure line.
export function userRunner(server: ServerLayer, log: (entry: LogEntry) => void, setFailure: (line: string) => void): UserRunner {
  return async (argv, options) => {
    const run = await runCaught(server, argv, options);
    log({ command: commandLine(argv), exit: run.exit, output: run.output });
    setFailure(failureLine(run));
    return run;
  };
}

// `target pair` or `target install` for a computer reached over SSH: the account's password
// goes on standard input, and the steps come back as events; the SSH port is named only when the
// scan found SSH at another port than 22.
export function overSshArgv(verb: "pair" | "install", name: string, address: string, user: string, sshPort: number): string[] {
  return [
    "target",
    verb,
    name,
    address,
    "--user",
    user,
    "--password-stdin",
    "--json",
    ...(sshPort !== 22 ? ["--port", String(sshPort)] : []),
  ];
}
