// What the flowchart remembers of the open inspection while the page lives: the boxes' places,
// whether the user arranged them, the view's zoom and place, and the last box brought into
// view. Opening another inspection forgets them.
import type { Point } from "./graph_model.ts";

export interface ChartMemory {
  positions: Record<string, Point>;
  arranged: boolean;
  viewport?: { x: number; y: number; zoom: number };
  // The last request to bring a box into view that was carried out, so a chart shown again (after
  // the Text tab, say) does not move the view a second time.
  revealed?: object;
  // The chart is to be fitted to its pane once its boxes have their final places: a newly opened
  // inspection, and one just laid out again.
  fit: boolean;
}

let remembered: { pipeline: string; memory: ChartMemory } | undefined;

export function chartMemory(pipeline: string): ChartMemory {
  if (remembered?.pipeline !== pipeline) remembered = { pipeline, memory: { positions: {}, arranged: false, fit: true } };
  return remembered.memory;
}
