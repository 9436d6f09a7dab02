// Help while the chosen assistant is not installed or nobody is signed in: its download page and
// "Check again", or its login command and "Sign in" with what the sign-in prints.
import type { Backend } from "./backend.ts";
import { Button } from "../ui/index.ts";
import type { AssistantState, Readiness } from "./readiness.ts";

export interface SignInRun {
  running: boolean;
  // The last lines the sign-in printed.
  lines: string[];
}

export interface SignInHelpProps {
  backend: Backend;
  name: string;
  state: AssistantState;
  record: Readiness | undefined;
  checking: boolean;
  signIn: SignInRun | null;
  onCheck: () => void;
  onSignIn: () => void;
}

export function SignInHelp({ backend, name, state, record, checking, signIn, onCheck, onSignIn }: SignInHelpProps) {
  if (state === "absent") {
    return (
      <div className="assist-help">
        <a href={record?.homepage} target="_blank" rel="noopener noreferrer">
          Get {name}
        </a>{" "}
        <Button title={`Look for ${name} on this machine again.`} disabled={checking} onClick={onCheck}>
          {checking ? "Checking…" : "Check again"}
        </Button>
      </div>
    );
  }
  if (state !== "partial") return null;
  return (
    <div className="assist-help">
      <p>
        Signing in opens {name}’s own page in your browser; you sign in there, and Velmor never sees your account.
        {backend === "claude" ? " An API key in the environment works as well." : ""}
      </p>
      <code>{record?.login}</code>{" "}
      <Button title="Run exactly this command on this machine." disabled={signIn?.running} onClick={onSignIn}>
        {signIn?.running ? "Waiting for sign-in…" : "Sign in"}
      </Button>
      {signIn && signIn.lines.length > 0 ? <pre className="assist-sign-in-lines">{signIn.lines.join("\n")}</pre> : null}
    </div>
  );
}
