// What the calibration overlay draws over the picture, in the picture's own pixels: the board's
// squares, each point coloured by its residual with its residual vector magnified, the worst
// point's label and the lengths measured on the target.
import type { CalibrationAnswer, FoundPoint, LengthCheck } from "./calibration_answer.ts";

export type Grade = "good" | "warning" | "bad";

export function markSize(width: number): number {
  return Math.max(3, width / 120);
}

// How much larger the residual vectors are drawn: the largest of 5, 2 or 1 times a power of ten
// that keeps the largest vector within a thirtieth of the picture's width; 1 when that is not
// above 1.
export function magnification(width: number, largestPx: number): number {
  if (!(largestPx > 0)) return 1;
  const bound = width / 30 / largestPx;
  if (!(bound > 1) || !Number.isFinite(bound)) return 1;
  let power = 10 ** Math.floor(Math.log10(bound));
  // Guards the floating point of log10 at an exact power of ten.
  while (power * 10 <= bound) power *= 10;
  while (power > bound) power /= 10;
  return [5, 2, 1].map((step) => step * power).find((times) => times <= bound) ?? 1;
}

// A point's grade against the limit, or against the RMS residual when there is none.
export function pointGrade(residual: number, limit: number | null | undefined, rms: number): Grade {
  if (typeof limit === "number" && limit > 0) {
    if (residual <= limit / 2) return "good";
    return residual <= limit ? "warning" : "bad";
  }
  if (residual <= 2 * rms) return "good";
  return residual <= 3 * rms ? "warning" : "bad";
}

// A length's grade: within the limit (or a pixel at the scale) of its drawn length.
export function lengthGrade(check: LengthCheck, limit: number | null | undefined, mmPerPx: number): Grade {
  const allowed = typeof limit === "number" && limit > 0 ? limit : mmPerPx;
  const off = Math.abs(check.measured_mm - check.nominal_mm);
  if (off <= allowed) return "good";
  return off <= 3 * allowed ? "warning" : "bad";
}

function atMostThreeDecimals(value: number): string {
  return String(Number(value.toFixed(3)));
}

export function lengthText(check: LengthCheck): string {
  const difference = check.nominal_mm === 0 ? 0 : ((check.measured_mm - check.nominal_mm) / check.nominal_mm) * 100;
  const sign = difference < 0 ? "−" : "+";
  return `${check.measured_mm.toFixed(3)} mm, drawn ${atMostThreeDecimals(check.nominal_mm)} (${sign}${Math.abs(difference).toFixed(2)} %)`;
}

export interface Segment {
  x1: number;
  y1: number;
  x2: number;
  y2: number;
}

// The corners joined row by row and column by column, into the squares they bound.
export function boardSegments(found: readonly FoundPoint[]): Segment[] {
  const at = new Map<string, FoundPoint>();
  for (const point of found) if (point.cell) at.set(`${point.cell[0]},${point.cell[1]}`, point);
  const segments: Segment[] = [];
  for (const point of found) {
    if (!point.cell) continue;
    const [c, r] = point.cell;
    for (const next of [at.get(`${c + 1},${r}`), at.get(`${c},${r + 1}`)]) {
      if (next) segments.push({ x1: point.x, y1: point.y, x2: next.x, y2: next.y });
    }
  }
  return segments;
}

export interface OverlayPoint {
  x: number;
  y: number;
  grade: Grade;
  vector: Segment;
}

export interface OverlayMarks {
  width: number;
  height: number;
  size: number;
  magnified: number;
  segments: Segment[];
  points: OverlayPoint[];
  worst?: { x: number; y: number; text: string };
  lengths: { segment: Segment; grade: Grade; text: string }[];
  // Whether the points are graded against the limit (else against the RMS residual).
  againstLimit: boolean;
}

export function overlayMarks(answer: CalibrationAnswer): OverlayMarks | undefined {
  const image = answer.image;
  if (!image) return undefined;
  const found = answer.found ?? [];
  const limit = answer.limit_mm;
  const rms = answer.residual_mm ?? 0;
  const largest = Math.max(0, ...found.map((p) => Math.hypot(p.dx_px ?? 0, p.dy_px ?? 0)));
  const magnified = magnification(image.width, largest);
  const points = found.map((p) => ({
    x: p.x,
    y: p.y,
    grade: pointGrade(p.residual_mm, limit, rms),
    vector: { x1: p.x, y1: p.y, x2: p.x + (p.dx_px ?? 0) * magnified, y2: p.y + (p.dy_px ?? 0) * magnified },
  }));
  const worstPoint = found.reduce<FoundPoint | undefined>((w, p) => (!w || p.residual_mm > w.residual_mm ? p : w), undefined);
  const worst = worstPoint && { x: worstPoint.x, y: worstPoint.y, text: `${worstPoint.residual_mm.toFixed(4)} mm` };
  const segments = boardSegments(found);
  const lengths =
    segments.length > 0
      ? []
      : (answer.checks ?? []).map((check) => ({
          segment: { x1: check.from[0], y1: check.from[1], x2: check.to[0], y2: check.to[1] },
          grade: lengthGrade(check, limit, answer.mm_per_px ?? 0),
          text: lengthText(check),
        }));
  return {
    width: image.width,
    height: image.height,
    size: markSize(image.width),
    magnified,
    segments,
    points,
    worst,
    lengths,
    againstLimit: typeof limit === "number" && limit > 0,
  };
}

// The caption: what is drawn, what it is coloured against and how much the residuals are enlarged.
export function overlayCaption(answer: CalibrationAnswer, marks: OverlayMarks): string {
  const what = answer.method === "dots" ? "Dots found" : marks.segments.length > 0 ? "Corners found" : "Points found";
  const against = marks.againstLimit ? "coloured against the limit" : "coloured against the RMS residual";
  const drawn = marks.magnified > 1 ? `residuals drawn ${marks.magnified}× larger` : "residuals drawn to scale";
  return `${what}, ${against}; ${drawn}.`;
}
