// What the Check place and its "Add to the chart" say.

export interface CheckRow {
  check: string;
  state: string;
  message: string;
}

export function readChecks(answer: unknown): CheckRow[] {
  const checks = (answer as { checks?: unknown } | null)?.checks;
  if (!Array.isArray(checks)) return [];
  return checks.map((row: Record<string, unknown>) => ({
    check: String(row.check ?? ""),
    state: String(row.state ?? ""),
    message: String(row.message ?? ""),
  }));
}

export function failures(checks: readonly CheckRow[]): number {
  return checks.filter((row) => row.state === "fail").length;
}

export function checkSummary(checks: readonly CheckRow[]): string {
  const failed = failures(checks);
  if (failed > 0) return `${failed} ${failed === 1 ? "thing" : "things"} to fix before it can be deployed.`;
  const passed = checks.filter((row) => row.state === "pass").length;
  return `${passed} of ${passed} pass.`;
}
