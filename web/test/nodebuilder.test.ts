import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { readGraph } from "../src/design/graph_model.ts";
import {
  buildLine,
  lineMarks,
  listedDiagnostics,
  readBuildAnswer,
  warningLine,
} from "../src/nodebuilder/build_answer.ts";
import { addedSentence, planAddition, walkChart } from "../src/nodebuilder/chart_add.ts";
import { checkSummary } from "../src/nodebuilder/check_texts.ts";
import { buildText, checksText, inUseRefusal, readNodeList } from "../src/nodebuilder/node_list.ts";
import { nodeNameProblem } from "../src/nodebuilder/node_name.ts";
import { keptLog, LOG_LINES } from "../src/nodebuilder/install_log.ts";
import { caseLabel, keptSentence, proposedName, readCases } from "../src/nodebuilder/try_texts.ts";

describe("a new node's name", () => {
  test("is checked before it is sent", () => {
    const lower = "publisher/name, in lower case with underscores, like acme/hole_gauge.";
    const cases: [string, string | undefined][] = [
      ["", "Name it publisher/name, like acme/hole_gauge."],
      ["  ", "Name it publisher/name, like acme/hole_gauge."],
      ["acme/Hole", lower],
      ["acme", lower],
      ["acme/hole/gauge", lower],
      ["acme//hole", lower],
      ["1acme/hole", lower],
      ["acme/_hole", lower],
      ["acme/hole-gauge", lower],
      ["acme/hole_gauge", undefined],
      ["a/b2_c", undefined],
    ];
    for (const [name, problem] of cases) assert.equal(nodeNameProblem(name), problem, name);
  });
});

describe("the build's answer", () => {
  // The compiler's own answer for two errors: both located, then its summary without a place.
  const twoErrors = JSON.stringify({
    built: false,
    bytes: null,
    cargo: null,
    diagnostics: [
      { level: "warning", message: "unused variable: `q`", file: "src/lib.rs", line: 17, label: "", rendered: "w" },
      { level: "error", message: "mismatched types", file: "src/lib.rs", line: 17, label: "expected `u32`", rendered: "e1" },
      { level: "error", message: "struct `Outputs` has no field named `zzz`", file: "src/lib.rs", line: 26, rendered: "e2" },
      { level: "warning", message: "unused import", file: "src/lib.rs", line: 9, rendered: "w2" },
      { level: "error", message: "aborting due to 2 previous errors", file: null, line: null, rendered: "a" },
    ],
  });

  test("a build with two errors is not built with 2 errors, both lines marked over warnings", () => {
    const build = readBuildAnswer({ stdout: twoErrors, stderr: "" });
    assert.equal(buildLine(build), "Not built: 2 errors.");
    assert.deepEqual([...lineMarks(build, "src/lib.rs")].sort(), [[17, "error"], [26, "error"], [9, "warning"]]);
    assert.equal(lineMarks(build, "node.toml").size, 0);
    assert.deepEqual(listedDiagnostics(build).map((d) => d.rendered), ["e1", "e2", "a", "w", "w2"]);
  });

  test("the build line in each case", () => {
    const cases: [string, string, string][] = [
      ['{"built":true,"bytes":122698,"cargo":null,"diagnostics":[]}', "", "Built, 120 KB."],
      ['{"built":true,"bytes":1025,"diagnostics":[]}', "", "Built, 2 KB."],
      ['{"built":false,"problem":"no cargo","diagnostics":[]}', "", "Not built: Rust is not installed."],
      [
        '{"built":false,"problem":"Rust is installed but cannot build WebAssembly yet: the `wasm32-unknown-unknown` target is missing.","diagnostics":[]}',
        "",
        "Not built: Rust is installed but cannot build WebAssembly yet: the `wasm32-unknown-unknown` target is missing.",
      ],
      ['{"built":false,"diagnostics":[{"level":"error","message":"x","file":"src/lib.rs","line":3}]}', "", "Not built: 1 error."],
      ['{"built":false,"cargo":"linker failed","diagnostics":[]}', "", "Not built."],
      ["", "error: the node folder is gone", "Not built."],
    ];
    for (const [stdout, stderr, line] of cases) assert.equal(buildLine(readBuildAnswer({ stdout, stderr })), line, stdout);
  });

  test("an answer that is not JSON keeps the standard error as the output", () => {
    const build = readBuildAnswer({ stdout: "", stderr: "error: the node folder is gone\n" });
    assert.equal(build.built, false);
    assert.equal(build.output, "the node folder is gone");
  });

  test("warnings after a good build are counted", () => {
    const one = readBuildAnswer({ stdout: '{"built":true,"bytes":10,"diagnostics":[{"level":"warning","message":"w"}]}', stderr: "" });
    assert.equal(warningLine(one), "1 warning below.");
    const none = readBuildAnswer({ stdout: '{"built":true,"bytes":10,"diagnostics":[]}', stderr: "" });
    assert.equal(warningLine(none), undefined);
  });
});

