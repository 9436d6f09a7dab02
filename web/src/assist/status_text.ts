// The status line of a running turn and the context meter.
import type { ContextUse, PlanStep } from "./conversation.ts";

// The time since the turn started: "Ns" below a minute, else minutes and two-digit seconds.
export function elapsedText(ms: number): string {
  const seconds = Math.max(0, Math.floor(ms / 1000));
  if (seconds < 60) return `${seconds}s`;
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, "0")}`;
}

// The plan's progress: the active step (or the next one) and what it does, or that all are done.
export function planProgress(steps: readonly PlanStep[]): { text: string; done: number; total: number } {
  const done = steps.filter((step) => step.state === "done").length;
  const total = steps.length;
  if (done === total) return { text: `All ${total} steps done`, done, total };
  let at = steps.findIndex((step) => step.state === "active");
  if (at === -1) at = steps.findIndex((step) => step.state !== "done");
  const step = steps[at]!;
  return { text: `Step ${at + 1} of ${total} · ${step.doing || step.text}`, done, total };
}

export const STEP_MARKS: Record<PlanStep["state"], string> = { done: "✓", active: "●", pending: "○" };

function scaled(count: number, size: number, unit: string): string {
  const value = count / size;
  return `${value < 10 ? Math.round(value * 10) / 10 : Math.round(value)}${unit}`;
}

// A count of tokens, short: as it is below 1000, else in thousands or millions, with one decimal
// below 10 (without a trailing ".0") and whole above.
export function tokenText(count: number): string {
  if (count < 1000) return String(Math.round(count));
  // From here a count in thousands would round to "1000k".
  if (count < 999_500) return scaled(count, 1e3, "k");
  return scaled(count, 1e6, "M");
}

// A count with thousands separators.
export function groupedCount(count: number): string {
  return String(Math.round(count)).replace(/\B(?=(\d{3})+(?!\d))/g, ",");
}

// The context meter: its text, its title, and whether most of the room is used.
export function contextMeter(context: ContextUse): { text: string; title: string; high: boolean } {
  if (context.window === undefined) {
    return { text: tokenText(context.used), title: `Context: ${groupedCount(context.used)} tokens`, high: false };
  }
  const share = context.used / context.window;
  return {
    text: `${tokenText(context.used)} / ${tokenText(context.window)}`,
    title: `Context: ${groupedCount(context.used)} of ${groupedCount(context.window)} tokens (${Math.round(share * 100)}%)`,
    high: share >= 0.8,
  };
}
