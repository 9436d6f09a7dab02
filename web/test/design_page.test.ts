import { test } from "node:test";
import assert from "node:assert/strict";
import { dragGrip, gripOutside, shapeGrips } from "../src/design/region_geometry.ts";
import type { Shape } from "../src/design/inspector/region_value.ts";
import { nodesBackFrom, placeAtClick, wiredSettings } from "../src/design/new_node.ts";
import { nodeMarks, tintClasses } from "../src/design/run_marks.ts";
import { readGraph } from "../src/design/graph_model.ts";
import { revealedView, viewShowingAll } from "../src/design/reveal.ts";
import { slackFor, zoomAfterWheel, zoomPoint } from "../src/design/picture_zoom.ts";
import type { GraphNode, Manifest } from "../src/design/inspector/records.ts";

const close = (a: number, b: number) => Math.abs(a - b) < 1e-6;

test("a turned rectangle resized by a corner keeps the opposite corner where it was", () => {
  const shapes: Shape[] = [
    { kind: "rect", mode: "center_size_angle", center: { x: 100, y: 100 }, size: { width: 80, height: 40 }, angle: 30 },
    { kind: "rect", mode: "top_left_size", top_left: { x: 60, y: 80 }, size: { width: 80, height: 40 }, angle: -75 },
    { kind: "rect", mode: "top_left_bottom_right", top_left: { x: 60, y: 80 }, bottom_right: { x: 140, y: 120 }, angle: 0 },
  ];
  for (const shape of shapes) {
    const grip = (s: Shape, key: string) => shapeGrips(s, 1).find((g) => g.key === key)!.at;
    const opposite = grip(shape, "size:-1:-1");
    const dragged = grip(shape, "size:1:1");
    const resized = dragGrip(shape, "size:1:1", { x: dragged.x + 13, y: dragged.y + 7 }, false);
    const stays = grip(resized, "size:-1:-1");
    assert.ok(close(stays.x, opposite.x) && close(stays.y, opposite.y), `${shape.kind} ${"mode" in shape ? shape.mode : ""}`);
    const moved = grip(resized, "size:1:1");
    assert.ok(close(moved.x, dragged.x + 13) && close(moved.y, dragged.y + 7), "the dragged corner follows the pointer");
  }
});

test("turns and sweeps: the grip's direction, in 15 degree steps with Shift", () => {
  const rect: Shape = { kind: "rect", mode: "top_left_size", top_left: { x: 0, y: 0 }, size: { width: 100, height: 50 }, angle: 0 };
  // Up and to the left of the middle (50, 25) by 37 degrees: counter-clockwise.
  const to = { x: 50 - 100 * Math.sin((37 * Math.PI) / 180), y: 25 - 100 * Math.cos((37 * Math.PI) / 180) };
  const cases: Array<[Shape, string, { x: number; y: number }, boolean, string, number]> = [
    [rect, "turn", to, false, "angle", 37],
    [rect, "turn", to, true, "angle", 30],
    [rect, "turn", { x: 50, y: 200 }, true, "angle", 180],
    [{ kind: "arc", center: { x: 0, y: 0 }, radius: 10, thickness: 2, start_angle: 90, sweep: 90 }, "sweep", { x: 1, y: -40 }, true, "sweep", 360],
    [{ kind: "arc", center: { x: 0, y: 0 }, radius: 10, thickness: 2, start_angle: 90, sweep: 90 }, "sweep", { x: 0, y: 40 }, false, "sweep", 180],
    [{ kind: "ring_sector", center: { x: 0, y: 0 }, size: { width: 20, height: 20 }, inner_size: { width: 0, height: 0 }, start_angle: 0, sweep: 360 }, "start", { x: -10, y: -9 }, true, "start_angle", 135],
  ];
  for (const [shape, key, at, snap, field, want] of cases) {
    const got = (dragGrip(shape, key, at, snap) as unknown as Record<string, number>)[field];
    assert.ok(close(got, want), `${shape.kind} ${key} snap=${snap}: ${got}, not ${want}`);
  }
});

