// What the node produced on the last run.
import type { GraphNode, NodeRecord } from "./records.ts";
import { isStale, statusWords, valueText } from "./results_text.ts";

export function ResultsTab(props: { node: GraphNode; record: NodeRecord | undefined; anyRun: boolean; workings: Array<{ param: string; workings: string; result: unknown }> }) {
  const { node, record, anyRun, workings } = props;
  if (!anyRun) return <p>Nothing has run yet. Press Run node to see what this node finds.</p>;
  if (!record) {
    return (
      <p>
        This node was not part of the last run: either the run stopped before it, or nothing points at it. Press Run inspection to run
        the whole inspection.
      </p>
    );
  }
  const next = typeof node.next === "object" && node.next !== null && record.branch ? (node.next as Record<string, string>)[record.branch] : undefined;
  return (
    <div className="inspector-results">
      <p className="inspector-status">{statusWords(record)}</p>
      {record.fault && <p className="inspector-fault">{record.fault}</p>}
      {record.absent_because && <p>{record.absent_because}</p>}
      {isStale(record) && <p>These are the answers from before the last change. Run node runs it again.</p>}
      {node.branch && node.branch.length > 0 && (
        <p>
          Result:{" "}
          {record.run_status !== "ok" && record.run_status !== "absent"
            ? "Not decided yet \u2014 this node has not run."
            : record.branch
              ? `${record.branch}, next: ${next ?? "nothing"}`
              : "no branch was decided, so every arrow out of it opened; the nodes that needed the missing value report absent on their own."}
        </p>
      )}
      {workings.length > 0 && (
        <div>
          <h4>Working</h4>
          {workings.map((w) => (
            <p key={w.param}>
              {workings.length > 1 ? `${w.param}: ` : ""}
              {w.workings} = {valueText(w.result)}
            </p>
          ))}
        </div>
      )}
      <h4>What this node produces</h4>
      <ul>
        {(node.out ?? [])
          .filter((out) => !out.engine)
          .map((out) => (
            <li key={out.name}>
              <code>{out.name}</code> {out.type}:{" "}
              {out.produced === false ? (
                <span title={`Switch it back on with \`velmor outputs\` and --all.`}>switched off for this node</span>
              ) : (
                valueText(record.outputs?.[out.name])
              )}
            </li>
          ))}
      </ul>
    </div>
  );
}
