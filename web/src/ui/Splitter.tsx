// A bar between two panes that the user drags (or moves with the arrow keys) to share the room
// between them. It reports the size of the pane it resizes; the page keeps it and clamps it.
import { useRef, type KeyboardEvent, type PointerEvent } from "react";
import { classes } from "./classes.ts";

export interface SplitterProps {
  label: string;
  // "columns" stands between panes side by side and moves left and right; "rows" between panes
  // one above the other and moves up and down.
  between: "columns" | "rows";
  size: number;
  min: number;
  max: number;
  // The pane it resizes lies after the bar (right of it, or below): moving the bar toward it
  // makes it smaller.
  paneAfter?: boolean;
  onResize: (size: number) => void;
  onDone?: () => void;
  className?: string;
}

const KEY_STEP = 24;

export function Splitter({ label, between, size, min, max, paneAfter = false, onResize, onDone, className }: SplitterProps) {
  const drag = useRef<{ from: number; size: number } | null>(null);
  const clamp = (value: number) => Math.round(Math.min(max, Math.max(min, value)));
  const along = (event: PointerEvent) => (between === "columns" ? event.clientX : event.clientY);
  const sign = paneAfter ? -1 : 1;
  const onKey = (event: KeyboardEvent) => {
    const grow: Record<string, number> = between === "columns" ? { ArrowRight: 1, ArrowLeft: -1 } : { ArrowDown: 1, ArrowUp: -1 };
    const step = grow[event.key];
    if (step === undefined) return;
    event.preventDefault();
    onResize(clamp(size + sign * step * KEY_STEP));
    onDone?.();
  };
  return (
    <div
      role="separator"
      tabIndex={0}
      aria-label={label}
      title={label}
      aria-orientation={between === "columns" ? "vertical" : "horizontal"}
      aria-valuenow={size}
      aria-valuemin={min}
      aria-valuemax={max}
      className={classes("ui-splitter", `ui-splitter-${between}`, className)}
      onKeyDown={onKey}
      onPointerDown={(event) => {
        if (event.button !== 0) return;
        event.currentTarget.setPointerCapture(event.pointerId);
        drag.current = { from: along(event), size };
      }}
      onPointerMove={(event) => {
        if (drag.current) onResize(clamp(drag.current.size + sign * (along(event) - drag.current.from)));
      }}
      onPointerUp={() => {
        if (!drag.current) return;
        drag.current = null;
        onDone?.();
      }}
    />
  );
}
