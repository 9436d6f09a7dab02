// The part's verdict of the last Run inspection, beside the run buttons: pass, warn, fail or
// none, whether it can be believed, and what failed.
import { StatusChip } from "../ui/index.ts";

export interface RunAnswer {
  verdict: "pass" | "warn" | "fail" | "none";
  trusted: boolean;
  failed: string[];
  reason: string;
}

function texts(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((item): item is string => typeof item === "string") : [];
}

// The answer members of a `run --json --frames` answer.
export function runAnswerOf(answer: unknown): RunAnswer | null {
  if (!answer || typeof answer !== "object") return null;
  const record = answer as Record<string, unknown>;
  const verdict = record.verdict;
  if (verdict !== "pass" && verdict !== "warn" && verdict !== "fail" && verdict !== "none") return null;
  return {
    verdict,
    trusted: record.trusted !== false,
    failed: texts(record.failed),
    reason: typeof record.reason === "string" ? record.reason : "",
  };
}

export function RunVerdict({ answer, stale }: { answer: RunAnswer; stale: boolean }) {
  const lines = [`The last run's verdict: ${answer.verdict}.`];
  if (!answer.trusted) lines.push("It cannot be believed.");
  if (answer.failed.length > 0) lines.push(`Failed: ${answer.failed.join(", ")}.`);
  if (answer.reason) lines.push(`Reason: ${answer.reason}.`);
  if (stale) lines.push("The inspection changed since: run it again to see what it says now.");
  const classes = ["run-verdict", `run-verdict-${answer.verdict}`, ...(stale ? ["run-verdict-stale"] : [])];
  return (
    <span className={classes.join(" ")} role="status" title={lines.join(" ")}>
      <StatusChip status={answer.verdict} />
      {answer.trusted ? null : <StatusChip status="untrusted" />}
      <span className="run-verdict-note">before the last change</span>
    </span>
  );
}
