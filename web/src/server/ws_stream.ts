// A stream over the WebSocket endpoint: one text message names the route and the body the POST
// would carry; the server's binary messages are the bytes of the answer the POST would get.
import { STREAM_STOPPED, WS_CLOSED_EARLY } from "./messages.ts";
import type { StreamAnswer } from "./stream_answer.ts";
import { StreamFailure } from "./stream_answer.ts";
import { AnswerHeadReader } from "./ws_head.ts";

// Streams whose verb runs a line for an operator screen go over the WebSocket.
export function streamsOverWebSocket(argv: readonly string[]): boolean {
  if (argv[0] === "hmi" && argv[1] === "watch") return true;
  return (argv[0] === "run" || argv[0] === "watch") && argv.includes("--publish");
}

// The endpoint's address, with the token when the page has one; without, the browser's cookie
// carries it.
export function webSocketAddress(page: { protocol: string; host: string }, token: string): string {
  const scheme = page.protocol === "https:" ? "wss" : "ws";
  const query = token === "" ? "" : `?token=${encodeURIComponent(token)}`;
  return `${scheme}://${page.host}/api/ws${query}`;
}

type Open = new (url: string) => WebSocket;

// The answer over a WebSocket, or "fallback" when the socket could not be made or closed before
// it opened (the caller then sends the POST).
export function openWebSocketAnswer(
  makeSocket: Open,
  address: string,
  body: unknown,
  signal?: AbortSignal,
): Promise<StreamAnswer | "fallback"> {
  return new Promise((resolve, reject) => {
    let socket: WebSocket;
    try {
      socket = new makeSocket(address);
    } catch {
      resolve("fallback");
      return;
    }
    socket.binaryType = "arraybuffer";
    const head = new AnswerHeadReader();
    const queue = new ChunkQueue();
    let opened = false;
    let answered = false;
    let stopped = false;
    const stop = () => {
      if (stopped) return;
      stopped = true;
      queue.fail(new StreamFailure(STREAM_STOPPED));
      if (!answered) reject(new StreamFailure(STREAM_STOPPED));
      socket.close();
    };
    if (signal?.aborted) {
      stop();
      return;
    }
    signal?.addEventListener("abort", stop, { once: true });
    socket.onopen = () => {
      opened = true;
      socket.send(JSON.stringify({ path: "/api/stream", body }));
    };
    socket.onmessage = (message: MessageEvent) => {
      const bytes =
        message.data instanceof ArrayBuffer
          ? new Uint8Array(message.data)
          : new TextEncoder().encode(String(message.data));
      if (answered) {
        queue.push(bytes);
        return;
      }
      const found = head.push(bytes);
      if (!found) return;
      answered = true;
      if (found.rest.length > 0) queue.push(found.rest);
      resolve({ status: found.status, statusText: found.statusText, body: queue, abort: stop });
    };
    socket.onclose = () => {
      signal?.removeEventListener("abort", stop);
      queue.end();
      if (answered || stopped) return;
      if (opened) reject(new StreamFailure(WS_CLOSED_EARLY));
      else resolve("fallback");
    };
    socket.onerror = () => {
      // A close event always follows, and it decides.
    };
  });
}

// Bytes handed from socket events to a reader that awaits them.
class ChunkQueue implements AsyncIterable<Uint8Array> {
  private chunks: Uint8Array[] = [];
  private ended = false;
  private failure: Error | undefined;
  private wake: (() => void) | undefined;

  push(chunk: Uint8Array): void {
    this.chunks.push(chunk);
    this.notify();
  }
  end(): void {
    this.ended = true;
    this.notify();
  }
  fail(error: Error): void {
    this.failure ??= error;
    this.notify();
  }
  private notify(): void {
    const wake = this.wake;
    this.wake = undefined;
    wake?.();
  }

  async *[Symbol.asyncIterator](): AsyncIterator<Uint8Array> {
    for (;;) {
      if (this.failure) throw this.failure;
      const next = this.chunks.shift();
      if (next) {
        yield next;
        continue;
      }
      if (this.ended) return;
      await new Promise<void>((resolve) => (this.wake = resolve));
    }
  }
}
