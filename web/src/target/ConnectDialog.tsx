// Connecting a computer that runs Velmor: signs in there as its administrator and pairs with it.
import { useState } from "react";
import type { ServerLayer } from "../server/client.ts";
import { AccountFields } from "./AccountFields.tsx";
import type { LogEntry } from "./console.ts";
import { connectOutcome, CONNECT_STAGES } from "./stages.ts";
import { overSshArgv } from "./runs.ts";
import { StreamDialog } from "./StreamDialog.tsx";
import { TextField } from "../ui/index.ts";

export interface ConnectDialogProps {
  server: ServerLayer;
  address: string;
  // The agent's own name, when it said one.
  agentName?: string;
  suggested: string;
  sshPort: number;
  log: (entry: LogEntry) => void;
  onConnected: (name: string) => void;
  onClose: () => void;
}

export function ConnectDialog(props: ConnectDialogProps) {
  const [name, setName] = useState(props.suggested);
  const [user, setUser] = useState("");
  const [password, setPassword] = useState("");
  const argv = () => overSshArgv("pair", name.trim(), props.address, user.trim(), props.sshPort);
  return (
    <StreamDialog
      server={props.server}
      title={`Connect to ${props.agentName ?? props.address}`}
      stages={CONNECT_STAGES}
      canStart={name.trim() !== "" && user.trim() !== ""}
      startLabel="Connect"
      runningLabel="Connecting…"
      argv={argv}
      password={password}
      outcome={(run) => connectOutcome(run, name.trim())}
      closeAborts
      onEnded={(run) => {
        setPassword("");
        if (run.phase !== "ok") return;
        props.log({ command: `velmor target pair ${name.trim()} ${props.address} --user …`, exit: 0, output: "paired" });
        props.onConnected(name.trim());
      }}
      onClose={props.onClose}
    >
      <TextField label="Name for it here" hint="Letters, digits and underscores." value={name} onChange={setName} />
      <AccountFields userLabel="User on that computer" user={user} onUser={setUser} password={password} onPassword={setPassword} />
    </StreamDialog>
  );
}
