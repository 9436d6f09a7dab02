// What the last build said: its line, the warnings after a good build, the build tool's own
// output, and the diagnostics, errors first, each one a way to its line in the editor.
import { buildLine, listedDiagnostics, warningLine, type BuildAnswer } from "./build_answer.ts";
import { Button } from "../ui/index.ts";

interface BuildPanelProps {
  build: BuildAnswer;
  onLine(line: number): void;
}

export function BuildPanel({ build, onLine }: BuildPanelProps) {
  const warnings = warningLine(build);
  return (
    <section className="build-panel" aria-label="Build">
      <p className={build.built ? "build-line build-ok" : "build-line build-failed"}>{buildLine(build)}</p>
      {warnings ? <p>{warnings}</p> : null}
      {build.output ? <pre className="build-output">{build.output}</pre> : null}
      {build.diagnostics.length > 0 ? (
        <ul className="build-diagnostics">
          {listedDiagnostics(build).map((diagnostic, index) => (
            <li key={index} className={`diagnostic diagnostic-${diagnostic.level}`}>
              {diagnostic.line !== undefined ? (
                <Button onClick={() => onLine(diagnostic.line!)}>
                  {diagnostic.file ?? "src/lib.rs"}:{diagnostic.line}
                </Button>
              ) : null}
              <pre>{diagnostic.rendered ?? `${diagnostic.level}: ${diagnostic.message}`}</pre>
            </li>
          ))}
        </ul>
      ) : null}
    </section>
  );
}
