// Reading a server-sent event stream: blocks end at an empty line; within one, a line that begins
// with ":" is a ping, a line that begins with "data: " carries one JSON event, and anything else
// (or JSON that does not parse) is skipped.

export type StreamEvent = { event: "ping" } | Record<string, unknown>;

export class EventStreamParser {
  private pending = "";

  // Takes the next piece of decoded text and gives the events of the blocks it completed.
  push(text: string): StreamEvent[] {
    this.pending += text.replace(/\r\n?/g, "\n");
    const events: StreamEvent[] = [];
    let end: number;
    while ((end = this.pending.indexOf("\n\n")) !== -1) {
      const block = this.pending.slice(0, end);
      this.pending = this.pending.slice(end + 2);
      for (const line of block.split("\n")) {
        const event = eventOfLine(line);
        if (event) events.push(event);
      }
    }
    return events;
  }

  // The events of a last block that the stream ended without an empty line after.
  finish(): StreamEvent[] {
    const rest = this.pending;
    this.pending = "";
    return rest === "" ? [] : this.push(rest + "\n\n");
  }
}

function eventOfLine(line: string): StreamEvent | undefined {
  if (line.startsWith(":")) return { event: "ping" };
  if (!line.startsWith("data: ")) return undefined;
  try {
    const value: unknown = JSON.parse(line.slice("data: ".length));
    return value !== null && typeof value === "object" && !Array.isArray(value)
      ? (value as Record<string, unknown>)
      : undefined;
  } catch {
    return undefined;
  }
}
