// The picture of the Design page: the frame of the last run or of the node run alone, with what
// the node drew over it, zoomed with the scroll wheel, under the run buttons.
import "./picture.css";
import { useEffect, useMemo, useState, type ReactNode } from "react";
import type { ServerLayer } from "../server/client.ts";
import type { GraphNode } from "./inspector/records.ts";
import { frameToShow } from "./picture_frames.ts";
import { PictureOverlay } from "./PictureOverlay.tsx";
import { SHOW_PICTURE_EVENT } from "./show_picture.ts";

export interface PictureAreaProps {
  answer: unknown;
  node: string | null;
  server: ServerLayer;
  pipeline: string;
  nodes: readonly GraphNode[];
  // A picture was chosen for a node in the node panel: run the flow as far as it, to show it.
  onShowPicture(node: string): void;
  children: ReactNode;
}

export function PictureArea({ answer, node, server, pipeline, nodes, onShowPicture, children }: PictureAreaProps) {
  const [zoom, setZoom] = useState(1);
  const frame = useMemo(() => frameToShow(answer, node ?? undefined), [answer, node]);
  useEffect(() => {
    const show = (event: Event) => {
      const chosen = (event as CustomEvent<{ node?: unknown }>).detail?.node;
      if (typeof chosen === "string") onShowPicture(chosen);
    };
    window.addEventListener(SHOW_PICTURE_EVENT, show);
    return () => window.removeEventListener(SHOW_PICTURE_EVENT, show);
  }, [onShowPicture]);
  return (
    <section className="design-picture">
      <div className="picture-buttons">{children}</div>
      <div
        className="picture-view"
        onWheel={(event) => setZoom((now) => Math.min(16, Math.max(0.1, now * (event.deltaY < 0 ? 1.25 : 0.8))))}
      >
        {frame ? (
          <div className="picture-stack" style={{ width: `${100 * zoom}%` }}>
            <img className="picture-frame" src={frame.png} alt={frame.name} title={frame.name} />
            <PictureOverlay frame={frame} server={server} pipeline={pipeline} nodes={nodes} />
          </div>
        ) : (
          <p className="picture-empty">Run the inspection to see its picture here.</p>
        )}
      </div>
    </section>
  );
}
