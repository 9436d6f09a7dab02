// The Camera page: find, name, aim, set up, capture and calibrate with a camera, on this computer
// or on a connected one. Every camera request goes through the page's one queue.
import { useCallback, useEffect, useRef, useState } from "react";
import { connectedMachines } from "../server/camera_machine.ts";
import { editPath, type PageProps } from "../shell/page_props.ts";
import { Rail, rememberPlace, storedPlace, type Place } from "../shell/Rail.tsx";
import { CalibrationPlace } from "./calibration/CalibrationPlace.tsx";
import { messageOf, runChecked } from "./camera_commands.ts";
import { CameraQueue } from "./camera_queue.ts";
import { namedEntries, type NamedEntry, type ScannedCamera } from "./camera_texts.ts";
import { CapturePlace } from "./CapturePlace.tsx";
import { LiveView } from "./LiveView.tsx";
import { SettingsTable } from "./SettingsTable.tsx";
import { SourcePlace } from "./SourcePlace.tsx";
import { TuneTool } from "./tuning/TuneTool.tsx";
import { Banner, SelectField } from "../ui/index.ts";
import "./camera.css";

export interface CameraPageProps extends PageProps {
  // False while another page is shown: the page stays mounted but its live view stops.
  visible: boolean;
}

type CameraPlace = "source" | "setup" | "record" | "calibration";

const PLACES: readonly Place<CameraPlace>[] = [
  { key: "source", label: "Source", hint: "Find a camera and give it a name." },
  { key: "setup", label: "Setup", hint: "Aim the camera, and change what it is set to." },
  { key: "record", label: "Capture", hint: "Take pictures of parts and keep them in a folder." },
  { key: "calibration", label: "Calibration", hint: "Measure how many millimetres a pixel is." },
];

const PLACE_KEY = "velmor-camera-spot";

export function CameraPage(props: CameraPageProps) {
  const { server, pipeline, visible, onEdited } = props;
  const queue = useRef(new CameraQueue()).current;
  const [place, setPlace] = useState<CameraPlace>(() => storedPlace(PLACE_KEY, PLACES));
  const [machine, setMachine] = useState(server.cameraMachine);
  const [machines, setMachines] = useState<string[]>([]);
  const [cameras, setCameras] = useState<NamedEntry[]>();
  const [camera, setCamera] = useState("");
  const [scan, setScan] = useState<ScannedCamera[]>();
  const [failure, setFailure] = useState("");
  const [crop, setCrop] = useState<string>();
  const [listVersion, setListVersion] = useState(0);
  const fail = useCallback((message: string) => setFailure(message), []);

  useEffect(() => server.cameraMachineChanged.add(setMachine), [server]);
  useEffect(() => {
    server
      .loadMachines()
      .then((listed) => setMachines(connectedMachines(listed)))
      .catch(() => setMachines([]));
  }, [server]);

  // The machine's named cameras; the chosen one stays while it is still named.
  useEffect(() => {
    let live = true;
    setCameras(undefined);
    runChecked(server, ["camera", "ls"])
      .then((answer) => {
        if (!live) return;
        const named = namedEntries(answer.stdout);
        setCameras(named);
        setCamera((chosen) => (named.some((each) => each.name === chosen) ? chosen : (named[0]?.name ?? "")));
      })
      .catch((error: unknown) => {
        if (!live) return;
        setCameras([]);
        fail(messageOf(error));
      });
    return () => {
      live = false;
    };
  }, [server, machine, listVersion, fail]);

  const choosePlace = (next: CameraPlace) => {
    setPlace(next);
    rememberPlace(PLACE_KEY, next);
  };
  const chooseMachine = (next: string) => {
    setScan(undefined);
    setCamera("");
    server.setCameraMachine(next);
  };
  const openSettings = (name: string) => {
    setCamera(name);
    choosePlace("setup");
  };

  const owner = machine === "" ? "Cameras on this computer" : `Cameras on ${machine}`;
  const shown = (key: CameraPlace) => visible && place === key;
  // A new camera starts the view and the settings' choices afresh.
  const cameraKey = `${machine}/${camera}`;
  const edits = editPath(props);

  return (
    <div className="rail-page camera-page">
      <Rail places={PLACES} current={place} onChoose={choosePlace}>
        <SelectField
          className="rail-chooser"
          label="Cameras on"
          title="Whose cameras these are."
          value={machine}
          options={[{ value: "", label: "this computer" }, ...[...new Set([...machines, ...(machine ? [machine] : [])])].map((name) => ({ value: name, label: name }))]}
          onChange={chooseMachine}
        />
        <SelectField
          className="rail-chooser"
          label="Camera"
          title="The camera every section here is about."
          value={camera}
          options={!cameras || cameras.length === 0 ? [{ value: "", label: "none yet" }] : cameras.map((each) => ({ value: each.name, label: each.name }))}
          onChange={setCamera}
          disabled={!cameras || cameras.length === 0}
        />
      </Rail>
      <div className="rail-pane">
        {failure ? (
          <Banner tone="danger" className="camera-failure" onDismiss={() => setFailure("")}>
            {failure}
          </Banner>
        ) : null}
        {place === "source" ? (
          <SourcePlace
            server={server}
            queue={queue}
            owner={owner}
            cameras={cameras}
            scan={scan}
            onScanned={setScan}
            onChoose={setCamera}
            onSettings={openSettings}
            onListChanged={() => setListVersion((n) => n + 1)}
            fail={fail}
          />
        ) : null}
        {place === "setup" ? (
          camera === "" ? (
            <p>Choose a camera on the left, or name one under Source.</p>
          ) : (
            <div key={cameraKey} className="camera-setup">
              <LiveView server={server} queue={queue} camera={camera} active={shown("setup")} measure onCrop={setCrop} />
              <TuneTool server={server} pipeline={edits} machine={machine} camera={camera} crop={crop} queue={queue} onEdited={onEdited} fail={fail} />
              <SettingsTable server={server} queue={queue} camera={camera} pipeline={edits} onEdited={onEdited} fail={fail} />
            </div>
          )
        ) : null}
        {place === "record" ? (
          camera === "" ? (
            <p>Choose a camera on the left, or name one under Source.</p>
          ) : (
            <CapturePlace
              key={cameraKey}
              server={server}
              queue={queue}
              machine={machine}
              camera={camera}
              pipeline={pipeline}
              active={shown("record")}
              fail={fail}
            />
          )
        ) : null}
        {place === "calibration" ? (
          <CalibrationPlace server={server} pipeline={edits} machine={machine} camera={camera} queue={queue} onEdited={onEdited} fail={fail} />
        ) : null}
      </div>
    </div>
  );
}
