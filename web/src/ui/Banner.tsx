// A message across the top of a page or a place: what went wrong, or what the user should know.
// Toasts say briefly that something was done, and go after a few seconds.
import { useEffect, type ReactNode } from "react";
import { classes } from "./classes.ts";

export type Tone = "info" | "ok" | "warn" | "danger";

const MARKS: Record<Tone, string> = { info: "i", ok: "✓", warn: "!", danger: "✕" };

export function Banner({ tone = "info", children, onDismiss, className }: { tone?: Tone; children: ReactNode; onDismiss?: () => void; className?: string }) {
  return (
    <div className={classes("ui-banner", `ui-banner-${tone}`, className)} role={tone === "danger" ? "alert" : "status"}>
      <span className="ui-banner-mark" aria-hidden="true" data-mark={MARKS[tone]} />
      <div className="ui-banner-text">{children}</div>
      {onDismiss ? (
        <button type="button" className="ui-icon-button" aria-label="Dismiss" title="Dismiss" onClick={onDismiss}>
          <span aria-hidden="true">×</span>
        </button>
      ) : null}
    </div>
  );
}

export function Toast({ tone = "ok", children, onDone, seconds = 4 }: { tone?: Tone; children: ReactNode; onDone: () => void; seconds?: number }) {
  useEffect(() => {
    const timer = window.setTimeout(onDone, seconds * 1000);
    return () => window.clearTimeout(timer);
  }, [onDone, seconds]);
  return (
    <div className={classes("ui-toast", `ui-banner-${tone}`)} role="status">
      <span className="ui-banner-mark" aria-hidden="true" data-mark={MARKS[tone]} />
      <span>{children}</span>
    </div>
  );
}