describe("the projects table", () => {
  const nodes = readNodeList([
    { folder: "l/nodes/a", id: "acme/a", state: "built", checks: { fail: 2, pass: 3 }, used_by: [
      { file: "pipeline.toml", nodes: ["a"] },
      { file: ".pipeline.draft.toml", nodes: ["a", "a_2"] },
    ] },
    { id: "acme/gone", state: "missing", used_by: [] },
    { folder: "l/nodes/b", id: "acme/b", state: "not built", problem: "bad toml", used_by: [{ file: ".pipeline.draft.toml", nodes: ["b"] }] },
    { folder: "l/nodes/c", id: "acme/c", state: "built", checks: { fail: 0, pass: 7 }, used_by: [] },
  ]);

  test("build and checks columns", () => {
    assert.deepEqual(nodes.map(buildText), ["built", "folder gone", "node.toml does not read", "built"]);
    assert.deepEqual(nodes.map((n) => checksText(n, true)), ["2 to fix", "–", "checking…", "all 7 pass"]);
  });

  test("a node on the chart is refused with who uses it, each user once", () => {
    assert.deepEqual(nodes.map((n) => n.usedBy), [["a", "a_2"], [], ["b"], []]);
    assert.equal(inUseRefusal(["b"]), "Used on the chart by the node b. Remove it on Design first, then delete.");
    assert.equal(inUseRefusal(["a", "a_2"]), "Used on the chart by the nodes a, a_2. Remove them on Design first, then delete.");
  });
});

describe("the check's summary", () => {
  test("counts failures, else passes", () => {
    const row = (state: string) => ({ check: "c", state, message: "" });
    assert.equal(checkSummary([row("pass"), row("fail")]), "1 thing to fix before it can be deployed.");
    assert.equal(checkSummary([row("fail"), row("fail")]), "2 things to fix before it can be deployed.");
    assert.equal(checkSummary([row("pass"), row("pass"), row("note")]), "2 of 2 pass.");
  });
});

describe("adding a node to the chart", () => {
  const image = { name: "image", required: true, types: ["image"] };
  const mask = { name: "mask", required: false, types: ["image"] };
  const camera = (id: string, next?: unknown) => ({
    id,
    type: "camera_source",
    ...(next ? { next } : {}),
    out: [
      { name: "image", type: "image" },
      { name: "status", type: "run_status", engine: true },
    ],
  });

  test("an empty chart makes the added node the start, with nothing wired", () => {
    const plan = planAddition("p.toml", "acme/hole_gauge", [image, mask], readGraph({ node: [] }));
    assert.deepEqual(plan.commands, [
      ["add", "p.toml", "hole_gauge", "acme/hole_gauge"],
      ["connect", "p.toml", "--start", "hole_gauge"],
    ]);
    assert.equal(
      addedSentence(plan, "acme/hole_gauge", "0.1.0"),
      "Added hole_gauge, an acme/hole_gauge 0.1.0, at the start. pipeline.lock pins its build at the next lock.",
    );
  });

  test("a taken id gets _2, and the node goes after the end of the walk, wired to the nearest picture", () => {
    const graph = readGraph({
      start: "cam",
      node: [
        camera("cam", "gate"),
        { id: "gate", type: "decide", next: { pass: "hole_gauge", fail: "cam2" }, out: [] },
        camera("cam2", "gate"),
        { id: "hole_gauge", type: "acme/hole_gauge", out: [{ name: "region", type: "region" }] },
      ],
    });
    // The first branch of the decision ("fail" in branch order), then back to the decision: a loop.
    assert.deepEqual(walkChart(graph).map((n) => n.id), ["cam", "gate", "cam2"]);
    const plan = planAddition("p.toml", "acme/hole-gauge", [image, mask], graph);
    assert.equal(plan.id, "hole_gauge_2");
    assert.deepEqual(plan.commands, [
      ["add", "p.toml", "hole_gauge_2", "acme/hole-gauge", "--set", "image=cam2.image"],
      ["connect", "p.toml", "cam2", "hole_gauge_2"],
    ]);
    assert.equal(
      addedSentence(plan, "acme/hole-gauge", "1.0.0"),
      "Added hole_gauge_2, an acme/hole-gauge 1.0.0, after cam2. It reads cam2.image. pipeline.lock pins its build at the next lock.",
    );
  });

  test("a chart whose start is missing counts as empty", () => {
    const graph = readGraph({ start: "nowhere", node: [camera("cam")] });
    assert.equal(planAddition("p.toml", "acme/x", [image], graph).after, undefined);
  });
});

describe("keeping an answer as a test", () => {
  const cases = readCases([
    { name: "clean", finds_nothing: false, picture: "nodes/x/truth/clean.png" },
    { name: "clean_2", finds_nothing: false, picture: "nodes/x/truth/clean.png" },
    { name: "off", finds_nothing: true, picture: "nodes/x/truth/clean.png" },
  ]);

  test("the proposed name is the picture's, free of the tests already kept", () => {
    assert.equal(proposedName("nodes/x/truth/clean.png", cases), "clean_3");
    assert.equal(proposedName("C:\\parts\\Bright Spot.PNG", cases), "bright_spot");
    assert.equal(proposedName("", cases), "test");
    assert.deepEqual(cases.map(caseLabel), ["clean", "clean_2", "off (finds nothing)"]);
  });

  test("what keeping says", () => {
    const after = " Check holds the node to it from now on.";
    assert.equal(keptSentence("new", "a", false), `Saved the test a.${after}`);
    assert.equal(keptSentence("new", "clean", true), `Replaced the test clean.${after}`);
    assert.equal(keptSentence("again", "clean", true), `Recorded the test clean again.${after}`);
  });
});

describe("the toolchain install's log", () => {
  test("keeps the last lines only", () => {
    let log: string[] = [];
    for (let i = 1; i <= LOG_LINES + 5; i += 1) log = keptLog(log, `line ${i}`);
    assert.equal(log.length, LOG_LINES);
    assert.equal(log[0], "line 6");
    assert.equal(log.at(-1), `line ${LOG_LINES + 5}`);
  });
});
