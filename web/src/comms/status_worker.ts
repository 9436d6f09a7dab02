// The worker that reads the Test place's status once a second, off the page's own thread: it
// sends verbs through a server layer of its own, with the page's token and address.
import { ServerLayer } from "../server/client.ts";
import { StatusPoller } from "./status_poll.ts";

export interface StartPolling {
  token: string;
  // The page's address, which the server layer's relative addresses resolve against.
  base: string;
  pipeline: string;
}

interface WorkerScope {
  onmessage: ((event: MessageEvent<StartPolling>) => void) | null;
  postMessage(message: unknown): void;
}

const scope = self as unknown as WorkerScope;
let poller: StatusPoller | undefined;

scope.onmessage = (event) => {
  poller?.stop();
  const { token, base, pipeline } = event.data;
  const page = new URL(base);
  const server = new ServerLayer(token, {
    fetch: (input, init) => fetch(new URL(String(input), page), init),
    WebSocket,
    location: { protocol: page.protocol, host: page.host },
  });
  server.timedOut.add((message) => scope.postMessage({ timedOut: message }));
  poller = new StatusPoller((argv) => server.runVerb(argv), pipeline, (change) => scope.postMessage({ change }));
  poller.start();
};
