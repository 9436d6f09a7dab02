// Every row writes through one queue: a write waits for the previous write of the same row, and a
// value equal to the one last written is not sent again. Whatever else writes the node (a drag on
// the picture, the Text tab) makes the queue forget what it wrote, so the next value is sent.

// The command that writes `value` to a setting: `unset` for an empty value of a setting that
// may be left out, else `set` with the value text.
export function writeArgv(pipeline: string, node: string, path: string, value: string, required: boolean): string[] {
  if (value === "" && !required) return ["unset", pipeline, node, path];
  return ["set", pipeline, node, path, value];
}

export type WriteOutcome = "sent" | "unchanged" | { failed: string };

// What one write came to, as the editors see it: the failure's message, or the problems the
// engine noted while writing anyway (a setting that now leaves the node unable to run).
export interface WriteResult {
  failed?: string;
  notes?: string;
}

const WRITTEN_ANYWAY = "note: written anyway";

// The problems an edit verb noted on standard error before writing anyway, one per line.
export function writtenAnywayNotes(stderr: string): string | undefined {
  const lines = stderr.split(/\r?\n/).map((line) => line.trim());
  if (!lines.some((line) => line.startsWith(WRITTEN_ANYWAY))) return undefined;
  const notes = lines.filter((line) => line.startsWith("note: ") && !line.startsWith(WRITTEN_ANYWAY));
  return notes.map((line) => line.slice("note: ".length)).join("\n") || undefined;
}

export class RowWriteQueue {
  private readonly tails = new Map<string, Promise<unknown>>();
  private readonly lastWritten = new Map<string, string>();

  // `send` runs the write and gives the failure's message, or undefined when it succeeded.
  write(row: string, value: string, send: () => Promise<string | undefined>): Promise<WriteOutcome> {
    const previous = this.tails.get(row) ?? Promise.resolve();
    const next = previous.then(async (): Promise<WriteOutcome> => {
      if (this.lastWritten.get(row) === value) return "unchanged";
      const failure = await send();
      if (failure !== undefined) return { failed: failure };
      this.lastWritten.set(row, value);
      return "sent";
    });
    this.tails.set(row, next.catch(() => undefined));
    return next;
  }

  // What the node holds now, as the row would write it: a write of it is then not sent.
  remember(row: string, value: string): void {
    this.lastWritten.set(row, value);
  }

  // The node was read again, perhaps written by another hand: every next value is sent.
  forgetWritten(): void {
    this.lastWritten.clear();
  }

  // Waits for every write queued so far.
  async flush(): Promise<void> {
    await Promise.all([...this.tails.values()]);
  }
}
