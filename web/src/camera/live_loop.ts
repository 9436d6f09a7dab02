// The live view's loop: one grab after another until stopped. A failure right after a good frame
// is tried again once, silently; a second failure in a row, or a failure before any frame, ends
// the loop with that failure.

export interface LiveLoop<Frame> {
  grab: () => Promise<Frame>;
  // Each good frame, with the time its turn took in milliseconds.
  onFrame: (frame: Frame, turnMs: number) => void;
  // The failure that ended the loop.
  onEnded: (error: unknown) => void;
  stopped: () => boolean;
  now?: () => number;
}

export async function runLiveLoop<Frame>(loop: LiveLoop<Frame>): Promise<void> {
  const now = loop.now ?? (() => performance.now());
  let lastWasGood = false;
  while (!loop.stopped()) {
    const started = now();
    let frame: Frame;
    try {
      frame = await loop.grab();
    } catch (error) {
      if (loop.stopped()) return;
      if (lastWasGood) {
        lastWasGood = false;
        continue;
      }
      loop.onEnded(error);
      return;
    }
    if (loop.stopped()) return;
    lastWasGood = true;
    loop.onFrame(frame, now() - started);
  }
}
