// The operator screen: the screen's description, drawn live from the inspection's published
// frames, turning the operator's presses into the commands that change the adjustments and the
// product. The line's page and the editor's HMI page both show it; only the editor starts runs.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import type { ServerLayer } from "../server/client.ts";
import { failedVerbMessage } from "../server/messages.ts";
import { sentValue } from "./adjustments.ts";
import { stderrOrExit } from "../server/messages.ts";
import type { ScreenActions } from "./element_context.ts";
import { badgeText, CONNECTING_BANNER, feedLook, lostBanner, NOTHING_RUNS_BANNER } from "./feed_look.ts";
import {
  resetCommand,
  runOnceCommand,
  setCommand,
  showCommand,
  startCommand,
  variantCommand,
} from "./screen_commands.ts";
import { ScreenElement } from "./ScreenElement.tsx";
import { readDescription, type ScreenDescription, type ScreenElement as Element } from "./screen_model.ts";
import { useScreenFeed, useSecondClock } from "./use_screen_feed.ts";
import { Button } from "../ui/index.ts";
import "./operator.css";

export interface OperatorScreenProps {
  server: ServerLayer;
  // The inspection (a path, or `live` on the line) and the screen's name.
  pipeline: string;
  view: string;
  // In the editor: Start, Stop and Run once, and a way back to editing the screen.
  editor?: { onEdit?: () => void };
  // The screen's size in pixels; it fills its place without one.
  size?: { width: number; height: number };
  // Changes when the screen was edited, so its description is read again.
  revision?: number;
}

function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export function OperatorScreen({ server, pipeline, view, editor, size, revision }: OperatorScreenProps) {
  const [screen, setScreen] = useState<ScreenDescription>();
  const [loadFailure, setLoadFailure] = useState<string>();
  const [failures, setFailures] = useState<ReadonlyMap<string, string>>(new Map());
  const { feed, drawn, redraw, reconnect } = useScreenFeed(server, pipeline, view);
  const now = useSecondClock();
  useLayoutEffect(() => {
    if (drawn === 0) return;
    performance.clearMarks("velmor-screen-drawn");
    performance.mark("velmor-screen-drawn");
  }, [drawn]);

  useEffect(() => {
    let current = true;
    setLoadFailure(undefined);
    server
      .runVerbJson(showCommand(pipeline, view))
      .then((shown) => current && setScreen(readDescription(shown)))
      .catch((error: unknown) => current && setLoadFailure(messageOf(error)));
    return () => {
      current = false;
    };
  }, [server, pipeline, view, revision]);

  const failed = useCallback((id: string, text: string | undefined) => {
    setFailures((old) => {
      const next = new Map(old);
      if (text === undefined) next.delete(id);
      else next.set(id, text);
      return next;
    });
  }, []);

  const state = screen?.state ?? "";
  // Runs one change; true when it was made.
  const change = useCallback(
    async (element: Element, argv: string[]): Promise<boolean> => {
      try {
        const answer = await server.runVerb(argv);
        if (answer.exit !== 0) {
          failed(element.id, stderrOrExit(answer));
          return false;
        }
        failed(element.id, undefined);
        return true;
      } catch (error) {
        failed(element.id, messageOf(error));
        return false;
      }
    },
    [server, failed],
  );

  const actions = useMemo<ScreenActions>(
    () => ({
      async set(element, value) {
        const name = element.bind ?? "";
        if (!(await change(element, setCommand(name, sentValue(element.kind, value), pipeline, state)))) return false;
        feed.chosen.set(name, value);
        redraw();
        return true;
      },
      async reset(element, name) {
        if (await change(element, resetCommand(name, pipeline, state))) {
          if (name === element.bind && element.deployed !== undefined) feed.chosen.set(name, element.deployed);
          redraw();
        }
      },
      async selectVariant(element, variant) {
        if (await change(element, variantCommand(variant, pipeline, state))) {
          feed.chosenVariant = variant;
          redraw();
        }
      },
      acknowledge() {
        feed.acknowledged = feed.latest?.seq;
        redraw();
      },
    }),
    [change, feed, redraw, pipeline, state],
  );

  if (loadFailure) return <p className="hmi-load-failure">{loadFailure}</p>;
  if (!screen) return <p className="hmi-loading">Reading the screen…</p>;
  const snapshot = feed.snapshot();
  const look = feedLook(snapshot, now);
  const style = size ? { width: `${size.width}px`, height: `${size.height}px` } : undefined;
  return (
    <section
      className={`hmi-screen hmi-theme-${screen.theme === "light" ? "light" : "dark"}${size ? "" : " hmi-fill"}`}
      style={style}
      aria-label={screen.title || screen.view || view}
      data-look={look}
      data-seq={feed.latest?.seq ?? ""}
    >
      <header className="hmi-bar-top">
        <h2>{screen.title || view}</h2>
        {editor ? <EditorRuns server={server} pipeline={pipeline} state={state} onEdit={editor.onEdit} /> : null}
        <span className={`hmi-badge hmi-badge-${look}`}>{badgeText(snapshot, now)}</span>
      </header>
      {look === "lost" ? (
        <div className="hmi-banner hmi-banner-lost" role="alert">
          <span>{lostBanner(snapshot.lost ?? "")}</span>
          <Button onClick={reconnect}>
            Reconnect
          </Button>
        </div>
      ) : editor && (look === "nothing" || look === "waiting") ? (
        <div className="hmi-banner hmi-banner-quiet">{look === "nothing" ? NOTHING_RUNS_BANNER : CONNECTING_BANNER}</div>
      ) : null}
      <div className="hmi-grid">
        {screen.elements.map((element) => (
          <ScreenElement
            key={element.id}
            element={element}
            screen={screen}
            feed={feed}
            now={now}
            actions={actions}
            failure={failures.get(element.id)}
          />
        ))}
      </div>
    </section>
  );
}

