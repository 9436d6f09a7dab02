// The one training run of the editor: it is held here, outside the Gym page, so it goes on
// whichever page is shown and the Gym button can show that it is going.
import type { ServerLayer } from "../server/client.ts";
import { trainProgress } from "./gym_forms.ts";

export interface TrainingState {
  // The project being trained (its path), or the last one trained.
  gym: string;
  running: boolean;
  // The latest progress line, and how the run ended once it has.
  progress: string;
  outcome?: { ok: boolean; text: string };
}

let state: TrainingState = { gym: "", running: false, progress: "" };
let stopper: AbortController | undefined;
const listeners = new Set<() => void>();

function update(next: Partial<TrainingState>): void {
  state = { ...state, ...next };
  for (const listener of [...listeners]) listener();
}

export function trainingState(): TrainingState {
  return state;
}

export function subscribeTraining(listener: () => void): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}

// Streams `argv` (a `gym train` line) for `gym`; a second run is refused while one is going.
export async function startTraining(server: ServerLayer, gym: string, argv: string[]): Promise<void> {
  if (state.running) throw new Error("A training run is already going.");
  stopper = new AbortController();
  update({ gym, running: true, progress: "Starting…", outcome: undefined });
  let outcome: TrainingState["outcome"];
  try {
    await server.streamVerb(
      argv,
      (event) => {
        const progress = trainProgress(event as Record<string, unknown>);
        if (outcome) return; // the runner's own end after the trainer's
        if (progress.kind === "going") {
          if (progress.text) update({ progress: progress.text });
        } else {
          outcome = { ok: progress.kind === "finished", text: progress.text };
        }
      },
      { signal: stopper.signal },
    );
    outcome ??= { ok: false, text: "The training stream ended without saying how the run went." };
  } catch (error) {
    outcome ??= { ok: false, text: error instanceof Error ? error.message : String(error) };
  } finally {
    stopper = undefined;
    update({ running: false, outcome });
  }
}

export function stopTraining(): void {
  stopper?.abort();
}
