// Node types' manifests, asked for with `describe` once per inspection and type for the page's life.
import type { ServerLayer } from "../server/client.ts";
import type { Manifest } from "./inspector/records.ts";

const manifests = new Map<string, Promise<Manifest | undefined>>();

export function manifestOf(server: ServerLayer, pipeline: string, type: string): Promise<Manifest | undefined> {
  const key = `${pipeline}\n${type}`;
  let held = manifests.get(key);
  if (!held) {
    held = server
      .runVerbJson(["describe", type, "--pipeline", pipeline])
      .then((json) => json as Manifest)
      .catch(() => {
        // Asked again next time: a failure is not kept.
        manifests.delete(key);
        return undefined;
      });
    manifests.set(key, held);
  }
  return held;
}

