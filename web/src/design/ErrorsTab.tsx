// The dock's Errors tab: the check's problems, counted, each line selecting its node.
import type { GraphProblem } from "./graph_model.ts";

export function ErrorsTab({ problems, onSelect }: { problems: GraphProblem[]; onSelect: (id: string) => void }) {
  const errors = problems.filter((problem) => problem.severity === "error").length;
  return (
    <div className="errors-tab">
      <p>
        {errors} errors, {problems.length - errors} warnings
      </p>
      <ul>
        {problems.map((problem, i) => (
          <li key={i}>
            <button type="button" onClick={() => problem.node && onSelect(problem.node)}>
              {problem.node ? `${problem.node}: ` : ""}
              {problem.message ?? problem.check}
            </button>
          </li>
        ))}
      </ul>
    </div>
  );
}
