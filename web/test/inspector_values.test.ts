import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { acceptsType, emptyChoice, referenceCandidates, splitBand, withBand } from "../src/design/inspector/candidates.ts";
import { paramAnchor, rowTitle } from "../src/design/inspector/help.ts";
import type { GraphNode, Manifest } from "../src/design/inspector/records.ts";
import { recordRowsText, recordTableValue } from "../src/design/inspector/record_value.ts";
import {
  changeRegionField,
  newRegion,
  placeRegion,
  readRegion,
  regionText,
  SEVERAL_SHAPES,
} from "../src/design/inspector/region_value.ts";
import { runTime, valueText } from "../src/design/inspector/results_text.ts";
import { LEFTOVER_HINT, settingGroups } from "../src/design/inspector/rows.ts";
import {
  checkBoxChecked,
  checkBoxValue,
  namesValue,
  numberFieldValue,
  numberListValue,
} from "../src/design/inspector/value_text.ts";
import { RowWriteQueue, writeArgv, writtenAnywayNotes } from "../src/design/inspector/write_queue.ts";
import { checkOutcome } from "../src/design/inspector/expression_check.ts";
import { nodeRecord } from "../src/design/inspector/node_results.ts";

describe("number fields", () => {
  const field = { path: "threshold", required: false, defaultValue: 8, current: 12 };
  const cases: Array<[string, string, string | { refused: string }]> = [
    ["the default of an optional setting unsets it", "8.0", ""],
    ["another number is written as typed", " 0.5 ", "0.5"],
    ["an empty field unsets", "", ""],
    ["a word is refused", "eight", { refused: "That is not a number, so threshold stays 12. Type digits, like 8 or 0.5." }],
  ];
  for (const [name, typed, wanted] of cases) {
    test(name, () => {
      const written = numberFieldValue(field, typed);
      if (typeof wanted === "string") assert.deepEqual(written, { ok: true, value: wanted });
      else assert.deepEqual(written, { ok: false, message: wanted.refused });
    });
  }
  test("a required setting writes its default; an unset one stays at its standard value", () => {
    assert.deepEqual(numberFieldValue({ ...field, required: true }, "8"), { ok: true, value: "8" });
    assert.deepEqual(numberFieldValue({ ...field, current: undefined }, "x"), {
      ok: false,
      message: "That is not a number, so threshold stays at its standard value. Type digits, like 8 or 0.5.",
    });
  });
});

describe("lists of numbers", () => {
  const cases: Array<[string, string, string | null]> = [
    ["[4, 1.5 ,2]", "f32", "[4.0, 1.5, 2.0]"],
    ["  [ 3 ,  7 ] ", "int", "[3, 7]"],
    ["1e3 -2", "f64", "[1000.0, -2.0]"],
    ["", "f64", ""],
    ["[ ]", "u32", ""],
    ["4, x", "f64", null],
  ];
  for (const [typed, item, wanted] of cases) {
    test(`${JSON.stringify(typed)} as ${item}`, () => {
      const written = numberListValue("gaps", typed, item);
      if (wanted === null) assert.deepEqual(written, { ok: false, message: "gaps is a list of numbers, such as 4.0, 1.0" });
      else assert.deepEqual(written, { ok: true, value: wanted });
    });
  }
});

describe("check boxes", () => {
  const cases: Array<[string, { required: boolean; defaultValue: unknown; preview?: string }, unknown, boolean, string]> = [
    ["preview switch, unset", { required: false, defaultValue: undefined, preview: "default" }, undefined, true, "false"],
    ["preview switch, written off", { required: false, defaultValue: undefined, preview: "default" }, false, false, ""],
    ["optional, default true, unset", { required: false, defaultValue: true }, undefined, true, "false"],
    ["optional, default false, written true", { required: false, defaultValue: false }, true, true, ""],
    ["required, default false", { required: true, defaultValue: false }, undefined, false, "true"],
  ];
  for (const [name, setting, value, checked, toggled] of cases) {
    test(name, () => {
      assert.equal(checkBoxChecked(setting, value), checked);
      assert.equal(checkBoxValue(setting, !checked), toggled);
    });
  }
});

test("chosen names: JSON strings in brackets, empty at the default", () => {
  assert.equal(namesValue(["a", "it's"], false, []), '["a", "it\'s"]');
  assert.equal(namesValue([], false, undefined), "");
  assert.equal(namesValue(["x"], false, ["x"]), "");
  assert.equal(namesValue([], true, []), "[]");
});

