// What every place of the Node Builder page is handed about the chosen node.
import type { ServerLayer } from "../server/client.ts";
import type { BuildAnswer } from "./build_answer.ts";
import type { NodeEntry } from "./node_list.ts";

export interface NodePlaceProps {
  server: ServerLayer;
  // The inspection the node commands name (the draft working copy once known).
  pipeline: string;
  node: NodeEntry & { folder: string };
  // The last build of the chosen node on this page, if any.
  build?: BuildAnswer;
  building: boolean;
  // Saves everything unsaved (the top bar's Save); answers the refusal, if any.
  save(): Promise<string | undefined>;
  // Builds the node (after saving when `saveFirst`).
  runBuild(saveFirst: boolean): Promise<void>;
  // A failure of saving before the build, shown in the build panel.
  saveRefusal: string;
  onDraftWritten(): void;
  onListChanged(): void;
  onOpenPage(page: string, node?: string): void;
}

export function messageOf(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}
