// The live screen at the line's own size, scaled down to fit its pane (never up), so the whole
// screen — badge and clock included — shows however wide the editor's window is.
import type { ReactNode } from "react";
import { useElementSize } from "../ui/use_element_size.ts";

export function ScaledPreview({ width, height, children }: { width: number; height: number; children: ReactNode }) {
  const [pane, room] = useElementSize<HTMLDivElement>();
  const scale = room ? Math.min(1, room.width / width, room.height / height) : 1;
  return (
    <div className="hmi-editor-preview hmi-preview-pane" ref={pane}>
      <div className="hmi-preview-frame" style={{ width: width * scale, height: height * scale }} data-scale={scale.toFixed(3)}>
        <div className="hmi-preview-screen" style={{ width, height, transform: `scale(${scale})` }}>
          {children}
        </div>
      </div>
    </div>
  );
}
