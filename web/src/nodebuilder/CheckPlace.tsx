// Check: what stands between the saved node's last build and a deploy; a node that passes is
// put into the chart from here.
import { useCallback, useEffect, useState } from "react";
import { readGraph } from "../design/graph_model.ts";
import { failedVerbMessage } from "../server/messages.ts";
import { addedSentence, manifestInputs, planAddition } from "./chart_add.ts";
import { checkSummary, failures, readChecks, type CheckRow } from "./check_texts.ts";
import { messageOf, type NodePlaceProps } from "./node_context.ts";
import { buildHashText } from "./node_list.ts";
import { Button, Table } from "../ui/index.ts";

export function CheckPlace({ server, pipeline, node, onDraftWritten, onListChanged, onOpenPage }: NodePlaceProps) {
  const [checks, setChecks] = useState<CheckRow[]>();
  const [checking, setChecking] = useState(false);
  const [failure, setFailure] = useState("");
  const [adding, setAdding] = useState(false);
  const [added, setAdded] = useState("");
  const [addedId, setAddedId] = useState("");

  const check = useCallback(async () => {
    setChecking(true);
    try {
      setChecks(readChecks(await server.runVerbJson(["node", "check", node.folder])));
      setFailure("");
    } catch (error) {
      setFailure(messageOf(error));
    } finally {
      setChecking(false);
    }
  }, [server, node.folder]);

  useEffect(() => {
    setChecks(undefined);
    void check();
  }, [check]);

  const addToChart = async () => {
    setAdding(true);
    try {
      const saved = await server.runVerb(["node", "source", node.folder, "node.toml"]);
      const read = await server.runVerb(["node", "source", node.folder, "node.toml", "--check", "--json"], {
        stdin: saved.stdout,
      });
      const manifest = (JSON.parse(read.stdout) as { manifest?: unknown }).manifest;
      const graph = readGraph(await server.runVerbJson(["graph", pipeline]));
      const addition = planAddition(pipeline, node.id, manifestInputs(manifest), graph);
      for (const argv of addition.commands) {
        const answer = await server.runVerb(argv);
        if (answer.exit !== 0) throw new Error(failedVerbMessage(argv, answer));
      }
      // The page stays here, saying what was done; the new box is a click away on Design.
      setAdded(addedSentence(addition, node.id, node.version ?? ""));
      setAddedId(addition.id);
      setFailure("");
      onListChanged();
    } catch (error) {
      setFailure(messageOf(error));
    } finally {
      // The chart's draft may have changed, even when a later step failed: the top bar's Save
      // must know.
      onDraftWritten();
      setAdding(false);
    }
  };

  const passing = checks !== undefined && failures(checks) === 0;
  return (
    <section className="node-check" aria-label="Check">
      <h2>Check</h2>
      <p className="hint">It checks the saved node and its last build.</p>
      <Button disabled={checking} onClick={() => void check()}>
        {checking ? "Checking…" : "Check again"}
      </Button>
      {failure ? <p role="alert">{failure}</p> : null}
      {checks ? (
        <>
          <Table>
            <tbody>
              {checks.map((row) => (
                <tr key={row.check} className={`check-${row.state}`}>
                  <td>{row.check}</td>
                  <td>{row.state}</td>
                  <td>{row.message}</td>
                </tr>
              ))}
            </tbody>
          </Table>
          <p className="check-summary">{checkSummary(checks)}</p>
        </>
      ) : null}
      {passing ? (
        <div className="check-ready">
          <p>Ready to deploy.</p>
          {node.usedBy.length > 0 ? (
            <p>On the chart as {node.usedBy.join(", ")}.</p>
          ) : (
            <p>
              Put it in the chart to use it on the line.{" "}
              <Button disabled={adding} onClick={() => void addToChart()}>
                {adding ? "Adding…" : "Add to the chart"}
              </Button>
            </p>
          )}
        </div>
      ) : null}
      {added ? (
        <p role="status">
          {added}{" "}
          <Button onClick={() => onOpenPage("Design", addedId)}>
            Open on Design
          </Button>
        </p>
      ) : null}
      <section className="node-lock" aria-label="What the lockfile pins">
        <h3>What the lockfile pins</h3>
        <p>
          {node.id} {node.version ?? "–"}, {buildHashText(node.buildHash)}
        </p>
      </section>
    </section>
  );
}
