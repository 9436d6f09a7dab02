// The toolchain install's log as the page keeps it while it streams.

export const LOG_LINES = 200;

// The log with `line` added, keeping the last LOG_LINES lines.
export function keptLog(log: readonly string[], line: string): string[] {
  const next = [...log, line];
  return next.length > LOG_LINES ? next.slice(next.length - LOG_LINES) : next;
}
