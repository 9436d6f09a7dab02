// "Open example…": the bundled and kept examples from `examples --library --pictures`, one fetched
// with `examples get` and opened.
import { useEffect, useRef, useState } from "react";
import type { ServerLayer } from "../server/client.ts";
import { failedVerbMessage } from "../server/messages.ts";
import { Button, useModal } from "../ui/index.ts";

export interface ExampleEntry {
  id: string;
  title: string;
  summary: string;
  picture?: string;
}

// The examples of an `examples --json` answer that can be opened.
export function examplesOf(answer: unknown): ExampleEntry[] {
  const listed = (answer as { example?: unknown })?.example;
  if (!Array.isArray(listed)) return [];
  const entries: ExampleEntry[] = [];
  for (const item of listed) {
    const record = item as Record<string, unknown>;
    if (typeof record?.id !== "string" || record.id === "") continue;
    entries.push({
      id: record.id,
      title: typeof record.title === "string" && record.title ? record.title : record.id,
      summary: typeof record.summary === "string" ? record.summary : "",
      ...(typeof record.picture === "string" && record.picture.startsWith("data:image/") ? { picture: record.picture } : {}),
    });
  }
  return entries;
}

// Fetches the example and gives the path of its inspection.
export async function getExample(server: ServerLayer, id: string): Promise<string> {
  const argv = ["examples", "get", id, "--json"];
  const answer = await server.runVerb(argv);
  if (answer.exit !== 0) throw new Error(failedVerbMessage(argv, answer));
  const path = (JSON.parse(answer.stdout) as { path?: unknown }).path;
  if (typeof path !== "string") throw new Error(`${argv.join(" ")} named no inspection`);
  return path;
}

export const NO_EXAMPLES_TEXT = "The example library has no examples.";

// The examples of the library, each a button that fetches it and opens it.
export function ExampleList({ server, onOpen }: { server: ServerLayer; onOpen: (path: string) => void }) {
  const [examples, setExamples] = useState<ExampleEntry[] | null>(null);
  const [failure, setFailure] = useState("");
  const [fetching, setFetching] = useState("");
  useEffect(() => {
    server
      .runVerbJson(["examples", "--library", "--pictures"])
      .then((answer) => setExamples(examplesOf(answer)))
      .catch((error: unknown) => setFailure(error instanceof Error ? error.message : String(error)));
  }, [server]);
  return (
    <>
      {failure ? <p role="alert">{failure}</p> : null}
      {examples === null && !failure ? <p className="examples-quiet">Looking for examples…</p> : null}
      {examples !== null && examples.length === 0 ? <p className="examples-quiet">{NO_EXAMPLES_TEXT}</p> : null}
      <ul className="examples">
        {(examples ?? []).map((example) => (
          <li key={example.id}>
            <Button
              title={example.summary || undefined}
              disabled={fetching !== ""}
              onClick={() => {
                setFetching(example.id);
                void getExample(server, example.id)
                  .then(onOpen, (error: unknown) => setFailure(error instanceof Error ? error.message : String(error)))
                  .finally(() => setFetching(""));
              }}
            >
              {example.picture ? <img src={example.picture} alt="" /> : null}
              <span>{fetching === example.id ? `Fetching ${example.title}…` : example.title}</span>
            </Button>
          </li>
        ))}
      </ul>
    </>
  );
}

export function ExamplesDialog({
  server,
  onOpen,
  onClose,
}: {
  server: ServerLayer;
  onOpen: (path: string) => void;
  onClose: () => void;
}) {
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.stopPropagation();
      onClose();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [onClose]);
  const box = useRef<HTMLDivElement>(null);
  useModal(box);
  return (
    <div ref={box} tabIndex={-1} role="dialog" aria-modal="true" aria-label="Open example" className="dialog examples-dialog">
      <h2>Open example</h2>
      <ExampleList server={server} onOpen={onOpen} />
      <Button onClick={onClose}>
        Cancel
      </Button>
    </div>
  );
}
