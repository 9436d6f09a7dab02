// The Camera page: find, name, aim, set up, capture and calibrate with a camera.
import type { PageProps } from "../shell/page_props.ts";

export interface CameraPageProps extends PageProps {
  // False while another page is shown: the page stays mounted but its live view stops.
  visible: boolean;
}

export function CameraPage(_props: CameraPageProps) {
  return <p>Camera</p>;
}
