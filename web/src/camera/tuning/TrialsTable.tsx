// One row per trial of a tune, with the columns its goal reports.
import { Table } from "../../ui/index.ts";
import { trialCells, trialColumns, type TuneEvent } from "./tune_answer.ts";
import type { TuneGoal } from "./tune_form.ts";

export function TrialsTable({ goal, trials }: { goal: TuneGoal; trials: readonly TuneEvent[] }) {
  return (
    <Table className="tune-trials" aria-label="Trials">
      <thead>
        <tr>
          {trialColumns(goal).map((column) => (
            <th key={column}>{column}</th>
          ))}
        </tr>
      </thead>
      <tbody>
        {trials.map((trial, row) => (
          <tr key={row}>
            {trialCells(goal, trial).map((cell, column) => (
              <td key={column} className={cell.marked ? "marked" : undefined} title={cell.title}>
                {cell.text}
              </td>
            ))}
          </tr>
        ))}
      </tbody>
    </Table>
  );
}
