// "Cameras on": whose cameras a camera setting lists and grabs from, this computer or a connected
// one. The choice is the editor's camera machine, kept in the browser and not in the inspection.
import { useEffect, useState } from "react";
import { useInspector } from "./inspector_context.ts";
import { connectedMachines } from "../../server/camera_machine.ts";
import { SelectField } from "../../ui/index.ts";

export function CamerasOn() {
  const shared = useInspector();
  const [machines, setMachines] = useState<string[]>([]);
  const [machine, setMachine] = useState(shared.server.cameraMachine);
  useEffect(() => shared.server.cameraMachineChanged.add(setMachine), [shared.server]);
  useEffect(() => {
    shared.server
      .loadMachines()
      .then((listed) => setMachines(connectedMachines(listed)))
      .catch(() => setMachines([]));
  }, [shared.server]);
  const offered = machine !== "" && !machines.includes(machine) ? [machine, ...machines] : machines;
  return (
    <SelectField
      inline
      label="Cameras on"
      className="inspector-cameras-on"
      title="Whose cameras to list and grab from. Not saved in the inspection."
      value={machine}
      options={[{ value: "", label: "this computer" }, ...offered.map((name) => ({ value: name, label: name }))]}
      onChange={(chosen) => shared.server.setCameraMachine(chosen)}
    />
  );
}
