// Follows a screen's feed: opens `hmi watch` for the view, keeps its state in a ScreenFeed and
// draws the screen again at most once per display frame, with the newest frame.
import { useCallback, useEffect, useReducer, useRef, useState } from "react";
import type { ServerLayer } from "../server/client.ts";
import { FEED_ENDED } from "./feed_look.ts";
import { watchCommand } from "./screen_commands.ts";
import { ScreenFeed } from "./screen_feed.ts";

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export function useScreenFeed(server: ServerLayer, pipeline: string, view: string) {
  const feed = useRef(new ScreenFeed()).current;
  const [drawn, draw] = useReducer((count: number) => count + 1, 0);
  const [connection, setConnection] = useState(0);
  const pending = useRef(false);

  const redraw = useCallback(() => {
    if (pending.current) return;
    pending.current = true;
    requestAnimationFrame(() => {
      pending.current = false;
      // Marks when the newest frame's drawing began (the screen marks when it was drawn); only
      // the latest mark is kept, so a screen that runs for weeks does not pile them up.
      performance.clearMarks("velmor-screen-redraw");
      performance.mark("velmor-screen-redraw");
      draw();
    });
  }, []);

  // A new screen starts from an empty feed.
  useEffect(() => {
    feed.latest = undefined;
    feed.cycles = [];
    feed.acknowledged = undefined;
  }, [feed, pipeline, view]);

  useEffect(() => {
    if (!pipeline || !view) return;
    const controller = new AbortController();
    feed.restart();
    redraw();
    const closing = () => controller.signal.aborted;
    server
      .streamVerb(
        watchCommand(pipeline, view),
        (event) => {
          if (closing()) return;
          if (feed.take(event, Date.now())) redraw();
        },
        { signal: controller.signal },
      )
      .then(() => {
        if (!closing() && feed.lost === undefined) feed.lose(FEED_ENDED);
      })
      .catch((error: unknown) => {
        if (!closing()) feed.lose(messageOf(error));
      })
      .finally(() => {
        if (!closing()) redraw();
      });
    return () => controller.abort();
  }, [server, pipeline, view, connection, feed, redraw]);

  const reconnect = useCallback(() => setConnection((count) => count + 1), []);
  return { feed, drawn, redraw, reconnect };
}

// The current time, taken again every second.
export function useSecondClock(): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, []);
  return now;
}
