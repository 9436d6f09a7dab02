// Places boxes that have no position beside the boxes they join, one after another.
import {
  NODE_HEIGHT,
  NODE_SPACING,
  NODE_WIDTH,
  START_HEIGHT,
  START_ID,
  START_WIDTH,
  type Point,
} from "./graph_model.ts";

export const STEP_DOWN = NODE_HEIGHT + NODE_SPACING;
export const STEP_RIGHT = NODE_WIDTH + NODE_SPACING;

export interface PlacementInput {
  // The box names in order: the start block (when drawn), then the nodes in document order.
  order: readonly string[];
  // Each arrow as its source box and target box.
  links: readonly { source: string; target: string }[];
  // The start node's id, when the flow has one.
  start?: string;
}

function overlaps(candidate: Point, placed: Iterable<Point>): boolean {
  for (const box of placed) {
    if (Math.abs(candidate.x - box.x) < NODE_WIDTH && Math.abs(candidate.y - box.y) < NODE_HEIGHT) return true;
  }
  return false;
}

// Gives every box of `order` a position: the known ones kept, the others found in turn.
export function placeBoxes(input: PlacementInput, known: Readonly<Record<string, Point>>): Record<string, Point> {
  const placed: Record<string, Point> = { ...known };
  const rank = new Map(input.order.map((name, index) => [name, index]));
  for (const name of input.order) {
    if (placed[name]) continue;
    let anchor: Point | undefined;
    let below = true;
    // The start block's own arrow anchors its node at the point under the block, not at the block.
    const from = input.links.find(
      (link) => link.target === name && link.source !== START_ID && placed[link.source],
    );
    if (from) {
      anchor = placed[from.source];
      below = (rank.get(from.source) ?? 0) < (rank.get(name) ?? 0);
    } else if (name === input.start && placed[START_ID]) {
      const start = placed[START_ID];
      anchor = { x: start.x + START_WIDTH / 2 - NODE_WIDTH / 2, y: start.y + START_HEIGHT - NODE_HEIGHT };
    } else {
      const to = input.links.find((link) => link.source === name && placed[link.target]);
      if (to) {
        anchor = placed[to.target];
        below = to.target === START_ID || (rank.get(to.target) ?? 0) < (rank.get(name) ?? 0);
      }
    }
    let candidate: Point;
    if (anchor) {
      candidate = { x: anchor.x, y: anchor.y + (below ? STEP_DOWN : -STEP_DOWN) };
    } else {
      const boxes = Object.values(placed);
      candidate =
        boxes.length === 0
          ? { x: 0, y: 0 }
          : { x: Math.min(...boxes.map((box) => box.x)), y: Math.max(...boxes.map((box) => box.y)) + STEP_DOWN };
    }
    while (overlaps(candidate, Object.values(placed))) {
      candidate = anchor ? { x: candidate.x + STEP_RIGHT, y: candidate.y } : { x: candidate.x, y: candidate.y + STEP_DOWN };
    }
    placed[name] = candidate;
  }
  return placed;
}
