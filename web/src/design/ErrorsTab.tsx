// The dock's Errors tab: what the inspection's checks find, counted, each line selecting its node.
import type { GraphProblem } from "./graph_model.ts";
import { Button } from "../ui/index.ts";

function counted(count: number, word: string): string {
  return `${count} ${word}${count === 1 ? "" : "s"}`;
}

export function ErrorsTab({ problems, onSelect }: { problems: GraphProblem[]; onSelect: (id: string) => void }) {
  const errors = problems.filter((problem) => problem.severity === "error").length;
  const warnings = problems.filter((problem) => problem.severity === "warning").length;
  return (
    <div className="errors-tab">
      <p className="errors-count">
        {counted(errors, "error")}, {counted(warnings, "warning")}
      </p>
      <ul>
        {problems.map((problem, i) => {
          const severity = problem.severity ?? "error";
          const text = (
            <>
              <span className={`errors-severity errors-${severity}`}>{severity}</span>
              {problem.node ? <code>{problem.node}</code> : null}
              <span className="errors-message">{problem.message ?? problem.check}</span>
              {problem.check ? <span className="errors-check">{problem.check}</span> : null}
            </>
          );
          const node = problem.node;
          return (
            <li key={i} className={`errors-line errors-line-${severity}`}>
              {node ? (
                <Button className="ui-row" title={`Select ${node}`} onClick={() => onSelect(node)}>
                  {text}
                </Button>
              ) : (
                <span>{text}</span>
              )}
            </li>
          );
        })}
      </ul>
    </div>
  );
}
