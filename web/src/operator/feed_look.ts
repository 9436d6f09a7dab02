// The feed's look, worked out again every second: what the badge and the banner say.

export type FeedLook = "lost" | "nothing" | "waiting" | "stale" | "live";

export interface FeedSnapshot {
  lost?: string;
  nothing: boolean;
  // The part's number, its mode and when it was taken (ms since the epoch), of the latest frame.
  latest?: { seq?: number; mode?: string; takenMs: number };
}

export const STALE_AFTER_MS = 5000;

export function feedLook(feed: FeedSnapshot, nowMs: number): FeedLook {
  if (feed.lost !== undefined) return "lost";
  if (!feed.latest) return feed.nothing ? "nothing" : "waiting";
  return nowMs - feed.latest.takenMs > STALE_AFTER_MS ? "stale" : "live";
}

// A time since something, in whole seconds below 90 s, whole minutes below 90 minutes, else hours.
export function sinceText(ms: number): string {
  const seconds = Math.max(0, Math.floor(ms / 1000));
  if (seconds < 90) return `${seconds}s`;
  const minutes = Math.floor(seconds / 60);
  if (minutes < 90) return `${minutes}min`;
  return `${Math.floor(minutes / 60)}h`;
}

export function badgeText(feed: FeedSnapshot, nowMs: number): string {
  const look = feedLook(feed, nowMs);
  let text: string;
  if (look === "live") text = `LIVE · part ${feed.latest!.seq ?? ""}`;
  else if (look === "stale") text = `NO NEW PART · ${sinceText(nowMs - feed.latest!.takenMs)}`;
  else if (look === "lost") text = "NO FEED";
  else text = "WAITING";
  if (feed.latest?.mode === "author") text += " · NOT COUNTING";
  return text;
}

// An inspection time: 1000 ms or more as seconds with two decimals, else whole milliseconds.
export function cycleTimeText(ms: number): string {
  return ms >= 1000 ? `${(ms / 1000).toFixed(2)}s` : `${Math.round(ms)}ms`;
}

export const NOTHING_RUNS_BANNER =
  "Nothing is running. Start runs the inspection part after part; Run once inspects one.";
export const CONNECTING_BANNER = "Connecting…";
export const FEED_ENDED = "the feed from the inspection ended";

export function lostBanner(reason: string): string {
  return `No feed from the inspection: ${reason}`;
}
