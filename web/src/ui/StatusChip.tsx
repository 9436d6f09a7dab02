// A verdict or state in a small chip: the word and a mark say it, the colour only repeats it, so
// it reads the same to someone who does not tell red from green. The mark is drawn by the style
// sheet, so the chip's text is its word alone.
import type { ReactNode } from "react";
import { classes } from "./classes.ts";

export type ChipStatus = "pass" | "fail" | "warn" | "none" | "untrusted";

const LOOKS: Record<ChipStatus, { mark: string; word: string }> = {
  pass: { mark: "✓", word: "PASS" },
  fail: { mark: "✕", word: "FAIL" },
  warn: { mark: "!", word: "WARN" },
  none: { mark: "–", word: "NONE" },
  untrusted: { mark: "?", word: "NOT TRUSTED" },
};

export function StatusChip({ status, children, title, className }: { status: ChipStatus; children?: ReactNode; title?: string; className?: string }) {
  const look = LOOKS[status];
  return (
    <span className={classes("ui-chip", `ui-chip-${status}`, className)} title={title}>
      <span className="ui-chip-mark" aria-hidden="true" data-mark={look.mark} />
      {children ?? look.word}
    </span>
  );
}
