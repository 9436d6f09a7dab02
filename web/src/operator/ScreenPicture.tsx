// An image element: the frame its bind names, fitted in the element or covering it, with the
// shapes the nodes drawing on that frame found.
import type { ElementProps } from "./element_context.ts";
import type { DrawnShape, Frame } from "./screen_model.ts";

interface Shown {
  name: string;
  picture: NonNullable<Frame["frames"]>[string];
  shapes: DrawnShape[];
}

// The picture to show and the shapes over it; with `mask`, a node's highlight frame instead
// when it has one.
export function pictureOf(frame: Frame | undefined, bind: string | undefined, mask: boolean): Shown | undefined {
  if (!frame || !bind) return undefined;
  const drawing = Object.values(frame.nodes ?? {});
  const onFrame = drawing.filter((node) => node.frame === bind);
  let name = bind;
  if (mask) {
    const highlight = onFrame.find((node) => node.highlight && frame.frames?.[node.highlight]);
    if (highlight?.highlight) name = highlight.highlight;
  }
  const picture = frame.frames?.[name];
  if (!picture?.png) return undefined;
  return { name, picture, shapes: onFrame.flatMap((node) => node.vectors ?? []) };
}

function outline(shape: DrawnShape): string[] {
  return (shape.shape ?? []).map((part) => (part.points ?? []).map((point) => `${point.x},${point.y}`).join(" "));
}

export function ScreenPicture({ element, feed }: ElementProps) {
  const cover = element.settings.fit === "cover";
  const shown = pictureOf(feed.latest, element.bind, element.settings.mask === true);
  if (!shown) {
    return (
      <div className="hmi-missing">
        <span>{element.bind || "no camera chosen"}</span>
        <span>No picture from the inspection yet.</span>
      </div>
    );
  }
  const width = shown.picture.source_width ?? shown.picture.width ?? 1;
  const height = shown.picture.source_height ?? shown.picture.height ?? 1;
  const aspect = cover ? "xMidYMid slice" : "xMidYMid meet";
  return (
    <div className="hmi-picture">
      <img src={shown.picture.png} alt={shown.name} style={{ objectFit: cover ? "cover" : "contain" }} />
      <svg viewBox={`0 0 ${width} ${height}`} preserveAspectRatio={aspect} aria-hidden="true">
        {shown.shapes.map((shape, index) => (
          <g key={index}>
            {outline(shape).map((points, part) => (
              <polygon key={part} points={points} vectorEffect="non-scaling-stroke" />
            ))}
            {shape.label && shape.shape?.[0]?.points?.[0] ? (
              <text x={shape.shape[0].points[0].x} y={shape.shape[0].points[0].y} fontSize={Math.max(width, height) / 24}>
                {shape.label}
              </text>
            ) : null}
          </g>
        ))}
      </svg>
    </div>
  );
}