describe("record tables", () => {
  const columns = [
    { name: "name", type: "string" },
    { name: "limit", type: "f64" },
    { name: "count", type: "int" },
    { name: "at.x", type: "f64" },
    { name: "at.y", type: "f64" },
    { name: "on", type: "bool" },
  ];
  test("a text with a single quote goes in double quotes; whole floats carry .0; dotted columns nest", () => {
    const rows = [
      { name: "operator's pick", limit: 3, count: "4", at: { x: 1, y: 2.5 }, on: true },
      { name: "plain", limit: "0.25", on: "false" },
    ];
    assert.equal(
      recordRowsText(rows, columns),
      "[{ name = \"operator's pick\", limit = 3.0, count = 4, at = { x = 1.0, y = 2.5 }, on = true }, " +
        "{ name = 'plain', limit = 0.25, on = false }]",
    );
  });
  test("an object typed as JSON is an inline table; the default list of an optional setting unsets", () => {
    assert.equal(recordRowsText([{ name: '{"a": [1, "b"]}' }], columns), "[{ name = { a = [1, 'b'] } }]");
    assert.equal(recordTableValue([], columns, false, undefined), "");
    assert.equal(recordTableValue([{ name: "a" }], columns, false, [{ name: "a" }]), "");
    assert.equal(recordTableValue([], columns, true, undefined), "[]");
  });
  test("a chain row leaves out the cells of other operations; a list cell is an array", () => {
    const chain = [
      { name: "kind", type: "string" },
      { name: "radius", type: "f64", ops: ["blur"] },
      { name: "level", type: "int", ops: ["binarize"] },
      { name: "color", type: "list", item_type: "f32" },
    ];
    assert.equal(
      recordRowsText([{ kind: "blur", radius: 2, level: 9, color: "[1, 0.5 2]" }], chain),
      "[{ kind = 'blur', radius = 2.0, color = [1.0, 0.5, 2.0] }]",
    );
  });
});

describe("record table columns", () => {
  test("a list's entries: one-word columns hidden, optional ones folded unless they stand alone", async () => {
    const { entryColumns, shownColumns } = await import("../src/design/inspector/chain_columns.ts");
    const table = entryColumns({
      path: "field",
      type: "list",
      entry: [
        { name: "name", type: "string", required: true },
        { name: "kind", type: "enum", values: ["normalized"] },
        { name: "design", type: "string", column: true },
        { name: "length", type: "int" },
      ] as never,
    });
    assert.deepEqual(table.map((c) => c.path), ["name", "kind", "design", "length"]);
    const { shown, folded } = shownColumns(table);
    assert.deepEqual([shown.map((c) => c.path), folded.map((c) => c.path)], [["name", "design"], ["length"]]);
    const optional = shownColumns(entryColumns({ path: "keys", entry: [{ name: "a", type: "f32" }, { name: "b", type: "f32" }] as never }));
    assert.deepEqual([optional.shown.map((c) => c.path), optional.folded], [["a", "b"], []]);
  });
  test("a chain: its key first with the operation words, each operation's own words in its rows", async () => {
    const { cellChoices, chainColumns, columnApplies, shownColumns } = await import("../src/design/inspector/chain_columns.ts");
    const columns = chainColumns({
      path: "op",
      type: "chain",
      clause_key: "kind",
      clause: [
        { name: "Threshold", op: "binarize", param: [{ path: "mode", type: "enum", values: ["otsu", "fixed"] }, { path: "size", type: "f32" }] },
        { name: "Adaptive", op: "adaptive", param: [{ path: "mode", type: "enum", values: ["mean", "niblack"] }, { path: "size", type: "f32" }, { path: "bias", type: "f32" }] },
        { name: "Blob filter", op: "filter", param: [{ path: "feature", type: "field_name" }, { path: "mode", type: "enum", values: ["otsu"] }, { path: "size", type: "f32" }] },
      ],
    });
    assert.deepEqual(
      columns.map((c) => [c.path, c.ops, c.values, c.required, c.column ?? false]),
      [
        ["kind", undefined, ["binarize", "adaptive", "filter"], true, false],
        ["mode", undefined, ["otsu", "fixed", "mean", "niblack"], false, false],
        ["size", undefined, undefined, false, true],
        ["bias", ["adaptive"], undefined, false, false],
        ["feature", ["filter"], undefined, true, false],
      ],
    );
    const mode = columns[1];
    assert.deepEqual(cellChoices(mode, "adaptive"), ["mean", "niblack"]);
    assert.deepEqual(cellChoices(mode, ""), ["otsu", "fixed", "mean", "niblack"]);
    assert.deepEqual([columnApplies(columns[3], "binarize"), columnApplies(columns[3], "adaptive"), columnApplies(columns[3], "")], [false, true, true]);
    const { shown, folded } = shownColumns(columns);
    assert.deepEqual([shown.map((c) => c.path), folded.map((c) => c.path)], [["kind", "size", "feature"], ["mode", "bias"]]);
  });
});

