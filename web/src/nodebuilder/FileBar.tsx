// What Define and Code share above and below the file: Revert and "Save and build", and the
// sentence of a build that did not happen because Save was refused.
import type { ReactNode } from "react";
import type { DraftFile } from "./draft_file.ts";
import { Button } from "../ui/index.ts";

interface FileBarProps {
  file: DraftFile;
  building: boolean;
  buildHint?: string;
  onBuild(): void;
  children?: ReactNode;
}

export function FileBar({ file, building, buildHint, onBuild, children }: FileBarProps) {
  return (
    <div className="node-file-bar">
      <Button
        title="Put this file back as it was last saved."
        disabled={file.text === file.saved}
        onClick={() => void file.revert()}
      >
        Revert
      </Button>
      <Button title={buildHint} disabled={building} onClick={onBuild}>
        {building ? "Building…" : "Save and build"}
      </Button>
      {children}
    </div>
  );
}

export function SaveRefused({ reason }: { reason: string }) {
  return (
    <div className="build-panel" role="alert">
      <p className="build-line build-failed">
        Not built: Save was refused, and a build is of the saved node. The reason is in the panel below.
      </p>
      <pre className="build-output">{reason}</pre>
    </div>
  );
}
