import { test } from "node:test";
import assert from "node:assert/strict";
import { placeBoxes } from "../src/design/placement.ts";
import { halfwayPoint, roundedPath, routeArgs, routeToDraw, isDrag, positionArgs } from "../src/design/routes.ts";
import { joinAfter } from "../src/design/join.ts";
import { arrowsOf, readGraph, type Graph, type Point } from "../src/design/graph_model.ts";
import { unpackNames, packageFolderName, unpackUnderFreeName, everyFolderTakenMessage } from "../src/shell/unpack_names.ts";
import { opaqueHex } from "../src/shell/window_host.ts";

test("placement of boxes without a position", () => {
  const cases = [
    {
      what: "start node under the start block",
      order: ["(start)", "a"],
      links: [{ source: "(start)", target: "a" }],
      start: "a",
      known: { "(start)": { x: 0, y: 0 } },
      want: { a: { x: -47, y: 80 } },
    },
    {
      what: "taken spot moves right",
      order: ["(start)", "a", "b", "c"],
      links: [{ source: "a", target: "c" }],
      start: "a",
      known: { "(start)": { x: 300, y: -200 }, a: { x: 0, y: 104 }, b: { x: 0, y: 208 } },
      want: { c: { x: 238, y: 208 } },
    },
    {
      what: "nothing placed starts at the origin, then steps down",
      order: ["a", "b"],
      links: [],
      start: undefined,
      known: {},
      want: { a: { x: 0, y: 0 }, b: { x: 0, y: 104 } },
    },
    {
      what: "anchored on a later box goes above it",
      order: ["a", "b"],
      links: [{ source: "a", target: "b" }],
      start: undefined,
      known: { b: { x: 10, y: 500 } },
      want: { a: { x: 10, y: 396 } },
    },
  ];
  for (const c of cases) {
    const placed = placeBoxes({ order: c.order, links: c.links, start: c.start }, c.known as Record<string, Point>);
    for (const [name, point] of Object.entries(c.want)) assert.deepEqual(placed[name], point, c.what);
  }
});

test("a route is drawn only for its current target and with a bend", () => {
  assert.equal(routeToDraw(undefined, "b"), undefined);
  assert.equal(routeToDraw({ to: "c", via: [[1, 2]] }, "b"), undefined);
  assert.equal(routeToDraw({ to: "b", via: [] }, "b"), undefined);
  assert.deepEqual(routeToDraw({ to: "b", via: [[1, 2]] }, "b"), [{ x: 1, y: 2 }]);
});

test("rounded corners shrink to half a short segment", () => {
  assert.equal(
    roundedPath([{ x: 0, y: 0 }, { x: 0, y: 100 }, { x: 100, y: 100 }]),
    "M 0 0 L 0 92 Q 0 100 8 100 L 100 100",
  );
  assert.equal(
    roundedPath([{ x: 0, y: 0 }, { x: 0, y: 10 }, { x: 100, y: 10 }]),
    "M 0 0 L 0 5 Q 0 10 5 10 L 100 10",
  );
  assert.deepEqual(halfwayPoint([{ x: 0, y: 0 }, { x: 0, y: 100 }, { x: 100, y: 100 }]), { x: 0, y: 100 });
});

test("the drag rule and the layout commands", () => {
  assert.equal(isDrag({ x: 0, y: 0 }, { x: 3, y: 0 }), false);
  assert.equal(isDrag({ x: 0, y: 0 }, { x: 3, y: 1 }), true);
  assert.deepEqual(routeArgs("p", "a.true", [{ x: 1.4, y: -2.6 }]), ["layout", "p", "--route", "a.true", "1,-3"]);
  assert.deepEqual(routeArgs("p", "a", []), ["layout", "p", "--unroute", "a"]);
  assert.deepEqual(positionArgs("p", { "(start)": { x: -47.5, y: 80.2 }, a: { x: 1, y: 2 } }), [
    "layout", "p", "--set", "(start)=-47,80", "--set", "a=1,2",
  ]);
});

