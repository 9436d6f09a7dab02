// The calibration form: its kinds, the checks before `calibrate` runs, the command line and the
// robot stops it reads on standard input, and where the file is saved.
import { typedNumber, typedPositive, typedWhole } from "../tuning/typed_numbers.ts";

export type CalibrationKind = "board" | "dots" | "scale" | "robot";

export const CALIBRATION_KIND_KEY = "velmor-calibration-kind";
export const CALIBRATION_FOLDERS_KEY = "velmor-calibration-folders";
export const CALIBRATION_SAVE_KEY = "velmor-calibration-save";

export interface KindEntry {
  kind: CalibrationKind;
  label: string;
  says: string;
}

export const CALIBRATION_KINDS: readonly KindEntry[] = [
  {
    kind: "board",
    label: "Checkerboard",
    says: "Inner corners found to a fraction of a pixel: the scale, the perspective if you ask, and how much the lens bends.",
  },
  {
    kind: "dots",
    label: "Dot grid",
    says: "The scale from the spacing of a grid of dots, whatever its rotation and with dots missing.",
  },
  {
    kind: "scale",
    label: "Scale only",
    says: "A scale measured elsewhere, typed in: a telecentric lens, or a figure the machine builder gives.",
  },
  {
    kind: "robot",
    label: "Camera to robot",
    says: "Where a pixel is in the robot's millimetres, from the stops the robot visited and the pixel found at each.",
  },
];

export function kindOf(stored: string): CalibrationKind {
  return CALIBRATION_KINDS.find((entry) => entry.kind === stored)?.kind ?? "board";
}

export interface RobotStop {
  robotX: string;
  robotY: string;
  pixelX: string;
  pixelY: string;
}

export const EMPTY_STOP: RobotStop = { robotX: "", robotY: "", pixelX: "", pixelY: "" };

export interface CalibrationForm {
  picture: string;
  mmPerPx: string;
  spacing: string;
  diameter: string;
  columns: string;
  rows: string;
  square: string;
  unwarp: boolean;
  maxResidual: string;
  model: "affine" | "projective";
  note: string;
  stops: RobotStop[];
}

export const EMPTY_CALIBRATION_FORM: CalibrationForm = {
  picture: "",
  mmPerPx: "",
  spacing: "",
  diameter: "",
  columns: "9",
  rows: "6",
  square: "",
  unwarp: false,
  maxResidual: "",
  model: "affine",
  note: "",
  stops: [EMPTY_STOP, EMPTY_STOP, EMPTY_STOP],
};

const innerCorners = (text: string) => typedWhole(text, 2);

// The four numbers of a stop, when every one is typed as a number.
export function stopNumbers(stop: RobotStop): [number, number, number, number] | undefined {
  const values = [stop.pixelX, stop.pixelY, stop.robotX, stop.robotY].map(typedNumber);
  if (values.some((value) => value === undefined)) return undefined;
  return values as [number, number, number, number];
}

export function completeStops(stops: readonly RobotStop[]): RobotStop[] {
  return stops.filter((stop) => stopNumbers(stop) !== undefined);
}

// The stops as `calibrate --robot -` reads them: one block per complete stop. The numbers are
// written back from their values, so nothing typed in a cell reaches the table as text.
export function robotStopsText(stops: readonly RobotStop[]): string {
  return stops
    .map(stopNumbers)
    .filter((numbers) => numbers !== undefined)
    .map(([px, py, rx, ry]) => `[[point]]\npixel = [${px}, ${py}]\nrobot = [${rx}, ${ry}]\n`)
    .join("\n");
}

const PICTURE_WANTED = "Take a picture of the target, or choose one.";