describe("regions", () => {
  test("a new region is the standard rectangle", () => {
    assert.equal(
      regionText(newRegion()),
      '{ kind = "rect", mode = "top_left_size", top_left = { x = 20.0, y = 20.0 }, size = { width = 100.0, height = 60.0 } }',
    );
  });
  test("on each of a list of fixtures: replicate, no relative_to, centred, unturned", () => {
    const read = readRegion({ kind: "rect", mode: "top_left_size", top_left: { x: 20, y: 20 }, size: { width: 100, height: 60 }, angle: 30 });
    assert.ok(read.ok);
    const onOne = placeRegion(read.region, { on: "fixture", output: "fix.pose" });
    const placed = placeRegion(onOne, { on: "each", output: "find.fixtures" });
    assert.equal(
      regionText(placed),
      '{ kind = "rect", mode = "top_left_size", top_left = { x = -50.0, y = -30.0 }, size = { width = 100.0, height = 60.0 }, replicate = "find.fixtures" }',
    );
  });
  test("taken off the fixture, the top left corner goes to 20, 20", () => {
    const read = readRegion({ kind: "polygon", points: [[-5, -5], [5, -5], [0, 5.12345]], relative_to: "a.pose" });
    assert.ok(read.ok);
    assert.equal(
      regionText(placeRegion(read.region, { on: "picture" })),
      '{ kind = "polygon", points = [[20.0, 20.0], [30.0, 20.0], [25.0, 30.123]] }',
    );
  });
  test("angles and ring sector defaults are written when set or written before", () => {
    const written = readRegion({ kind: "rect", mode: "center_size_angle", center: { x: 1, y: 2 }, size: { width: 3, height: 4 }, angle: 0 });
    assert.ok(written.ok);
    assert.match(regionText(written.region), /angle = 0\.0 \}$/);
    const ring = readRegion({ kind: "ring_sector", center: { x: 0, y: 0 }, size: { width: 10, height: 10 }, sweep: 90 });
    assert.ok(ring.ok);
    assert.equal(
      regionText(ring.region),
      '{ kind = "ring_sector", center = { x = 0.0, y = 0.0 }, size = { width = 10.0, height = 10.0 }, sweep = 90.0 }',
    );
  });
  test("impossible numbers are refused, naming what the file keeps; unfinished ones wait", () => {
    const read = readRegion({ kind: "rect", mode: "top_left_bottom_right", top_left: { x: 0, y: 0 }, bottom_right: { x: 9, y: 9 } });
    assert.ok(read.ok);
    assert.deepEqual(changeRegionField(read.region, "left", "10", "0"), {
      ok: false,
      message: "The left edge cannot be right of the right edge. The file keeps 0.",
    });
    assert.deepEqual(changeRegionField(newRegion(), "w", "-1", "100"), {
      ok: false,
      message: "A width cannot be less than 0. The file keeps 100.",
    });
    assert.deepEqual(changeRegionField(newRegion(), "w", "-", "100"), { ok: "waiting" });
  });
  test("shapes the panel cannot edit say so", () => {
    assert.deepEqual(readRegion({ kind: "ellipse" }), { ok: false, message: "This is a ellipse region, which this panel cannot edit yet." });
    assert.deepEqual(readRegion({ add: [] }), { ok: false, message: SEVERAL_SHAPES });
  });
});

