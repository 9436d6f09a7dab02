// The layer over the picture on which the user drags out a box, or clicks a point, to ask the
// assistant about it; the box follows the pointer while it is pressed.
import { type PointerEvent, useState } from "react";
import { type PictureMark, type PictureSize, type ScreenPoint, type ScreenRect, markFromDrag } from "./picture_mark.ts";

interface Drag {
  from: ScreenPoint;
  to: ScreenPoint;
  rect: ScreenRect;
}

function MarkShape({ mark, size }: { mark: PictureMark; size: PictureSize }) {
  if (mark.kind === "box") {
    return <rect className="picture-mark" x={mark.x0} y={mark.y0} width={mark.x1 - mark.x0} height={mark.y1 - mark.y0} />;
  }
  return <circle className="picture-mark" cx={mark.x + 0.5} cy={mark.y + 0.5} r={Math.max(size.width, size.height) / 50} />;
}

export function PictureMarker({ size, onMark }: { size: PictureSize; onMark: (mark: PictureMark) => void }) {
  const [drag, setDrag] = useState<Drag | null>(null);
  const at = (event: PointerEvent): ScreenPoint => ({ x: event.clientX, y: event.clientY });
  const shown = drag ? markFromDrag(drag.from, drag.to, drag.rect, size) : undefined;
  return (
    <div
      className="picture-marker"
      onPointerDown={(event) => {
        if (event.button !== 0) return;
        event.currentTarget.setPointerCapture(event.pointerId);
        const { left, top, width, height } = event.currentTarget.getBoundingClientRect();
        setDrag({ from: at(event), to: at(event), rect: { left, top, width, height } });
      }}
      onPointerMove={(event) => drag && setDrag({ ...drag, to: at(event) })}
      onPointerUp={(event) => {
        if (!drag) return;
        setDrag(null);
        onMark(markFromDrag(drag.from, at(event), drag.rect, size));
      }}
      onPointerCancel={() => setDrag(null)}
    >
      {shown ? (
        <svg viewBox={`0 0 ${size.width} ${size.height}`} preserveAspectRatio="none">
          <MarkShape mark={shown} size={size} />
        </svg>
      ) : null}
    </div>
  );
}
