// The card that finds computers to connect: one address checked, or a whole network scanned, and
// a row for each computer that answered.
import { useState } from "react";
import type { ServerLayer } from "../server/client.ts";
import { type Build, buildText } from "./builds.ts";
import { ConnectDialog } from "./ConnectDialog.tsx";
import type { LogEntry } from "./console.ts";
import { HandSetupDialog } from "./HandSetupDialog.tsx";
import { InstallDialog } from "./InstallDialog.tsx";
import { installProposal, suggestedName } from "./names.ts";
import { commandLine, runCaught } from "./runs.ts";
import { checkArgv, type Network, networkText, type ScanRow, type ScanView, scanView } from "./scan.ts";
import { stderrOrExit } from "../server/messages.ts";
import { ProgressView } from "../shell/ProgressView.tsx";
import { Button, SelectField, TextField } from "../ui/index.ts";

export interface AddComputerProps {
  server: ServerLayer;
  deskBuild: Build | undefined;
  networks: readonly Network[];
  network: string;
  onNetwork: (name: string) => void;
  taken: readonly string[];
  scan: ScanView | undefined;
  onScan: (view: ScanView | undefined) => void;
  log: (entry: LogEntry) => void;
  setFailure: (line: string) => void;
  // A computer was connected or installed under `name`.
  onAdded: (name: string) => void;
}

// The dialog open, with the name a new machine is offered under, fixed as it opens.
type Open = { kind: "connect" | "install" | "by-hand"; row: ScanRow; name: string };

export function AddComputerCard(props: AddComputerProps) {
  const [address, setAddress] = useState("");
  const [busy, setBusy] = useState<"check" | "scan" | "">("");
  const [open, setOpen] = useState<Open>();

  const ask = async (kind: "check" | "scan") => {
    const checked = address.trim();
    if (kind === "check" && checked === "") return;
    const argv =
      kind === "check"
        ? [...checkArgv(checked), "--json"]
        : ["target", "scan", ...(props.network ? ["--on", props.network] : []), "--json"];
    setBusy(kind);
    const run = await runCaught(props.server, argv);
    setBusy("");
    props.log({ command: commandLine(argv), exit: run.exit, output: run.stderr.trim() });
    let answer: unknown;
    try {
      answer = run.exit === 0 ? JSON.parse(run.stdout) : undefined;
    } catch {
      answer = undefined;
    }
    if (answer === undefined) {
      props.setFailure(stderrOrExit(run));
      props.onScan(undefined);
      return;
    }
    props.setFailure("");
    props.onScan(scanView(answer, props.deskBuild, kind === "check" ? checked : undefined));
  };

  const changeRow = (key: string, change: (row: ScanRow) => ScanRow | undefined) => {
    if (!props.scan) return;
    const rows = props.scan.rows.flatMap((row) => {
      if (row.key !== key) return [row];
      const changed = change(row);
      return changed ? [changed] : [];
    });
    props.onScan({ ...props.scan, rows });
  };

  const sshPort = props.scan?.sshPort ?? 22;
  return (
    <section className="card target-add">
      <h3>Add a computer with cameras</h3>
      <div className="target-add-bar">
        <TextField
          label="Address"
          placeholder="address, e.g. 192.168.0.11"
          value={address}
          onChange={setAddress}
          onKeyDown={(event) => event.key === "Enter" && busy === "" && void ask("check")}
        />
        <Button disabled={busy !== ""} onClick={() => void ask("check")}>
          {busy === "check" ? "Checking…" : "Check"}
        </Button>
        {props.networks.length >= 2 ? (
          <SelectField
            label="Network"
            value={props.network}
            options={props.networks.map((network) => ({ value: network.name, label: networkText(network) }))}
            onChange={props.onNetwork}
          />
        ) : null}
        <Button disabled={busy !== ""} onClick={() => void ask("scan")}>
          {busy === "scan" ? "Scanning…" : "Scan"}
        </Button>
      </div>
      {busy === "scan" ? <ProgressView doing="Looking for computers on the network" label="Scan progress" /> : null}
      {props.scan ? (
        <>
          <ul className="target-scan-rows">
            {props.scan.rows.map((row) => (
              <li key={row.key} className="target-scan-row">
                <span className="target-scan-name">{row.name}</span>
                {row.certificate ? (
                  <span title="The start of its certificate. That computer prints the same."> · {row.certificate}</span>
                ) : null}
                <span className={`tone-${row.tone}`}>{row.words}</span>
                {row.address && row.name !== row.address ? <span className="target-address">{row.address}</span> : null}
                {row.build ? (
                  <span className="target-build">
                    {buildText(row.build)} ({row.compare})
                  </span>
                ) : null}
                {row.action === "connect" ? (
                  <Button onClick={() => setOpen({ kind: "connect", row, name: suggestedName(row.agentName ?? "", props.taken) })}>
                    Connect
                  </Button>
                ) : row.action === "install" ? (
                  <Button onClick={() => setOpen({ kind: "install", row, name: suggestedName(installProposal(row.address), props.taken) })}>
                    Install Velmor
                  </Button>
                ) : row.action === "by-hand" ? (
                  <Button title={row.refusal} onClick={() => setOpen({ kind: "by-hand", row, name: "" })}>
                    Set up by hand
                  </Button>
                ) : null}
              </li>
            ))}
          </ul>
          {props.scan.searched ? <p className="target-searched">{props.scan.searched}</p> : null}
        </>
      ) : null}
      {open?.kind === "connect" ? (
        <ConnectDialog
          server={props.server}
          address={open.row.address}
          {...(open.row.agentName ? { agentName: open.row.agentName } : {})}
          suggested={open.name}
          sshPort={sshPort}
          log={props.log}
          onConnected={(name) => {
            changeRow(open.row.key, (row) => ({ ...row, name, words: "Connected", tone: "good", action: "none", certificate: undefined }) as ScanRow);
            props.onAdded(name);
          }}
          onClose={() => setOpen(undefined)}
        />
      ) : open?.kind === "install" ? (
        <InstallDialog
          server={props.server}
          address={open.row.address}
          {...(open.row.os ? { os: open.row.os } : {})}
          {...(open.row.refusal ? { refusal: open.row.refusal } : {})}
          name={open.name}
          sshPort={sshPort}
          log={props.log}
          onInstalled={(name) => {
            changeRow(open.row.key, () => undefined);
            props.onAdded(name);
          }}
          onClose={() => setOpen(undefined)}
        />
      ) : open?.kind === "by-hand" ? (
        <HandSetupDialog {...(open.row.address ? { address: open.row.address } : {})} onClose={() => setOpen(undefined)} />
      ) : null}
    </section>
  );
}
