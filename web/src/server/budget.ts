// How long the client waits for a verb: looked up by its first two words, then by its first
// word, else 30 s. The same number goes to the server as `budget_ms`.

const SECOND = 1000;
const MINUTE = 60 * SECOND;

const BY_COMMAND_AND_SUBCOMMAND: ReadonlyMap<string, number> = new Map([
  ...["camera scan", "camera force-ip", "camera grab", "target scan"].map((k) => [k, 20 * SECOND] as const),
  ...["camera try", "camera save", "target pair", "target check"].map((k) => [k, 30 * SECOND] as const),
  ...["camera doctor", "node catalogue"].map((k) => [k, MINUTE] as const),
  ...["node rename", "gym use", "gym health", "model cut"].map((k) => [k, 2 * MINUTE] as const),
  ...["node try", "node install", "node export", "node import", "gym rm"].map((k) => [k, 5 * MINUTE] as const),
  ...["target install", "gym pack", "gym unpack"].map((k) => [k, 10 * MINUTE] as const),
  ...[
    "node build",
    "node check",
    "node publish",
    "node toolchain",
    "node lib",
    "gym eval",
    "gym toolchain",
  ].map((k) => [k, 15 * MINUTE] as const),
]);

const BY_COMMAND: ReadonlyMap<string, number> = new Map([
  ...["run", "examples"].map((k) => [k, 2 * MINUTE] as const),
  ...["tune", "calibrate", "rollback"].map((k) => [k, 5 * MINUTE] as const),
  ...["replay", "bench", "pack", "unpack", "push", "activate", "deploy"].map((k) => [k, 10 * MINUTE] as const),
]);

export const DEFAULT_BUDGET_MS = 30 * SECOND;

export function budgetFor(argv: readonly string[]): number {
  if (argv.length >= 2) {
    const pair = BY_COMMAND_AND_SUBCOMMAND.get(`${argv[0]} ${argv[1]}`);
    if (pair !== undefined) return pair;
  }
  if (argv.length >= 1) {
    const single = BY_COMMAND.get(argv[0]);
    if (single !== undefined) return single;
  }
  return DEFAULT_BUDGET_MS;
}

// An upload waits as long as `unpack`, an export as long as `pack`.
export const UPLOAD_BUDGET_MS = budgetFor(["unpack"]);
export const EXPORT_BUDGET_MS = budgetFor(["pack"]);

// The idle limit of a stream: each chunk that arrives starts it again.
export const STREAM_IDLE_MS = 45 * SECOND;

// A budget as messages write it: whole minutes as "N min", anything else as rounded seconds.
export function budgetText(ms: number): string {
  if (ms >= MINUTE && ms % MINUTE === 0) return `${ms / MINUTE} min`;
  return `${Math.round(ms / SECOND)} s`;
}