test("a new node is fed from the nearest node before it whose output its input takes", () => {
  const nodes: GraphNode[] = [
    { id: "cam", type: "camera_source", next: "blur", out: [{ name: "image", type: "image" }, { name: "status", type: "run_status", engine: true }] },
    { id: "blur", type: "image_processing", next: "gate", out: [{ name: "image", type: "image" }, { name: "off", type: "image", produced: false }] },
    { id: "gate", type: "condition", next: { true: "end" }, out: [{ name: "result", type: "bool" }] },
    { id: "end", type: "verdict", out: [{ name: "verdict", type: "status" }] },
  ];
  assert.deepEqual(
    nodesBackFrom(nodes, "end").map((node) => node.id),
    ["end", "gate", "blur", "cam"],
  );
  const manifest: Manifest = {
    type: { id: "blob_analysis" },
    input: [
      { name: "image", types: ["image", "label_map"], required: true },
      { name: "mask", types: ["image"], required: false },
      { name: "other", types: ["image"], required: true, when: "params.mode == 'two'" },
    ],
    param: [
      { path: "mode", default: "one" },
      { path: "gauge", reference: "bool", required: true },
      { path: "missing", reference: "fixture", required: true },
    ],
  };
  assert.deepEqual(wiredSettings(manifest, nodesBackFrom(nodes, "end")), ["image=blur.image", "gauge=gate.result"]);
  assert.deepEqual(wiredSettings(manifest, []), [], "an unjoined node is fed nothing");
});

test("a new box goes where the user clicked, off any box it would cover", () => {
  const placed = { a: { x: 0, y: 0 } };
  assert.deepEqual(placeAtClick({ x: 400, y: 300 }, placed, true), { x: 305, y: 272 });
  assert.deepEqual(placeAtClick({ x: 100, y: 30 }, placed, true), { x: 243, y: 2 }, "joined: to the right");
  assert.deepEqual(placeAtClick({ x: 100, y: 30 }, placed, false), { x: 5, y: 106 }, "unjoined: down");
});

test("tints follow the last run until the inspection changes, and a failing verdict is red", () => {
  const graph = readGraph(
    { start: "a", node: [{ id: "a", type: "verdict" }, { id: "b", type: "t" }] },
    { problems: [{ node: "b", severity: "error", check: "missing_node", message: "no node 'x'" }] },
  );
  const nodes = [
    { id: "a", run_status: "ok", outputs: { verdict: "fail" } },
    { id: "b", run_status: "ok" },
  ];
  const reached = new Set(["a", "b"]);
  const fresh = nodeMarks(graph, { nodes, stale: false }, reached);
  assert.deepEqual(tintClasses(fresh.get("a")), ["box-fail"]);
  assert.deepEqual(tintClasses(fresh.get("b")), ["box-error"], "a problem in its settings is red");
  const old = nodeMarks(graph, { nodes, stale: true }, reached);
  assert.deepEqual(tintClasses(old.get("a")), [], "plain once changed since");
  assert.equal(old.get("a")?.verdict, undefined);
  assert.deepEqual(tintClasses(old.get("b")), ["box-error"]);
});

test("a box brought into view moves the view by as little as shows it whole", () => {
  const room = { width: 400, height: 300 };
  const size = { width: 190, height: 56 };
  const cases: Array<[string, { x: number; y: number }, { x: number; y: number }]> = [
    ["wholly in view: nothing moves", { x: 50, y: 50 }, { x: 0, y: 0 }],
    ["past the right edge: moved left until it shows, with the margin", { x: 300, y: 50 }, { x: -114, y: 0 }],
    ["above the top: moved down", { x: 50, y: -100 }, { x: 0, y: 124 }],
  ];
  for (const [what, at, want] of cases) {
    assert.deepEqual(revealedView({ x: 0, y: 0, zoom: 1 }, at, size, room), { ...want, zoom: 1 }, what);
  }
  // At zoom 2 the box is 380 wide, more than the room less its margins: its middle is centred.
  assert.deepEqual(revealedView({ x: 0, y: 0, zoom: 2 }, { x: 0, y: 0 }, size, room), { x: 10, y: 24, zoom: 2 });
});

