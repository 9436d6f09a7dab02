import assert from "node:assert/strict";
import { describe, test } from "node:test";
import {
  attachArgvs,
  attachTargets,
  misfitDiagnosis,
  roundedLimit,
  summaryLines,
  type CalibrationAnswer,
} from "../src/camera/calibration/calibration_answer.ts";
import {
  calibrateLine,
  calibrationBlocker,
  calibrationFileName,
  defaultSaveFolder,
  EMPTY_CALIBRATION_FORM,
  joinedPath,
  type CalibrationForm,
} from "../src/camera/calibration/calibration_form.ts";
import { lengthGrade, lengthText, magnification, markSize, overlayMarks, pointGrade } from "../src/camera/calibration/overlay_marks.ts";
import { pixelOfResults, pointOutputs } from "../src/camera/calibration/robot_find.ts";

const form = (patch: Partial<CalibrationForm>): CalibrationForm => ({ ...EMPTY_CALIBRATION_FORM, ...patch });

describe("calibration command lines", () => {
  test("a board of 10 by 7 runs as 10x7; 1 by 6 is refused", () => {
    const board = form({ picture: "/p/board.png", columns: "10", rows: "7", square: "5", maxResidual: "0.02", note: "bench" });
    assert.equal(calibrationBlocker("board", board), undefined);
    assert.deepEqual(calibrateLine("board", board).argv, [
      "calibrate", "/p/board.png", "--checkerboard", "10x7", "--square", "5", "--max-residual", "0.02",
      "--note", "bench", "--dry-run", "--json",
    ]);
    assert.equal(
      calibrationBlocker("board", { ...board, columns: "1", rows: "6" }),
      "Count the inner corners, where four squares meet: a board of 10 x 7 squares is 9 x 6.",
    );
    assert.deepEqual(calibrateLine("board", { ...board, unwarp: true, maxResidual: "" }, "c/cam.toml").argv.slice(-6), [
      "--unwarp", "--note", "bench", "-o", "c/cam.toml", "--json",
    ]);
  });

  test("each kind's refusals", () => {
    const cases: [Parameters<typeof calibrationBlocker>[0], Partial<CalibrationForm>, string | undefined][] = [
      ["scale", { mmPerPx: "0" }, "Type the scale, in millimetres per pixel."],
      ["scale", { mmPerPx: "0.05" }, undefined],
      ["dots", {}, "Take a picture of the target, or choose one."],
      ["dots", { picture: "a.png" }, "Type the dots' spacing in millimetres, off the target's drawing."],
      ["dots", { picture: "a.png", spacing: "2" }, "Type roughly how big a dot is, in pixels, on this picture."],
      ["board", { picture: "a.png", columns: "9", rows: "6.5" }, "Count the inner corners, where four squares meet: a board of 10 x 7 squares is 9 x 6."],
      ["board", { picture: "a.png" }, "Type the side of one square in millimetres, off the board's drawing."],
      ["board", { picture: "a.png", square: "4", maxResidual: "x" }, "The residual limit is in millimetres and must be a positive number, or empty for the standard one."],
      ["robot", { maxResidual: "-1" }, "The residual limit is in millimetres and must be a positive number, or empty for the standard one."],
    ];
    for (const [kind, patch, expected] of cases) assert.equal(calibrationBlocker(kind, form(patch)), expected, `${kind} ${JSON.stringify(patch)}`);
    assert.deepEqual(calibrateLine("scale", form({ mmPerPx: "0.05" })).argv, ["calibrate", "--mm-per-px", "0.05", "--dry-run", "--json"]);
  });

  test("a robot map with two complete stops and one incomplete sends two point blocks", () => {
    const stops = [
      { robotX: "100", robotY: "200", pixelX: "10.5", pixelY: "20" },
      { robotX: "110", robotY: "", pixelX: "110", pixelY: "20" },
      { robotX: " 110 ", robotY: "210", pixelX: "110", pixelY: "125.25" },
    ];
    const line = calibrateLine("robot", form({ stops, model: "projective" }));
    assert.deepEqual(line.argv, ["calibrate", "--robot", "-", "--model", "projective", "--dry-run", "--json"]);
    assert.equal(
      line.stdin,
      "[[point]]\npixel = [10.5, 20]\nrobot = [100, 200]\n\n[[point]]\npixel = [110, 125.25]\nrobot = [110, 210]\n",
    );
  });

  test("file names and where they are saved", () => {
    assert.equal(calibrationFileName("top cam/2", "board"), "top_cam_2.toml");
    assert.equal(calibrationFileName("", "robot"), "camera-robot.toml");
    assert.equal(joinedPath("C:\\lines\\a", "x.toml"), "C:\\lines\\a\\x.toml");
    assert.equal(joinedPath("/i/calibration/", "x.toml"), "/i/calibration/x.toml");
    assert.equal(joinedPath(".", "x.toml"), "x.toml");
    assert.equal(joinedPath("", "x.toml"), "x.toml");
    assert.equal(defaultSaveFolder("/i/line/pipeline.toml"), "/i/line/calibration");
    assert.equal(defaultSaveFolder("/i/line"), "/i/line/calibration");
  });
});

