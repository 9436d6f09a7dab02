// What the Interface and Test places read: the inspection's graph, the Trigger and Send results
// node types' manifests, and the status of each link of its interface.
import { useCallback, useEffect, useRef, useState } from "react";
import type { Graph, GraphNode, Manifest } from "../design/inspector/records.ts";
import type { CommsServer } from "./comms_server.ts";
import { commsJson, messageOf, runComms } from "./comms_server.ts";
import { type StatusLink, statusArgv, statusRead, type StatusRead } from "./status_read.ts";

export type { StatusLink, StatusRead } from "./status_read.ts";

// What a status read answered, or why it failed.
export async function readStatus(at: CommsServer, pipeline: string): Promise<StatusRead> {
  try {
    return statusRead(await runComms(at, [...statusArgv(pipeline, new Map()), "--json"]));
  } catch (error) {
    return { state: "failed", message: messageOf(error) };
  }
}

export const TRIGGER_TYPE = "trigger";
export const SEND_RESULTS_TYPE = "send_results";

function describeArgv(type: string, pipeline: string): string[] {
  const isPath = type.includes("/") || type.includes("\\");
  return isPath ? ["describe", type, "--pipeline", pipeline] : ["describe", type];
}

// The graph of the inspection and the node types' manifests, read again on `reload`.
export function useInspection(at: CommsServer, pipeline: string) {
  const [graph, setGraph] = useState<Graph>();
  const [failure, setFailure] = useState("");
  const [manifests, setManifests] = useState<Record<string, Manifest>>({});
  const latest = useRef<Graph | undefined>(undefined);
  const reload = useCallback(async (): Promise<Graph | undefined> => {
    if (pipeline === "") return undefined;
    try {
      const read = await commsJson<Graph>(at, ["graph", pipeline]);
      latest.current = read;
      setGraph(read);
      setFailure("");
      return read;
    } catch (error) {
      setFailure(messageOf(error));
      return undefined;
    }
  }, [at.server, pipeline]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => {
    void reload();
  }, [reload]);
  const types = [...new Set(interfaceNodes(graph).map((node) => node.type))].sort().join("\n");
  useEffect(() => {
    for (const type of types.split("\n").filter((t) => t !== "")) {
      commsJson<Manifest>(at, describeArgv(type, pipeline))
        .then((manifest) => setManifests((held) => ({ ...held, [type]: manifest })))
        .catch(() => undefined);
    }
  }, [at.server, types, pipeline]); // eslint-disable-line react-hooks/exhaustive-deps
  return { graph, latest, failure, manifests, reload };
}

export function interfaceNodes(graph: Graph | undefined): GraphNode[] {
  return (graph?.node ?? []).filter((node) => node.type === TRIGGER_TYPE || node.type === SEND_RESULTS_TYPE);
}

// The chosen link's status: the named one, else the first.
export function chosenLink(links: readonly StatusLink[], name: string): StatusLink | undefined {
  return links.find((link) => link.link === name) ?? links[0];
}
