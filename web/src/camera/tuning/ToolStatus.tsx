// Beside a camera tool's buttons: what it is doing, else why the buttons are greyed; under them,
// the failure of its last command.
import "./tune.css";

export function ToolStatus({ busy, blocker }: { busy: string; blocker: string | undefined }) {
  if (busy !== "") return <span className="tool-busy">{busy}</span>;
  return blocker ? <span className="tool-blocker">{blocker}</span> : null;
}

export function ToolFailure({ failure }: { failure: string }) {
  return failure ? (
    <p className="camera-tool-failure" role="alert">
      {failure}
    </p>
  ) : null;
}
