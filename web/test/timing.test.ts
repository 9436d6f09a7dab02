import assert from "node:assert/strict";
import { afterEach, beforeEach, describe, mock, test } from "node:test";
import { WriteTracker } from "../src/server/busy.ts";
import { ServerLayer, type PageEnvironment } from "../src/server/client.ts";
import { readStreamAnswer, type StreamAnswer } from "../src/server/stream_answer.ts";

const settle = () => new Promise<void>((resolve) => setImmediate(resolve));

// A body whose chunks the test hands over, and which the reader's abort breaks off.
function heldBody() {
  const chunks: Uint8Array[] = [];
  let wake: (() => void) | undefined;
  let ended = false;
  let aborted = false;
  const notify = () => {
    const w = wake;
    wake = undefined;
    w?.();
  };
  const body: AsyncIterable<Uint8Array> = {
    async *[Symbol.asyncIterator]() {
      for (;;) {
        if (aborted) throw new Error("aborted");
        const next = chunks.shift();
        if (next) yield next;
        else if (ended) return;
        else await new Promise<void>((resolve) => (wake = resolve));
      }
    },
  };
  const answer: StreamAnswer = {
    status: 200,
    statusText: "OK",
    body,
    abort: () => {
      aborted = true;
      notify();
    },
  };
  return {
    answer,
    send: (text: string) => {
      chunks.push(new TextEncoder().encode(text));
      notify();
    },
    end: () => {
      ended = true;
      notify();
    },
    wasAborted: () => aborted,
  };
}

describe("the stream's idle limit", () => {
  beforeEach(() => mock.timers.enable({ apis: ["setTimeout"] }));
  afterEach(() => mock.timers.reset());

  test("a ping every 15 s keeps a stream alive", async () => {
    const held = heldBody();
    const events: unknown[] = [];
    const reading = readStreamAnswer(held.answer, "`velmor run p`", (e) => events.push(e), () => {});
    for (let i = 0; i < 8; ++i) {
      await settle();
      mock.timers.tick(15_000);
      held.send(": ping\n\n");
    }
    await settle();
    held.send('data: {"event":"done"}\n\n');
    held.end();
    await reading;
    assert.equal(events.length, 9);
    assert.deepEqual(events.at(-1), { event: "done" });
    assert.equal(held.wasAborted(), false);
  });

  test("45 s of silence aborts the stream with the time-out message", async () => {
    const held = heldBody();
    const timeouts: string[] = [];
    const reading = readStreamAnswer(held.answer, "`velmor run p`", () => {}, (m) => timeouts.push(m));
    await settle();
    held.send(": ping\n\n");
    await settle();
    mock.timers.tick(44_999);
    await settle();
    assert.equal(held.wasAborted(), false);
    mock.timers.tick(1);
    await assert.rejects(reading, { message: /^`velmor run p` went silent for 45 s, so the editor stopped waiting/ });
    assert.equal(held.wasAborted(), true);
    assert.equal(timeouts.length, 1);
  });

  test("a refused stream fails with its error and how", async () => {
    const held = heldBody();
    held.answer.status = 403;
    held.answer.statusText = "Forbidden";
    held.send('{"error":"not here","how":"Run it there."}');
    held.end();
    await assert.rejects(readStreamAnswer(held.answer, "x", () => {}, () => {}), { message: "not here Run it there." });
  });
});

// A page whose fetch answers only when the test says so, and fails when aborted.
function fakePage() {
  const requests: Array<{ url: string; init: RequestInit }> = [];
  const page: PageEnvironment = {
    fetch: ((url: string, init: RequestInit) => {
      requests.push({ url, init });
      return new Promise((_, reject) => {
        init.signal?.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError")));
      });
    }) as typeof fetch,
    WebSocket: class {} as unknown as PageEnvironment["WebSocket"],
    location: { protocol: "http:", host: "127.0.0.1:7373" },
  };
  return { page, requests };
}

describe("a verb's budget", () => {
  beforeEach(() => mock.timers.enable({ apis: ["setTimeout"] }));
  afterEach(() => mock.timers.reset());

  test("is sent as budget_ms and ends the wait at the same moment", async () => {
    const { page, requests } = fakePage();
    const layer = new ServerLayer("t0k", page);
    const timeouts: string[] = [];
    layer.timedOut.add((m) => timeouts.push(m));
    const running = layer.runVerb(["camera", "scan"]);
    await settle();
    assert.equal(requests.length, 1);
    assert.equal(requests[0].url, "api/verb");
    const headers = requests[0].init.headers as Record<string, string>;
    assert.equal(headers.Authorization, "Bearer t0k");
    assert.equal(headers["Content-Type"], "application/json");
    assert.deepEqual(JSON.parse(String(requests[0].init.body)), { argv: ["camera", "scan"], budget_ms: 20_000 });
    mock.timers.tick(19_999);
    await settle();
    assert.equal(requests[0].init.signal?.aborted, false);
    mock.timers.tick(1);
    await assert.rejects(running, {
      message:
        "`velmor camera scan` did not answer in 20 s, so the editor stopped waiting and stopped it. Try again; " +
        "if it happens every time, whatever it talks to -- the camera, the machine, the PLC -- is not answering.",
    });
    assert.equal(timeouts.length, 1);
  });

  test("a given budget replaces the table's", async () => {
    const { page, requests } = fakePage();
    const layer = new ServerLayer("", page);
    const running = layer.runVerb(["describe", "blob_analysis"], { budgetMs: 2 * 60_000, stdin: "x" });
    await settle();
    assert.deepEqual(JSON.parse(String(requests[0].init.body)), {
      argv: ["describe", "blob_analysis"],
      budget_ms: 120_000,
      stdin: "x",
    });
    mock.timers.tick(120_000);
    await assert.rejects(running, { message: /did not answer in 2 min, so/ });
  });
});

describe("busy tracking", () => {
  test("a fresh read runs again when a write started during it", async () => {
    const tracker = new WriteTracker();
    let finishWrite: () => void = () => {};
    let reads = 0;
    const answer = tracker.freshRead(async () => {
      reads += 1;
      if (reads === 1) {
        void tracker.track(() => new Promise<void>((resolve) => (finishWrite = resolve)));
      }
      return reads;
    });
    await settle();
    assert.equal(tracker.busy, true);
    finishWrite();
    assert.equal(await answer, 2);
    assert.equal(tracker.busy, false);
  });

  test("a caller that lost interest gets the read it has", async () => {
    const tracker = new WriteTracker();
    const answer = tracker.freshRead(
      async () => {
        void tracker.track(() => Promise.resolve());
        return "stale";
      },
      () => false,
    );
    assert.equal(await answer, "stale");
  });
});
