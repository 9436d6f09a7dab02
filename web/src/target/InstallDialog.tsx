// Installing Velmor on a computer reached over SSH, then pairing with it.
import { useState } from "react";
import type { ServerLayer } from "../server/client.ts";
import { AccountFields } from "./AccountFields.tsx";
import type { LogEntry } from "./console.ts";
import { SYSTEM_NAMES, type SystemName } from "./scan.ts";
import { installOutcome, INSTALL_STAGES } from "./stages.ts";
import { overSshArgv } from "./runs.ts";
import { StreamDialog } from "./StreamDialog.tsx";

export interface InstallDialogProps {
  server: ServerLayer;
  address: string;
  os?: SystemName;
  refusal?: string;
  name: string;
  sshPort: number;
  log: (entry: LogEntry) => void;
  onInstalled: (name: string) => void;
  onClose: () => void;
}

export function InstallDialog(props: InstallDialogProps) {
  const [user, setUser] = useState("");
  const [password, setPassword] = useState("");
  const argv = () => overSshArgv("install", props.name, props.address, user.trim(), props.sshPort);
  return (
    <StreamDialog
      server={props.server}
      title={`Install Velmor on ${props.address}${props.os ? ` · ${SYSTEM_NAMES[props.os]}` : ""}`}
      stages={INSTALL_STAGES}
      canStart={!props.refusal && user.trim() !== ""}
      startLabel="Install"
      runningLabel="Installing…"
      argv={argv}
      password={password}
      outcome={(run) => installOutcome(run, props.name)}
      closeAborts
      onEnded={(run) => {
        setPassword("");
        if (run.phase !== "ok") return;
        props.log({ command: `velmor target install ${props.name} …`, exit: 0, output: "installed and paired" });
        props.onInstalled(props.name);
      }}
      onClose={props.onClose}
    >
      {props.refusal ? <p className="tone-neutral">{props.refusal}</p> : null}
      <AccountFields userLabel={props.os === "linux" ? "User on that computer" : "Windows user on that computer"} user={user} onUser={setUser} password={password} onPassword={setPassword} />
    </StreamDialog>
  );
}
