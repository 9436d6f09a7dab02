// What the shell hands every page beside Design and Gym.
import type { ServerLayer } from "../server/client.ts";

export interface PageProps {
  server: ServerLayer;
  // The open inspection ("" when none is open).
  pipeline: string;
  // The draft working copy that edits go to, as `draft` reports it ("" until it is known).
  editing: string;
  // Tells the shell that the inspection was changed, so it reads the draft's state again.
  onEdited: () => void;
  // Shows another page of the editor ("Design", "HMI", …), with a node to select on Design.
  onOpenPage: (page: string, node?: string) => void;
}

// The path an edit goes to: the draft working copy once known, else the inspection itself.
export function editPath(props: Pick<PageProps, "pipeline" | "editing">): string {
  return props.editing || props.pipeline;
}
