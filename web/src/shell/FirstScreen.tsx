// What the editor shows while no inspection is open: the ways to get one.
import type { ServerLayer } from "../server/client.ts";
import { Button } from "../ui/index.ts";
import { ExampleList } from "./ExamplesDialog.tsx";

interface Props {
  server: ServerLayer;
  onOpenProject: () => void;
  onNewInspection: () => void;
  onOpen: (path: string) => void;
}

export function FirstScreen({ server, onOpenProject, onNewInspection, onOpen }: Props) {
  return (
    <div className="first-screen">
      <h1>No inspection open</h1>
      <p>Open one you have, start a new one, or begin from an example.</p>
      <div className="first-actions">
        <Button tone="primary" onClick={onOpenProject} title="Ctrl+O">
          Open project…
        </Button>
        <Button onClick={onNewInspection}>New inspection…</Button>
      </div>
      <h2>Examples</h2>
      <ExampleList server={server} onOpen={onOpen} />
    </div>
  );
}
