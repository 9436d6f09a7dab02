import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { EventStreamParser } from "../src/server/events.ts";
import { fileNameOfDisposition } from "../src/server/client.ts";
import { commandText, failedVerbMessage, refusalMessage, timeoutMessage } from "../src/server/messages.ts";
import { AnswerHeadReader } from "../src/server/ws_head.ts";

const bytes = (text: string) => new TextEncoder().encode(text);

describe("messages", () => {
  test("a time-out names the whole command and the budget", () => {
    assert.equal(
      timeoutMessage(commandText(["camera", "grab", "cam1"]), 20_000, false),
      "`velmor camera grab cam1` did not answer in 20 s, so the editor stopped waiting and stopped it. " +
        "Try again; if it happens every time, whatever it talks to -- the camera, the machine, the PLC -- is not answering.",
    );
    assert.match(timeoutMessage("`velmor run p`", 45_000, true), /^`velmor run p` went silent for 45 s, so /);
    assert.match(timeoutMessage("`upload a.velmor`", 600_000, false), /^`upload a.velmor` did not answer in 10 min, so /);
  });

  test("a failed verb shows its error line", () => {
    const cases: Array<[string, number, string]> = [
      ["warning: old cache\nerror: no node `x` in pipeline.toml\n  caused by y\n", 2, "No node `x` in pipeline.toml"],
      ["  something broke  \n", 1, "Something broke"],
      ["error:   \n", 3, "`velmor set p` stopped with exit 3 and said nothing."],
      ["", 4, "`velmor set p` stopped with exit 4 and said nothing."],
      ["error: ümlaut first", 1, "Ümlaut first"],
      ["error: can't read the file", 1, "Can't read the file"],
      ["error: nothing to save.", 1, "Nothing to save."],
    ];
    for (const [stderr, exit, message] of cases) {
      assert.equal(failedVerbMessage(["set", "p"], { exit, stderr }), message, stderr);
    }
  });

  test("a failed verb's message that begins with a path, a name or code is shown as written", () => {
    const cases: Array<[string[], string]> = [
      [["draft", "r207", "--save"], "r207/pipeline.toml was changed by another program after its draft was made"],
      [["draft", "line", "--save"], "layout.toml was changed by another program"],
      [["draft", "/work/line", "--save"], "/work/line/pipeline.toml was changed by another program"],
      [["set", "p", "edge", "region", "x"], "edge_1 has no setting `region`"],
      // A name the command was given, though it is letters alone.
      [["set", "p", "edge", "region", "x"], "edge has no setting `region`"],
      [["target", "pair", "linepc"], "linepc refused to pair: wrong code"],
      [["set", "p", "a", "b=c"], "c is not a number"],
      // A name heading the message.
      [["run", "p"], "blobs: the region lies outside the picture"],
      [["run", "p"], "`cam` has no picture"],
      [["run", "p"], "cam.image is absent"],
      [["run", "p"], "3 nodes faulted"],
    ];
    for (const [argv, said] of cases) {
      assert.equal(failedVerbMessage(argv, { exit: 1, stderr: `error: ${said}\n` }), said, said);
    }
  });

  test("a refusal shows its error and how, else the status text", () => {
    assert.equal(refusalMessage('{"error":"no token","how":"Use the URL."}', "Unauthorized", true), "no token Use the URL.");
    assert.equal(refusalMessage('{"error":"no token","how":"Use the URL."}', "Unauthorized", false), "no token");
    assert.equal(refusalMessage('{"error":"bad","how":""}', "Bad Request", true), "bad");
    assert.equal(refusalMessage("<html>", "Bad Gateway", true), "Bad Gateway");
    assert.equal(refusalMessage('{"how":"x"}', "Forbidden", true), "Forbidden");
  });

  test("an export's file name comes from its Content-Disposition", () => {
    assert.equal(fileNameOfDisposition('attachment; filename="line 1.velmor"'), "line 1.velmor");
    assert.equal(fileNameOfDisposition("attachment; filename=a.velmor"), "a.velmor");
    assert.equal(fileNameOfDisposition("attachment"), undefined);
    assert.equal(fileNameOfDisposition(null), undefined);
  });
});

describe("event streams", () => {
  test("pings, data and skipped lines, across chunk boundaries", () => {
    const parser = new EventStreamParser();
    assert.deepEqual(parser.push(": ping\n\ndata: {\"ev"), [{ event: "ping" }]);
    assert.deepEqual(parser.push('ent":"line","text":"a"}\n\nevent: x\ndata: not json\nid: 3\n\n'), [
      { event: "line", text: "a" },
    ]);
    assert.deepEqual(parser.push('data: {"event":"done","exit":0}\r\n\r\n'), [{ event: "done", exit: 0 }]);
    assert.deepEqual(parser.push('data: {"event":"tail"}'), []);
    assert.deepEqual(parser.finish(), [{ event: "tail" }]);
  });
});

describe("the head of an answer over the WebSocket", () => {
  test("status, reason and the start of the body, however the bytes are split", () => {
    const reader = new AnswerHeadReader();
    assert.equal(reader.push(bytes("HTTP/1.1 403 Forbidden\r\nContent-Type: application/json\r")), undefined);
    const head = reader.push(bytes('\n\r\n{"error":"x"}'));
    assert.ok(head);
    assert.equal(head.status, 403);
    assert.equal(head.statusText, "Forbidden");
    assert.equal(new TextDecoder().decode(head.rest), '{"error":"x"}');
  });
  test("a status that is not a number reads as 500", () => {
    for (const line of ["HTTP/1.1 abc Odd", "HTTP/1.1", "garbage", "HTTP/1.1 20x OK"]) {
      assert.equal(new AnswerHeadReader().push(bytes(line + "\r\n\r\n"))?.status, 500, line);
    }
  });
});