// The first reason the form cannot be measured, or undefined when it can.
export function calibrationBlocker(kind: CalibrationKind, form: CalibrationForm): string | undefined {
  if (kind === "scale") {
    if (!typedPositive(form.mmPerPx)) return "Type the scale, in millimetres per pixel.";
    return undefined;
  }
  if (kind === "dots") {
    if (form.picture.trim() === "") return PICTURE_WANTED;
    if (!typedPositive(form.spacing)) return "Type the dots' spacing in millimetres, off the target's drawing.";
    if (!typedPositive(form.diameter)) return "Type roughly how big a dot is, in pixels, on this picture.";
    return undefined;
  }
  if (kind === "board") {
    if (form.picture.trim() === "") return PICTURE_WANTED;
    if (!innerCorners(form.columns) || !innerCorners(form.rows)) {
      return "Count the inner corners, where four squares meet: a board of 10 x 7 squares is 9 x 6.";
    }
    if (!typedPositive(form.square)) return "Type the side of one square in millimetres, off the board's drawing.";
  }
  if (form.maxResidual.trim() !== "" && !typedPositive(form.maxResidual)) {
    return "The residual limit is in millimetres and must be a positive number, or empty for the standard one.";
  }
  return undefined;
}

export interface CalibrateLine {
  argv: string[];
  stdin?: string;
}

// The `calibrate` line; `file` saves into it, else the line measures only.
export function calibrateLine(kind: CalibrationKind, form: CalibrationForm, file?: string): CalibrateLine {
  const argv = ["calibrate"];
  let stdin: string | undefined;
  const limit = form.maxResidual.trim() !== "" ? ["--max-residual", form.maxResidual.trim()] : [];
  if (kind === "scale") {
    argv.push("--mm-per-px", form.mmPerPx.trim());
  } else if (kind === "dots") {
    argv.push(form.picture.trim(), "--spacing", form.spacing.trim(), "--dot-diameter", form.diameter.trim());
    if (form.unwarp) argv.push("--unwarp");
  } else if (kind === "board") {
    argv.push(form.picture.trim(), "--checkerboard", `${form.columns.trim()}x${form.rows.trim()}`);
    argv.push("--square", form.square.trim());
    if (form.unwarp) argv.push("--unwarp");
    argv.push(...limit);
  } else {
    argv.push("--robot", "-", "--model", form.model, ...limit);
    stdin = robotStopsText(form.stops);
  }
  if (form.note.trim() !== "") argv.push("--note", form.note.trim());
  if (file !== undefined) argv.push("-o", file);
  else argv.push("--dry-run");
  argv.push("--json");
  return stdin === undefined ? { argv } : { argv, stdin };
}

// The file name offered: the camera's name made safe for a file, "-robot" for a robot map.
export function calibrationFileName(camera: string, kind: CalibrationKind): string {
  const base = (camera === "" ? "camera" : camera).replace(/[^A-Za-z0-9_.-]+/g, "_");
  return `${base}${kind === "robot" ? "-robot" : ""}.toml`;
}

// `name` inside `folder`, with the folder's own separator; no folder (or ".") is the name alone.
export function joinedPath(folder: string, name: string): string {
  const trimmed = folder.trim();
  if (trimmed === "" || trimmed === ".") return name;
  const separator = trimmed.includes("\\") && !trimmed.includes("/") ? "\\" : "/";
  return trimmed.endsWith(separator) ? `${trimmed}${name}` : `${trimmed}${separator}${name}`;
}

// The folder of an inspection given as its folder or its pipeline.toml.
export function inspectionFolder(pipeline: string): string {
  if (!/\.toml$/i.test(pipeline)) return pipeline;
  const cut = Math.max(pipeline.lastIndexOf("/"), pipeline.lastIndexOf("\\"));
  return cut < 0 ? "." : cut === 0 ? pipeline.slice(0, 1) : pipeline.slice(0, cut);
}

export function defaultSaveFolder(pipeline: string): string {
  return pipeline === "" ? "calibration" : joinedPath(inspectionFolder(pipeline), "calibration");
}

// Folders kept per machine and camera: "." for this computer, "/" and the camera's name.
export function folderKey(machine: string, camera: string): string {
  return `${machine === "" ? "." : machine}/${camera}`;
}

export function readFolders(text: string): Record<string, string> {
  try {
    const value: unknown = JSON.parse(text);
    if (value !== null && typeof value === "object" && !Array.isArray(value)) {
      return Object.fromEntries(
        Object.entries(value as Record<string, unknown>).filter((entry): entry is [string, string] => typeof entry[1] === "string"),
      );
    }
  } catch {
    // An unreadable record keeps no folders.
  }
  return {};
}
