// The state one screen keeps of its feed: the latest frame, the recent cycle times, whether
// nothing runs or the feed was lost, and what the operator chose here since the latest frame.
import type { StreamEvent } from "../server/events.ts";
import { FEED_ENDED, type FeedSnapshot } from "./feed_look.ts";
import type { Frame } from "./screen_model.ts";

export const KEPT_CYCLES = 50;

export class ScreenFeed {
  latest?: Frame;
  takenMs = 0;
  cycles: number[] = [];
  nothing = false;
  lost?: string;
  // Adjustments (by name) and the variant chosen here since the latest frame.
  chosen = new Map<string, unknown>();
  chosenVariant?: string;
  acknowledged?: number;

  // Takes one event of the feed; true when the screen has to be drawn again.
  take(event: StreamEvent, nowMs: number): boolean {
    const kind = (event as { event?: unknown }).event;
    if (kind === "frame") {
      const frame = event as Frame;
      this.latest = frame;
      this.takenMs = nowMs - (typeof frame.age_ms === "number" ? frame.age_ms : 0);
      if (typeof frame.cycle_ms === "number") {
        this.cycles.push(frame.cycle_ms);
        if (this.cycles.length > KEPT_CYCLES) this.cycles.splice(0, this.cycles.length - KEPT_CYCLES);
      }
      this.chosen.clear();
      this.chosenVariant = undefined;
      return true;
    }
    if (kind === "nothing") {
      this.nothing = true;
      return true;
    }
    if (kind === "done") {
      const reason = (event as { reason?: unknown }).reason;
      this.lose(typeof reason === "string" && reason !== "" ? reason : FEED_ENDED);
      return true;
    }
    return false;
  }

  lose(reason: string): void {
    this.lost = reason;
  }

  // Starting the feed again keeps the last frame shown, and forgets that it was lost.
  restart(): void {
    this.lost = undefined;
    this.nothing = false;
  }

  snapshot(): FeedSnapshot {
    return {
      lost: this.lost,
      nothing: this.nothing,
      latest: this.latest ? { seq: this.latest.seq, mode: this.latest.mode, takenMs: this.takenMs } : undefined,
    };
  }

  slowestCycle(): number | undefined {
    return this.cycles.length ? Math.max(...this.cycles) : undefined;
  }
}
