// Starts the Test place's status reads: in a worker when the browser gives one, else on the
// page's own thread through its server layer.
import type { ServerLayer } from "../server/client.ts";
import { readStored, TOKEN_KEY } from "../server/storage.ts";
import { type StatusChange, StatusPoller } from "./status_poll.ts";

export interface Polling {
  stop(): void;
}

export function startStatusPolling(server: ServerLayer, pipeline: string, onChange: (change: StatusChange) => void): Polling {
  const token = readStored("session", TOKEN_KEY);
  if (typeof Worker !== "undefined" && token !== "") {
    try {
      const worker = new Worker(new URL("./status_worker.ts", import.meta.url), { type: "module" });
      let fallback: Polling | undefined;
      worker.onmessage = (event: MessageEvent<{ change?: StatusChange; timedOut?: string }>) => {
        if (event.data.change) onChange(event.data.change);
        if (event.data.timedOut) server.timedOut.call(event.data.timedOut);
      };
      // A worker that cannot run leaves the reads to the page's thread.
      worker.onerror = () => {
        worker.terminate();
        fallback ??= onThisThread(server, pipeline, onChange);
      };
      worker.postMessage({ token, base: location.href, pipeline });
      return {
        stop: () => {
          worker.terminate();
          fallback?.stop();
        },
      };
    } catch {
      // No worker here: the reads run on the page's thread below.
    }
  }
  return onThisThread(server, pipeline, onChange);
}

function onThisThread(server: ServerLayer, pipeline: string, onChange: (change: StatusChange) => void): Polling {
  const poller = new StatusPoller((argv) => server.runVerb(argv), pipeline, onChange);
  poller.start();
  return { stop: () => poller.stop() };
}
