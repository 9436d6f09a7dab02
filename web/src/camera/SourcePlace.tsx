// The Source place: the named cameras of the machine, and a scan of every network adapter with a
// way to name a camera found, or to move one that sits on another address range.
import { useState } from "react";
import type { ServerLayer } from "../server/client.ts";
import { cameraJson, LABELS, messageOf, runChecked } from "./camera_commands.ts";
import type { CameraQueue } from "./camera_queue.ts";
import { ProgressView } from "../shell/ProgressView.tsx";
import { FieldsDialog } from "./FieldsDialog.tsx";
import { Button, Checkbox, IconButton, TextField } from "../ui/index.ts";
import {
  adapterAddressLine,
  forceIpArgv,
  moveAddressPlaceholder,
  namePrompt,
  otherNetworkSentence,
  proposedName,
  scannedCameras,
  scannedLine,
  scannedModel,
  type NamedEntry,
  type ScannedCamera,
} from "./camera_texts.ts";

interface SourcePlaceProps {
  server: ServerLayer;
  queue: CameraQueue;
  // Whose cameras these are, as the heading names them.
  owner: string;
  cameras: readonly NamedEntry[] | undefined;
  scan: ScannedCamera[] | undefined;
  onScanned: (found: ScannedCamera[]) => void;
  onChoose: (camera: string) => void;
  onSettings: (camera: string) => void;
  onListChanged: () => void;
  fail: (message: string) => void;
}

function MoveRow(props: { camera: ScannedCamera; onMove: (address: string, keep: boolean) => Promise<void> }) {
  const { camera } = props;
  const [address, setAddress] = useState(camera.suggested_ip ?? "");
  const [keep, setKeep] = useState(true);
  const [moving, setMoving] = useState(false);
  const move = () => {
    setMoving(true);
    void props.onMove(address, keep).finally(() => setMoving(false));
  };
  return (
    <div className="scan-move">
      <p>{otherNetworkSentence(camera)}</p>
      <TextField inline label="New address" placeholder={moveAddressPlaceholder(camera)} value={address} onChange={setAddress} />
      <Checkbox label="Keep after power-off" checked={keep} onChange={setKeep} />
      <Button disabled={moving || address.trim() === ""} onClick={move}>
        {moving ? "Moving…" : "Move camera"}
      </Button>
      <details className="scan-help">
        <summary>Or give the adapter an address next to the camera</summary>
        <p>In a PowerShell run as administrator:</p>
        <code>{adapterAddressLine(camera)}</code>
      </details>
    </div>
  );
}

export function SourcePlace(props: SourcePlaceProps) {
  const { server, queue, owner, cameras, scan, fail } = props;
  const [scanning, setScanning] = useState(false);
  // The camera being named, or "by hand" while a camera is added by its address.
  const [asking, setAsking] = useState<ScannedCamera | "by hand">();

  const runScan = () => {
    setScanning(true);
    return cameraJson<unknown>(server, queue, LABELS.scan, ["camera", "scan"])
      .then((answer) => props.onScanned(scannedCameras(answer)))
      .catch((error: unknown) => fail(messageOf(error)))
      .finally(() => setScanning(false));
  };

  const add = async (name: string, address: string) => {
    await runChecked(server, ["camera", "add", name, address]);
    props.onListChanged();
  };

  const addByHand = ([name, address]: string[]) => {
    setAsking(undefined);
    add(name!, address!).catch((error: unknown) => fail(messageOf(error)));
  };

  const forget = (name: string) => {
    runChecked(server, ["camera", "rm", name])
      .then(props.onListChanged)
      .catch((error: unknown) => fail(messageOf(error)));
  };

  const connect = (camera: ScannedCamera, name: string) => {
    setAsking(undefined);
    add(name, camera.ip ?? "")
      .then(() => {
        props.onChoose(name);
        props.onSettings(name);
        return runScan();
      })
      .catch((error: unknown) => fail(messageOf(error)));
  };

  const move = (camera: ScannedCamera, address: string, keep: boolean) =>
    queue
      .run(LABELS.move, () => runChecked(server, forceIpArgv(camera, address, keep)))
      .then(runScan)
      .catch((error: unknown) => fail(messageOf(error)));

  return (
    <div className="camera-source">
      <section aria-label="Named cameras">
        <h3>{owner}</h3>
        {cameras === undefined ? (
          <p>Reading the named cameras…</p>
        ) : cameras.length === 0 ? (
          <p>No camera is named yet.</p>
        ) : (
          <ul className="named-list">
            {cameras.map((each) => (
              <li key={each.name}>
                <Button title="Watch this one, and show what it is set to." onClick={() => props.onSettings(each.name)}>
                  {each.name}
                </Button>{" "}
                <span className="named-where">{each.where}</span>{" "}
                <IconButton label={`Forget ${each.name}`} title="Forget this camera." icon="×" onClick={() => forget(each.name)} />
              </li>
            ))}
          </ul>
        )}
        <Button onClick={() => setAsking("by hand")}>
          Add
        </Button>
      </section>
      <section aria-label="Devices on the network">
        <h3>Devices on the network</h3>
        <Button tone="primary" title="Look on every network adapter." disabled={scanning} onClick={() => void runScan()}>
          {scanning ? "Looking…" : "Scan for cameras"}
        </Button>
        {scanning ? <ProgressView doing="Looking for cameras on every network adapter" label="Scan progress" /> : null}
        {scan !== undefined && scan.length === 0 ? <p>No cameras answered.</p> : null}
        <ul className="scan-list">
          {(scan ?? []).map((camera) => (
            <li key={`${camera.serial ?? ""}@${camera.ip ?? ""}`} className="scan-row">
              <p className="scan-line">
                <strong>{scannedModel(camera)}</strong> {scannedLine(camera)}
              </p>
              {camera.reachable === false ? (
                <>
                  <span className="scan-other">other network</span>
                  <MoveRow camera={camera} onMove={(address, keep) => move(camera, address, keep)} />
                </>
              ) : camera.registered_as ? (
                <p>
                  <span className="scan-name">{camera.registered_as}</span>{" "}
                  <Button onClick={() => props.onSettings(camera.registered_as!)}>
                    Settings
                  </Button>
                </p>
              ) : (
                <Button title="Give it a name an inspection can ask for." onClick={() => setAsking(camera)}>
                  Connect
                </Button>
              )}
            </li>
          ))}
        </ul>
      </section>
      {asking === "by hand" ? (
        <FieldsDialog
          title="Add a camera"
          fields={[{ label: "Name for the camera" }, { label: "Address", placeholder: "192.168.0.20" }]}
          confirm="Add"
          onDone={addByHand}
          onCancel={() => setAsking(undefined)}
        />
      ) : asking ? (
        <FieldsDialog
          title="Name the camera"
          text={namePrompt(asking)}
          fields={[{ label: "Name", initial: proposedName(asking.model) }]}
          confirm="Connect"
          onDone={([name]) => connect(asking, name!)}
          onCancel={() => setAsking(undefined)}
        />
      ) : null}
    </div>
  );
}
