// The Camera page's Calibration place: millimetres per pixel, or a camera-to-robot map.
import type { ServerLayer } from "../../server/client.ts";
import type { CameraQueue } from "../camera_queue.ts";

export interface CalibrationPlaceProps {
  server: ServerLayer;
  // The inspection a saved calibration is attached to ("" when none is open).
  pipeline: string;
  // The machine whose camera this is ("" for this computer).
  machine: string;
  // The chosen camera's name ("" when none is chosen).
  camera: string;
  queue: CameraQueue;
  onEdited: () => void;
}

export function CalibrationPlace(_props: CalibrationPlaceProps) {
  return <p>Calibration</p>;
}
