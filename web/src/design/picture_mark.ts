// A mark the user draws over the shown picture to ask the assistant about it: a box dragged
// out, or a point clicked. Kept in the full picture's pixels (those the nodes measure in), and
// described in words that go ahead of the typed question.

export interface ScreenPoint {
  x: number;
  y: number;
}

// Where the picture sits on the screen (its bounding box, whatever the zoom and the scroll).
export interface ScreenRect {
  left: number;
  top: number;
  width: number;
  height: number;
}

export interface PictureSize {
  width: number;
  height: number;
}

// A box from its top left corner to its bottom right one, or one pixel.
export type PictureMark = { kind: "box"; x0: number; y0: number; x1: number; y1: number } | { kind: "point"; x: number; y: number };

// A press and release closer than this on the screen is a click: it marks a point.
export const CLICK_DISTANCE = 4;

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

// The picture's position under a screen point, in its pixels, not yet rounded.
function onPicture(at: ScreenPoint, rect: ScreenRect, size: PictureSize): ScreenPoint {
  return {
    x: rect.width > 0 ? ((at.x - rect.left) / rect.width) * size.width : 0,
    y: rect.height > 0 ? ((at.y - rect.top) / rect.height) * size.height : 0,
  };
}

// The mark of a press at `from` released at `to` over the picture shown in `rect`. A box covers
// every pixel the drag touched and stays inside the picture, at least one pixel each way.
export function markFromDrag(from: ScreenPoint, to: ScreenPoint, rect: ScreenRect, size: PictureSize): PictureMark {
  const start = onPicture(from, rect, size);
  if (Math.hypot(to.x - from.x, to.y - from.y) < CLICK_DISTANCE) {
    return { kind: "point", x: clamp(Math.floor(start.x), 0, size.width - 1), y: clamp(Math.floor(start.y), 0, size.height - 1) };
  }
  const end = onPicture(to, rect, size);
  const x0 = clamp(Math.floor(Math.min(start.x, end.x)), 0, size.width - 1);
  const y0 = clamp(Math.floor(Math.min(start.y, end.y)), 0, size.height - 1);
  const x1 = clamp(Math.ceil(Math.max(start.x, end.x)), x0 + 1, size.width);
  const y1 = clamp(Math.ceil(Math.max(start.y, end.y)), y0 + 1, size.height);
  return { kind: "box", x0, y0, x1, y1 };
}

// The mark in the pixels of a copy of the picture `scale` times its size (a PNG sent smaller
// than the picture the nodes saw).
export function scaledMark(mark: PictureMark, scale: number): PictureMark {
  if (mark.kind === "point") return { kind: "point", x: mark.x * scale, y: mark.y * scale };
  return { kind: "box", x0: mark.x0 * scale, y0: mark.y0 * scale, x1: mark.x1 * scale, y1: mark.y1 * scale };
}

// What the attached picture is, for the assistant: which frame, for which node, its size, and
// where the mark is on it.
// `sent` is the size of the PNG that goes with it, when smaller than the picture.
export function markDescription(
  frame: string,
  node: string | undefined,
  size: PictureSize,
  mark: PictureMark,
  sent?: PictureSize,
): string {
  const of = node ? ` as node \`${node}\` shows it` : "";
  const smaller = sent && (sent.width !== size.width || sent.height !== size.height);
  const scaled = smaller ? ` It is sent scaled to ${sent.width} × ${sent.height}.` : "";
  const where =
    mark.kind === "box"
      ? `I drew a box on it from (${mark.x0}, ${mark.y0}) to (${mark.x1}, ${mark.y1}), ${mark.x1 - mark.x0} × ${mark.y1 - mark.y0} pixels`
      : `I marked the pixel at (${mark.x}, ${mark.y}) on it`;
  return (
    `The attached picture is the frame \`${frame}\`${of}, ${size.width} × ${size.height} pixels. ` +
    `${where} (x to the right and y down from its top left corner, in its pixels).${scaled}`
  );
}
