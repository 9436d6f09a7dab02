// A shown capture with what is drawn on it: the region the network looks at, the label's boxes
// and painted areas, and what the pointer is drawing now. What a press does is the caller's
// choice: a drag gives a box, a press without a drag gives a point (the corners of a painted
// shape), or the path of a drag is a brush stroke.
import { useRef, useState, type PointerEvent } from "react";
import { boxFromDrag, entryOutline, pointOnPicture, type Box, type DrawnEntry, type Point } from "./drawing.ts";
import type { ShownView } from "./gym_forms.ts";

export type PressGives =
  | { kind: "box"; onBox: (box: Box) => void }
  | { kind: "point"; onPoint: (point: Point) => void }
  | { kind: "stroke"; width: number; onStroke: (path: Point[]) => void }
  | undefined;

interface Props {
  view: ShownView;
  alt: string;
  region?: Box | null;
  entries: readonly DrawnEntry[];
  // The corners of a shape being painted, and the box the last drag chose.
  pending: readonly Point[];
  chosen?: Box;
  press: PressGives;
}

// Presses that move less than this (in screen pixels) are clicks.
const DRAG_PX = 4;

interface Drag {
  path: Point[];
  startX: number;
  startY: number;
}

export function PictureOverlay({ view, alt, region, entries, pending, chosen, press }: Props) {
  const surface = useRef<SVGSVGElement>(null);
  const [drag, setDrag] = useState<Drag>();
  const at = (event: PointerEvent) => {
    const shown = surface.current?.getBoundingClientRect() ?? { left: 0, top: 0, width: 0, height: 0 };
    return pointOnPicture(view, shown, event.clientX, event.clientY);
  };

  const down = (event: PointerEvent<SVGSVGElement>) => {
    if (!press || event.button !== 0) return;
    event.currentTarget.setPointerCapture?.(event.pointerId);
    setDrag({ path: [at(event)], startX: event.clientX, startY: event.clientY });
  };
  const move = (event: PointerEvent) => {
    if (!drag) return;
    const point = at(event);
    setDrag({ ...drag, path: press?.kind === "stroke" ? [...drag.path, point] : [drag.path[0], point] });
  };
  const up = (event: PointerEvent) => {
    if (!drag || !press) return;
    setDrag(undefined);
    const moved = Math.hypot(event.clientX - drag.startX, event.clientY - drag.startY) >= DRAG_PX;
    const end = at(event);
    if (press.kind === "stroke") press.onStroke([...drag.path, end]);
    else if (press.kind === "box" && moved) press.onBox(boxFromDrag(view, drag.path[0], end));
    else if (press.kind === "point" && !moved) press.onPoint(end);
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
  const corners = (points: readonly Point[]) => points.map((p) => `${p.x},${p.y}`).join(" ");
  const dragged = drag && press?.kind === "box" && drag.path.length > 1 ? boxFromDrag(view, drag.path[0], drag.path[1]) : undefined;
  const shownBox = dragged ?? chosen;
  return (
    <div className="gym-drawing">
      <img alt={alt} src={view.png} draggable={false} />
      <svg
        ref={surface}
        role="img"
        aria-label={`Drawing on ${alt}`}
        className={press ? "gym-surface gym-drawable" : "gym-surface"}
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
          if (outline?.kind === "box") return rect(outline.box, "gym-entry", index);
          if (outline?.kind === "polygon") {
            return <polygon key={index} className="gym-entry" points={corners(outline.points)} vectorEffect="non-scaling-stroke" />;
          }
          if (outline?.kind === "dabs") {
            return (
              <g key={index} className="gym-dabs">
                {outline.dabs.map((dab, at) => (
                  <ellipse key={at} cx={dab.center.x} cy={dab.center.y} rx={dab.rx} ry={dab.ry} />
                ))}
              </g>
            );
          }
          return null;
        })}
        {pending.length > 0 ? <polyline className="gym-pending" points={corners(pending)} vectorEffect="non-scaling-stroke" /> : null}
        {drag && press?.kind === "stroke" ? (
          <polyline className="gym-stroke" points={corners(drag.path)} style={{ strokeWidth: press.width }} />
        ) : null}
        {shownBox ? rect(shownBox, "gym-chosen") : null}
      </svg>
    </div>
  );
}
