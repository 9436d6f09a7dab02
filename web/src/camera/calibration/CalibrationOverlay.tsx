// The calibration picture with what was found drawn over it, in the picture's own pixels.
import type { CalibrationPicture } from "./calibration_answer.ts";
import type { Grade, OverlayMarks, Segment } from "./overlay_marks.ts";

const GRADES: readonly Grade[] = ["good", "warning", "bad"];

function Line({ segment, className, width }: { segment: Segment; className: string; width: number }) {
  return <line x1={segment.x1} y1={segment.y1} x2={segment.x2} y2={segment.y2} className={className} strokeWidth={width} />;
}

// Many segments as one path: a board's hundred grid lines or its points' residual vectors become
// one element for the browser to build, style and lay out, instead of one each.
function segmentsPath(segments: readonly Segment[]): string {
  return segments.map((s) => `M${s.x1} ${s.y1}L${s.x2} ${s.y2}`).join("");
}

// The two ticks across a length's ends.
function endTicks(segment: Segment, size: number): Segment[] {
  const length = Math.hypot(segment.x2 - segment.x1, segment.y2 - segment.y1) || 1;
  const nx = (-(segment.y2 - segment.y1) / length) * size;
  const ny = ((segment.x2 - segment.x1) / length) * size;
  return [
    { x1: segment.x1 - nx, y1: segment.y1 - ny, x2: segment.x1 + nx, y2: segment.y1 + ny },
    { x1: segment.x2 - nx, y1: segment.y2 - ny, x2: segment.x2 + nx, y2: segment.y2 + ny },
  ];
}

// Marks the moment the picture and its overlay are on screen (the frame after the picture loaded),
// which the speed bench reads.
function markDrawn() {
  requestAnimationFrame(() => performance.mark("velmor-calibration-drawn"));
}

export function CalibrationOverlay({ picture, marks }: { picture: CalibrationPicture; marks: OverlayMarks | undefined }) {
  const { width, height } = picture;
  const size = marks?.size ?? 3;
  const thin = Math.max(1, size / 4);
  return (
    <svg
      className="calibration-overlay"
      viewBox={`0 0 ${width} ${height}`}
      width={width}
      height={height}
      role="img"
      aria-label="What was found on the picture"
    >
      <image href={picture.png} x={0} y={0} width={width} height={height} onLoad={markDrawn} />
      {marks ? (
        <g>
          {marks.segments.length > 0 ? <path d={segmentsPath(marks.segments)} className="overlay-grid" strokeWidth={thin} /> : null}
          {marks.lengths.map((length, i) => (
            <g key={`l${i}`} className={`overlay-${length.grade}`}>
              <Line segment={length.segment} className="overlay-length" width={thin} />
              {endTicks(length.segment, size).map((tick, j) => (
                <Line key={j} segment={tick} className="overlay-length" width={thin} />
              ))}
              <text
                x={(length.segment.x1 + length.segment.x2) / 2}
                y={(length.segment.y1 + length.segment.y2) / 2 - size}
                fontSize={size * 2.5}
                textAnchor="middle"
              >
                {length.text}
              </text>
            </g>
          ))}
          {GRADES.map((grade) => {
            const points = marks.points.filter((point) => point.grade === grade);
            if (points.length === 0) return null;
            return (
              <g key={grade} className={`overlay-${grade}`}>
                {points.map((point, i) => (
                  <circle key={i} cx={point.x} cy={point.y} r={size} strokeWidth={thin} className="overlay-point" />
                ))}
                <path d={segmentsPath(points.map((point) => point.vector))} className="overlay-vector" strokeWidth={thin} />
              </g>
            );
          })}
          {marks.worst ? (
            <text x={marks.worst.x + size * 1.5} y={marks.worst.y - size * 1.5} fontSize={size * 2.5} className="overlay-worst">
              {marks.worst.text}
            </text>
          ) : null}
        </g>
      ) : null}
    </svg>
  );
}
