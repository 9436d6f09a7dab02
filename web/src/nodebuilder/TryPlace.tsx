// Try: the node by itself, as on the chart, on one picture; an answer worth keeping becomes a test.
import { useCallback, useEffect, useState } from "react";
import { NodeInspector } from "../design/inspector/NodeInspector.tsx";
import { AskDialog } from "../shell/AskDialog.tsx";
import { failedVerbMessage } from "../server/messages.ts";
import { messageOf, type NodePlaceProps } from "./node_context.ts";
import { PictureChooser } from "./PictureChooser.tsx";
import { caseLabel, keptSentence, proposedName, readCases, type KeepKind, type TestCase } from "./try_texts.ts";
import { Button, SelectField, TextField } from "../ui/index.ts";

interface Bench {
  path: string;
  node: string;
  picture: string;
}

interface Answer {
  fault?: string | null;
  absent_because?: string | null;
  outputs?: { port: string; text: string; absent?: boolean }[];
  frame?: { png?: string };
}

export function TryPlace({ server, pipeline, node }: NodePlaceProps) {
  const [cases, setCases] = useState<TestCase[]>([]);
  const [chosen, setChosen] = useState("");
  const [picture, setPicture] = useState("");
  const [bench, setBench] = useState<Bench>();
  const [graph, setGraph] = useState<unknown>(null);
  const [results, setResults] = useState<unknown>(null);
  const [answer, setAnswer] = useState<Answer>();
  const [running, setRunning] = useState(false);
  const [failure, setFailure] = useState("");
  const [said, setSaid] = useState("");
  const [naming, setNaming] = useState<{ name: string; note: string }>();
  const [deleting, setDeleting] = useState("");
  const [browsing, setBrowsing] = useState(false);

  const readTests = useCallback(async () => {
    try {
      setCases(readCases(await server.runVerbJson(["node", "cases", node.folder, "--relative-to", pipeline])));
    } catch (error) {
      setFailure(messageOf(error));
    }
  }, [server, node.folder, pipeline]);

  useEffect(() => {
    void readTests();
  }, [readTests]);

  // Runs the scratch inspection as far as the node and reads what it answered.
  const run = useCallback(
    async (on: Bench) => {
      setRunning(true);
      try {
        const argv = ["preview", on.path, on.node, "--json"];
        const shown = await server.runVerb(argv);
        if (shown.exit !== 0 && !shown.stdout) throw new Error(failedVerbMessage(argv, shown));
        setResults(await server.runVerbJson(["results", on.path]).catch(() => null));
        setAnswer((await server.runVerbJson(["node", "bench", node.folder, "--answer"])) as Answer);
        setFailure("");
      } catch (error) {
        setFailure(messageOf(error));
      } finally {
        setRunning(false);
      }
    },
    [server, node.folder],
  );

  const start = async (how: ["--case" | "--picture", string]) => {
    setAnswer(undefined);
    setSaid("");
    try {
      const made = (await server.runVerbJson([
        "node", "bench", node.folder, ...how, "--relative-to", pipeline,
      ])) as Partial<Bench>;
      const next = { path: String(made.path ?? ""), node: String(made.node ?? "node"), picture: String(made.picture ?? "") };
      setBench(next);
      setGraph(await server.runVerbJson(["graph", next.path]));
      setFailure("");
      await run(next);
    } catch (error) {
      setFailure(messageOf(error));
    }
  };

  const keep = async (kind: KeepKind, name: string, note?: string) => {
    const existed = cases.some((test) => test.name === name);
    const argv = ["node", "keep", node.folder, name, ...(note ? ["--note", note] : [])];
    try {
      const kept = (await server.runVerbJson(argv)) as { saved?: unknown; error?: unknown };
      const refused = typeof kept.error === "string" && kept.error ? kept.error : "Not saved.";
      setSaid(kept.saved ? keptSentence(kind, name, existed) : refused);
      setNaming(undefined);
      await readTests();
    } catch (error) {
      setSaid(messageOf(error));
    }
  };

  const removeTest = async (name: string) => {
    setDeleting("");
    const argv = ["node", "case", "rm", node.folder, name, "--json"];
    const answer = await server.runVerb(argv);
    if (answer.exit !== 0) return setSaid(failedVerbMessage(argv, answer));
    setSaid(`Deleted the test ${name}.`);
    setChosen("");
    await readTests();
  };

  const proposed = proposedName(bench?.picture ?? picture, cases);
  const faulted = Boolean(answer?.fault);
  return (
    <section className="node-try" aria-label="Try">
      <h2>Try</h2>
      <p className="hint">Try runs the last build of the saved node.</p>
      <div className="try-start">
        <SelectField
          inline
          label="Test"
          value={chosen}
          options={[{ value: "", label: "Start from a test…" }, ...cases.map((test) => ({ value: test.name, label: caseLabel(test) }))]}
          onChange={(name) => {
            setChosen(name);
            if (name) void start(["--case", name]);
          }}
        />
        {chosen ? (
          <Button onClick={() => setDeleting(chosen)}>
            Delete
          </Button>
        ) : null}
        <form
          onSubmit={(event) => {
            event.preventDefault();
            if (picture.trim()) {
              setChosen("");
              void start(["--picture", picture.trim()]);
            }
          }}
        >
          <TextField inline label="Picture" placeholder="pictures/part_01.png" value={picture} onChange={setPicture} />
          <Button type="submit">Use</Button>
        </form>
        <Button aria-expanded={browsing} onClick={() => setBrowsing(!browsing)}>
          {browsing ? "Hide the pictures" : "Choose a picture…"}
        </Button>
      </div>
      {browsing ? (
        <PictureChooser
          server={server}
          pipeline={pipeline}
          onChoose={(path) => {
            setBrowsing(false);
            setPicture(path);
            setChosen("");
            void start(["--picture", path]);
          }}
        />
      ) : null}
      {failure ? <p role="alert">{failure}</p> : null}
      {bench ? (
        <div className="try-bench">
          <Button disabled={running} onClick={() => void run(bench)}>
            {running ? "Running…" : "Run"}
          </Button>
          {answer?.frame?.png ? <img className="try-picture" alt="The picture it ran on" src={answer.frame.png} /> : null}
          {answer?.fault ? <p role="alert">The node failed: {answer.fault}</p> : null}
          {answer && !answer.fault && answer.absent_because ? <p>Absent. {answer.absent_because}</p> : null}
          {answer && !answer.fault ? (
            <dl className="try-answer">
              {(answer.outputs ?? []).map((output) => (
                <div key={output.port}>
                  <dt>{output.port}</dt>
                  <dd>{output.absent ? "absent" : output.text}</dd>
                </div>
              ))}
            </dl>
          ) : null}
          {answer && !faulted ? (
            <div className="try-keep">
              <Button onClick={() => void keep("new", proposed)}>
                Save as a test
              </Button>
              <span className="hint">Save this answer as the test {proposed}: one the node must go on giving.</span>
              {chosen ? (
                <Button
                  title={`Replace what the test ${chosen} expects with this answer.`}
                  onClick={() => void keep("again", chosen)}
                >
                  Record {chosen} again
                </Button>
              ) : null}
              <Button onClick={() => setNaming({ name: "", note: "" })}>
                Name it…
              </Button>
              {naming ? (
                <form
                  onSubmit={(event) => {
                    event.preventDefault();
                    if (naming.name.trim()) void keep("new", naming.name.trim(), naming.note.trim());
                  }}
                >
                  <TextField label="Test name" placeholder="a new name, like 04_bright" value={naming.name} onChange={(name) => setNaming({ ...naming, name })} />
                  <TextField
                    label="Note"
                    placeholder="What this test shows, in a sentence."
                    value={naming.note}
                    onChange={(note) => setNaming({ ...naming, note })}
                  />
                  <Button type="submit">Keep</Button>
                </form>
              ) : null}
            </div>
          ) : null}
          <NodeInspector
            server={server}
            pipeline={bench.path}
            nodeId={bench.node}
            graph={graph}
            results={results}
            onChanged={() => void run(bench)}
          />
        </div>
      ) : null}
      {said ? <p role="status">{said}</p> : null}
      {deleting ? (
        <AskDialog
          title={`Delete the test ${deleting}?`}
          text={`The test ${deleting} is deleted from the node; Check no longer holds the node to it.`}
          choices={[{ label: "Delete", act: () => void removeTest(deleting) }]}
          onCancel={() => setDeleting("")}
        />
      ) : null}
    </section>
  );
}
