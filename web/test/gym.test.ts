import assert from "node:assert/strict";
import { describe, test } from "node:test";
import {
  boxFromDrag,
  brushEntry,
  dabsAlong,
  drawnEntries,
  drawnLabelCommand,
  entryOutline,
  objectEntry,
  paintEntry,
  pointOnPicture,
  roundedPoint,
} from "../src/gym/drawing.ts";
import {
  addArgv,
  captureStateText,
  cnnNodeIds,
  healthText,
  labelArgv,
  modelCutArgv,
  modelCutText,
  nodeModelArgv,
  nodeModelText,
  pipelineFile,
  newProjectArgv,
  regionArgv,
  scoreText,
  sourcesArgv,
  sourceText,
  toolchainProgress,
  trainArgv,
  trainProgress,
  unpackArgv,
  unpackedText,
  useArgv,
  type NodeModel,
} from "../src/gym/gym_forms.ts";
import { startTraining, stopTraining, trainingState } from "../src/gym/training.ts";
import { addOutcome, addOutcomeLines } from "../src/gym/add_outcome.ts";
import { nodeChoices, refusedText, sizeWarning } from "../src/gym/node_pictures.ts";
import type { ServerLayer } from "../src/server/client.ts";

describe("gym command lines", () => {
  test("labels, training and use", () => {
    assert.deepEqual(labelArgv("/i/gym/p", "000001", { class: "good" }), ["gym", "label", "/i/gym/p", "000001", "good"]);
    assert.deepEqual(labelArgv("/i/gym/p", "000001", "clear"), ["gym", "label", "/i/gym/p", "000001", "--clear"]);
    assert.deepEqual(trainArgv("g"), ["gym", "train", "g"]);
    assert.deepEqual(trainArgv("g", { epochs: " 12 ", flip: true }), ["gym", "train", "g", "--epochs", "12", "--flip"]);
    assert.deepEqual(useArgv("r", "cnn1", "/i/.pipeline.draft.toml", true), [
      "gym", "use", "r", "--node", "cnn1", "--pipeline", "/i/.pipeline.draft.toml", "--check",
    ]);
    assert.deepEqual(useArgv("r", "cnn1", "", false), ["gym", "use", "r", "--node", "cnn1"]);
  });

  test("sources name the pipeline file itself, whether the inspection was opened by folder or file", () => {
    const cases: Array<[string, string]> = [
      ["/i/line", "/i/line/pipeline.toml"],
      ["/i/line/", "/i/line/pipeline.toml"],
      ["/i/line/pipeline.toml", "/i/line/pipeline.toml"],
      ["/i/line/other.TOML", "/i/line/other.TOML"],
    ];
    for (const [opened, file] of cases) assert.equal(pipelineFile(opened), file, opened);
    assert.deepEqual(sourcesArgv("/i/line", "/i/line/gym/p"), ["gym", "sources", "/i/line/pipeline.toml", "/i/line/gym/p"]);
  });

  test("a region goes to the project, its numbers checked before anything runs", () => {
    const rect = { x: "8", y: " 8.5 ", width: "48", height: "48" };
    assert.deepEqual(regionArgv("g", rect), ["gym", "region", "g", "8,8.5,48,48", "--draft"]);
    assert.deepEqual(regionArgv("g", { ...rect, shrink: "2" }), ["gym", "region", "g", "8,8.5,48,48", "--shrink", "2", "--draft"]);
    assert.deepEqual(newProjectArgv("parts", "classify", "good, bad", " 8, 8,48,48 "), [
      "parts", "--task", "classify", "--class", "good", "--class", "bad", "--region", "8,8,48,48",
    ]);
    assert.deepEqual(newProjectArgv("parts", "anomaly", "", ""), ["parts", "--task", "anomaly"]);
    assert.throws(() => newProjectArgv("parts", "classify", "", "8,8,48"), /x,y,width,height/);
    assert.throws(() => newProjectArgv("parts", "classify", "", "8,8,0,48"), /width must be at least 1/);
    const refused: Array<[Partial<typeof rect> & { shrink?: string }, RegExp]> = [
      [{ x: "" }, /x must be a number/],
      [{ y: "ten" }, /y must be a number/],
      [{ width: "0.5" }, /width must be at least 1/],
      [{ height: "-4" }, /height must be at least 1/],
      [{ shrink: "0" }, /whole number from 1 to 64/],
      [{ shrink: "65" }, /whole number from 1 to 64/],
      [{ shrink: "2.0" }, /whole number from 1 to 64/],
    ];
    for (const [change, why] of refused) assert.throws(() => regionArgv("g", { ...rect, ...change }), why, JSON.stringify(change));
  });

  test("what gym add did is told by the pictures' own names, never the server's copies", () => {
    const sent = {
      stdout: "000004\t/tmp/velmor-upload-7-abc/part.png\n",
      stderr: "added 1\n",
      name: "part.png",
    };
    const passed = { stdout: "", stderr: "skipped /tmp/velmor-upload-7-def/part.png: it is already capture 000004\nadded 0, skipped 1\n", name: "part (2).png" };
    const kept = { stdout: "000005\tC:\\line\\kept\\b.png\n", stderr: "skipped /l/kept/a.txt: not a picture this can read\nadded 1, skipped 1\n" };
    assert.deepEqual(addOutcomeLines(addOutcome([sent, passed, kept])), [
      "Added 2 pictures: 000004 (part.png), 000005 (b.png).",
      "Skipped part (2).png: it is already capture 000004.",
      "Skipped a.txt: not a picture this can read.",
    ]);
    assert.deepEqual(addOutcomeLines(addOutcome([passed])), ["Nothing new was added.", "Skipped part (2).png: it is already capture 000004."]);
  });

  test("an epoch count that is not a whole number above 0 is refused before anything runs", () => {
    for (const epochs of ["0", "-3", "2.5", "ten", "07"]) {
      assert.throws(() => trainArgv("g", { epochs }), /whole number above 0/, epochs);
    }
  });
});

