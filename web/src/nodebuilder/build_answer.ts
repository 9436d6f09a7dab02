// A build's answer (`node build --json`) and what the build panel and the code's line marks say.
import type { VerbAnswer } from "../server/messages.ts";

export interface Diagnostic {
  level: string;
  message: string;
  label?: string;
  file?: string;
  line?: number;
  rendered?: string;
}

export interface BuildAnswer {
  built: boolean;
  bytes?: number;
  // Set when the toolchain is missing.
  problem?: string;
  diagnostics: Diagnostic[];
  // The build tool's own output, when there are no diagnostics.
  output?: string;
}

function optionalText(value: unknown): string | undefined {
  return typeof value === "string" && value !== "" ? value : undefined;
}

function readDiagnostic(item: Record<string, unknown>): Diagnostic {
  return {
    level: String(item.level ?? ""),
    message: String(item.message ?? ""),
    label: optionalText(item.label),
    file: optionalText(item.file),
    line: typeof item.line === "number" ? item.line : undefined,
    rendered: optionalText(item.rendered),
  };
}

// An answer that is not JSON counts as not built, its standard error (without "error:") the output.
export function readBuildAnswer(answer: Pick<VerbAnswer, "stdout" | "stderr">): BuildAnswer {
  let parsed: unknown;
  try {
    parsed = JSON.parse(answer.stdout);
  } catch {
    parsed = undefined;
  }
  if (!parsed || typeof parsed !== "object" || Array.isArray(parsed)) {
    const output = answer.stderr.trim().replace(/^error:\s*/, "");
    return { built: false, diagnostics: [], ...(output ? { output } : {}) };
  }
  const record = parsed as Record<string, unknown>;
  const diagnostics = Array.isArray(record.diagnostics)
    ? record.diagnostics.filter((item) => item && typeof item === "object").map(readDiagnostic)
    : [];
  return {
    built: record.built === true,
    bytes: typeof record.bytes === "number" ? record.bytes : undefined,
    problem: optionalText(record.problem),
    diagnostics,
    output: optionalText(record.cargo),
  };
}

// The compiler closes a failed build with "aborting due to N previous errors": a summary of the
// errors already listed, so it is not counted as one more.
function isSummary(diagnostic: Diagnostic): boolean {
  return diagnostic.file === undefined && /^aborting due to\b/.test(diagnostic.message);
}

export function errorCount(build: BuildAnswer): number {
  return build.diagnostics.filter((d) => d.level === "error" && !isSummary(d)).length;
}

export function warningCount(build: BuildAnswer): number {
  return build.diagnostics.filter((d) => d.level === "warning").length;
}

function plural(count: number, word: string): string {
  return `${count} ${word}${count === 1 ? "" : "s"}`;
}

// Whether a toolchain problem is that Rust is there but lacks the WebAssembly target, rather than
// that Rust is missing altogether.
export function lacksTargetOnly(problem: string | null | undefined): boolean {
  return typeof problem === "string" && /cannot build WebAssembly|target is missing/.test(problem);
}

// The build panel's first line.
export function buildLine(build: BuildAnswer): string {
  if (build.built) return `Built, ${Math.ceil((build.bytes ?? 0) / 1024)} KB.`;
  if (build.problem) return lacksTargetOnly(build.problem) ? `Not built: ${build.problem}` : "Not built: Rust is not installed.";
  const errors = errorCount(build);
  if (errors > 0) return `Not built: ${plural(errors, "error")}.`;
  return "Not built.";
}

// After a good build with warnings: how many, and where to look.
export function warningLine(build: BuildAnswer): string | undefined {
  const warnings = warningCount(build);
  return build.built && warnings > 0 ? `${plural(warnings, "warning")} below.` : undefined;
}

// The diagnostics as the panel lists them: errors first, each kept in the order it came.
export function listedDiagnostics(build: BuildAnswer): Diagnostic[] {
  const rank = (d: Diagnostic) => (d.level === "error" ? 0 : d.level === "warning" ? 1 : 2);
  return build.diagnostics
    .map((diagnostic, index) => ({ diagnostic, index }))
    .sort((a, b) => rank(a.diagnostic) - rank(b.diagnostic) || a.index - b.index)
    .map(({ diagnostic }) => diagnostic);
}

export type LineMark = "error" | "warning";

// The lines of `file` that the build marks, an error winning over a warning on the same line.
export function lineMarks(build: BuildAnswer | undefined, file: string): Map<number, LineMark> {
  const marks = new Map<number, LineMark>();
  for (const d of build?.diagnostics ?? []) {
    if (d.file !== file || d.line === undefined) continue;
    if (d.level === "error") marks.set(d.line, "error");
    else if (d.level === "warning" && !marks.has(d.line)) marks.set(d.line, "warning");
  }
  return marks;
}
