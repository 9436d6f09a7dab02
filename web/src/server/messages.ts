// The sentences a failure reaches the user as.
import { budgetText } from "./budget.ts";

export interface VerbAnswer {
  exit: number;
  stdout: string;
  stderr: string;
  command: string;
}

// A verb's command line as messages name it: "velmor" and its arguments, in backquotes.
export function commandText(argv: readonly string[]): string {
  return "`" + ["velmor", ...argv].join(" ") + "`";
}

// An upload is named by the file it sends.
export function uploadText(fileName: string): string {
  return "`upload " + fileName + "`";
}

// The message of a verb that did not answer within its budget, or of a stream that went silent.
export function timeoutMessage(command: string, budgetMs: number, stream: boolean): string {
  const verb = stream ? "went silent for" : "did not answer in";
  return (
    `${command} ${verb} ${budgetText(budgetMs)}, so the editor stopped waiting and stopped it. ` +
    "Try again; if it happens every time, whatever it talks to -- the camera, the machine, the PLC -- " +
    "is not answering."
  );
}

// Whether a message begins with a word of its sentence, which may take a capital, rather than
// with a path, a name or code, which is shown as the program wrote it: the first word is letters
// alone (an apostrophe inside allowed), is not followed by a colon (as a name heading a message
// is), and is none of the words the command was given (a node, a machine, a setting it named).
function beginsWithPlainWord(text: string, argv: readonly string[]): boolean {
  const first = /^\S+/.exec(text)?.[0] ?? "";
  if (first.endsWith(":")) return false;
  const word = first.replace(/[,;.!?]+$/, "");
  if (!/^\p{L}+(?:['’]\p{L}+)?$/u.test(word)) return false;
  return !argv.some((arg) => arg.split("=").includes(word));
}

// What a failed verb said: its first "error:" line (else its whole standard error), without
// "error:" and with its first letter upper-cased where it begins with a plain word; a verb that
// said nothing is named by its exit.
export function failedVerbMessage(argv: readonly string[], answer: Pick<VerbAnswer, "exit" | "stderr">): string {
  const lines = answer.stderr.split(/\r?\n/).map((line) => line.trim());
  const errorLine = lines.find((line) => line.startsWith("error:"));
  let text = errorLine ?? answer.stderr.trim();
  if (text.startsWith("error:")) text = text.slice("error:".length).trimStart();
  if (text === "") return `${commandText(argv)} stopped with exit ${answer.exit} and said nothing.`;
  return beginsWithPlainWord(text, argv) ? text.charAt(0).toUpperCase() + text.slice(1) : text;
}

// A failed command's words where a page shows them as they stand: its standard error trimmed, or
// "exit {}" with its exit code when it said nothing.
export function stderrOrExit(answer: Pick<VerbAnswer, "exit" | "stderr">): string {
  return answer.stderr.trim() || `exit ${answer.exit}`;
}

// The failure of a refused request: its JSON body's "error" and "how" joined by a blank, else
// its "error", else the status text.
export function refusalMessage(bodyText: string, statusText: string, withHow: boolean): string {
  let body: unknown;
  try {
    body = JSON.parse(bodyText);
  } catch {
    body = undefined;
  }
  if (body !== null && typeof body === "object") {
    const { error, how } = body as { error?: unknown; how?: unknown };
    if (typeof error === "string" && error !== "") {
      if (withHow && typeof how === "string" && how !== "") return `${error} ${how}`;
      return error;
    }
  }
  return statusText;
}

export const STREAM_STOPPED = "The stream was stopped.";
export const WS_CLOSED_EARLY = "the connection to the editor closed before the stream answered";