describe("what the page shows", () => {
  test("capture states", () => {
    const cases: Array<[Parameters<typeof captureStateText>[0], string]> = [
      [{ state: "unanswered" }, "unanswered"],
      [{ state: "started" }, "started, not done"],
      [{ state: "left_out", why: "no region" }, "left out: no region"],
      [{ state: "labelled", answer: ["good"] }, "good"],
      [{ state: "labelled", answer: [] }, "nothing here"],
    ];
    for (const [capture, text] of cases) assert.equal(captureStateText(capture), text);
  });

  test("the health line counts one capture as one, and the started and left-out ones when there are any", () => {
    const base = { task: "classify", labelled: 0, unanswered: 0, started: 0, left_out: [] as { capture: string; why: string }[] };
    const leftOut = [{ capture: "000001", why: "its region is 220x220" }];
    assert.equal(healthText({ ...base, captures: 0 }), "classify: 0 captures, 0 labelled, 0 unanswered");
    assert.equal(healthText({ ...base, captures: 1, left_out: leftOut }), "classify: 1 capture, 0 labelled, 0 unanswered, 1 left out");
    assert.equal(
      healthText({ ...base, task: "detect", captures: 4, labelled: 1, unanswered: 1, started: 1, left_out: leftOut }),
      "detect: 4 captures, 1 labelled, 1 unanswered, 1 started, 1 left out",
    );
  });

  test("sources", () => {
    const base = { dataset: "kept", path: "/i/kept" };
    assert.equal(sourceText({ ...base, node: "keep", pictures: 5, new: 3 }), "keep (kept): 5 pictures, 3 new");
    assert.equal(sourceText({ ...base, node: null, pictures: 1, new: 0 }), "? (kept): 1 picture, 0 new");
  });

  test("the cnn nodes of a graph, and where each one's model came from", () => {
    const graph = { node: [{ id: "cam", type: "camera_source" }, { id: "cnn1", type: "cnn" }, { type: "cnn" }, { id: "cnn2", type: "cnn" }] };
    assert.deepEqual(cnnNodeIds(graph), ["cnn1", "cnn2"]);
    assert.deepEqual(cnnNodeIds({}), []);
    assert.deepEqual(cnnNodeIds(null), []);
    assert.deepEqual(nodeModelArgv("/i/p.toml", "cnn1"), ["gym", "node", "/i/p.toml", "cnn1"]);
    const none: NodeModel = { cnn: true, model: null, node: "cnn1", path: null, project: null, run: null, threshold: null };
    const cases: Array<[Partial<NodeModel>, string]> = [
      [{}, "no model yet: a Gym project's Use puts one in"],
      [{ model: "m.onnx" }, "m.onnx was not made by a Gym project of this inspection"],
      [{ model: "m.onnx", project: "parts", run: "r1", path: "/i/gym/parts", threshold: 0.5 }, "project parts, run r1, threshold 0.5"],
      [{ model: "m.onnx", project: "parts", run: "r1", path: "/i/gym/parts" }, "project parts, run r1, threshold (default)"],
      [{ cnn: false }, "not a cnn node: the Gym makes models for cnn nodes only"],
    ];
    for (const [change, text] of cases) assert.equal(nodeModelText({ ...none, ...change }), text);
  });

  test("the install's progress", () => {
    const cases: Array<[Record<string, unknown>, ReturnType<typeof toolchainProgress>]> = [
      [{ event: "log", line: "> uv sync" }, { kind: "going", text: "> uv sync" }],
      [{ event: "done", ok: false, reason: "uv sync failed; its own message is above" }, { kind: "failed", text: "uv sync failed; its own message is above" }],
      [{ event: "done", ok: true, torch: "2.5.1", device: "cpu", note: null, reason: null }, { kind: "finished", text: "The training environment is ready (PyTorch 2.5.1 on cpu)." }],
      [{ event: "done", ok: true, torch: null, device: null }, { kind: "finished", text: "The training environment is ready." }],
    ];
    for (const [event, progress] of cases) assert.deepEqual(toolchainProgress(event), progress);
  });

  test("scores keep their plain numbers, rounded", () => {
    assert.equal(scoreText(null), "–");
    assert.equal(scoreText(0.123456), "0.123");
    assert.equal(scoreText({ accuracy: 0.95, per_class: { a: 1 }, mean_iou: 0.5 }), "accuracy 0.95, mean iou 0.5");
  });

  test("training events", () => {
    const cases: Array<[Record<string, unknown>, ReturnType<typeof trainProgress>]> = [
      [
        { event: "epoch", epoch: 2, epochs: 10, loss: 0.41234, train: { accuracy: 0.8 } },
        { kind: "going", text: "Epoch 2 of 10 · loss 0.412 · train accuracy 0.8" },
      ],
      [{ event: "log", line: "building" }, { kind: "going", text: "building" }],
      [{ event: "ping" }, { kind: "going" }],
      [{ event: "finished", run: { run: "run-3" } }, { kind: "finished", text: "Training finished: run-3." }],
      [
        { event: "failed", why: "uv is not installed.", fix: "velmor gym toolchain --install" },
        { kind: "failed", text: "Uv is not installed. velmor gym toolchain --install" },
      ],
      [{ event: "done", ok: false, reason: "`velmor gym train g --json` stopped with exit code 2" },
        { kind: "failed", text: "`velmor gym train g --json` stopped with exit code 2" }],
      [{ event: "done", ok: true }, { kind: "finished", text: "Training finished." }],
    ];
    for (const [event, progress] of cases) assert.deepEqual(trainProgress(event), progress);
  });
});

