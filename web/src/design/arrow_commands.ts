// The commands of the drawing gestures on arrows: drawing a new one and moving an end of one.
import { START_ID, type Arrow } from "./graph_model.ts";

// Where an arrow leads from (a box and one of its handles) and to.
export interface ArrowEnds {
  source: string;
  handle: string;
  target: string;
}

const branchArgs = (handle: string) => (handle && handle !== "out" ? ["--branch", handle] : []);

// The command that draws an arrow: from the start block with `--start`, else from the source with
// `--branch` when the handle is a branch.
export function connectArgs(pipeline: string, ends: ArrowEnds): string[] {
  if (ends.source === START_ID) return ["connect", pipeline, "--start", ends.target];
  return ["connect", pipeline, ends.source, ends.target, ...branchArgs(ends.handle)];
}

// Moving an end of `arrow` to `now`: the arrow as it now stands is drawn first; then, when the
// source node or the branch changed, the old one is disconnected. The start block's arrow cannot
// be disconnected: the start simply moves.
export function reconnectCommands(pipeline: string, arrow: Arrow, now: ArrowEnds): string[][] {
  const commands = [connectArgs(pipeline, now)];
  const moved = now.source !== arrow.source || now.handle !== arrow.handle;
  if (moved && arrow.source !== START_ID)
    commands.push(["disconnect", pipeline, arrow.source, ...branchArgs(arrow.handle)]);
  return commands;
}