describe("reference candidates", () => {
  const nodes: GraphNode[] = [
    { id: "cam", type: "camera_source", next: "find", out: [{ name: "image", type: "image", member: ["red"] as never }] },
    {
      id: "find",
      type: "blob",
      next: { true: "me" },
      out: [
        { name: "blobs", type: "array<blob>", member: [{ name: "area", type: "f64" }] },
        { name: "count", type: "int", produced: false },
        { name: "centre", type: "point" },
      ],
    },
    { id: "me", type: "x", next: "after" },
    { id: "after", type: "y", out: [{ name: "late", type: "f64" }] },
  ];
  const variables = [{ name: "limit", type: "f64" }, { name: "who", type: "string" }];
  test("earlier nodes in node order, members when the output itself is not accepted, then variables", () => {
    assert.deepEqual(referenceCandidates(nodes, "me", ["f64"], variables), ["find.blobs.area", "var.limit"]);
    assert.deepEqual(referenceCandidates(nodes, "me", ["image"], variables), ["cam.image"]);
    assert.deepEqual(referenceCandidates(nodes, "me", ["any"], []), ["cam.image", "find.blobs", "find.centre"]);
  });
  test("type acceptance", () => {
    assert.equal(acceptsType(["array"], "array<blob>"), true);
    assert.equal(acceptsType(["array<edge>"], "array<blob>"), false);
    assert.equal(acceptsType(["f64"], "any"), true);
    assert.equal(acceptsType([], "point"), true);
  });
  test("colour bands and the empty choice", () => {
    assert.deepEqual(splitBand("cam.image.green"), { reference: "cam.image", band: "green" });
    assert.deepEqual(splitBand("cam.red"), { reference: "cam.red", band: "whole" });
    assert.equal(withBand("cam.image", "blue"), "cam.image.blue");
    assert.equal(emptyChoice([], true, ""), "(nothing yet)");
    assert.equal(emptyChoice(["a"], false, "a"), "(none)");
    assert.equal(emptyChoice(["a"], true, "a"), undefined);
  });
});

describe("rows and rails", () => {
  const manifest: Manifest = {
    type: { id: "measure" },
    input: [
      { name: "image", types: ["image"], group: "Picture" },
      { name: "source", types: ["blob"] },
      { name: "source", types: ["edge"] },
      { name: "old", types: ["f64"], when: "params.mode == 'old'" },
      { name: "gauge", types: ["f64"] },
      { name: "spare", types: ["f64"], when: "params.mode == 'old'" },
    ],
    param: [
      { path: "limit", type: "f64", group: "Limits" },
      { path: "checks[].name", type: "string", group: "Checks", required: true },
      { path: "checks[].max", type: "f64" },
      { path: "note", type: "string" },
    ],
  };
  const node: GraphNode = {
    id: "m",
    type: "measure",
    params: { old: "x.y" },
    in: [{ name: "image", type: "image" }, { name: "source", type: "edge<x>" }],
  };
  test("groups in manifest order, inputs first, alternatives by type, leftovers marked, columns gathered", () => {
    const groups = settingGroups(manifest, node);
    assert.deepEqual(groups.map((g) => g.name), ["Limits", "Checks", "Parameters", "Picture"]);
    const limits = groups[0];
    // An input nothing feeds yet is still a row; one of another mode only while it holds a value.
    assert.deepEqual(limits.rows.map((r) => r.path), ["source", "old", "gauge", "limit"]);
    assert.equal(limits.rows[2].param.required, true);
    assert.deepEqual(limits.rows[0].param.types, ["edge"]);
    assert.equal(limits.rows[1].leftover, true);
    assert.equal(limits.rows[1].param.hint, LEFTOVER_HINT);
    assert.equal(limits.rows[1].param.required, false);
    assert.deepEqual(groups[1].lists.map((l) => [l.path, l.required, l.columns.map((c) => c.path)]), [["checks", true, ["name", "max"]]]);
  });
  test("a camera named hides the device setting", () => {
    const camera: Manifest = { type: { id: "camera_source" }, param: [{ path: "camera" }, { path: "device", default: "auto" }] };
    const rows = settingGroups(camera, { id: "c", type: "camera_source", params: { camera: "top" } })[0].rows;
    assert.deepEqual(rows.map((r) => r.path), ["camera"]);
  });
});

