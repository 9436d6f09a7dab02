// "Tune the camera", under the live view of the Setup place.
import type { ServerLayer } from "../../server/client.ts";
import type { CameraQueue } from "../camera_queue.ts";

export interface TuneToolProps {
  server: ServerLayer;
  // The inspection whose camera node a kept result goes to ("" when none is open).
  pipeline: string;
  // The machine whose camera this is ("" for this computer); the server contract appends `--on`.
  machine: string;
  // The chosen camera's name.
  camera: string;
  // The live view's zoom window as "x,y,w,h", or undefined when not zoomed.
  crop: string | undefined;
  queue: CameraQueue;
  onEdited: () => void;
}

export function TuneTool(_props: TuneToolProps) {
  return null;
}
