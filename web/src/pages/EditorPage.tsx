// The editor application's page.
import { Frame } from "../screens/Frame.tsx";
import { EngineStatus } from "./EngineStatus.tsx";

export function EditorPage() {
  return (
    <Frame title="Velmor editor">
      <EngineStatus />
    </Frame>
  );
}
