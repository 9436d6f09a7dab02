import assert from "node:assert/strict";
import { describe, test } from "node:test";
import {
  captureStateText,
  cnnNodeIds,
  labelArgv,
  nodeModelArgv,
  nodeModelText,
  pipelineFile,
  regionArgv,
  scoreText,
  sourcesArgv,
  sourceText,
  toolchainProgress,
  trainArgv,
  trainProgress,
  useArgv,
  type NodeModel,
} from "../src/gym/gym_forms.ts";
import { startTraining, stopTraining, trainingState } from "../src/gym/training.ts";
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

  test("a region goes to the draft, its numbers checked before anything runs", () => {
    const rect = { x: "8", y: " 8.5 ", width: "48", height: "48" };
    assert.deepEqual(regionArgv("g", rect), ["gym", "region", "g", "8,8.5,48,48", "--draft"]);
    assert.deepEqual(regionArgv("g", { ...rect, shrink: "2" }), ["gym", "region", "g", "8,8.5,48,48", "--shrink", "2", "--draft"]);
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
