// The picture of the Design page: the frame of the last run or of the node run alone, zoomed with
// the scroll wheel, under the run buttons.
import { useState, type ReactNode } from "react";
import { frameToShow } from "./picture_frames.ts";

export function PictureArea({ answer, node, children }: { answer: unknown; node: string | null; children: ReactNode }) {
  const [zoom, setZoom] = useState(1);
  const frame = frameToShow(answer, node ?? undefined);
  return (
    <section className="design-picture">
      <div className="picture-buttons">{children}</div>
      <div
        className="picture-view"
        onWheel={(event) => setZoom((now) => Math.min(16, Math.max(0.1, now * (event.deltaY < 0 ? 1.25 : 0.8))))}
      >
        {frame ? (
          <img
            className="picture-frame"
            src={frame.png}
            alt={frame.name}
            title={frame.name}
            style={{ width: `${100 * zoom}%` }}
          />
        ) : (
          <p className="picture-empty">Run the inspection to see its picture here.</p>
        )}
      </div>
    </section>
  );
}
