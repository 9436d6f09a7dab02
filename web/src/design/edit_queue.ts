// Runs the page's edits one after another, in the order they were made, reloading after each.
export class EditQueue {
  private tail: Promise<void> = Promise.resolve();

  constructor(
    private readonly reload: () => Promise<void>,
    private readonly failed: (message: string) => void,
  ) {}

  // Queues one edit; the reload follows it whether it worked or not.
  push(edit: () => Promise<void>): Promise<void> {
    const run = this.tail.then(async () => {
      try {
        await edit();
        this.failed("");
      } catch (error) {
        this.failed(error instanceof Error ? error.message : String(error));
      }
      await this.reload().catch((error) => this.failed(error instanceof Error ? error.message : String(error)));
    });
    this.tail = run;
    return run;
  }
}
