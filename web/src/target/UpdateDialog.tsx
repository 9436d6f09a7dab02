// Copying this computer's Velmor to a connected computer whose program differs.
import { useState } from "react";
import type { ServerLayer } from "../server/client.ts";
import { AccountFields } from "./AccountFields.tsx";
import { briefBuildText, type VersionComparison } from "./builds.ts";
import { updateOutcome, UPDATE_STAGES } from "./stages.ts";
import { StreamDialog } from "./StreamDialog.tsx";

export interface UpdateDialogProps {
  server: ServerLayer;
  machine: string;
  label: string;
  comparison: VersionComparison;
  onEnded: () => void;
  onClose: () => void;
}

export function UpdateDialog(props: UpdateDialogProps) {
  const [user, setUser] = useState(props.comparison.account ?? "");
  const [password, setPassword] = useState("");
  const argv = () => ["target", "update", props.machine, "--user", user.trim(), "--password-stdin", "--json"];
  return (
    <StreamDialog
      server={props.server}
      title={`Copy this computer's Velmor to ${props.label}`}
      stages={UPDATE_STAGES}
      canStart={user.trim() !== ""}
      startLabel="Update"
      runningLabel="Updating…"
      argv={argv}
      password={password}
      outcome={(run) => updateOutcome(run, props.label)}
      closeAborts={false}
      onEnded={() => {
        setPassword("");
        props.onEnded();
      }}
      onClose={props.onClose}
    >
      <p>
        {props.label} runs {briefBuildText(props.comparison.machine)}; this computer runs {briefBuildText(props.comparison.desk)}.
      </p>
      <p>The line stops for a moment while the program is swapped, and starts again if it was running.</p>
      <AccountFields userLabel="User on that computer" user={user} onUser={setUser} password={password} onPassword={setPassword} />
    </StreamDialog>
  );
}