// A server layer whose stream hands the given events, then waits for `hold` before it ends.
function streamingServer(events: Record<string, unknown>[], hold?: Promise<void>): ServerLayer {
  return {
    async streamVerb(_argv: string[], onEvent: (event: Record<string, unknown>) => void, options: { signal?: AbortSignal }) {
      for (const event of events) onEvent(event);
      if (!hold) return;
      await new Promise<void>((resolve, reject) => {
        void hold.then(resolve);
        options.signal?.addEventListener("abort", () => reject(new Error("The stream was stopped.")));
      });
    },
  } as unknown as ServerLayer;
}

describe("the training run", () => {
  test("the trainer's own failure is kept over the runner's end after it", async () => {
    const server = streamingServer([
      { event: "epoch", epoch: 1, epochs: 3 },
      { event: "failed", why: "out of memory" },
      { event: "done", ok: false, reason: "stopped with exit code 1" },
    ]);
    await startTraining(server, "g", ["gym", "train", "g"]);
    assert.deepEqual(trainingState().outcome, { ok: false, text: "Out of memory" });
    assert.equal(trainingState().running, false);
  });

  test("a stream that ends without an end is not taken for success", async () => {
    await startTraining(streamingServer([{ event: "epoch", epoch: 1, epochs: 3 }]), "g", ["gym", "train", "g"]);
    assert.equal(trainingState().outcome?.ok, false);
  });

  test("one run at a time, and Stop ends it with the stream's message", async () => {
    let release = () => {};
    const hold = new Promise<void>((resolve) => (release = resolve));
    const going = startTraining(streamingServer([{ event: "epoch", epoch: 1, epochs: 5 }], hold), "g", ["gym", "train", "g"]);
    assert.equal(trainingState().running, true);
    assert.equal(trainingState().progress, "Epoch 1 of 5");
    await assert.rejects(startTraining(streamingServer([]), "h", ["gym", "train", "h"]), /already going/);
    stopTraining();
    await going;
    assert.deepEqual(trainingState().outcome, { ok: false, text: "The stream was stopped." });
    release();
  });
});

