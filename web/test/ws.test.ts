import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { openWebSocketAnswer, webSocketAddress } from "../src/server/ws_stream.ts";

// A socket the test drives: it records what the client sent and plays the server's part.
class ScriptedSocket {
  static last: ScriptedSocket | undefined;
  binaryType = "blob";
  sent: string[] = [];
  closed = false;
  onopen: (() => void) | null = null;
  onmessage: ((m: { data: unknown }) => void) | null = null;
  onclose: (() => void) | null = null;
  onerror: (() => void) | null = null;
  constructor(readonly url: string) {
    ScriptedSocket.last = this;
  }
  send(text: string) {
    this.sent.push(text);
  }
  close() {
    if (this.closed) return;
    this.closed = true;
    this.onclose?.();
  }
  serverSends(text: string) {
    this.onmessage?.({ data: new TextEncoder().encode(text).buffer });
  }
}
const Socket = ScriptedSocket as unknown as new (url: string) => WebSocket;

async function readAll(body: AsyncIterable<Uint8Array> | undefined) {
  let text = "";
  for await (const chunk of body ?? []) text += new TextDecoder().decode(chunk);
  return text;
}

describe("streams over the WebSocket", () => {
  test("the address carries the token, wss behind HTTPS", () => {
    assert.equal(webSocketAddress({ protocol: "http:", host: "127.0.0.1:7373" }, "a b"), "ws://127.0.0.1:7373/api/ws?token=a%20b");
    assert.equal(webSocketAddress({ protocol: "https:", host: "h" }, "t"), "wss://h/api/ws?token=t");
    assert.equal(webSocketAddress({ protocol: "http:", host: "h" }, ""), "ws://h/api/ws");
  });

  test("one message names the route; the answer's head gives its status and the body follows", async () => {
    const opening = openWebSocketAnswer(Socket, "ws://x/api/ws?token=t", { argv: ["hmi", "watch", "p"] });
    const socket = ScriptedSocket.last!;
    assert.equal(socket.binaryType, "arraybuffer");
    socket.onopen?.();
    assert.deepEqual(JSON.parse(socket.sent[0]), { path: "/api/stream", body: { argv: ["hmi", "watch", "p"] } });
    socket.serverSends("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n\r\n: ping\n\n");
    const answer = await opening;
    assert.ok(answer !== "fallback");
    assert.equal(answer.status, 200);
    socket.serverSends('data: {"event":"done"}\n\n');
    socket.close();
    assert.equal(await readAll(answer.body), ': ping\n\ndata: {"event":"done"}\n\n');
  });

  test("a socket that closes before opening falls back to the POST", async () => {
    const opening = openWebSocketAnswer(Socket, "ws://x", {});
    ScriptedSocket.last!.close();
    assert.equal(await opening, "fallback");
  });

  test("a socket that closes after opening, before the head, fails", async () => {
    const opening = openWebSocketAnswer(Socket, "ws://x", {});
    const socket = ScriptedSocket.last!;
    socket.onopen?.();
    socket.serverSends("HTTP/1.1 200");
    socket.close();
    await assert.rejects(opening, { message: "the connection to the editor closed before the stream answered" });
  });

  test("aborting closes the socket and stops the stream", async () => {
    const controller = new AbortController();
    const opening = openWebSocketAnswer(Socket, "ws://x", {}, controller.signal);
    const socket = ScriptedSocket.last!;
    socket.onopen?.();
    controller.abort();
    await assert.rejects(opening, { message: "The stream was stopped." });
    assert.equal(socket.closed, true);
  });
});