// Start runs the inspection part after part until Stop; Run once inspects one part.
function EditorRuns({
  server,
  pipeline,
  state,
  onEdit,
}: {
  server: ServerLayer;
  pipeline: string;
  state: string;
  onEdit?: () => void;
}) {
  const running = useRef<AbortController | undefined>(undefined);
  const [isRunning, setRunning] = useState(false);
  const [failure, setFailure] = useState<string>();
  useEffect(() => () => running.current?.abort(), []);

  const start = () => {
    const controller = new AbortController();
    running.current = controller;
    setRunning(true);
    setFailure(undefined);
    const argv = startCommand(pipeline, state);
    server
      .streamVerb(
        argv,
        (event) => {
          const record = event as { event?: unknown; ok?: unknown; reason?: unknown; error?: unknown };
          if (record.event === "done" && record.ok === false && typeof record.reason === "string") setFailure(record.reason);
          if (record.event === "error" && typeof record.error === "string") setFailure(record.error);
        },
        { signal: controller.signal },
      )
      .catch((error: unknown) => {
        if (!controller.signal.aborted) setFailure(messageOf(error));
      })
      .finally(() => {
        if (running.current === controller) {
          running.current = undefined;
          setRunning(false);
        }
      });
  };
  const stop = () => running.current?.abort();
  const runOnce = async () => {
    setFailure(undefined);
    const argv = runOnceCommand(pipeline, state);
    try {
      const answer = await server.runVerb(argv);
      if (answer.exit !== 0) setFailure(failedVerbMessage(argv, answer));
    } catch (error) {
      setFailure(messageOf(error));
    }
  };
  return (
    <span className="hmi-runs">
      {isRunning ? (
        <Button onClick={stop}>
          Stop
        </Button>
      ) : (
        <Button onClick={start}>
          Start
        </Button>
      )}
      <Button disabled={isRunning} onClick={() => void runOnce()}>
        Run once
      </Button>
      {onEdit ? (
        <Button onClick={onEdit}>
          Edit
        </Button>
      ) : null}
      {failure ? (
        <span className="hmi-run-failure" role="alert">
          {failure}
        </span>
      ) : null}
    </span>
  );
}
