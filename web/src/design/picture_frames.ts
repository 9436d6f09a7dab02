// The picture of a `run --json --frames` or `preview --json` answer: the frame it names, as the
// data address of its PNG, with its size.

export interface ShownFrame {
  name: string;
  png: string;
  width: number;
  height: number;
}

function asRecord(value: unknown): Record<string, unknown> {
  return value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

// The frame of `node` when the answer has one, else the answer's own frame, else the first.
export function frameToShow(answer: unknown, node?: string): ShownFrame | undefined {
  const record = asRecord(answer);
  const frames = asRecord(record.frames);
  const ofNode = node ? asRecord(asRecord(record.nodes)[node]).frame : undefined;
  const names = [ofNode, record.frame, ...Object.keys(frames)].filter((name): name is string => typeof name === "string");
  for (const name of names) {
    const frame = asRecord(frames[name]);
    if (typeof frame.png !== "string" || !frame.png.startsWith("data:image/")) continue;
    return { name, png: frame.png, width: Number(frame.width) || 0, height: Number(frame.height) || 0 };
  }
  return undefined;
}
