// What a running turn is doing: its plan's progress (the steps shown when opened) or its
// activity, and the time since it started, counted every second.
import { useEffect, useState } from "react";
import type { PlanStep } from "./conversation.ts";
import { Button } from "../ui/index.ts";
import { elapsedText, planProgress, STEP_MARKS } from "./status_text.ts";

export function StatusLine({ plan, activity, started }: { plan: readonly PlanStep[]; activity: string; started: number }) {
  const [now, setNow] = useState(() => Date.now());
  const [open, setOpen] = useState(false);
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, []);
  const progress = plan.length > 0 ? planProgress(plan) : undefined;
  return (
    <div className="assist-status" role="status">
      <span className="assist-activity">{progress ? progress.text : activity}</span>
      {progress ? (
        <Button aria-expanded={open} onClick={() => setOpen(!open)}>
          {progress.done}/{progress.total}
        </Button>
      ) : null}
      <span className="assist-elapsed">{elapsedText(now - started)}</span>
      {progress && open ? (
        <ol className="assist-plan">
          {plan.map((step, i) => (
            <li key={i} data-state={step.state}>
              {STEP_MARKS[step.state]} {step.text}
            </li>
          ))}
        </ol>
      ) : null}
    </div>
  );
}
