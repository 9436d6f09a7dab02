// The picture of a `run --json --frames` or `preview --json` answer: the frame it names, as the
// data address of its PNG, with its size, and the node whose drawings go over it.

export interface ShownFrame {
  name: string;
  png: string;
  width: number;
  height: number;
  // The full picture's size: the drawings are in its pixels.
  sourceWidth: number;
  sourceHeight: number;
  // The node whose `vectors` are drawn over it, and those vectors.
  drawnBy?: string;
  vectors: unknown;
  // The PNG of that node's highlight picture, when it covers the frame exactly.
  highlight?: string;
  // The name the full-resolution picture is kept under, when the run reduced it.
  kept?: string;
}

function asRecord(value: unknown): Record<string, unknown> {
  return value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

// The frame of `node` when the answer has one, with that node's drawings; else the answer's own
// frame, with the drawings of the node it names for it (`overlay_of`); else the first, bare.
export function frameToShow(answer: unknown, node?: string): ShownFrame | undefined {
  const record = asRecord(answer);
  const frames = asRecord(record.frames);
  const nodes = asRecord(record.nodes);
  const ofNode = node ? asRecord(nodes[node]).frame : undefined;
  const candidates: Array<[unknown, string | undefined]> = [
    [ofNode, node],
    [record.frame, typeof record.overlay_of === "string" ? record.overlay_of : undefined],
    ...Object.keys(frames).map((name): [unknown, undefined] => [name, undefined]),
  ];
  for (const [name, drawnBy] of candidates) {
    if (typeof name !== "string") continue;
    const frame = asRecord(frames[name]);
    if (typeof frame.png !== "string" || !frame.png.startsWith("data:image/")) continue;
    const width = Number(frame.width) || 0;
    const height = Number(frame.height) || 0;
    const sourceWidth = Number(frame.source_width) || width;
    const sourceHeight = Number(frame.source_height) || height;
    const drawn = drawnBy !== undefined ? asRecord(nodes[drawnBy]) : {};
    const lit = typeof drawn.highlight === "string" ? asRecord(frames[drawn.highlight]) : {};
    const highlight =
      typeof lit.png === "string" &&
      lit.png.startsWith("data:image/") &&
      (Number(lit.source_width) || Number(lit.width)) === sourceWidth &&
      (Number(lit.source_height) || Number(lit.height)) === sourceHeight
        ? lit.png
        : undefined;
    return {
      name,
      png: frame.png,
      width,
      height,
      sourceWidth,
      sourceHeight,
      ...(drawnBy !== undefined ? { drawnBy } : {}),
      vectors: drawnBy !== undefined ? drawn.vectors : [],
      ...(highlight !== undefined ? { highlight } : {}),
      ...(typeof frame.kept === "string" && frame.kept !== "" ? { kept: frame.kept } : {}),
    };
  }
  return undefined;
}
