import assert from "node:assert/strict";
import { describe, test } from "node:test";
import {
  clippedShareText,
  partsMeasuredText,
  refusedOutcome,
  resultOutcome,
  trialCells,
  undoArgv,
} from "../src/camera/tuning/tune_answer.ts";
import { EMPTY_TUNE_FORM, offeredGoals, tuneArgv, tuneBlocker, type TuneContext, type TuneForm } from "../src/camera/tuning/tune_form.ts";
import { startedRun, withTuneEvent } from "../src/camera/tuning/tune_run.ts";

const zoomed: TuneContext = { camera: "cam", pipeline: "/i/line", crop: "10,20,300,200" };
const whole: TuneContext = { camera: "cam", pipeline: "/i/line", crop: undefined };
const form = (patch: Partial<TuneForm>): TuneForm => ({ ...EMPTY_TUNE_FORM, ...patch });

describe("tune command lines", () => {
  test("each goal's arguments", () => {
    const cases: [Partial<TuneForm>, TuneContext, string[]][] = [
      [{}, whole, ["--goal", "exposure", "--target", "highest"]],
      [{ target: "40" }, whole, ["--goal", "exposure", "--target", "0.4"]],
      [
        { goal: "low-noise", target: "55", maxExposure: "8000", mains: "50", gainFeature: "GainRaw", keep: true },
        zoomed,
        [
          "--goal", "low-noise", "--target", "0.55", "--max-exposure", "8000", "--mains", "50",
          "--gain-feature", "GainRaw", "--crop", "10,20,300,200", "--keep", "/i/line",
        ],
      ],
      [{ goal: "score", score: "edge.contrast", frames: "4", gainFeature: "GainRaw" }, whole, ["--score", "edge.contrast", "--in", "/i/line", "--frames", "4"]],
      [{ goal: "edge" }, whole, ["--goal", "edge", "--in", "/i/line"]],
      [{ goal: "frame-rate", fps: "30", keep: true }, zoomed, ["--goal", "frame-rate", "--crop", "10,20,300,200", "--fps", "30", "--keep", "/i/line"]],
      [{ goal: "link", frames: "5", keep: true }, whole, ["--goal", "link", "--frames", "5", "--keep"]],
      [{ goal: "white-balance", keep: true }, zoomed, ["--goal", "white-balance", "--crop", "10,20,300,200", "--keep", "/i/line"]],
    ];
    for (const [patch, context, rest] of cases) {
      assert.deepEqual(tuneArgv(form(patch), context), ["camera", "tune", "cam", ...rest, "--json"], JSON.stringify(patch));
    }
    assert.deepEqual(tuneArgv(form({ goal: "separation", score: "match.score" }), whole, "bad").slice(3, 10), [
      "--goal", "separation", "--score", "match.score", "--part", "bad", "--in",
    ]);
  });

  test("the first check that fails is the one shown", () => {
    const cases: [Partial<TuneForm>, TuneContext, string | undefined][] = [
      [{}, { ...whole, camera: "" }, "Choose a camera first."],
      [{ goal: "white-balance" }, whole, "Zoom the live view onto something grey: that is what is balanced."],
      [{ goal: "frame-rate", keep: true }, whole, "Zoom the live view onto the part to keep: the camera is cut down to it."],
      [{ goal: "frame-rate", fps: "0" }, zoomed, "The rate is a number of frames a second."],
      [{ goal: "link", frames: "51" }, whole, "Frames is how many pictures each setting streams, 1 to 50."],
      [{ goal: "edge" }, { ...whole, pipeline: "" }, "Open an inspection: the score is read from it."],
      [{ goal: "repeatability" }, whole, "Name the number to keep steady, such as width.value."],
      [{ goal: "score", score: "a.b", frames: "2.5" }, whole, "Frames is how many pictures each trial scores, 1 to 50."],
      [{ goal: "repeatability", score: "w.value", frames: "1" }, whole, "A spread needs at least 2 frames."],
      [{ goal: "match", maxExposure: "-3" }, whole, "The longest exposure is a number of microseconds."],
      [{ target: "96" }, whole, "The target is a brightness from 5 to 95%, or empty for as bright as it goes."],
      [{ goal: "low-noise", target: "50" }, whole, "Low noise needs the longest exposure the line allows."],
      [{ goal: "low-noise", maxExposure: "9000" }, whole, undefined],
      [{ goal: "frame-rate" }, zoomed, undefined],
    ];
    for (const [patch, context, expected] of cases) assert.equal(tuneBlocker(form(patch), context), expected, JSON.stringify(patch));
  });

  test("a connected computer's camera is offered no goal scored by the inspection", () => {
    assert.deepEqual(
      offeredGoals("line-pc").map((entry) => entry.goal),
      ["exposure", "low-noise", "link", "frame-rate", "white-balance"],
    );
    assert.equal(offeredGoals("").length, 11);
  });
});

