// The layout engine's own thread: ELK lays out each chart the page posts to it, so the page stays
// responsive while a large chart is laid out. Each message is one chart; the answer carries the
// same number with the laid-out chart, or the failure's text.
import ELK from "elkjs/lib/elk.bundled.js";
import type { ElkEngine, ElkGraph } from "./elk_layout.ts";

export interface LayoutAsk {
  id: number;
  graph: ElkGraph;
}

export interface LayoutAnswer {
  id: number;
  laid?: Awaited<ReturnType<ElkEngine["layout"]>>;
  failure?: string;
}

const elk = new ELK() as unknown as ElkEngine;

self.onmessage = (event: MessageEvent<LayoutAsk>) => {
  const { id, graph } = event.data;
  const answer = (reply: LayoutAnswer) => self.postMessage(reply);
  elk.layout(graph).then(
    (laid) => answer({ id, laid }),
    (error: unknown) => answer({ id, failure: error instanceof Error ? error.message : String(error) }),
  );
};
