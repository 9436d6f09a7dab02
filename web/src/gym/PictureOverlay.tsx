// A shown capture with what is drawn on it: the region the network looks at, the label's boxes
// and painted shapes, and what the pointer is drawing now. A drag gives a box; with `clicks` a
// press without a drag gives a point instead (the corners of a painted shape).
import { useRef, useState, type PointerEvent } from "react";
import { boxFromDrag, entryOutline, pointOnPicture, type Box, type DrawnEntry, type Point } from "./drawing.ts";
import type { ShownView } from "./gym_forms.ts";

interface Props {
  view: ShownView;
  alt: string;
  region?: Box | null;
  entries: readonly DrawnEntry[];
  // The corners of a shape being painted, and the box the last drag chose.
  pending: readonly Point[];
  chosen?: Box;
  onBox?: (box: Box) => void;
  onPoint?: (point: Point) => void;
}

// Presses that move less than this (in screen pixels) are clicks.
const DRAG_PX = 4;

export function PictureOverlay({ view, alt, region, entries, pending, chosen, onBox, onPoint }: Props) {
  const surface = useRef<SVGSVGElement>(null);
  const [drag, setDrag] = useState<{ start: Point; end: Point; startX: number; startY: number }>();
  const at = (event: PointerEvent) => {
    const shown = surface.current?.getBoundingClientRect() ?? { left: 0, top: 0, width: 0, height: 0 };
    return pointOnPicture(view, shown, event.clientX, event.clientY);
  };
  const drawing = Boolean(onBox || onPoint);

  const down = (event: PointerEvent<SVGSVGElement>) => {
    if (!drawing || event.button !== 0) return;
    event.currentTarget.setPointerCapture?.(event.pointerId);
    const point = at(event);
    setDrag({ start: point, end: point, startX: event.clientX, startY: event.clientY });
  };
  const move = (event: PointerEvent) => drag && setDrag({ ...drag, end: at(event) });
  const up = (event: PointerEvent) => {
    if (!drag) return;
    setDrag(undefined);
    const moved = Math.hypot(event.clientX - drag.startX, event.clientY - drag.startY) >= DRAG_PX;
    if (moved && onBox) onBox(boxFromDrag(view, drag.start, at(event)));
    else if (!moved && onPoint) onPoint(at(event));
  };

  const rect = (box: Box, className: string, key?: string | number) => (
    <rect
      key={key}
      className={className}
      x={box.x}
      y={box.y}
      width={box.width}
      height={box.height}
      vectorEffect="non-scaling-stroke"
    />
  );
  const moving = drag && (drag.start.x !== drag.end.x || drag.start.y !== drag.end.y);
  const dragged = moving && onBox ? boxFromDrag(view, drag.start, drag.end) : undefined;
  const corners = (points: readonly Point[]) => points.map((p) => `${p.x},${p.y}`).join(" ");
  return (
    <div className="gym-drawing">
      <img alt={alt} src={view.png} draggable={false} />
      <svg
        ref={surface}
        role="img"
        aria-label={`Drawing on ${alt}`}
        className={drawing ? "gym-surface gym-drawable" : "gym-surface"}
        viewBox={`${view.x} ${view.y} ${view.width} ${view.height}`}
        preserveAspectRatio="none"
        onPointerDown={down}
        onPointerMove={move}
        onPointerUp={up}
        onPointerCancel={() => setDrag(undefined)}
      >
        {region ? rect(region, "gym-region-box") : null}
        {entries.map((entry, index) => {
          const outline = entryOutline(entry);
          if (!outline) return null;
          return outline.kind === "box" ? (
            rect(outline.box, "gym-entry", index)
          ) : (
            <polygon key={index} className="gym-entry" points={corners(outline.points)} vectorEffect="non-scaling-stroke" />
          );
        })}
        {pending.length > 0 ? (
          <polyline className="gym-pending" points={corners(pending)} vectorEffect="non-scaling-stroke" />
        ) : null}
        {dragged ?? chosen ? rect((dragged ?? chosen)!, "gym-chosen") : null}
      </svg>
    </div>
  );
}
