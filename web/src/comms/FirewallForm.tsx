// The firewall form: a Windows account on the machine and its password (used once, not kept),
// the equivalent command line, and the button that opens (or closes) the PLC's port.
import { useState } from "react";
import type { ServerLayer } from "../server/client.ts";
import { changeFirewall, type FirewallOutcome } from "./firewall.ts";
import { firewallCommandLine } from "./link_form.ts";
import { Button, TextField } from "../ui/index.ts";

interface Props {
  server: ServerLayer;
  machine: string;
  port: number;
  link: string;
  action: "allow" | "remove";
  onSkip: () => void;
  onDone: (outcome: FirewallOutcome) => void;
}

export function FirewallForm({ server, machine, port, link, action, onSkip, onDone }: Props) {
  const [user, setUser] = useState("");
  const [password, setPassword] = useState("");
  const [busy, setBusy] = useState(false);
  const [failed, setFailed] = useState("");
  const go = async () => {
    setBusy(true);
    setFailed("");
    const outcome = await changeFirewall(server, { machine, action, port, link, user, password });
    setPassword("");
    setBusy(false);
    if (!outcome.ok && action === "allow") setFailed(outcome.text);
    onDone(outcome);
  };
  return (
    <div className="comms-firewall">
      {action === "allow" ? (
        <p>
          The PLC opens the connection, so {machine}'s firewall has to let TCP {port} in. One rule for this port is added,
          and nothing else.
        </p>
      ) : (
        <p>
          This closes TCP {port} in {machine}'s firewall, if Velmor opened it.
        </p>
      )}
      <TextField label={`Windows user on ${machine}`} value={user} placeholder="administrator" onChange={setUser} disabled={busy} />
      <TextField label="Password" type="password" hint="Used once, not kept." value={password} autoComplete="off" onChange={setPassword} disabled={busy} />
      {action === "allow" && <code className="comms-command">{firewallCommandLine(machine, port)}</code>}
      {failed !== "" && <p className="comms-bad">{failed}</p>}
      <div className="comms-buttons">
        <Button onClick={onSkip} disabled={busy}>
          Skip, I'll do it
        </Button>
        <Button tone="primary" onClick={() => void go()} disabled={busy}>
          {busy ? "Signing in…" : action === "allow" ? `Open TCP ${port}` : `Close TCP ${port}`}
        </Button>
      </div>
    </div>
  );
}
