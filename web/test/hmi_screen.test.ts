import { test } from "node:test";
import assert from "node:assert/strict";
import { readBind } from "../src/operator/bind_reading.ts";
import { showReading } from "../src/operator/reading_text.ts";
import { badgeText, cycleTimeText, sinceText } from "../src/operator/feed_look.ts";
import { ScreenFeed } from "../src/operator/screen_feed.ts";
import { adjustmentValue, sentValue, steppedValue } from "../src/operator/adjustments.ts";
import { verdictLight } from "../src/operator/verdict_look.ts";
import type { Frame, ScreenElement } from "../src/operator/screen_model.ts";

const scalar = (value: number, units = "") => ({ kind: "scalar", value, units });
const frame: Frame = {
  seq: 7,
  record: {
    nodes: [
      {
        id: "meas",
        run_status: "ok",
        outputs: {
          average: scalar(80.456, "gl"),
          size: {
            kind: "record",
            fields: [
              { name: "w", value: scalar(3) },
              { name: "gone", value: { kind: "absent", reason: "did_not_run" } },
            ],
          },
          count: { kind: "int", value: 3 },
        },
      },
      { id: "late", run_status: "absent", outputs: {} },
      { id: "result", run_status: "absent", outputs: { verdict: { kind: "status", value: "pass", axis: "status" } } },
      {
        id: "judge",
        run_status: "ok",
        outputs: {
          verdict: { kind: "status", value: "fail", axis: "status" },
          failed: { kind: "array", of: ["a", "b", "c", "d", "e", "f"].map((value) => ({ kind: "str", value })) },
        },
      },
    ],
  },
};

test("a bind reads a value, or says in its own sentence why there is none", () => {
  const cases: [string | undefined, string | undefined, string][] = [
    [undefined, undefined, "none"],
    ["meas.average", "lost it", "absent:no feed: lost it"],
    ["cam.image", undefined, "absent:the inspection did not reach cam on this part"],
    ["meas", undefined, "absent:meas names no reading"],
    ["meas.status", undefined, "value:ok"],
    ["meas.speed", undefined, "absent:meas sent no speed"],
    ["late.edge", undefined, "absent:late was absent"],
    ["meas.average.x", undefined, "absent:meas.average.x: average has no x"],
    ["meas.size.h", undefined, "absent:meas.size.h: no h on this part"],
    ["meas.size.w", undefined, "value:3"],
    ["meas.size.gone.deeper", undefined, "absent:did not run"],
  ];
  for (const [bind, lost, expected] of cases) {
    const reading = readBind(bind === undefined ? undefined : frame, bind, lost);
    const got =
      reading.kind === "none"
        ? "none"
        : reading.kind === "absent"
          ? `absent:${reading.reason}`
          : `value:${String(reading.value.value)}`;
    assert.equal(got, expected, String(bind));
  }
});

test("a reading is shown by its kind", () => {
  const shown = (value: Record<string, unknown>, decimals?: number) => {
    const reading = showReading({ kind: "value", value }, { decimals, typeUnit: "mm" });
    return `${reading.text}|${reading.unit}`;
  };
  assert.equal(shown(scalar(80.456, "gl")), "80.46|gl");
  assert.equal(shown(scalar(2), 0), "2|mm");
  assert.equal(shown({ kind: "int", value: 12 }), "12|");
  assert.equal(shown({ kind: "bool", value: false }), "NO|");
  assert.equal(shown({ kind: "status", value: "warn" }), "WARN|");
  assert.equal(shown({ kind: "point", x: 10, y: 4 }), "10.00, 4.00|px");
  assert.equal(shown({ kind: "point", x: 10, y: 4, mm_per_px: 0.5 }), "5.00, 2.00|mm");
  assert.equal(shown({ kind: "array", of: [{}, {}] }), "2|found");
  assert.equal(shown({ kind: "opaque", rendered: "image 64x64" }), "image 64x64|");
  assert.deepEqual(showReading({ kind: "none" }), { text: "—", unit: "", reason: "nothing has arrived for it yet" });
});

test("a verdict light does not believe a status whose node did not run ok, and caps its lines", () => {
  const states = { pass: "OK", warn: "CHECK", fail: "BAD", none: "NO ANSWER" };
  assert.deepEqual(verdictLight(frame, "result.verdict", { states }), {
    look: "none",
    word: "NO ANSWER",
    lines: ["The answer was pass, and it cannot be believed: the inspection was absent."],
  });
  assert.deepEqual(verdictLight(frame, "judge.verdict", { diagnosis: { fail: "judge.failed" } }), {
    look: "fail",
    word: "FAIL",
    lines: ["a", "b", "c", "d", "and 2 more"],
  });
  assert.deepEqual(verdictLight(frame, "gone.verdict", {}), {
    look: "none",
    word: "NOT CHECKED",
    lines: ["the inspection did not reach gone on this part"],
  });
});

