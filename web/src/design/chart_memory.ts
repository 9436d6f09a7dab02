// What the flowchart remembers of the open inspection while the page lives: the boxes' places,
// whether the user arranged them, and the view's zoom and place. Opening another inspection
// forgets them.
import type { Point } from "./graph_model.ts";

export interface ChartMemory {
  positions: Record<string, Point>;
  arranged: boolean;
  viewport?: { x: number; y: number; zoom: number };
}

let remembered: { pipeline: string; memory: ChartMemory } | undefined;

export function chartMemory(pipeline: string): ChartMemory {
  if (remembered?.pipeline !== pipeline) remembered = { pipeline, memory: { positions: {}, arranged: false } };
  return remembered.memory;
}
