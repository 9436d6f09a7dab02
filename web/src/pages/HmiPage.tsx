// The page that shows one operator screen.
import { Frame } from "../screens/Frame.tsx";
import { EngineStatus } from "./EngineStatus.tsx";

export function HmiPage() {
  return (
    <Frame title="Velmor HMI">
      <EngineStatus />
    </Frame>
  );
}
