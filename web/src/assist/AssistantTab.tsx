// The Design page dock's Assistant tab: a chat with a coding assistant that edits the draft.
import type { ServerLayer } from "../server/client.ts";

export interface AssistantTabProps {
  server: ServerLayer;
  // The draft working copy the assistant edits ("" when no inspection is open).
  pipeline: string;
  // The node selected on the Design page, or null.
  selected: string | null;
  // Reads the inspection again after the assistant changed it.
  onChanged: () => void;
}

export function AssistantTab(_props: AssistantTabProps) {
  return <p>Assistant</p>;
}
