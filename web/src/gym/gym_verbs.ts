// Running the gym commands from the page: for JSON, for their exit code, and as a read that
// follows the words it is given.
import { useEffect, useState } from "react";
import type { ServerLayer, VerbOptions } from "../server/client.ts";
import { failedVerbMessage } from "../server/messages.ts";

// Runs a verb for JSON. Its standard output is the answer whatever the exit code (`gym health`
// exits 3 with its whole report when it finds problems); a verb that printed nothing fails with
// its message, as the editor words it.
export async function verbJson<T>(server: ServerLayer, argv: string[]): Promise<T> {
  const full = [...argv, "--json"];
  const answer = await server.runVerb(full);
  if (answer.stdout.trim() === "") {
    throw new Error(answer.exit !== 0 ? failedVerbMessage(full, answer) : `\`velmor ${full.join(" ")}\` printed nothing`);
  }
  return JSON.parse(answer.stdout) as T;
}

// Runs a verb that must succeed; the answer gives what it printed.
export async function verb(server: ServerLayer, argv: string[], options?: VerbOptions) {
  const answer = await server.runVerb(argv, options);
  if (answer.exit !== 0) throw new Error(failedVerbMessage(argv, answer));
  return answer;
}

export const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

// The JSON answer of a reading verb, read afresh whenever its words or `version` change; nothing
// is read while `argv` is undefined. An answer that comes after the words changed is dropped.
export function useVerbRead<T>(server: ServerLayer, argv: string[] | undefined, version: unknown) {
  const [value, setValue] = useState<T>();
  const [message, setMessage] = useState("");
  const words = argv ? JSON.stringify(argv) : "";
  // Other words read something else: the old answer goes at once; a new version keeps it shown
  // until the fresh one arrives.
  useEffect(() => setValue(undefined), [words]);
  useEffect(() => {
    if (!words) return;
    let live = true;
    server.freshRead(() => verbJson<T>(server, JSON.parse(words) as string[])).then(
      (read) => {
        if (!live) return;
        setValue(read);
        setMessage("");
      },
      (error: unknown) => live && setMessage(messageOf(error)),
    );
    return () => {
      live = false;
    };
  }, [server, words, version]);
  return { value, message };
}

// One action of a form at a time: while it runs the form is busy, and a failure is its message.
export function useAction() {
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState("");
  const run = async (work: () => Promise<void>) => {
    setBusy(true);
    setMessage("");
    try {
      await work();
    } catch (error) {
      setMessage(messageOf(error));
    } finally {
      setBusy(false);
    }
  };
  return { busy, message, run };
}