test("the badge is stale at once for an old frame, live for a new one until 5 s pass", () => {
  const feed = new ScreenFeed();
  const now = 1_000_000;
  assert.equal(badgeText(feed.snapshot(), now), "WAITING");
  feed.take({ event: "frame", seq: 3, age_ms: 6000, mode: "author", cycle_ms: 5 }, now);
  assert.equal(badgeText(feed.snapshot(), now), "NO NEW PART · 6s · NOT COUNTING");
  feed.take({ event: "frame", seq: 4, age_ms: 0, mode: "operate", cycle_ms: 9 }, now);
  assert.equal(badgeText(feed.snapshot(), now), "LIVE · part 4");
  assert.equal(badgeText(feed.snapshot(), now + 5000), "LIVE · part 4");
  assert.equal(badgeText(feed.snapshot(), now + 5001), "NO NEW PART · 5s");
  feed.take({ event: "done", ok: true }, now);
  assert.equal(badgeText(feed.snapshot(), now), "NO FEED");
  assert.equal(feed.lost, "the feed from the inspection ended");
  assert.deepEqual(feed.cycles, [5, 9]);
});

test("times since a frame, and inspection times", () => {
  const since: [number, string][] = [
    [89_999, "89s"],
    [90_000, "1min"],
    [89 * 60_000 + 59_999, "89min"],
    [90 * 60_000, "1h"],
    [5 * 3_600_000, "5h"],
  ];
  for (const [ms, text] of since) assert.equal(sinceText(ms), text);
  const cycles: [number, string][] = [
    [0.7, "1ms"],
    [999.4, "999ms"],
    [1000, "1.00s"],
    [12_345, "12.35s"],
  ];
  for (const [ms, text] of cycles) assert.equal(cycleTimeText(ms), text);
});

test("the feed keeps the last 50 cycle times and forgets what was chosen here on a new frame", () => {
  const feed = new ScreenFeed();
  for (let seq = 1; seq <= 60; ++seq) feed.take({ event: "frame", seq, cycle_ms: seq }, 0);
  assert.equal(feed.cycles.length, 50);
  assert.equal(feed.cycles[0], 11);
  assert.equal(feed.slowestCycle(), 60);
  feed.chosen.set("meas.low", 3);
  feed.chosenVariant = "b";
  feed.take({ event: "frame", seq: 61 }, 0);
  assert.equal(feed.chosen.size, 0);
  assert.equal(feed.chosenVariant, undefined);
  feed.take({ event: "done", ok: false, reason: "`velmor hmi watch` stopped with exit code 1" }, 0);
  assert.equal(feed.lost, "`velmor hmi watch` stopped with exit code 1");
});

test("the value of an adjustment, its steps and what is sent", () => {
  const element: ScreenElement = {
    id: "low",
    kind: "number",
    bind: "meas.low",
    at: { col: 0, row: 0, w: 4, h: 2 },
    settings: { step: null },
    grant: { operator: "adjust", min: 0, max: 10, reason: "r" },
    deployed: 4,
  };
  assert.equal(adjustmentValue(element, new Map()), 4);
  assert.equal(adjustmentValue(element, new Map(), { state: { adjust: { "meas.low": 5 } } }), 5);
  assert.equal(adjustmentValue(element, new Map([["meas.low", 6]]), { state: { adjust: { "meas.low": 5 } } }), 6);
  // A hundredth of the granted range, with no binary noise left over.
  assert.equal(sentValue("number", steppedValue(element, 4, 1)), "4.1");
  assert.equal(sentValue("number", steppedValue(element, 0.2, 1)), "0.3");
  assert.equal(sentValue("number", steppedValue(element, 0, -1)), "-0.1");
  assert.equal(sentValue("number", steppedValue({ ...element, grant: undefined }, 4, 1)), "5");
  assert.equal(sentValue("number", steppedValue({ ...element, settings: { step: 0.5 } }, 4, 1)), "4.5");
  assert.equal(sentValue("number", 1 / 3), "0.3333333333");
  assert.equal(sentValue("select", "mono"), '"mono"');
});
