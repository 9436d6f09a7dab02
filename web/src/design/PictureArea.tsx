// The picture of the Design page: the frame of the last run or of the node run alone, with what
// the node drew over it, zoomed with the scroll wheel, under the run buttons. A box or point
// marked on it makes the picture that goes to the assistant with the next question.
import "./picture.css";
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import type { Attachment } from "../assist/answers.ts";
import type { ServerLayer } from "../server/client.ts";
import type { GraphNode } from "./inspector/records.ts";
import { markedPicture } from "./marked_picture.ts";
import { markDescription, type PictureMark } from "./picture_mark.ts";
import { frameToShow, type ShownFrame } from "./picture_frames.ts";
import { PictureMarker } from "./PictureMarker.tsx";
import { PictureOverlay } from "./PictureOverlay.tsx";
import { editableRegions, RegionHandles } from "./RegionHandles.tsx";
import { manifestOf } from "./manifests.ts";
import type { Manifest } from "./inspector/records.ts";
import { SHOW_PICTURE_EVENT } from "./show_picture.ts";
import { useSharpCrop } from "./sharp_crop.ts";
import { Button } from "../ui/index.ts";

export interface PictureAreaProps {
  answer: unknown;
  node: string | null;
  server: ServerLayer;
  pipeline: string;
  nodes: readonly GraphNode[];
  // A picture was chosen for a node in the node panel: run the flow as far as it, to show it.
  onShowPicture(node: string): void;
  // The picture with a mark drawn on it, and its description, for the assistant.
  onAttach(attachment: Attachment): void;
  onFailure(message: string): void;
  // A region of the selected node moved, resized or turned on the picture: its new TOML text.
  // Resolves once the write is done and the chart read again after it.
  onWriteRegion(node: string, path: string, text: string): Promise<void>;
  children: ReactNode;
}

async function attachmentOf(frame: ShownFrame, mark: PictureMark): Promise<Attachment> {
  const size = { width: frame.sourceWidth, height: frame.sourceHeight };
  const { picture, sent } = await markedPicture(frame.png, size, mark);
  return { picture, description: markDescription(frame.name, frame.drawnBy, size, mark, sent) };
}

export function PictureArea(props: PictureAreaProps) {
  const { answer, node, server, pipeline, nodes, onShowPicture, onAttach, onFailure, onWriteRegion, children } = props;
  const [zoom, setZoom] = useState(1);
  const [marking, setMarking] = useState(false);
  const selected = useMemo(() => (node ? nodes.find((entry) => entry.id === node) : undefined), [nodes, node]);
  const [manifest, setManifest] = useState<Manifest | undefined>();
  useEffect(() => {
    let current = true;
    setManifest(undefined);
    if (selected?.type) void manifestOf(server, pipeline, selected.type).then((read) => current && setManifest(read));
    return () => void (current = false);
  }, [server, pipeline, selected?.type]);
  const regions = useMemo(() => editableRegions(selected, manifest), [selected, manifest]);
  const frame = useMemo(() => frameToShow(answer, node ?? undefined), [answer, node]);
  const view = useRef<HTMLDivElement>(null);
  const stack = useRef<HTMLDivElement>(null);
  // Counts every zoom and scroll of the view, so the sharper part follows it.
  const [moved, setMoved] = useState(0);
  const sharp = useSharpCrop(server, frame, view, stack, moved + zoom);
  useEffect(() => {
    if (!marking) return;
    const onKey = (event: KeyboardEvent) => event.key === "Escape" && setMarking(false);
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [marking]);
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
      <div className="picture-buttons">
        {children}
        {frame ? (
          <Button
            aria-pressed={marking}
            title="Drag a box on the picture, or click a point, to ask the assistant about it."
            onClick={() => setMarking(!marking)}
          >
            Mark
          </Button>
        ) : null}
      </div>
      <div
        ref={view}
        className="picture-view"
        onWheel={(event) => setZoom((now) => Math.min(16, Math.max(0.1, now * (event.deltaY < 0 ? 1.25 : 0.8))))}
        onScroll={() => setMoved((n) => n + 1)}
      >
        {frame ? (
          <div ref={stack} className="picture-stack" style={{ width: `${100 * zoom}%` }}>
            <img className="picture-frame" src={frame.png} alt={frame.name} title={frame.name} />
            {sharp ? (
              <img
                className="picture-sharp"
                src={sharp.png}
                alt=""
                data-crop={`${sharp.x},${sharp.y},${sharp.width},${sharp.height}`}
                style={{
                  left: `${(100 * sharp.x) / frame.sourceWidth}%`,
                  top: `${(100 * sharp.y) / frame.sourceHeight}%`,
                  width: `${(100 * sharp.width) / frame.sourceWidth}%`,
                  height: `${(100 * sharp.height) / frame.sourceHeight}%`,
                }}
              />
            ) : null}
            <PictureOverlay frame={frame} server={server} pipeline={pipeline} nodes={nodes} />
            {selected && regions.length > 0 && !marking ? (
              <RegionHandles
                node={selected}
                regions={regions}
                size={{ width: frame.sourceWidth, height: frame.sourceHeight }}
                onWrite={onWriteRegion}
              />
            ) : null}
            {marking ? (
              <PictureMarker
                size={{ width: frame.sourceWidth, height: frame.sourceHeight }}
                onMark={(mark) => {
                  setMarking(false);
                  attachmentOf(frame, mark).then(onAttach, (error: unknown) =>
                    onFailure(`The marked picture could not be made: ${error instanceof Error ? error.message : String(error)}`),
                  );
                }}
              />
            ) : null}
          </div>
        ) : (
          <p className="picture-empty">Run the inspection to see its picture here.</p>
        )}
      </div>
    </section>
  );
}
