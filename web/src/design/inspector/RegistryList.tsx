// The list of a registry's names a text field offers.
import { useEffect, useState } from "react";
import { useInspector } from "./inspector_context.ts";
import { cachedRegistry } from "./registry_names.ts";

export function RegistryList({ registry }: { registry: string }) {
  const shared = useInspector();
  const [names, setNames] = useState<string[]>([]);
  // The cameras are read again, from their cache, when the camera machine changes.
  const [machine, setMachine] = useState(shared.server.cameraMachine);
  useEffect(() => shared.server.cameraMachineChanged.add(setMachine), [shared.server]);
  useEffect(() => {
    cachedRegistry(registry, machine, async () => (await shared.server.runVerb([registry, "ls"])).stdout)
      .then(setNames)
      .catch(() => setNames([]));
  }, [registry, machine, shared.server]);
  return (
    <datalist id={`registry-${registry}`}>
      {names.map((name) => (
        <option key={name} value={name} />
      ))}
    </datalist>
  );
}
