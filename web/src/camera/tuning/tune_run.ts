// A tune as it streams: each event of `camera tune --json` folded into what the page shows.
import { linkCardText, partsMeasuredText, refusedOutcome, resultOutcome, type TuneEvent, type TuneOutcome } from "./tune_answer.ts";
import type { TuneGoal } from "./tune_form.ts";

export interface TuneRun {
  goal: TuneGoal;
  trials: TuneEvent[];
  // The settings before the tune, which Undo puts back.
  before?: TuneEvent;
  link?: string;
  notes: string[];
  parts?: string;
  separation?: TuneEvent;
  outcome?: TuneOutcome;
  // The stream's own failure, when it ended without an outcome.
  failure?: string;
  // Whether the answer was written into the inspection.
  keptInInspection?: boolean;
}

export function startedRun(goal: TuneGoal, previous: TuneRun | undefined): TuneRun {
  // The parts measured for separation stay until Start over.
  const parts = goal === "separation" && previous?.goal === "separation" ? previous.parts : undefined;
  return { goal, trials: [], notes: [], parts };
}

// The run with `event` taken in; the same run when the event says nothing to show.
export function withTuneEvent(run: TuneRun, event: TuneEvent): TuneRun {
  switch (event.event) {
    case "before":
      return { ...run, before: event };
    case "trial":
      return { ...run, trials: [...run.trials, event] };
    case "note":
      return typeof event.why === "string" ? { ...run, notes: [...run.notes, event.why] } : run;
    case "link":
      return { ...run, link: linkCardText(event) };
    case "separation":
      return { ...run, separation: event };
    case "part":
      return { ...run, parts: partsMeasuredText(Number(event.good ?? 0), Number(event.bad ?? 0)) };
    case "result": {
      const kept = event.kept as { node?: unknown } | null | undefined;
      return {
        ...run,
        outcome: resultOutcome(run.goal, event, run.notes.at(-1), run.separation),
        keptInInspection: typeof kept?.node === "string",
      };
    }
    case "refused":
      return typeof event.why === "string" ? { ...run, outcome: refusedOutcome(event.why) } : run;
    case "done":
      if (event.ok !== false || run.outcome) return run;
      return { ...run, failure: typeof event.reason === "string" && event.reason !== "" ? event.reason : "The tune stopped." };
    default:
      return run;
  }
}
