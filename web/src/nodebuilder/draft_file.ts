// One file of a node (node.toml or src/lib.rs) as the page edits it: the saved text and the
// draft are read together, the editor shows the draft when there is one, and a changed text is
// written as the node's draft 400 ms after the last change, before any save, and when the file is
// left.
import { useCallback, useEffect, useRef, useState } from "react";
import type { ServerLayer } from "../server/client.ts";
import { failedVerbMessage } from "../server/messages.ts";

export const DRAFT_DELAY_MS = 400;

interface Pending {
  folder: string;
  file: string;
  text: string;
}

export interface DraftFile {
  // undefined until both texts are read.
  text: string | undefined;
  saved: string | undefined;
  failure: string;
  change(text: string): void;
  // Puts back the saved text (and so takes the draft away).
  revert(): Promise<void>;
  // Writes a pending change now.
  flush(): Promise<void>;
  // Reads both texts again (after a save).
  reload(): Promise<void>;
}

async function readSource(server: ServerLayer, argv: string[]): Promise<string> {
  const answer = await server.runVerb(argv);
  if (answer.exit !== 0) throw new Error(failedVerbMessage(argv, answer));
  return answer.stdout;
}

export function useDraftFile(server: ServerLayer, folder: string, file: string, onWritten: () => void): DraftFile {
  const [text, setText] = useState<string>();
  const [saved, setSaved] = useState<string>();
  const [failure, setFailure] = useState("");
  // The text last written or read, so an unchanged text is never written again; a change names
  // the file it was typed into, so one still pending when the file is left goes to that file.
  const written = useRef<Pending | undefined>(undefined);
  const pending = useRef<Pending | undefined>(undefined);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const writing = useRef<Promise<void>>(Promise.resolve());
  const notify = useRef(onWritten);
  notify.current = onWritten;

  const write = useCallback((): Promise<void> => {
    clearTimeout(timer.current);
    const next = pending.current;
    pending.current = undefined;
    writing.current = writing.current
      .then(async () => {
        if (next === undefined || next.text.trim() === "") return;
        const last = written.current;
        if (last && last.folder === next.folder && last.file === next.file && last.text === next.text) return;
        const argv = ["node", "source", next.folder, next.file, "--write", "--draft"];
        const answer = await server.runVerb(argv, { stdin: next.text });
        if (answer.exit !== 0) {
          setFailure(failedVerbMessage(argv, answer));
          return;
        }
        written.current = next;
        setFailure("");
        notify.current();
      })
      .catch((error: unknown) => setFailure(error instanceof Error ? error.message : String(error)));
    return writing.current;
  }, [server]);

  const reload = useCallback(async () => {
    try {
      const [savedText, draftText] = await Promise.all([
        readSource(server, ["node", "source", folder, file]),
        readSource(server, ["node", "source", folder, file, "--draft"]),
      ]);
      written.current = { folder, file, text: draftText };
      if (pending.current === undefined) setText(draftText);
      setSaved(savedText);
      setFailure("");
    } catch (error) {
      setFailure(error instanceof Error ? error.message : String(error));
    }
  }, [server, folder, file]);

  useEffect(() => {
    setText(undefined);
    setSaved(undefined);
    written.current = undefined;
    pending.current = undefined;
    void reload();
    const unregister = server.registerWriter(write);
    return () => {
      unregister();
      // Leaving the file writes what is still pending.
      void write();
    };
  }, [server, folder, file, reload, write]);

  const change = useCallback(
    (next: string) => {
      setText(next);
      pending.current = { folder, file, text: next };
      clearTimeout(timer.current);
      timer.current = setTimeout(() => void write(), DRAFT_DELAY_MS);
    },
    [folder, file, write],
  );

  // The saved text is read again first: the top bar's Save may have saved since it was read.
  const revert = useCallback(async () => {
    try {
      const savedText = await readSource(server, ["node", "source", folder, file]);
      setSaved(savedText);
      setText(savedText);
      pending.current = { folder, file, text: savedText };
      await write();
    } catch (error) {
      setFailure(error instanceof Error ? error.message : String(error));
    }
  }, [server, folder, file, write]);

  return { text, saved, failure, change, revert, flush: write, reload };
}