describe("tune answers", () => {
  test("the white column and the score cell", () => {
    assert.deepEqual([0, 0.0004, 0.001, 0.0234].map(clippedShareText), ["0%", "<0.1%", "0.1%", "2.3%"]);
    const trial = { n: 3, exposure_us: 1234.6, gain: null, mean: 0.4567, bright: 0.0234, noise: 1.234, score: 0.5, spread: 0.125 };
    assert.deepEqual(
      trialCells("repeatability", trial).map((cell) => [cell.text, cell.marked ?? false]),
      [["3", false], ["1235", false], ["–", false], ["45.7%", false], ["2.3%", true], ["1.23", false], ["0.50 ± 0.13", false]],
    );
    const absent = trialCells("edge", { n: 1, score: null, score_absent: "no edge in the box" }).at(-1);
    assert.deepEqual(absent, { text: "absent", title: "no edge in the box" });
  });

  test("outcome sentences", () => {
    const cases: [Parameters<typeof resultOutcome>, string, boolean][] = [
      [["exposure", { exposure_us: 1500.2, gain: null, mean: 0.5012, kept: null }, undefined, undefined], "Reached 50.1% at 1500 µs. In the camera only, until a run applies the inspection's settings.", true],
      [["score", { exposure_us: 900, gain: 1.5, score: 0.8, kept: { node: "cam" } }, "the picture is dark", undefined], "Best score 0.80 at 900 µs and gain 1.50. The picture is dark. Kept in the inspection as cam's settings.", false],
      [["separation", { exposure_us: 700, kept: null }, undefined, { good: 0.9, bad: 0.2, separation: 3.5 }], "Best told apart at 700 µs: good 0.90, bad 0.20, a separation of 3.50. In the camera only, until a run applies the inspection's settings.", true],
      [["link", { packet_size: 8192, packet_delay: 20, kept: null }, undefined, undefined], "No frame lost at 8192-byte packets with 20 ticks between them. Not kept: Keep for this camera writes it on this machine.", false],
      [["link", { packet_size: 1500, packet_delay: 0, kept: { camera: "top" } }, undefined, undefined], "No frame lost at 1500-byte packets. Kept for top on this machine: every run and the live view stream this way.", false],
      [["frame-rate", { fps: 61.25, window: { Width: 640, Height: 200, BinningHorizontal: 2, BinningVertical: 2 }, keep: [["features.Width", "640"]], kept: null }, undefined, undefined], "61.3 frames a second with a 640×200 window, binned 2×2. The camera is back at its whole picture; Keep in the inspection writes the window there.", false],
      [["white-balance", { balance: { "BalanceRatio[BalanceRatioSelector=Red]": 1.2345, "BalanceRatio[BalanceRatioSelector=Blue]": 0.9 }, keep: [["a", "b"]], kept: null }, undefined, undefined], "Grey at red 1.234, blue 0.900. The camera is back at its own balance; Keep in the inspection writes this there.", false],
    ];
    for (const [args, text, undo] of cases) assert.deepEqual(resultOutcome(...args), { text, undo });
    assert.equal(refusedOutcome("the camera cannot get that bright").text, "The camera cannot get that bright. Nothing was changed.");
  });

  test("a streamed run keeps the settings before it, its trials and its outcome", () => {
    let run = startedRun("exposure", undefined);
    for (const event of [
      { event: "before", exposure_us: 5000, gain: 2, gain_feature: "GainRaw" },
      { event: "trial", n: 1, exposure_us: 4000, mean: 0.3 },
      { event: "ping" },
      { event: "trial", n: 2, exposure_us: 8000, mean: 0.5 },
      { event: "result", exposure_us: 8000, gain: null, mean: 0.5, kept: null },
      { event: "done", ok: true },
    ]) {
      run = withTuneEvent(run, event);
    }
    assert.equal(run.trials.length, 2);
    assert.equal(run.outcome?.undo, true);
    assert.equal(run.failure, undefined);
    assert.deepEqual(undoArgv("cam", run.before!), ["camera", "try", "cam", "ExposureTime=5000", "GainRaw=2"]);
    assert.deepEqual(undoArgv("cam", { exposure_us: 800, gain: null }), ["camera", "try", "cam", "ExposureTime=800"]);
    assert.deepEqual(undoArgv("cam", { exposure_feature: "ExposureTimeAbs", exposure_us: 800, gain: null }), [
      "camera", "try", "cam", "ExposureTimeAbs=800",
    ]);
    const failed = withTuneEvent(startedRun("edge", undefined), { event: "done", ok: false, reason: "exit 3" });
    assert.equal(failed.failure, "exit 3");
  });

  test("separation counts the parts and says which to put under next", () => {
    assert.equal(partsMeasuredText(0, 1), "Measured 0 good and 1 bad part. Put a good part under the camera next.");
    assert.equal(partsMeasuredText(2, 0), "Measured 2 good and 0 bad parts. Put a bad part under the camera next.");
    assert.equal(partsMeasuredText(2, 3), "Measured 2 good and 3 bad parts.");
    const measured = withTuneEvent(startedRun("separation", undefined), { event: "part", good: 1, bad: 0 });
    assert.equal(startedRun("separation", measured).parts, measured.parts);
    assert.equal(startedRun("exposure", measured).parts, undefined);
  });
});
