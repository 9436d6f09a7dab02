import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { budgetFor, budgetText, EXPORT_BUDGET_MS, UPLOAD_BUDGET_MS } from "../src/server/budget.ts";
import { checkedCameraMachine, withCameraMachine } from "../src/server/camera_machine.ts";
import { changesInspection, isReadVerb } from "../src/server/verb_kinds.ts";
import { streamsOverWebSocket } from "../src/server/ws_stream.ts";

const s = 1000;
const min = 60 * s;

describe("time budgets", () => {
  const cases: Array<[string[], number]> = [
    [["camera", "scan"], 20 * s],
    [["target", "check", "line1"], 30 * s],
    [["node", "catalogue"], min],
    [["model", "cut", "x.onnx"], 2 * min],
    [["gym", "rm", "a"], 5 * min],
    [["gym", "unpack", "p.zip"], 10 * min],
    [["node", "lib", "add"], 15 * min],
    [["run", "line", "--follow", "5"], 2 * min], // no pair "run line": by the command
    [["camera", "tune"], 30 * s], // `tune` has a budget, `camera tune` none
    [["pack", "."], 10 * min],
    [["gym", "train"], 30 * s],
    [["describe", "blob_analysis"], 30 * s],
    [[], 30 * s],
  ];
  for (const [argv, budget] of cases) {
    test(argv.join(" ") || "(nothing)", () => assert.equal(budgetFor(argv), budget));
  }
  test("uploads wait as long as unpack, exports as long as pack", () => {
    assert.equal(UPLOAD_BUDGET_MS, 10 * min);
    assert.equal(EXPORT_BUDGET_MS, 10 * min);
  });
  test("budgets are written in whole minutes, else rounded seconds", () => {
    const written: Array<[number, string]> = [
      [2 * min, "2 min"],
      [min, "1 min"],
      [45 * s, "45 s"],
      [90 * s, "90 s"],
      [1400, "1 s"],
      [1500, "2 s"],
      [15 * min, "15 min"],
    ];
    for (const [ms, text] of written) assert.equal(budgetText(ms), text, String(ms));
  });
});

describe("camera machine", () => {
  const cases: Array<[string[], string, string[]]> = [
    [["camera", "info", "cam1", "--on", "other"], "line1", ["camera", "info", "cam1", "--on", "other"]],
    [["camera", "info", "cam1"], "line1", ["camera", "info", "cam1", "--on", "line1"]],
    [["camera", "info", "cam1"], "", ["camera", "info", "cam1"]],
    [["run", "p"], "line1", ["run", "p", "--cameras-on", "line1"]],
    [["preview", "p", "--cameras-on", "x"], "line1", ["preview", "p", "--cameras-on", "x"]],
    [["describe", "camera"], "line1", ["describe", "camera"]],
  ];
  for (const [argv, machine, sent] of cases) {
    test(`${argv.join(" ")} on "${machine}"`, () => assert.deepEqual(withCameraMachine(argv, machine), sent));
  }
  test("stays only when it names a listed machine with an agent", () => {
    const listed = [
      { name: "line1", agent: "10.1.2.3", exists: true, path: "" },
      { name: "folder", agent: null, exists: true, path: "/x" },
    ];
    assert.equal(checkedCameraMachine("line1", listed), "line1");
    assert.equal(checkedCameraMachine("folder", listed), "");
    assert.equal(checkedCameraMachine("gone", listed), "");
    assert.equal(checkedCameraMachine("line1", "not a list"), "");
  });
});

describe("kinds of verbs", () => {
  const reads: Array<[string[], boolean]> = [
    [["draft", "show"], true],
    [["draft", "--save"], false],
    [["source", "p"], true],
    [["source", "p", "--write"], false],
    [["camera", "grab", "c"], true],
    [["camera", "add", "c"], false],
    [["dataset", "show"], true],
    [["dataset", "add"], false],
    [["comms", "write"], true],
    [["hmi", "add"], true],
    [["variant", "list"], true],
    [["variant", "set"], false],
    [["gym", "train"], true],
    [["gym", "use", "m"], false],
    [["gym", "use", "m", "--check"], true],
    [["variable", "p", "ls"], true],
    [["comments", "p", "--set", "x"], false],
    [["target", "ls"], true],
    [["target", "rm", "x"], false],
    [["node", "ls"], true],
    [["node", "new", "x"], false],
    [["describe", "blob_analysis"], true],
    [["set", "p", "n.k", "1"], false],
    [["layout", "p", "--json"], true],
    [["layout", "p", "--set", "a=1,2"], false],
    [["layout", "p", "--clear"], false],
  ];
  for (const [argv, read] of reads) test(`${argv.join(" ")} reads: ${read}`, () => assert.equal(isReadVerb(argv), read));

  const changes: Array<[string[], boolean]> = [
    [["hmi", "add", "p"], true],
    [["hmi", "ls", "p"], false],
    [["hmi", "logo", "set", "x.png"], true],
    [["hmi", "logo", "show"], false],
    [["layout", "p", "--route", "a"], true],
    [["layout", "p"], false],
    [["set", "p", "k", "1", "--draft", "--write"], true],
    [["set", "p", "k", "1", "--draft"], false],
    [["gym", "region", "--draft"], true],
    [["draft", "p", "--save"], true],
    [["draft", "p", "--discard"], true],
    [["draft", "p"], false],
  ];
  for (const [argv, changed] of changes) {
    test(`${argv.join(" ")} changes the inspection: ${changed}`, () => assert.equal(changesInspection(argv), changed));
  }

  test("streams over the WebSocket", () => {
    assert.equal(streamsOverWebSocket(["hmi", "watch", "p"]), true);
    assert.equal(streamsOverWebSocket(["run", "p", "--publish"]), true);
    assert.equal(streamsOverWebSocket(["watch", "t", "--publish"]), true);
    assert.equal(streamsOverWebSocket(["run", "p"]), false);
    assert.equal(streamsOverWebSocket(["replay", "p", "--publish"]), false);
  });
});
