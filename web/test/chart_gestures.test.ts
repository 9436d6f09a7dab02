import { test } from "node:test";
import assert from "node:assert/strict";
import { addGrips, insertBend, moveBend, removeBend } from "../src/design/bends.ts";
import { reconnectCommands } from "../src/design/arrow_commands.ts";
import { routeArgs } from "../src/design/routes.ts";
import { chartMemory } from "../src/design/chart_memory.ts";
import { iconShapes } from "../src/design/type_icons.ts";
import { frameToShow } from "../src/design/picture_frames.ts";
import { freeNodeId } from "../src/design/join.ts";
import type { Arrow } from "../src/design/graph_model.ts";

test("add grips sit mid-segment, only on segments 24 screen pixels or longer", () => {
  const points = [
    { x: 0, y: 0 },
    { x: 0, y: 40 },
    { x: 20, y: 40 },
    { x: 20, y: 100 },
  ];
  assert.deepEqual(addGrips(points, 1), [
    { segment: 0, at: { x: 0, y: 20 } },
    { segment: 2, at: { x: 20, y: 70 } },
  ]);
  // Zoomed in, the 20-unit segment is 30 pixels long and gets a grip; zoomed out, only the longest.
  assert.deepEqual(
    addGrips(points, 1.5).map((grip) => grip.segment),
    [0, 1, 2],
  );
  assert.deepEqual(
    addGrips(points, 0.5).map((grip) => grip.segment),
    [2],
  );
});

test("bends are added, moved and removed, and the last one gone unroutes the arrow", () => {
  const one = insertBend([], 0, { x: 5, y: 5 });
  const two = insertBend(one, 1, { x: 9, y: 9 });
  assert.deepEqual(two, [{ x: 5, y: 5 }, { x: 9, y: 9 }]);
  assert.deepEqual(insertBend(two, 1, { x: 7, y: 7 })[1], { x: 7, y: 7 });
  assert.deepEqual(moveBend(two, 0, { x: 1, y: 1 }), [{ x: 1, y: 1 }, { x: 9, y: 9 }]);
  // A bend dragged onto the straight line is still a bend.
  assert.deepEqual(routeArgs("p", "a", moveBend(one, 0, { x: 0, y: 50 })), ["layout", "p", "--route", "a", "0,50"]);
  assert.deepEqual(routeArgs("p", "a", removeBend(one, 0)), ["layout", "p", "--unroute", "a"]);
});

test("moving an arrow's end connects it as it stands, then disconnects the old source", () => {
  const plain: Arrow = { name: "a", source: "a", handle: "out", target: "b" };
  const branch: Arrow = { name: "d.true", source: "d", handle: "true", branch: "true", target: "b" };
  const start: Arrow = { name: "(start)", source: "(start)", handle: "out", target: "a" };
  const cases: [string, Arrow, { source: string; handle: string; target: string }, string[][]][] = [
    ["target moved", plain, { source: "a", handle: "out", target: "c" }, [["connect", "p", "a", "c"]]],
    [
      "source moved to another node",
      plain,
      { source: "x", handle: "out", target: "b" },
      [
        ["connect", "p", "x", "b"],
        ["disconnect", "p", "a"],
      ],
    ],
    [
      "moved to the other branch",
      branch,
      { source: "d", handle: "false", target: "b" },
      [
        ["connect", "p", "d", "b", "--branch", "false"],
        ["disconnect", "p", "d", "--branch", "true"],
      ],
    ],
    ["branch target moved", branch, { source: "d", handle: "true", target: "c" }, [["connect", "p", "d", "c", "--branch", "true"]]],
    ["start moved", start, { source: "(start)", handle: "out", target: "c" }, [["connect", "p", "--start", "c"]]],
    ["start arrow taken by a node", start, { source: "x", handle: "out", target: "a" }, [["connect", "p", "x", "a"]]],
  ];
  for (const [what, arrow, now, want] of cases) assert.deepEqual(reconnectCommands("p", arrow, now), want, what);
});

test("the chart's memory lasts while the inspection stays open", () => {
  chartMemory("one").viewport = { x: 1, y: 2, zoom: 3 };
  assert.deepEqual(chartMemory("one").viewport, { x: 1, y: 2, zoom: 3 });
  assert.equal(chartMemory("two").viewport, undefined);
  assert.equal(chartMemory("one").viewport, undefined, "another inspection opened in between");
});

test("an icon keeps its drawing and nothing that runs", () => {
  assert.deepEqual(
    iconShapes('<path d="M1 2h3"/><circle cx="9" cy="15" r="1.5" fill="currentColor"/>'),
    [
      { tag: "path", attrs: { d: "M1 2h3" } },
      { tag: "circle", attrs: { cx: "9", cy: "15", r: "1.5", fill: "currentColor" } },
    ],
  );
  assert.deepEqual(
    iconShapes('<script>alert(1)</script><image href="x" onerror="alert(1)"/><rect onclick="x()" fill="url(https://e.example/a)" width="3"/>'),
    [{ tag: "rect", attrs: { width: "3" } }],
  );
});

test("the picture shown is the selected node's frame with its drawings, else the answer's", () => {
  const png = (n: number) => `data:image/png;base64,${n}`;
  const drawn = [{ kind: "point", port: "at", at: { x: 1, y: 2 } }];
  const answer = {
    frame: "cam.image",
    overlay_of: "cam",
    frames: {
      "cam.image": { png: png(1), width: 64, height: 48, source_width: 640, source_height: 480 },
      "blur.image": { png: png(2), width: 8, height: 8 },
    },
    nodes: {
      blur: { frame: "blur.image", vectors: drawn, highlight: "blur.mask" },
      verdict: {},
      cam: { frame: "cam.image", vectors: [], highlight: "cam.small" },
    },
  };
  Object.assign(answer.frames, {
    "blur.mask": { png: png(4), width: 8, height: 8 },
    "cam.small": { png: png(5), width: 32, height: 24, source_width: 320, source_height: 240 },
  });
  const blur = frameToShow(answer, "blur");
  assert.equal(blur?.png, png(2));
  assert.equal(blur?.drawnBy, "blur");
  assert.deepEqual(blur?.vectors, drawn);
  assert.equal(blur?.highlight, png(4));
  assert.deepEqual(frameToShow(answer, "verdict"), {
    name: "cam.image",
    png: png(1),
    width: 64,
    height: 48,
    sourceWidth: 640,
    sourceHeight: 480,
    drawnBy: "cam",
    vectors: [],
  }, "a highlight of another size than the frame is not laid over it");
  // A frame only found among the frames is shown bare.
  assert.equal(frameToShow({ frames: { a: { png: png(3), width: 2, height: 2 } }, nodes: { a: { vectors: drawn } } })?.drawnBy, undefined);
  assert.equal(frameToShow({ frames: { a: { png: "javascript:x" } } }), undefined);
  assert.equal(frameToShow(null), undefined);
});

test("a new node takes its type's name, numbered when taken", () => {
  const graph = (ids: string[]) => ({ node: ids.map((id) => ({ id, type: "t" })), problems: [] });
  assert.equal(freeNodeId("blur", graph(["cam"])), "blur");
  assert.equal(freeNodeId("blur", graph(["blur", "blur_2", "blur_4"])), "blur_3");
});
