// The live screen at the line's own size, scaled down to fit its pane (never up), so the whole
// screen — badge and clock included — shows however wide the editor's window is.
import { useEffect, useRef, useState, type ReactNode } from "react";

export function ScaledPreview({ width, height, children }: { width: number; height: number; children: ReactNode }) {
  const pane = useRef<HTMLDivElement>(null);
  const [room, setRoom] = useState<{ width: number; height: number } | null>(null);
  useEffect(() => {
    const element = pane.current;
    if (!element) return;
    const seen = new ResizeObserver(([entry]) => entry && setRoom({ width: entry.contentRect.width, height: entry.contentRect.height }));
    seen.observe(element);
    return () => seen.disconnect();
  }, []);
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