const graph = (nodes: Graph["node"], start = "a"): Graph => ({ start, node: nodes, problems: [] });

test("where a new node joins", () => {
  const line = graph([
    { id: "a", type: "t", next: "b" },
    { id: "b", type: "t" },
  ]);
  assert.equal(joinAfter(line, "b"), "b", "selected end");
  assert.equal(joinAfter(line, "a"), "b", "the one end of the flow");
  const forked = graph([
    { id: "a", type: "decide", branch: ["true", "false"], next: { true: "b", false: "c" } },
    { id: "b", type: "t" },
    { id: "c", type: "t" },
  ]);
  assert.equal(joinAfter(forked, "a"), undefined, "two ends");
  assert.equal(joinAfter(graph([{ id: "a", type: "t" }], "zz"), undefined), undefined, "no start");
  const decision = graph([{ id: "a", type: "decide", branch: ["true", "false"] }]);
  assert.equal(joinAfter(decision, "a"), undefined, "a decision never ends the flow");
});

test("arrows are named as the layout file names them", () => {
  const read = readGraph({
    start: "a",
    node: [
      { id: "a", type: "t", next: { true: "b", false: "gone" } },
      { id: "b", type: "t", next: "a" },
    ],
  });
  assert.deepEqual(
    arrowsOf(read).map((arrow) => `${arrow.name}>${arrow.target}`),
    ["(start)>a", "a.true>b", "b>a"],
  );
  assert.equal(arrowsOf({ ...read, problems: [{ check: "no_start" }] })[0].name, "a.true");
});

test("the unpack name walk", async () => {
  assert.equal(packageFolderName("/x/gasket.velmor"), "gasket");
  assert.equal(packageFolderName(".velmor"), "inspection");
  const names = unpackNames("g");
  assert.equal(names.length, 50);
  assert.deepEqual([names[0], names[1], names[49]], ["g", "g-2", "g-50"]);
  const tried: string[] = [];
  const taken = async (name: string) => {
    tried.push(name);
    return { ok: name === "g-3", message: "error: the folder already holds an inspection" };
  };
  assert.deepEqual(await unpackUnderFreeName("g", taken), { folder: "g-3" });
  assert.deepEqual(tried, ["g", "g-2", "g-3"]);
  assert.deepEqual(await unpackUnderFreeName("g", async () => ({ ok: false, message: "already holds" })), {
    message: everyFolderTakenMessage("g"),
  });
  assert.equal(
    everyFolderTakenMessage("g"),
    "Every folder from g to g-50 already holds an inspection. Rename the package and open it again.",
  );
  assert.deepEqual(await unpackUnderFreeName("g", async () => ({ ok: false, message: "Broken" })), {
    message: "Broken",
  });
});

test("the title bar's colour is sent only when opaque", () => {
  const cases: [string, string | undefined][] = [
    ["rgb(16, 32, 255)", "#1020ff"],
    ["rgba(16, 32, 255, 1)", "#1020ff"],
    ["rgba(16, 32, 255, 0.5)", undefined],
    ["rgba(0, 0, 0, 0)", undefined],
    ["#A0B0C0", "#a0b0c0"],
    ["transparent", undefined],
  ];
  for (const [colour, want] of cases) assert.equal(opaqueHex(colour), want, colour);
});

test("the update notice", async () => {
  const { updateNotice } = await import("../src/shell/update_notice.ts");
  const latest = { version: "2.0", url: "https://example.com/get", lines_must_update: true };
  assert.deepEqual(updateNotice(latest, "1.0", ""), { version: "2.0", url: "https://example.com/get", mustUpdate: true });
  assert.equal(updateNotice(latest, "2.0", ""), undefined, "running already");
  assert.equal(updateNotice(latest, "1.0", "2.0"), undefined, "hidden");
  assert.equal(updateNotice({ ...latest, url: "file:///x" }, "1.0", ""), undefined, "not http");
  assert.equal(updateNotice(null, "1.0", ""), undefined);
});
