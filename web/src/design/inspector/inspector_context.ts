// What every editor of the inspector shares: the node, the candidates it may refer to, and the
// one way to write a row.
import { createContext, useContext } from "react";
import type { ServerLayer } from "../../server/client.ts";
import type { GraphNode, Variable } from "./records.ts";
import type { WriteResult } from "./write_queue.ts";

export interface InspectorShared {
  server: ServerLayer;
  pipeline: string;
  node: GraphNode;
  nodes: readonly GraphNode[];
  variables: readonly Variable[];
  // Writes a row's value text (empty means unset); gives the failure, or the engine's notes.
  write(path: string, value: string, required: boolean): Promise<WriteResult>;
  busy: ReadonlySet<string>;
  fail(message: string): void;
}

export const InspectorContext = createContext<InspectorShared | null>(null);

export function useInspector(): InspectorShared {
  const shared = useContext(InspectorContext);
  if (!shared) throw new Error("an editor of the inspector is drawn outside it");
  return shared;
}