describe("adding, unpacking and cutting", () => {
  test("the nodes a picture is added from, and the word for a size that is left out", () => {
    const region = (width: number, angle = 0) => ({ kind: "rect", mode: "top_left_size", top_left: { x: 0, y: 0 }, size: { width, height: 30 }, angle });
    const cuts = [{ name: "region", type: "region" }];
    const nodes = [
      { id: "cam", type: "camera_source", in: [], out: [{ name: "image", type: "image" }] },
      { id: "look", type: "blob_analysis", in: [{ from: ["cam.image"] }], out: cuts, params: { region: region(30) } },
      { id: "wide", type: "blob_analysis", in: [{ from: ["cam.image"] }], out: cuts, params: { region: region(40) } },
      { id: "turned", type: "blob_analysis", in: [{ from: ["cam.image"] }], out: cuts, params: { region: region(40, 10) } },
      { id: "verdict", type: "verdict", in: [{ from: ["look.count"] }], out: [] },
    ];
    const { offered, refused } = nodeChoices(nodes);
    assert.deepEqual(offered.map((node) => node.id), ["look", "wide", "turned"]);
    assert.equal(refusedText(refused), "Not offered: `cam` and `verdict` are handed no picture on a run, so there is none to add.");
    const project = { width: 30, height: 30 };
    assert.equal(sizeWarning(nodes[1], project), "", "the project's size");
    assert.match(sizeWarning(nodes[2], project), /^`wide` cuts 40×30 pixels of its picture and this project's region is 30×30: its capture would be left out/);
    assert.equal(sizeWarning(nodes[3], project), "", "a turned region is refused when it is added, whatever its size");
    assert.equal(sizeWarning(nodes[2], null), "", "a project without a region");
  });

  test("command lines", () => {
    assert.deepEqual(addArgv("g", ["/tmp/u1/a.png", "/tmp/u2/b.jpg"]), ["gym", "add", "g", "/tmp/u1/a.png", "/tmp/u2/b.jpg"]);
    assert.deepEqual(addArgv("g", ["/i/kept"], "good"), ["gym", "add", "g", "/i/kept", "--label", "good"]);
    assert.throws(() => addArgv("g", []), /Choose the pictures/);
    assert.deepEqual(unpackArgv("/tmp/u/p.gym.velmor", "/i/line"), ["gym", "unpack", "/tmp/u/p.gym.velmor", "/i/line"]);
    assert.deepEqual(unpackArgv("f", "/i/line", " parts_2 "), ["gym", "unpack", "f", "/i/line", "--name", "parts_2"]);
    for (const name of ["Parts", "a b", "é"]) assert.throws(() => unpackArgv("f", "p", name), /small letters/, name);
  });

  test("what unpacking and cutting say", () => {
    const unpacked = { dir: "gym/parts2", files: 3, name: "parts2", path: "/i/gym/parts2", problem: null };
    assert.equal(unpackedText(unpacked), "Unpacked gym/parts2 (3 files).");
    assert.equal(unpackedText({ ...unpacked, files: 1, problem: "no task" }), "Unpacked gym/parts2 (1 file). Its gym.toml has a problem: no task");
    const cut = { from: "cam.image", model: "models/m.png", width: 10, height: 8, matched: 80 };
    assert.equal(modelCutText(cut), "Wrote models/m.png (10×8 px) from cam.image; the whole box is matched.");
    assert.equal(
      modelCutText({ ...cut, width: 12, height: 10, mask: "models/k.png" }),
      "Wrote models/m.png (12×10 px) from cam.image and its mask models/k.png: 80 of 120 px matched.",
    );
  });

  test("a model cut's box becomes its region; a turned one carries its angle and mask", () => {
    const box = { from: "cam.image", x: "15", y: "16", width: "10", height: "8", model: "models/m.png" };
    assert.deepEqual(modelCutArgv("/i/p.toml", box), [
      "model", "cut", "/i/p.toml", "--from", "cam.image",
      "--region", "{ kind = 'rect', center = { x = 20, y = 20 }, size = { width = 10, height = 8 } }", "-o", "models/m.png",
    ]);
    const turned = modelCutArgv("/i/p.toml", { ...box, x: "0.5", angle: "20", mask: "models/k.png" });
    assert.equal(turned[6], "{ kind = 'rect', center = { x = 5.5, y = 20 }, size = { width = 10, height = 8 }, angle = 20 }");
    assert.deepEqual(turned.slice(-4), ["-o", "models/m.png", "--mask", "models/k.png"]);
    const refused: Array<[Partial<typeof box> & { angle?: string }, RegExp]> = [
      [{ from: "cam" }, /<node>\.<port>/],
      [{ from: ".image" }, /<node>\.<port>/],
      [{ x: "" }, /box's x must be a number/],
      [{ height: "0" }, /box's height must be at least 1/],
      [{ angle: "steep" }, /box's angle must be a number/],
      [{ model: " " }, /model file/],
    ];
    for (const [change, why] of refused) assert.throws(() => modelCutArgv("p", { ...box, ...change }), why, JSON.stringify(change));
  });
});

describe("drawing on a capture", () => {
  // A 200 × 100 window of the picture from (40, 20), shown 400 × 200 at (10, 10) on the page.
  const view = { x: 40, y: 20, width: 200, height: 100 };
  const shown = { left: 10, top: 10, width: 400, height: 200 };

  test("a pointer's place on the picture, kept inside the window", () => {
    const cases: Array<[number, number, { x: number; y: number }]> = [
      [10, 10, { x: 40, y: 20 }],
      [210, 110, { x: 140, y: 70 }],
      [411, 250, { x: 240, y: 120 }],
      [-5, 0, { x: 40, y: 20 }],
    ];
    for (const [cx, cy, point] of cases) assert.deepEqual(pointOnPicture(view, shown, cx, cy), point, `${cx},${cy}`);
  });

  test("a drag's box: either direction, whole pixels outwards, inside the window, never empty", () => {
    const cases: Array<[[number, number], [number, number], { x: number; y: number; width: number; height: number }]> = [
      [[50.2, 30.7], [60.1, 41], { x: 50, y: 30, width: 11, height: 11 }],
      [[60, 41], [50, 30], { x: 50, y: 30, width: 10, height: 11 }],
      [[10, 0], [300, 500], { x: 40, y: 20, width: 200, height: 100 }],
      [[70, 70], [70, 70], { x: 70, y: 70, width: 1, height: 1 }],
      [[240, 120], [240, 120], { x: 239, y: 119, width: 1, height: 1 }],
    ];
    for (const [[ax, ay], [bx, by], box] of cases) {
      assert.deepEqual(boxFromDrag(view, { x: ax, y: ay }, { x: bx, y: by }), box, `${ax},${ay} to ${bx},${by}`);
    }
  });

  test("drawn labels go to `gym label --stdin` with the entries already kept", () => {
    const kept = { class: "scratch", kind: "polygon", points: [[1, 1], [20, 1], [10, 15]] };
    const painted = paintEntry("dent", [roundedPoint({ x: 3.04, y: 4.96 }), { x: 9, y: 4 }, { x: 6, y: 9 }]);
    const segment = drawnLabelCommand("g", "000001", "segment", { entries: [kept, painted], done: false });
    assert.deepEqual(segment.argv, ["gym", "label", "g", "000001", "--stdin"]);
    assert.equal(
      segment.stdin,
      "done = false\n\n[[paint]]\nclass = 'scratch'\nkind = 'polygon'\npoints = [[1, 1], [20, 1], [10, 15]]\n" +
        "\n[[paint]]\nclass = 'dent'\nkind = 'polygon'\npoints = [[3, 5], [9, 4], [6, 9]]\n",
    );
    const detect = drawnLabelCommand("g", "7", "detect", { entries: [objectEntry("nut", { x: 10, y: 20, width: 5, height: 4 })], done: true });
    assert.equal(detect.stdin, "done = true\n\n[[object]]\nclass = 'nut'\nkind = 'rect'\ncenter = { x = 12.5, y = 22 }\nsize = { width = 5, height = 4 }\n");
    assert.equal(drawnLabelCommand("g", "7", "detect", { entries: [], done: false }).stdin, "done = false\n");
    assert.deepEqual(drawnLabelCommand("g", "7", "detect", "nothing"), { argv: ["gym", "label", "g", "7", "--nothing"] });
    assert.deepEqual(drawnLabelCommand("g", "7", "segment", "clear"), { argv: ["gym", "label", "g", "7", "--clear"] });
  });

  test("the kept entries of a label, and the outline each is drawn with", () => {
    const label = { done: true, object: [{ class: "nut", kind: "rect", center: { x: 10.5, y: 20 }, size: { width: 4, height: 2 } }, { kind: "rect" }] };
    assert.deepEqual(drawnEntries("detect", label).map((entry) => entry.class), ["nut"]);
    assert.deepEqual(drawnEntries("segment", label), []);
    assert.deepEqual(drawnEntries("detect", null), []);
    const cases: Array<[Record<string, unknown>, ReturnType<typeof entryOutline>]> = [
      [{ kind: "rect", center: [10.5, 20], size: { width: 4, height: 2 } }, { kind: "box", box: { x: 8.5, y: 19, width: 4, height: 2 } }],
      [{ kind: "rect", mode: "top_left_size", top_left: { x: 1, y: 2 }, size: [3, 4] }, { kind: "box", box: { x: 1, y: 2, width: 3, height: 4 } }],
      [{ kind: "rect", mode: "top_left_bottom_right", top_left: [8, 6], bottom_right: [2, 2] }, { kind: "box", box: { x: 2, y: 2, width: 6, height: 4 } }],
      [{ kind: "rect", center: [1, 1], size: [2, 2], angle: 15 }, undefined],
      [{ kind: "freehand", points: [[0, 0], { x: 4, y: 0 }, [2, 3]] }, { kind: "polygon", points: [{ x: 0, y: 0 }, { x: 4, y: 0 }, { x: 2, y: 3 }] }],
      [{ kind: "polygon", points: [[0, 0], [1, 1]] }, undefined],
      [{ shape: [{ kind: "rect" }] }, undefined],
      [
        { shape: [{ kind: "ring_sector", center: [2, 3], size: [4, 4] }, { kind: "ring_sector", center: { x: 3, y: 3 }, size: [4, 2] }] },
        { kind: "dabs", dabs: [{ center: { x: 2, y: 3 }, rx: 2, ry: 2 }, { center: { x: 3, y: 3 }, rx: 2, ry: 1 }] },
      ],
      [{ shape: [{ kind: "ring_sector", center: [2, 3], size: [4, 4], inner_size: [2, 2] }] }, undefined],
      [{ shape: [{ kind: "ring_sector", center: [2, 3], size: [4, 4], op: "subtract" }] }, undefined],
    ];
    for (const [entry, outline] of cases) assert.deepEqual(entryOutline({ class: "c", ...entry }), outline, JSON.stringify(entry));
  });

  test("a brush stroke leaves overlapping dabs along its path, its ends included", () => {
    const cases: Array<[Array<[number, number]>, number, Array<[number, number]>]> = [
      [[[0, 0], [4, 0]], 8, [[0, 0], [2, 0], [4, 0]]],
      [[[0, 0], [1, 0], [2, 0], [3, 0]], 8, [[0, 0], [2, 0], [3, 0]]],
      [[[0, 0], [0, 5]], 4, [[0, 0], [0, 1], [0, 2], [0, 3], [0, 4], [0, 5]]],
      [[[1.04, 1], [1.04, 1]], 8, [[1, 1]]],
      [[[3, 3]], 8, [[3, 3]]],
      [[], 8, []],
    ];
    for (const [path, width, dabs] of cases) {
      const points = path.map(([x, y]) => ({ x, y }));
      assert.deepEqual(dabsAlong(points, width), dabs.map(([x, y]) => ({ x, y })), JSON.stringify(path));
    }
    const entry = brushEntry("scratch", [{ x: 1, y: 2 }], 6);
    assert.equal(
      drawnLabelCommand("g", "1", "segment", { entries: [entry], done: true }).stdin,
      "done = true\n\n[[paint]]\nclass = 'scratch'\nshape = [{ kind = 'ring_sector', center = [1, 2], size = [6, 6] }]\n",
    );
  });
});