test("an input's condition over the node's settings", async () => {
  const { inputApplies } = await import("../src/design/inspector/input_when.ts");
  const defaults = (path: string) => ({ mode: "all_pass", "out.on": true })[path];
  const cases: [string | undefined, Record<string, unknown>, boolean | undefined][] = [
    [undefined, {}, true],
    ["params.mode != 'expression'", {}, true],
    ["params.mode != 'expression'", { mode: "expression" }, false],
    ["params.mode == 'expression' or params.mode == 'any_fail'", { mode: "any_fail" }, true],
    ["params.out.on and params.mode == 'all_pass'", { out: { on: false } }, false],
    ["not params.out.on", {}, false],
    ["params.count > 2", {}, undefined],
    ["(params.a == 'x')", {}, undefined],
  ];
  for (const [when, params, applies] of cases) assert.equal(inputApplies(when, params, defaults), applies, when);
});

test("help: titles, anchors", () => {
  assert.equal(rowTitle(undefined, "How bright a pixel must be. More words."), "How bright a pixel must be.");
  assert.equal(rowTitle(undefined, "A range - with a dash."), "");
  assert.equal(rowTitle("The hint", "x"), "The hint");
  assert.equal(paramAnchor("Checks[].Max value"), "param-checks-max-value");
});

test("results: recorded values as the tab writes them, and run times", () => {
  const length = { length: 1, angle: 0, time: 0, intensity: 0, count: 0 };
  const cases: [unknown, string][] = [
    [undefined, "not measured"],
    [{ kind: "absent", reason: "none" }, "nothing found: none"],
    [{ kind: "absent", reason: "did_not_run", detail: "no picture" }, "nothing found: did_not_run: no picture"],
    [{ calibrated: false, dim: length, kind: "scalar", units: "px", value: 2.5 }, "2.5 px"],
    [{ calibrated: false, dim: { ...length, length: 0 }, kind: "scalar", units: "", value: 3 }, "3"],
    [{ calibrated: false, dim: length, kind: "scalar", units: "px", value: null }, "not a number px"],
    [{ kind: "status", axis: "status", value: "pass" }, "pass"],
    [{ kind: "bool", value: false }, "false"],
    [{ kind: "point", x: 1, y: 2.345 }, "(1.00, 2.35) px"],
    [{ kind: "point", x: 1, y: 2, mm_per_px: 0.5 }, "(0.50, 1.00) mm"],
    [{ kind: "point", x: 1, y: 2, mm_per_px: 0.5, robot: [], robot_mm: [10, 20.125] }, "(10.00, 20.13) mm"],
    [
      { kind: "array", of: [{ kind: "record", fields: [{ name: "a", value: { kind: "str", value: "b" } }, { name: "n", value: { kind: "int", value: 4 } }] }] },
      "[{ a: b, n: 4 }]",
    ],
    [{ kind: "array", of: [] }, "[]"],
    [{ kind: "opaque", rendered: "image 64x64 Rgb8, uncalibrated" }, "image 64x64 Rgb8, uncalibrated"],
  ];
  for (const [value, text] of cases) assert.equal(valueText(value), text, JSON.stringify(value));
  assert.equal(runTime("run-20250304-091512"), "2025-03-04 09:15");
  assert.equal(runTime(undefined), "?");
});

test("writes of one row run one after another, and an unchanged value is not sent", async () => {
  assert.deepEqual(writeArgv("p", "n", "a", "", false), ["unset", "p", "n", "a"]);
  assert.deepEqual(writeArgv("p", "n", "a", "", true), ["set", "p", "n", "a", ""]);
  const queue = new RowWriteQueue();
  const order: string[] = [];
  let release!: () => void;
  const first = queue.write("a", "1", () => new Promise((resolve) => (release = () => resolve(undefined))).then(() => void order.push("1")));
  const second = queue.write("a", "2", async () => void order.push("2"));
  const again = queue.write("a", "2", async () => void order.push("2 again"));
  await new Promise((resolve) => setTimeout(resolve, 5));
  assert.deepEqual(order, []);
  release();
  assert.deepEqual(await Promise.all([first, second, again]), ["sent", "sent", "unchanged"]);
  assert.deepEqual(order, ["1", "2"]);
  assert.deepEqual(await queue.write("b", "x", async () => "refused"), { failed: "refused" });
});

