// Busy tracking: a verb that writes counts while it runs, and a fresh read is one during which no
// write ran, so what it shows is not older than the last change the editor made.

export class WriteTracker {
  private running = 0;
  private started = 0; // writes started since the page loaded
  private idleWaiters: Array<() => void> = [];

  get busy(): boolean {
    return this.running > 0;
  }

  // Runs `write` counted as a write.
  async track<T>(write: () => Promise<T>): Promise<T> {
    this.running += 1;
    this.started += 1;
    try {
      return await write();
    } finally {
      this.running -= 1;
      if (this.running === 0) {
        const waiters = this.idleWaiters;
        this.idleWaiters = [];
        for (const wake of waiters) wake();
      }
    }
  }

  // Resolves when no write is running.
  idle(): Promise<void> {
    if (this.running === 0) return Promise.resolve();
    return new Promise((resolve) => this.idleWaiters.push(resolve));
  }

  // Runs `read` after every running write, again while a write started during it, until one run
  // saw no write; `wanted` returning false (the caller lost interest) ends it with that run's answer.
  async freshRead<T>(read: () => Promise<T>, wanted: () => boolean = () => true): Promise<T> {
    for (;;) {
      await this.idle();
      const before = this.started;
      const answer = await read();
      if ((this.started === before && this.running === 0) || !wanted()) return answer;
    }
  }
}
