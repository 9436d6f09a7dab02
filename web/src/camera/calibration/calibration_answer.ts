// What `calibrate --json` answers, and the lines the page writes from it: the summary, the
// diagnosis of a board that does not fit, and the nodes a saved file can be attached to.

export interface FoundPoint {
  x: number;
  y: number;
  residual_mm: number;
  dx_px?: number;
  dy_px?: number;
  cell?: [number, number];
}

export interface LengthCheck {
  from: [number, number];
  to: [number, number];
  measured_mm: number;
  nominal_mm: number;
}

export interface Lens {
  at_corner_px: number;
  radial_k1: number;
}

export interface Misfit {
  cause: string;
  rms_px: number;
  rms_mm: number;
  worst_mm: number;
  limit_mm: number;
  lens?: Lens | null;
  accepted_at_mm?: number | null;
}

export interface CalibrationPicture {
  png: string;
  width: number;
  height: number;
}

export interface CalibrationAnswer {
  method?: string;
  mm_per_px?: number;
  residual_mm?: number | null;
  worst_mm?: number | null;
  points?: number | null;
  grid?: string | null;
  lens?: Lens | null;
  perspective?: boolean;
  limit_mm?: number | null;
  image?: CalibrationPicture;
  found?: FoundPoint[];
  checks?: LengthCheck[];
  model?: string;
  worst?: number;
  exact?: boolean;
  radial_px?: string;
  radial_k1?: string;
  wrote?: string | null;
  error?: string;
  misfit?: Misfit | null;
}

function mm4(value: number): string {
  return `${value.toFixed(4)} mm`;
}

// The lines under the picture.
export function summaryLines(answer: CalibrationAnswer): string[] {
  const scale = answer.mm_per_px ?? 0;
  if (answer.method === "robot") {
    const lines = [
      `${answer.model ?? "affine"} map from ${answer.points ?? 0} stops, ${scale.toFixed(5)} mm per pixel at their middle`,
      `RMS ${mm4(answer.residual_mm ?? 0)}, worst ${mm4(answer.worst_mm ?? 0)} at stop ${answer.worst ?? 0}`,
    ];
    if (answer.exact) {
      lines.push(
        "Exactly as many stops as the map has unknowns, so the residual is zero by construction and checks nothing. Add a stop.",
      );
    }
    return lines;
  }
  const lines = [`${scale.toFixed(6)} mm per pixel`];
  const residual = answer.residual_mm;
  if (residual === null || residual === undefined) {
    lines.push("No residual: an imported scale is exactly as good as wherever it came from.");
  } else {
    const inPixels = scale > 0 ? residual / scale : 0;
    lines.push(`RMS ${mm4(residual)} (${inPixels.toFixed(2)} px), worst ${mm4(answer.worst_mm ?? 0)}`);
  }
  if (typeof answer.points === "number") {
    const word = answer.method === "dots" ? "dots" : "corners";
    const grid = answer.grid ? `, ${answer.grid.replace("x", " x ")}` : "";
    lines.push(`${answer.points} ${word}${grid}`);
  }
  const lens = answer.lens;
  if (lens && Math.abs(lens.at_corner_px) >= 0.005) {
    const px = answer.radial_px ?? lens.at_corner_px.toFixed(2);
    const k1 = answer.radial_k1 ?? lens.radial_k1.toPrecision(3);
    lines.push(`The lens bends the frame's corners by ${px} px (k1 ${k1}). Measured, not corrected.`);
  }
  return lines;
}

// A limit the user can accept, rounded up: two decimals from 0.1, three from 0.01, else four.
export function roundedLimit(mm: number): string {
  const decimals = mm >= 0.1 ? 2 : mm >= 0.01 ? 3 : 4;
  const step = 10 ** decimals;
  // A hair below the step keeps a limit already on it (0.013) from going up a step.
  return (Math.ceil(mm * step - 1e-9) / step).toFixed(decimals);
}

function pixels(value: number): string {
  return value < 1 ? value.toFixed(2) : value.toFixed(1);
}

export type MisfitAction = { kind: "unwarp"; label: string } | { kind: "limit"; label: string; limit: string };

export interface Diagnosis {
  lines: string[];
  action?: MisfitAction;
}

// Why a board did not fit, and the one thing to try.
export function misfitDiagnosis(misfit: Misfit): Diagnosis {
  const common =
    `It misses its own corners by ${pixels(misfit.rms_px)} px on average (${misfit.rms_mm.toFixed(3)} mm), ` +
    `and by ${misfit.worst_mm.toFixed(3)} mm at the worst; the limit is ${misfit.limit_mm.toFixed(3)} mm.`;
  if (misfit.cause === "tilted") {
    return {
      lines: [common, "The board is seen at an angle, so its squares shrink towards the far side."],
      action: { kind: "unwarp", label: "Correct perspective and run" },
    };
  }
  if (misfit.cause === "lens") {
    const lens = misfit.lens;
    const shape = lens && lens.radial_k1 > 0 ? "pincushion" : "barrel";
    const offset = lens ? `${pixels(Math.abs(lens.at_corner_px))} px` : "some pixels";
    const lines = [common, `The lens bends the picture (${shape}), by ${offset} at the frame's corners.`];
    const accepted = misfit.accepted_at_mm;
    if (typeof accepted !== "number") return { lines };
    const limit = roundedLimit(accepted);
    return { lines, action: { kind: "limit", label: `Use a limit of ${limit} mm and run`, limit } };
  }
  return { lines: [common, "Some corners are not where a flat board would put them."] };
}

export interface GraphNode {
  id: string;
  type: string;
  params?: Record<string, unknown>;
}

export interface AttachTarget {
  node: string;
  param: "unwarp" | "calibration";
  // The node's typed scale, taken out when the file is attached.
  dropsScale: boolean;
}

// The nodes a saved file can be attached to: a straightened scale goes to `image_correct`'s
// `unwarp`, any other to `camera_source`'s `calibration`.
export function attachTargets(nodes: readonly GraphNode[], answer: CalibrationAnswer): AttachTarget[] {
  if (answer.perspective === true && answer.method !== "robot") {
    return nodes.filter((n) => n.type === "image_correct").map((n) => ({ node: n.id, param: "unwarp", dropsScale: false }));
  }
  return nodes
    .filter((n) => n.type === "camera_source")
    .map((n) => ({ node: n.id, param: "calibration", dropsScale: n.params?.mm_per_px !== undefined }));
}

export function noTargetText(answer: CalibrationAnswer): string {
  return answer.perspective === true && answer.method !== "robot"
    ? "This scale is true of the straightened picture, so it belongs on an image_correct node, and the open inspection has none."
    : "The open inspection has no camera node to attach it to.";
}

// The argument lines attaching `path` to a node: the typed scale out first when it has one.
export function attachArgvs(pipeline: string, target: AttachTarget, path: string): string[][] {
  const lines: string[][] = [];
  if (target.dropsScale) lines.push(["unset", pipeline, target.node, "mm_per_px"]);
  lines.push(["set", pipeline, target.node, target.param, path]);
  return lines;
}
