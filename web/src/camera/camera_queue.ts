// The Camera page's one queue: every camera request runs through it, one after another in the
// order asked, each with a label naming what it does ("a scan", "the live view", …).
export class CameraQueue {
  private tail: Promise<unknown> = Promise.resolve();
  private running: string | null = null;
  private waiting: string[] = [];
  private readonly listeners = new Set<() => void>();

  run<T>(label: string, job: () => Promise<T>): Promise<T> {
    this.waiting.push(label);
    this.changed();
    const start = async () => {
      this.waiting.splice(this.waiting.indexOf(label), 1);
      this.running = label;
      this.changed();
      try {
        return await job();
      } finally {
        this.running = null;
        this.changed();
      }
    };
    const result = this.tail.then(start, start);
    this.tail = result.catch(() => undefined);
    return result;
  }

  // The label of the request that runs now, or null when the queue is idle.
  current(): string | null {
    return this.running;
  }

  // The labels of the requests waiting behind it, oldest first.
  pending(): readonly string[] {
    return this.waiting;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private changed(): void {
    for (const listener of this.listeners) listener();
  }
}
