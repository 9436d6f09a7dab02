// The list of a registry's names a text field offers.
import { useEffect, useState } from "react";
import { useInspector } from "./inspector_context.ts";
import { cachedRegistry } from "./registry_names.ts";

export function RegistryList({ registry }: { registry: string }) {
  const shared = useInspector();
  const [names, setNames] = useState<string[]>([]);
  useEffect(() => {
    cachedRegistry(registry, shared.server.cameraMachine, async () => (await shared.server.runVerb([registry, "ls"])).stdout)
      .then(setNames)
      .catch(() => setNames([]));
  }, [registry, shared.server]);
  return (
    <datalist id={`registry-${registry}`}>
      {names.map((name) => (
        <option key={name} value={name} />
      ))}
    </datalist>
  );
}
