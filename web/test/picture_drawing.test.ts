import { test } from "node:test";
import assert from "node:assert/strict";
import { addressLayer, outlinePath, pictureOverlay, poseTip, writtenLines } from "../src/design/picture_drawing.ts";
import type { OutputLayers } from "../src/design/inspector/annotation_layers.ts";

test("an element's address names its output and layer", () => {
  const cases: Array<[string, string[], string]> = [
    ["region", ["region"], "region"],
    ["blobs[3].centroid", ["blobs"], "centroid"],
    ["blobs[3].centreline.start_position..end_position", ["blobs"], "centreline"],
    ["blobs[3].start_position..end_position", ["blobs"], "line"],
    ["start_position..end_position", ["start_position", "end_position"], ""],
    ["rows[0][2].at", ["rows"], "at"],
    ["spots[1]", ["spots"], "spots"],
    ["stats.fixture.at", ["stats"], "fixture"],
  ];
  for (const [address, outputs, layer] of cases) assert.deepEqual(addressLayer(address), { outputs, layer }, address);
});

const blobs = (drawn: Record<string, boolean>, written: Record<string, boolean>): OutputLayers[] => [
  {
    output: "blobs",
    drawn: Object.entries(drawn).map(([name, on]) => ({ name, on })),
    written: Object.entries(written).map(([name, on]) => ({ name, on })),
  },
];

test("texts beside a drawing follow the written layers, the caption while its layers are on", () => {
  const defaults = blobs({}, { area: true, label: false });
  const fields = { area: "576.0 px²", label: "1.0" };
  const cases: Array<[string, Record<string, boolean>, string[]]> = [
    ["as by default: the caption", { area: true, label: false }, ["576.0 px²"]],
    ["another layer on: the caption and that one", { area: true, label: true }, ["576.0 px²", "label: 1.0"]],
    ["the captioned layer off: the others by name", { area: false, label: true }, ["label: 1.0"]],
    ["every layer off: nothing", { area: false, label: false }, []],
  ];
  for (const [what, written, want] of cases) {
    assert.deepEqual(writtenLines("blobs[0].bounding_box", "576.0 px²", fields, blobs({}, written), defaults), want, what);
  }
  // An output without written layers writes its caption as it is.
  assert.deepEqual(writtenLines("region", "a caption", { x: "1" }, [], []), ["a caption"]);
  assert.deepEqual(writtenLines("region", undefined, { x: "1" }, [], []), []);
});

test("a node's drawings are kept or left out by their layers", () => {
  const square = [
    { x: 20, y: 20 },
    { x: 44, y: 20 },
    { x: 44, y: 44 },
    { x: 20, y: 44 },
  ];
  const vectors = [
    { kind: "region", port: "region", shape: [{ kind: "rect", op: "add", points: square }] },
    { kind: "point", port: "blobs[0].centroid", at: { x: 32, y: 32 } },
    { fields: { area: "576.0 px²" }, kind: "region", label: "576.0 px²", port: "blobs[0].bounding_box", shape: [{ points: square }] },
    { kind: "line", port: "start_position..end_position", from: { x: 0, y: 0 }, to: { x: null, y: 3 } },
    { kind: "pose", port: "parts[0].fixture", at: { x: 5, y: 6 }, angle: 90 },
    { kind: "note", port: "", text: "gap.value: not measured", tone: "missing" },
  ];
  const layers = blobs({ centroid: true, bounding_box: false }, { area: true });
  const overlay = pictureOverlay(vectors, "blobs", () => ({ layers, defaults: layers }));
  assert.deepEqual(
    overlay.drawings.map((d) => [d.kind, d.found, d.points.length, d.text]),
    [
      // The search area, without caption or fields, is where the node looked.
      ["outline", false, 4, []],
      ["point", true, 1, []],
      // A point sent to infinity is dropped, the rest of the line kept.
      ["line", true, 1, []],
      ["pose", true, 1, []],
    ],
  );
  assert.deepEqual(overlay.notes, [{ text: "gap.value: not measured", tone: "missing" }]);
  // Switched on, the box is drawn as something found, with its caption.
  const on = blobs({ centroid: false, bounding_box: true }, { area: true });
  const shown = pictureOverlay(vectors, "blobs", () => ({ layers: on, defaults: on }));
  assert.deepEqual(
    shown.drawings.filter((d) => d.kind === "outline" && d.found).map((d) => d.text),
    [["576.0 px²"]],
  );
  assert.equal(shown.drawings.some((d) => d.kind === "point"), false);
  // An annotation's copies follow the layers of the node they came from.
  const asked: string[] = [];
  pictureOverlay([{ ...vectors[1], node: "blobs" }], "annotate", (node) => (asked.push(node), { layers: [], defaults: [] }));
  assert.deepEqual(asked, ["blobs"]);
});

test("outline paths and pose arrows", () => {
  assert.equal(outlinePath([{ x: 1, y: 2 }, { x: 3, y: 4 }], false), "M1 2 L3 4");
  assert.equal(outlinePath([{ x: 1, y: 2 }, { x: 3, y: 4 }, { x: 5, y: 2 }], true), "M1 2 L3 4 L5 2 Z");
  const tip = poseTip({ x: 10, y: 10 }, 90, 5);
  assert.ok(Math.abs(tip.x - 10) < 1e-9 && Math.abs(tip.y - 5) < 1e-9, "counter-clockwise is up on the picture");
});
