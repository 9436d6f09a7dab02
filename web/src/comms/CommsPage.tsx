// The Communications page: the PLC links of this computer or of a connected machine, what the
// inspection and the PLC say to each other, the handshake tried, and the PLC code.
import { useEffect, useState } from "react";
import { connectedMachines } from "../server/camera_machine.ts";
import { readStored, writeStored } from "../server/storage.ts";
import { Rail, rememberPlace } from "../shell/Rail.tsx";
import { COMMS_MACHINE_KEY, COMMS_SPOT_KEY, COMMS_PLACES, type CommsPlace, storedCommsPlace } from "./comms_places.ts";
import type { PageProps } from "../shell/page_props.ts";
import { CodePlace } from "./CodePlace.tsx";
import { InterfacePlace } from "./InterfacePlace.tsx";
import { LinksPlace } from "./LinksPlace.tsx";
import { TestPlace } from "./TestPlace.tsx";
import { SelectField } from "../ui/index.ts";
import "./comms.css";

export function CommsPage(props: PageProps) {
  const { server } = props;
  const [place, setPlace] = useState<CommsPlace>(() => storedCommsPlace(readStored("local", COMMS_SPOT_KEY)));
  const [machine, setMachine] = useState(() => readStored("local", COMMS_MACHINE_KEY));
  const [machines, setMachines] = useState<string[]>([]);
  useEffect(() => {
    let current = true;
    server
      .loadMachines()
      .then((listed) => current && setMachines(connectedMachines(listed)))
      .catch(() => current && setMachines([]));
    return () => void (current = false);
  }, [server]);
  const choosePlace = (key: CommsPlace) => {
    setPlace(key);
    rememberPlace(COMMS_SPOT_KEY, key);
  };
  const chooseMachine = (name: string) => {
    setMachine(name);
    writeStored("local", COMMS_MACHINE_KEY, name);
  };
  const offered = machine !== "" && !machines.includes(machine) ? [machine, ...machines] : machines;
  const at = { server, machine };
  return (
    <div className="rail-page comms-page">
      <Rail places={COMMS_PLACES} current={place} onChoose={choosePlace}>
        <SelectField
          className="comms-machine"
          label="Machine"
          title="The machine the PLC is wired to."
          value={machine}
          options={[{ value: "", label: "this computer" }, ...offered.map((name) => ({ value: name, label: name }))]}
          onChange={chooseMachine}
        />
      </Rail>
      <div className="rail-pane">
        {place === "links" && <LinksPlace at={at} />}
        {place === "interface" && <InterfacePlace at={at} page={props} />}
        {place === "test" && <TestPlace at={at} page={props} />}
        {place === "code" && <CodePlace at={at} page={props} />}
      </div>
    </div>
  );
}