test("the engine's answers: check, notes of a write made anyway, a stale record", () => {
  assert.deepEqual(checkOutcome('{"advice":[],"expression":"a.b","ok":true,"yields":"bool"}'), { ok: true });
  assert.deepEqual(checkOutcome('{"advice":["use `x`: `y`"],"ok":true}'), { ok: true, reason: "use `x`: `y`" });
  assert.deepEqual(checkOutcome('{"advice":[],"ok":false,"refused":"parsing: the expression ended"}'), {
    ok: false,
    reason: "parsing: the expression ended",
  });
  assert.equal(checkOutcome(""), undefined);
  const stderr =
    "note: configuring node 'r': parsing the verdict expression: the expression ended\n" +
    "note: written anyway -- `velmor run` refuses this pipeline until that is put right\n";
  assert.equal(writtenAnywayNotes(stderr), "configuring node 'r': parsing the verdict expression: the expression ended");
  assert.equal(writtenAnywayNotes("note: something else entirely\n"), undefined);
  assert.equal(writtenAnywayNotes(""), undefined);
  const results = { nodes: [{ id: "a", run_status: "ok", outputs: {} }], stale: true };
  assert.equal(nodeRecord(results, "a")?.stale, true);
  assert.equal(nodeRecord({ ...results, stale: false }, "a")?.stale, false);
  assert.equal(nodeRecord(results, "b"), undefined);
});

test("registry names: the part of each line before a tab", async () => {
  const { registryNames } = await import("../src/design/inspector/registry_names.ts");
  assert.deepEqual(registryNames("top\t192.168.1.5\nside\n\n  \n"), ["top", "side"]);
});

test("a chain's columns: its discriminator first, a column of some operations marked with them", async () => {
  const { chainColumns } = await import("../src/design/inspector/chain_columns.ts");
  const columns = chainColumns({
    path: "steps",
    type: "chain",
    clause: [
      { name: "blur", param: [{ path: "radius", type: "f64" }, { path: "note", type: "string" }] },
      { name: "threshold", param: [{ path: "level", type: "int" }, { path: "note", type: "string" }] },
    ],
  });
  assert.deepEqual(
    columns.map((c) => [c.path, c.ops, c.values]),
    [
      ["op", undefined, ["blur", "threshold"]],
      ["radius", ["blur"], undefined],
      ["note", undefined, undefined],
      ["level", ["threshold"], undefined],
    ],
  );
});

test("the file chooser: where it opens, and the path a chosen file is written as", async () => {
  const { chosenFilePath, startFolder } = await import("../src/design/inspector/browse_listing.ts");
  const starts: [string, boolean, string][] = [
    ["", true, "."],
    ["pictures/good", true, "pictures/good"],
    ["", false, "."],
    ["model.onnx", false, "."],
    ["models/a.onnx", false, "models"],
    ["/abs/cal.toml", false, "/abs"],
    ["/cal.toml", false, "/"],
  ];
  for (const [value, folders, start] of starts) assert.equal(startFolder(value, folders), start, value);
  assert.deepEqual(
    [chosenFilePath(".", "a.png"), chosenFilePath("models", "a.onnx"), chosenFilePath("/", "x.toml")],
    ["a.png", "models/a.onnx", "/x.toml"],
  );
});

test("field names: the catalogue of the port whose fields a setting chooses, and the chosen ones", async () => {
  const { catalogueFieldNames, chosenFieldNames } = await import("../src/design/inspector/fields.ts");
  const manifest: Manifest = {
    type: { id: "blob_analysis" },
    param: [{ path: "features.compute", type: "list", item_type: "field_name", default: ["area", "centroid"] }],
    port: [{ name: "count" }, { name: "blobs", fields_from: "features.compute" }, { name: "stats", fields_from: "features.compute" }],
    field: [
      { of: "blobs", name: "area", type: "f32" },
      { of: "blobs", name: "principal_axis", type: "record" },
      { of: "blobs.principal_axis", name: "start_position", type: "point" },
      { of: "stats", name: "mean", type: "f32" },
      { of: "blobs", name: "area", type: "f32" },
    ],
  };
  assert.deepEqual(catalogueFieldNames(manifest), ["area", "principal_axis"]);
  assert.deepEqual(chosenFieldNames(manifest, { id: "b", type: "blob_analysis" }), ["area", "centroid"]);
  assert.deepEqual(chosenFieldNames(manifest, { id: "b", type: "blob_analysis", params: { "features.compute": ["perimeter"] } }), ["perimeter"]);
  assert.deepEqual(catalogueFieldNames({ type: { id: "x" } }), []);
  // The file may hold a dotted setting inside a table of its first part.
  const nested = { id: "b", type: "blob_analysis", params: { features: { compute: ["label"] } } };
  assert.deepEqual(chosenFieldNames(manifest, nested), ["label"]);
});

