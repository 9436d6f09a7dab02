// What a line runs, as the Machines rows and the Deploy place show it: the state word, the detail
// lines, and the link that goes back to the previous version.
import { useState } from "react";
import { AskDialog } from "../shell/AskDialog.tsx";
import { detailLines, goBackQuestion, type LineStatus, previousSlot, type StateWord, versionText } from "./line_status.ts";
import type { UserRunner } from "./runs.ts";
import { Button } from "../ui/index.ts";

export function StateWordView({ state }: { state: StateWord }) {
  return <span className={`tone-${state.tone} target-state`}>{state.words}</span>;
}

export function DetailLines({ status }: { status: LineStatus }) {
  return (
    <ul className="target-details">
      {detailLines(status).map((line, index) => (
        <li key={index} className={line.tone ? `tone-${line.tone}` : undefined}>
          {line.bold ? <b>{line.bold}</b> : null}
          {line.text}
        </li>
      ))}
    </ul>
  );
}

interface GoBackProps {
  status: LineStatus;
  machine: string;
  label: string;
  run: UserRunner;
  // The Deploy place heads a failure with a sentence; a row shows the output alone.
  headed: boolean;
  onDone: () => void;
}

export function GoBackLink({ status, machine, label, run, headed, onDone }: GoBackProps) {
  const [asking, setAsking] = useState(false);
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState("");
  const previous = previousSlot(status);
  const question = goBackQuestion(status, label);
  if (!previous || !question) return null;
  const goBack = async () => {
    setAsking(false);
    setBusy(true);
    const answer = await run(["rollback", machine]);
    setBusy(false);
    setFailure(answer.exit === 0 ? "" : answer.output || `exit ${answer.exit}`);
    onDone();
  };
  return (
    <div className="target-go-back">
      <Button small disabled={busy} onClick={() => setAsking(true)}>
        Go back to {versionText(previous)}
      </Button>
      {failure ? (
        <div className="tone-bad target-failure">
          {headed ? <p>Going back did not happen.</p> : null}
          <pre>{failure}</pre>
        </div>
      ) : null}
      {asking ? (
        <AskDialog
          title="Go back"
          text={question}
          choices={[{ label: "Go back", act: () => void goBack() }]}
          onCancel={() => setAsking(false)}
        />
      ) : null}
    </div>
  );
}
