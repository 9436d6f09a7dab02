// The layout engine as the page reaches it: ELK in a worker of its own, started the first time a
// chart has to be laid out (a chart without saved places, or Lay out), so an inspection whose boxes
// all have places opens without fetching it at all. The places of the last charts laid out are
// kept in the browser's storage by the very graph ELK was given: ELK gives the same graph the same
// places, so the same chart opened again is placed without starting the engine.
import { readStored, writeStored } from "../server/storage.ts";
import { elkGraphOf, layOut, type ElkEngine, type ElkGraph } from "./elk_layout.ts";
import type { Graph, Point } from "./graph_model.ts";
import type { LayoutAnswer, LayoutAsk } from "./layout_worker.ts";

type Laid = Awaited<ReturnType<ElkEngine["layout"]>>;

class WorkerEngine implements ElkEngine {
  private readonly worker = new Worker(new URL("./layout_worker.ts", import.meta.url), { type: "module" });
  private readonly waiting = new Map<number, { resolve: (laid: Laid) => void; reject: (error: Error) => void }>();
  private next = 0;

  constructor() {
    this.worker.onmessage = (event: MessageEvent<LayoutAnswer>) => {
      const { id, laid, failure } = event.data;
      const waiter = this.waiting.get(id);
      this.waiting.delete(id);
      if (failure !== undefined || laid === undefined) waiter?.reject(new Error(`laying out the chart: ${failure}`));
      else waiter?.resolve(laid);
    };
    // A worker that cannot start (its script not loaded) fails every layout asked of it.
    this.worker.onerror = (event) => {
      event.preventDefault();
      for (const waiter of this.waiting.values()) waiter.reject(new Error(`the layout engine did not start: ${event.message}`));
      this.waiting.clear();
      engine = undefined;
      this.worker.terminate();
    };
  }

  layout(graph: ElkGraph): Promise<Laid> {
    const id = this.next++;
    return new Promise((resolve, reject) => {
      this.waiting.set(id, { resolve, reject });
      const ask: LayoutAsk = { id, graph };
      this.worker.postMessage(ask);
    });
  }
}

let engine: WorkerEngine | undefined;

export function loadLayoutEngine(): ElkEngine {
  engine ??= new WorkerEngine();
  return engine;
}

const LAID_OUT_KEY = "velmor-laid-out";
const LAID_OUT_KEPT = 8;

interface LaidOut {
  pipeline: string;
  input: string;
  places: Record<string, Point>;
}

function laidOutCharts(): LaidOut[] {
  try {
    const kept: unknown = JSON.parse(readStored("local", LAID_OUT_KEY) || "[]");
    return Array.isArray(kept) ? (kept as LaidOut[]).filter((entry) => typeof entry?.input === "string") : [];
  } catch {
    return [];
  }
}

// Starts the engine for an inspection whose chart is to be laid out (it has no saved places), so
// it is ready when the inspection's nodes are read; not when a chart of that inspection was laid
// out before, whose places are most likely remembered.
export function prepareLayoutEngine(pipeline: string): void {
  if (!laidOutCharts().some((entry) => entry.pipeline === pipeline)) loadLayoutEngine();
}

// The places ELK gives the chart of `pipeline`: remembered when this very graph was laid out
// before, else from the engine, and then remembered (the latest first, the oldest let go).
export async function layOutChart(pipeline: string, graph: Graph): Promise<Record<string, Point>> {
  const input = JSON.stringify(elkGraphOf(graph));
  const kept = laidOutCharts();
  const known = kept.find((entry) => entry.input === input);
  if (known) return known.places;
  const places = await layOut(loadLayoutEngine(), graph);
  const others = kept.filter((entry) => entry.input !== input).slice(0, LAID_OUT_KEPT - 1);
  writeStored("local", LAID_OUT_KEY, JSON.stringify([{ pipeline, input, places }, ...others]));
  return places;
}
