import { test } from "node:test";
import assert from "node:assert/strict";
import { markDescription, markFromDrag, type PictureMark, scaledMark, type ScreenPoint } from "../src/design/picture_mark.ts";

test("a drag over the shown picture becomes a box or a point in the picture's pixels", () => {
  // A 400 x 200 picture shown at half size, 100 px from the left and 50 px from the top.
  const half = { left: 100, top: 50, width: 200, height: 100 };
  const size = { width: 400, height: 200 };
  const box = (x0: number, y0: number, x1: number, y1: number): PictureMark => ({ kind: "box", x0, y0, x1, y1 });
  const cases: Array<[string, ScreenPoint, ScreenPoint, typeof half, PictureMark]> = [
    ["down and right", { x: 110, y: 60 }, { x: 160, y: 85 }, half, box(20, 20, 120, 70)],
    ["up and left", { x: 160, y: 85 }, { x: 110, y: 60 }, half, box(20, 20, 120, 70)],
    ["covering every pixel touched", { x: 110.3, y: 60.3 }, { x: 130.6, y: 70.6 }, half, box(20, 20, 62, 42)],
    ["released past the corner", { x: 290, y: 140 }, { x: 350, y: 200 }, half, box(380, 180, 400, 200)],
    ["zoomed out to a quarter", { x: 100, y: 50 }, { x: 110, y: 55 }, { left: 100, top: 50, width: 100, height: 50 }, box(0, 0, 40, 20)],
    ["flat, still a pixel high", { x: 10, y: 20 }, { x: 30, y: 20 }, { left: 0, top: 0, width: 400, height: 200 }, box(10, 20, 30, 21)],
    ["a click", { x: 110.4, y: 60.4 }, { x: 111, y: 61 }, half, { kind: "point", x: 20, y: 20 }],
    ["a click on the far edge", { x: 300, y: 150 }, { x: 300, y: 150 }, half, { kind: "point", x: 399, y: 199 }],
  ];
  for (const [name, from, to, rect, mark] of cases) assert.deepEqual(markFromDrag(from, to, rect, size), mark, name);
});

test("a mark is scaled to a smaller copy of the picture", () => {
  assert.deepEqual(scaledMark({ kind: "box", x0: 20, y0: 10, x1: 120, y1: 70 }, 0.5), { kind: "box", x0: 10, y0: 5, x1: 60, y1: 35 });
  assert.deepEqual(scaledMark({ kind: "point", x: 9, y: 4 }, 0.5), { kind: "point", x: 4.5, y: 2 });
});

test("the description names the frame, the node, the size and where the mark is", () => {
  const size = { width: 640, height: 480 };
  const cases: Array<[string, string | undefined, PictureMark, { width: number; height: number } | undefined, string]> = [
    [
      "cam.image",
      "blobs",
      { kind: "box", x0: 20, y0: 10, x1: 120, y1: 70 },
      size,
      "The attached picture is the frame `cam.image` as node `blobs` shows it, 640 × 480 pixels. I drew a box on it from (20, 10) to (120, 70), 100 × 60 pixels (x to the right and y down from its top left corner, in its pixels).",
    ],
    [
      "cam.image",
      undefined,
      { kind: "point", x: 5, y: 7 },
      { width: 320, height: 240 },
      "The attached picture is the frame `cam.image`, 640 × 480 pixels. I marked the pixel at (5, 7) on it (x to the right and y down from its top left corner, in its pixels). It is sent scaled to 320 × 240.",
    ],
  ];
  for (const [frame, node, mark, sent, words] of cases) assert.equal(markDescription(frame, node, size, mark, sent), words);
});
