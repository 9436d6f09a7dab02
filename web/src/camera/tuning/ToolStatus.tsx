// Beside a camera tool's buttons: what it is doing, else why the buttons are greyed; under them,
// the failure of its last command.
import { useCallback, useState } from "react";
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

// The tool's failure: handed to the page's failure line when the page gives one (`fail`), else
// held for the tool's own line. An empty message clears the tool's own line only.
export function useToolFailure(fail: ((message: string) => void) | undefined): [string, (message: string) => void] {
  const [failure, setFailure] = useState("");
  const show = useCallback(
    (message: string) => {
      if (fail && message !== "") fail(message);
      else setFailure(message);
    },
    [fail],
  );
  return [failure, show];
}
