// How the expression editor reads the engine's answer to `check`.

// What `check --json` answered: accepted (with its advice), or refused with its message;
// undefined when it printed no such answer.
export function checkOutcome(stdout: string): { ok: boolean; reason?: string } | undefined {
  let json: { ok?: unknown; refused?: unknown; advice?: unknown };
  try {
    json = JSON.parse(stdout) as typeof json;
  } catch {
    return undefined;
  }
  if (json?.ok === true) {
    const advice = Array.isArray(json.advice) ? json.advice.map(String) : [];
    return advice.length > 0 ? { ok: true, reason: advice.join(" ") } : { ok: true };
  }
  if (json?.ok === false) return { ok: false, reason: typeof json.refused === "string" ? json.refused : undefined };
  return undefined;
}