test("every box kept in view: moved as little as shows them all, else zoomed out to fit, no further than the least zoom", () => {
  const room = { width: 400, height: 300 };
  const box = (x: number, y: number) => ({ at: { x, y }, size: { width: 190, height: 56 } });
  // Two boxes 340 wide together, the right one past the edge: the view moves left by as much as
  // shows it with the margin, the left one staying in.
  assert.deepEqual(viewShowingAll({ x: 0, y: 0, zoom: 1 }, [box(100, 30), box(250, 30)], room, 0.5), { x: -64, y: 0, zoom: 1 });
  assert.deepEqual(viewShowingAll({ x: 0, y: 0, zoom: 1 }, [box(30, 30), box(130, 30)], room, 0.5), { x: 0, y: 0, zoom: 1 }, "all in view");
  // 428 wide together: zoomed out to 352 / 428 and centred.
  const fitted = viewShowingAll({ x: 0, y: 0, zoom: 1 }, [box(0, 0), box(238, 0)], room, 0.5);
  assert.ok(Math.abs(fitted.zoom - 352 / 428) < 1e-9 && Math.abs(fitted.x - (200 - 214 * fitted.zoom)) < 1e-9, JSON.stringify(fitted));
  assert.equal(viewShowingAll({ x: 0, y: 0, zoom: 1 }, [box(0, 0), box(2000, 0)], room, 0.5).zoom, 0.5);
});

test("three notches of the wheel double the picture, within its limits", () => {
  let zoom = 1;
  for (let notch = 0; notch < 3; ++notch) zoom = zoomAfterWheel(zoom, -100);
  assert.equal(zoom, 2);
  for (let notch = 0; notch < 3; ++notch) zoom = zoomAfterWheel(zoom, 100);
  assert.equal(zoom, 1);
  assert.equal(zoomAfterWheel(16, -100), 16);
  assert.equal(zoomAfterWheel(0.1, 100), 0.1);
});

test("the room around a zoomed picture is what keeps the point where it stands, and no more", () => {
  const view = { left: 100, top: 50, width: 400, height: 300 };
  const cases = [
    // 800 × 480, its point at (0.3, 0.7) kept at (220, 260): it covers the view but below.
    { size: { width: 800, height: 480 }, share: { x: 0.3, y: 0.7 }, at: { x: 220, y: 260 }, want: { left: 0, top: 0, right: 0, bottom: 0 } },
    // Its bottom right corner kept near the view's top left: room right of it and below it.
    { size: { width: 800, height: 480 }, share: { x: 1, y: 1 }, at: { x: 150, y: 80 }, want: { left: 0, top: 0, right: 350, bottom: 270 } },
    // Its top left corner kept at the view's middle.
    { size: { width: 800, height: 480 }, share: { x: 0, y: 0 }, at: { x: 300, y: 200 }, want: { left: 200, top: 150, right: 0, bottom: 0 } },
    // A wide picture shorter than the view, held by its bottom: room above and below.
    { size: { width: 800, height: 200 }, share: { x: 0.5, y: 1 }, at: { x: 300, y: 300 }, want: { left: 0, top: 50, right: 0, bottom: 50 } },
  ];
  for (const { size, share, at, want } of cases) assert.deepEqual(slackFor(view, size, share, at), want, JSON.stringify({ share, at }));
  // Beside the picture, the wheel zooms about the picture's nearest point, where it stands.
  const area = { left: 100, top: 50, width: 400, height: 240 };
  assert.deepEqual(zoomPoint(area, { x: 300, y: 340 }), { share: { x: 0.5, y: 1 }, client: { x: 300, y: 290 } });
  assert.deepEqual(zoomPoint(area, { x: 200, y: 110 }), { share: { x: 0.25, y: 0.25 }, client: { x: 200, y: 110 } });
});

test("a small region's grips are drawn outside it, clear of its inside", () => {
  const shape: Shape = { kind: "rect", mode: "center_size_angle", center: { x: 500, y: 300 }, size: { width: 30, height: 20 }, angle: 30 };
  const by = 7;
  for (const grip of shapeGrips(shape, 1)) {
    const drawn = gripOutside(shape, grip, by);
    // In the rectangle's own frame, the grip's middle lies `by` out past each edge it sits on.
    const c = Math.cos((30 * Math.PI) / 180);
    const s = Math.sin((30 * Math.PI) / 180);
    const v = { x: drawn.x - 500, y: drawn.y - 300 };
    const local = { x: v.x * c - v.y * s, y: v.x * s + v.y * c };
    if (grip.role === "turn") {
      assert.deepEqual(drawn, grip.at);
      continue;
    }
    const [, sx, sy] = grip.key.split(":").map(Number);
    assert.ok(close(local.x, sx * (15 + by)) && close(local.y, sy * (10 + by)), `${grip.key}: ${JSON.stringify(local)}`);
  }
});
