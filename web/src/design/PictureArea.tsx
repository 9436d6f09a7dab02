// The picture of the Design page: the frame of the last run or of the node run alone, with what
// the node drew over it, zoomed with the scroll wheel, under the run buttons. A box or point
// marked on it makes the picture that goes to the assistant with the next question.
import "./picture.css";
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode, type RefObject } from "react";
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
import { NO_SLACK, sameSlack, type Slack, slackFor, zoomAfterWheel, zoomPoint } from "./picture_zoom.ts";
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

// A point of the picture, as a share of its width and height, where on the screen it stands,
// and where the pointer was.
interface ZoomAnchor {
  share: { x: number; y: number };
  client: { x: number; y: number };
  pointer: { x: number; y: number };
}

// How often the room around the picture is measured again in one zoom step: a scroll bar that
// comes or goes changes the picture's size once more.
const SLACK_TRIES = 4;

// Zooms the picture with the wheel about the point under the pointer, which stays where it was; a
// sideways wheel or swipe scrolls the view instead. A wheel's lines and pages count as pixels.
// Zoomed in, the view leaves room around the picture where its edges may come inside the view, as
// far as the point under the pointer needs to stay there on a picture of any shape; back at its
// fitted size or smaller, the picture is laid out as it first was.
function useWheelZoom(view: RefObject<HTMLDivElement | null>, stack: RefObject<HTMLDivElement | null>, shown: boolean) {
  const [place, setPlace] = useState<{ zoom: number; slack: Slack }>({ zoom: 1, slack: NO_SLACK });
  const now = useRef(place.zoom);
  const anchor = useRef<ZoomAnchor | null>(null);
  const tries = useRef(0);
  // The point the last turn zoomed about. While the pointer stays where it was, the next turns
  // zoom about the same point of the picture, so that the rounding of each step adds up to nothing.
  const last = useRef<ZoomAnchor | null>(null);
  // Where the zoom last scrolled the view to.
  const placed = useRef<{ x: number; y: number } | null>(null);
  useEffect(() => {
    const element = view.current;
    if (!element || !shown) return;
    const onWheel = (event: WheelEvent) => {
      const unit = event.deltaMode === 1 ? 33 : event.deltaMode === 2 ? element.clientHeight : 1;
      const down = event.deltaY * unit;
      // Sideways: the browser scrolls the view as it would anyway.
      if (Math.abs(event.deltaX) > Math.abs(event.deltaY)) {
        last.current = null;
        return;
      }
      event.preventDefault();
      const area = stack.current?.getBoundingClientRect();
      const next = zoomAfterWheel(now.current, down);
      if (!area || area.width <= 0 || area.height <= 0 || next === now.current) return;
      const pointer = { x: event.clientX, y: event.clientY };
      const held = last.current;
      const same = held !== null && Math.abs(held.pointer.x - pointer.x) < 1 && Math.abs(held.pointer.y - pointer.y) < 1;
      anchor.current = same ? held : { ...zoomPoint(area, pointer), pointer };
      last.current = anchor.current;
      tries.current = 0;
      now.current = next;
      setPlace((was) => ({ zoom: next, slack: was.slack }));
    };
    // A scroll the zoom did not make (a key, the scroll bar) leaves the point the zoom was about.
    const onScroll = () => {
      const made = placed.current;
      if (!made || Math.abs(made.x - element.scrollLeft) > 1 || Math.abs(made.y - element.scrollTop) > 1) last.current = null;
    };
    // Not passive: the wheel zooms rather than scrolls.
    element.addEventListener("wheel", onWheel, { passive: false });
    element.addEventListener("scroll", onScroll);
    return () => {
      element.removeEventListener("wheel", onWheel);
      element.removeEventListener("scroll", onScroll);
    };
  }, [view, stack, shown]);
  // Once the picture has its new size, the room around it is made what the point needs, and the
  // view scrolls so that the point stays under the pointer.
  useLayoutEffect(() => {
    const held = anchor.current;
    const element = view.current;
    const area = stack.current?.getBoundingClientRect();
    if (!held || !element || !area) return;
    const box = element.getBoundingClientRect();
    const inside = { left: box.left + element.clientLeft, top: box.top + element.clientTop, width: element.clientWidth, height: element.clientHeight };
    const wanted = place.zoom > 1 ? slackFor(inside, area, held.share, held.client) : NO_SLACK;
    if (!sameSlack(wanted, place.slack) && tries.current < SLACK_TRIES) {
      tries.current += 1;
      setPlace({ zoom: place.zoom, slack: wanted });
      return;
    }
    anchor.current = null;
    element.scrollLeft += area.left + held.share.x * area.width - held.client.x;
    element.scrollTop += area.top + held.share.y * area.height - held.client.y;
    placed.current = { x: element.scrollLeft, y: element.scrollTop };
  }, [place, view, stack]);
  return place;
}

export function PictureArea(props: PictureAreaProps) {
  const { answer, node, server, pipeline, nodes, onShowPicture, onAttach, onFailure, onWriteRegion, children } = props;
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
  const { zoom, slack } = useWheelZoom(view, stack, frame !== undefined);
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
        onScroll={() => setMoved((n) => n + 1)}
      >
        {frame ? (
          <div
            className="picture-canvas"
            style={{ width: `${100 * zoom}%`, padding: `${slack.top}px ${slack.right}px ${slack.bottom}px ${slack.left}px` }}
          >
            <div ref={stack} className="picture-stack" data-zoom={zoom}>
              <img className="picture-frame" src={frame.png} alt={frame.name} title={frame.name} />
              {sharp ? (
                <img
                  className="picture-sharp"
                  src={sharp.png}
                  alt=""
                  data-crop={`${sharp.x},${sharp.y},${sharp.width},${sharp.height}`}
                  data-kept={sharp.kept}
                  style={{
                    left: `${(100 * sharp.x) / frame.sourceWidth}%`,
                    top: `${(100 * sharp.y) / frame.sourceHeight}%`,
                    width: `${(100 * sharp.width) / frame.sourceWidth}%`,
                    height: `${(100 * sharp.height) / frame.sourceHeight}%`,
                  }}
                />
              ) : null}
              {/* Under what the node drew, so that what it found stays in view over the grips; the
                  drawing lets every press through to them. */}
              {selected && regions.length > 0 && !marking ? (
                <RegionHandles
                  node={selected}
                  regions={regions}
                  size={{ width: frame.sourceWidth, height: frame.sourceHeight }}
                  onWrite={onWriteRegion}
                />
              ) : null}
              <PictureOverlay frame={frame} server={server} pipeline={pipeline} nodes={nodes} />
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
          </div>
        ) : (
          <p className="picture-empty">Run the inspection to see its picture here.</p>
        )}
      </div>
    </section>
  );
}
