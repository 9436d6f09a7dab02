// A long command while it runs: what it is doing, how long it has been at it, the last lines it
// streamed (the newest in view), and Stop where the command can be stopped.
import { useEffect, useRef, useState } from "react";
import "./progress.css";
import { Button } from "../ui/index.ts";

interface Props {
  // What is running, as a sentence ("Installing the training environment").
  doing: string;
  lines?: readonly string[];
  onStop?: () => void;
  label?: string;
}

// Whole seconds as "12 s" or "3 min 04 s".
export function elapsedText(seconds: number): string {
  if (seconds < 60) return `${seconds} s`;
  return `${Math.floor(seconds / 60)} min ${String(seconds % 60).padStart(2, "0")} s`;
}

export function ProgressView({ doing, lines = [], onStop, label = "Progress" }: Props) {
  const [started] = useState(() => Date.now());
  const [seconds, setSeconds] = useState(0);
  const log = useRef<HTMLPreElement>(null);
  useEffect(() => {
    const timer = setInterval(() => setSeconds(Math.floor((Date.now() - started) / 1000)), 1000);
    return () => clearInterval(timer);
  }, [started]);
  // The newest line stays in view as lines come in.
  useEffect(() => {
    if (log.current) log.current.scrollTop = log.current.scrollHeight;
  }, [lines]);
  return (
    <div className="progress-view" role="status" aria-label={label}>
      <p>
        <span className="progress-spinner" aria-hidden="true" /> {doing}… {elapsedText(seconds)}
        {onStop ? (
          <>
            {" "}
            <Button onClick={onStop}>
              Stop
            </Button>
          </>
        ) : null}
      </p>
      {lines.length > 0 ? (
        <pre ref={log} className="progress-view-log">
          {lines.join("\n")}
        </pre>
      ) : null}
    </div>
  );
}