test("a setting at a dotted path, as a key of its own or inside tables", async () => {
  const { paramValue } = await import("../src/design/inspector/records.ts");
  const params = { "a.b": 1, c: { d: { e: 2 }, f: [3] }, g: "x" };
  const cases: [string, unknown][] = [["a.b", 1], ["c.d.e", 2], ["c.f", [3]], ["g", "x"], ["g.h", undefined], ["c.x", undefined], ["z", undefined]];
  for (const [path, value] of cases) assert.deepEqual(paramValue(params, path), value, path);
});

test("annotation layers: shapes and lines drawn, plain fields written beside them, choices kept per node", async () => {
  const { annotationLayers, layerKey, readLayerChoices, withChoices } = await import("../src/design/inspector/annotation_layers.ts");
  const manifest: Manifest = {
    type: { id: "blob_analysis" },
    param: [{ path: "features.compute", type: "list", item_type: "field_name", default: ["area"] }],
    port: [
      { name: "blobs", type: "array<record>", fields_from: "features.compute", caption: "{area}" },
      { name: "region", type: "region" },
      { name: "edge", type: "record" },
      { name: "output_image", type: "image" },
      { name: "count", type: "f32" },
    ],
    field: [
      { of: "blobs", name: "area", type: "f32" },
      { of: "blobs", name: "perimeter", type: "f32" },
      { of: "blobs", name: "centroid", type: "point" },
      { of: "blobs", name: "centreline", type: "array<point>", caption: "{centreline_length}" },
      { of: "blobs", name: "centreline_length", type: "f32" },
      { of: "blobs", name: "principal_axis", type: "record" },
      { of: "blobs.principal_axis", name: "start_position", type: "point" },
      { of: "blobs.principal_axis", name: "end_position", type: "point" },
      { of: "blobs", name: "stats", type: "record" },
      { of: "blobs.stats", name: "mean", type: "f32" },
      { of: "edge", name: "start_position", type: "point" },
      { of: "edge", name: "end_position", type: "point" },
      { of: "edge", name: "contrast", type: "f32" },
    ],
  };
  const node: GraphNode = {
    id: "b",
    type: "blob_analysis",
    params: { features: { compute: ["area", "perimeter", "centroid", "centreline", "centreline_length", "principal_axis", "stats"] } },
    out: [
      { name: "blobs", type: "array<record>" },
      { name: "region", type: "region", produced: false },
      { name: "edge", type: "record" },
      { name: "output_image", type: "image" },
      { name: "count", type: "f32" },
    ],
  };
  const names = (list: { name: string; on: boolean }[]) => list.map((layer) => `${layer.name}${layer.on ? "" : " (off)"}`);
  const layers = annotationLayers(manifest, node);
  assert.deepEqual(
    layers.map((held) => [held.output, names(held.drawn), names(held.written)]),
    [
      ["blobs", ["centroid", "centreline", "principal_axis"], ["area", "perimeter (off)", "centreline_length"]],
      ["edge", ["line"], []],
    ],
  );
  const choices = readLayerChoices(JSON.stringify({ b: { [layerKey("blobs", "written", "perimeter")]: true, [layerKey("blobs", "drawn", "centroid")]: false } }));
  assert.deepEqual(names(withChoices(layers, choices.b)[0].drawn), ["centroid (off)", "centreline", "principal_axis"]);
  assert.deepEqual(names(withChoices(layers, choices.b)[0].written), ["area", "perimeter", "centreline_length"]);
  assert.deepEqual(readLayerChoices("not json"), {});
  assert.deepEqual(annotationLayers(manifest, { ...node, out: [{ name: "output_image", type: "image" }] }), []);
});

test("a type of the inspection's own is told from the ones the program ships", async () => {
  const { isOwnType } = await import("../src/design/inspector/records.ts");
  const cases: [Manifest | undefined, boolean][] = [
    [undefined, false],
    [{ type: { id: "blob_analysis", plugin: "velmor-nodes-builtin" } }, false],
    [{ type: { id: "trigger", plugin: "velmor-comms" } }, false],
    [{ type: { id: "gauge", plugin: "gauge" } }, true],
    [{ type: { id: "gauge", custom: true } }, true],
  ];
  for (const [manifest, own] of cases) assert.equal(isOwnType(manifest), own, manifest?.type.id);
});
