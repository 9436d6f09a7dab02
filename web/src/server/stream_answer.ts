// A streamed answer however it came (a POST's response, or the bytes of one carried over the
// WebSocket), and reading it as events with the idle limit.
import { STREAM_IDLE_MS } from "./budget.ts";
import { EventStreamParser, type StreamEvent } from "./events.ts";
import { refusalMessage, timeoutMessage } from "./messages.ts";

export interface StreamAnswer {
  status: number;
  statusText: string;
  // The body's bytes as they arrive; undefined when the answer has none.
  body: AsyncIterable<Uint8Array> | undefined;
  // Stops the transfer (aborts the request, closes the socket).
  abort(): void;
}

export class StreamFailure extends Error {
  // The answer's status when the server refused the stream.
  constructor(
    message: string,
    readonly status?: number,
  ) {
    super(message);
  }
}

// Hands each event of `answer` to `onEvent`. A refused answer fails with its "error" and "how";
// an answer that sends nothing for the idle limit is aborted and fails with the time-out message.
export async function readStreamAnswer(
  answer: StreamAnswer,
  label: string,
  onEvent: (event: StreamEvent) => void,
  onTimeout: (message: string) => void,
  idleMs: number = STREAM_IDLE_MS,
): Promise<void> {
  const ok = answer.status >= 200 && answer.status < 300;
  if (!ok || !answer.body) {
    const text = answer.body ? await collectText(answer.body) : "";
    throw new StreamFailure(refusalMessage(text, answer.statusText, true), answer.status);
  }
  const decoder = new TextDecoder();
  const parser = new EventStreamParser();
  let silent = false;
  let idle: ReturnType<typeof setTimeout> | undefined;
  const restartIdle = () => {
    clearTimeout(idle);
    idle = setTimeout(() => {
      silent = true;
      answer.abort();
    }, idleMs);
  };
  restartIdle();
  try {
    for await (const chunk of answer.body) {
      if (silent) break;
      restartIdle();
      for (const event of parser.push(decoder.decode(chunk, { stream: true }))) onEvent(event);
    }
    if (!silent) for (const event of parser.push(decoder.decode()).concat(parser.finish())) onEvent(event);
  } catch (error) {
    if (!silent) throw error;
  } finally {
    clearTimeout(idle);
  }
  if (silent) {
    const message = timeoutMessage(label, idleMs, true);
    onTimeout(message);
    throw new StreamFailure(message);
  }
}

async function collectText(body: AsyncIterable<Uint8Array>): Promise<string> {
  const decoder = new TextDecoder();
  let text = "";
  try {
    for await (const chunk of body) text += decoder.decode(chunk, { stream: true });
  } catch {
    // What arrived before the transfer broke is what there is to read.
  }
  return text + decoder.decode();
}

// The bytes of a fetch response's body.
export async function* responseChunks(response: Response): AsyncIterable<Uint8Array> {
  const reader = response.body!.getReader();
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) return;
      if (value) yield value;
    }
  } finally {
    reader.releaseLock();
  }
}
