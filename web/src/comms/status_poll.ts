// The Test place's status reads, once a second: each passes the last phase of every link with
// `--after`, and only an answer that differs from the last one is read and handed on, with when
// each link's phase last changed. It runs in a worker where one can be had, so the page's own
// thread only hears of changes.
import type { VerbAnswer } from "../server/messages.ts";
import { statusArgv, statusRead, type StatusRead } from "./status_read.ts";

export const POLL_MS = 1000;

export interface PhaseSeen {
  phase: string;
  // When the phase was first seen, in milliseconds since the epoch.
  since: number;
}

export interface StatusChange {
  read: StatusRead;
  phases: Record<string, PhaseSeen>;
}

export type RunVerb = (argv: readonly string[]) => Promise<VerbAnswer>;

export class StatusPoller {
  private stopped = false;
  private timer: ReturnType<typeof setTimeout> | undefined;
  private printed: string | undefined;
  private phases: Record<string, PhaseSeen> = {};

  constructor(
    private readonly run: RunVerb,
    private readonly pipeline: string,
    private readonly onChange: (change: StatusChange) => void,
    private readonly now: () => number = Date.now,
  ) {}

  start(): void {
    void this.poll();
  }

  stop(): void {
    this.stopped = true;
    clearTimeout(this.timer);
  }

  private async poll(): Promise<void> {
    const started = this.now();
    const after = new Map(Object.entries(this.phases).map(([link, seen]) => [link, seen.phase]));
    let read: StatusRead | undefined;
    let printed: string;
    try {
      const answer = await this.run([...statusArgv(this.pipeline, after), "--json"]);
      printed = `${answer.exit}\n${answer.stdout}\n${answer.stderr}`;
      if (printed !== this.printed) read = statusRead(answer);
    } catch (error) {
      const message = error instanceof Error ? error.message : String(error);
      printed = `failed\n${message}`;
      if (printed !== this.printed) read = { state: "failed", message };
    }
    if (this.stopped) return;
    this.printed = printed;
    if (read) {
      if (read.state === "read") {
        const phases: Record<string, PhaseSeen> = {};
        for (const link of read.links) {
          if (!link.phase) continue;
          const seen = this.phases[link.link];
          phases[link.link] = seen && seen.phase === link.phase ? seen : { phase: link.phase, since: this.now() };
        }
        this.phases = phases;
      }
      this.onChange({ read, phases: { ...this.phases } });
    }
    this.timer = setTimeout(() => void this.poll(), Math.max(0, POLL_MS - (this.now() - started)));
  }
}