describe("calibration answers", () => {
  test("a lens misfit at 0.0123 mm offers 0.013 mm", () => {
    assert.deepEqual(["0.0123", "0.013", "0.1234", "0.00123", "0.25"].map((v) => roundedLimit(Number(v))), ["0.013", "0.013", "0.13", "0.0013", "0.25"]);
    const diagnosis = misfitDiagnosis({
      cause: "lens", rms_px: 0.456, rms_mm: 0.0114, worst_mm: 0.031, limit_mm: 0.01,
      lens: { at_corner_px: 2.5, radial_k1: -1e-7 }, accepted_at_mm: 0.0123,
    });
    assert.deepEqual(diagnosis.action, { kind: "limit", label: "Use a limit of 0.013 mm and run", limit: "0.013" });
    assert.equal(diagnosis.lines[0], "It misses its own corners by 0.46 px on average (0.011 mm), and by 0.031 mm at the worst; the limit is 0.010 mm.");
    assert.match(diagnosis.lines[1]!, /barrel/);
    const tilted = misfitDiagnosis({ cause: "tilted", rms_px: 3.21, rms_mm: 0.1, worst_mm: 0.2, limit_mm: 0.05 });
    assert.equal(tilted.action?.label, "Correct perspective and run");
    assert.match(tilted.lines[0]!, /by 3\.2 px on average/);
  });

  test("magnification steps", () => {
    const cases: [number, number, number][] = [
      [600, 0.01, 2000], // bound 2000
      [600, 0.03, 500], // bound 666.7
      [600, 0.07, 200], // bound 285.7
      [600, 0.15, 100], // bound 133.3
      [600, 20, 1], // bound 1
      [600, 0, 1],
    ];
    for (const [width, largest, expected] of cases) assert.equal(magnification(width, largest), expected, `${width} ${largest}`);
    assert.deepEqual([120, 240, 1200].map(markSize), [3, 3, 10]);
  });

  test("points and lengths graded against the limit or the RMS", () => {
    assert.deepEqual([0.01, 0.03, 0.05].map((r) => pointGrade(r, 0.04, 1)), ["good", "warning", "bad"]);
    assert.deepEqual([0.02, 0.03, 0.031].map((r) => pointGrade(r, null, 0.01)), ["good", "warning", "bad"]);
    const check = { from: [0, 0] as [number, number], to: [100, 0] as [number, number], measured_mm: 39.9, nominal_mm: 40 };
    assert.equal(lengthText(check), "39.900 mm, drawn 40 (−0.25 %)");
    assert.equal(lengthText({ ...check, measured_mm: 25.125, nominal_mm: 25.1234 }), "25.125 mm, drawn 25.123 (+0.01 %)");
    assert.deepEqual([0.02, 0.04, 0.11].map((mm) => lengthGrade(check, mm, 0.1)), ["bad", "warning", "good"]);
    assert.equal(lengthGrade(check, null, 0.05), "warning");
  });

  test("board answers draw squares; lengths only without corners", () => {
    const answer: CalibrationAnswer = {
      method: "checkerboard", mm_per_px: 0.125, residual_mm: 0.001, worst_mm: 0.003, limit_mm: 0.01,
      image: { png: "", width: 600, height: 400 },
      found: [
        { x: 10, y: 10, residual_mm: 0.001, dx_px: 0.01, dy_px: 0, cell: [0, 0] },
        { x: 50, y: 10, residual_mm: 0.003, dx_px: 0.02, dy_px: 0, cell: [1, 0] },
        { x: 10, y: 50, residual_mm: 0.008, dx_px: 0, dy_px: 0.01, cell: [0, 1] },
        { x: 50, y: 50, residual_mm: 0.001, dx_px: 0, dy_px: 0, cell: [1, 1] },
      ],
      checks: [{ from: [10, 10], to: [50, 10], measured_mm: 5, nominal_mm: 5 }],
    };
    const marks = overlayMarks(answer)!;
    assert.equal(marks.segments.length, 4);
    assert.equal(marks.lengths.length, 0);
    assert.equal(marks.magnified, 1000);
    assert.equal(marks.worst?.text, "0.0080 mm");
    assert.deepEqual(marks.points.map((p) => p.grade), ["good", "good", "warning", "good"]);
    const dots = overlayMarks({ ...answer, method: "dots", found: answer.found!.map(({ cell: _cell, ...p }) => p) })!;
    assert.equal(dots.segments.length, 0);
    assert.equal(dots.lengths.length, 1);
  });

  test("summary lines", () => {
    assert.deepEqual(
      summaryLines({
        method: "checkerboard", mm_per_px: 0.125, residual_mm: 0.0025, worst_mm: 0.005, points: 54, grid: "9x6",
        lens: { at_corner_px: 1.234, radial_k1: 2e-8 }, radial_px: "1.23", radial_k1: "0.00000",
      }),
      [
        "0.125000 mm per pixel",
        "RMS 0.0025 mm (0.02 px), worst 0.0050 mm",
        "54 corners, 9 x 6",
        "The lens bends the frame's corners by 1.23 px (k1 0.00000). Measured, not corrected.",
      ],
    );
    assert.deepEqual(summaryLines({ method: "imported", mm_per_px: 0.1, residual_mm: null, points: null }), [
      "0.100000 mm per pixel",
      "No residual: an imported scale is exactly as good as wherever it came from.",
    ]);
    const robot = summaryLines({ method: "robot", model: "affine", points: 3, mm_per_px: 0.098744, residual_mm: 0, worst_mm: 0, worst: 2, exact: true });
    assert.deepEqual(robot.slice(0, 2), ["affine map from 3 stops, 0.09874 mm per pixel at their middle", "RMS 0.0000 mm, worst 0.0000 mm at stop 2"]);
    assert.match(robot[2]!, /^Exactly as many stops/);
  });

  test("attach targets and their commands", () => {
    const nodes = [
      { id: "cam", type: "camera_source", params: { mm_per_px: 0.1 } },
      { id: "flat", type: "image_correct", params: {} },
    ];
    assert.deepEqual(attachTargets(nodes, { method: "checkerboard", perspective: true }), [{ node: "flat", param: "unwarp", dropsScale: false }]);
    const [target] = attachTargets(nodes, { method: "robot", perspective: true });
    assert.deepEqual(target, { node: "cam", param: "calibration", dropsScale: true });
    assert.deepEqual(attachArgvs("/i/line", target!, "calibration/cam.toml"), [
      ["unset", "/i/line", "cam", "mm_per_px"],
      ["set", "/i/line", "cam", "calibration", "calibration/cam.toml"],
    ]);
  });

  test("the pixel at a robot stop, or why there is none", () => {
    assert.deepEqual(pointOutputs([{ id: "find", out: [{ name: "center", type: "point" }, { name: "score", type: "scalar" }] }]), ["find.center"]);
    const results = {
      nodes: [
        { id: "find", outputs: { center: { kind: "point", x: 12.5, y: 40 }, score: { kind: "scalar", value: 1 }, gone: { kind: "absent", reason: "not_found", detail: "no match above 0.5" } } },
      ],
    };
    const cases: [string, ReturnType<typeof pixelOfResults>][] = [
      ["find.center", { ok: true, x: 12.5, y: 40 }],
      ["other.center", { ok: false, reason: "the last run has no node called other" }],
      ["find.edge", { ok: false, reason: "find produced no edge" }],
      ["find.gone", { ok: false, reason: "find.gone found nothing (not_found: no match above 0.5)" }],
      ["find.score", { ok: false, reason: "find.score is not a point" }],
    ];
    for (const [point, expected] of cases) assert.deepEqual(pixelOfResults(results, point), expected);
  });
});
