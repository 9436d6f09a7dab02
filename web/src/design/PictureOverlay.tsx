// The drawings of a node over its picture: its highlight picture tinted, regions, lines, paths,
// points and poses with the texts written beside them, and the notes in the corner; each layer as the Annotations tab leaves it,
// drawn again whenever a choice there changes.
import { useEffect, useId, useMemo, useState } from "react";
import type { ServerLayer } from "../server/client.ts";
import { readStored } from "../server/storage.ts";
import { ANNOTATIONS_KEY, annotationLayers, readLayerChoices, withChoices } from "./inspector/annotation_layers.ts";
import type { GraphNode, Manifest } from "./inspector/records.ts";
import { manifestOf } from "./manifests.ts";
import { PictureNotes } from "./PictureNotes.tsx";
import type { ShownFrame } from "./picture_frames.ts";
import { type Drawing, type LayersOf, outlinePath, pictureOverlay, poseTip } from "./picture_drawing.ts";

// The nodes whose layers the drawings follow: the drawing node and those an annotation copies.
function drawingNodes(frame: ShownFrame): string[] {
  const named = new Set<string>(frame.drawnBy ? [frame.drawnBy] : []);
  for (const item of Array.isArray(frame.vectors) ? frame.vectors : []) {
    const node = (item as { node?: unknown } | null)?.node;
    if (typeof node === "string") named.add(node.split(".")[0]);
  }
  return [...named];
}

function useLayers(server: ServerLayer, pipeline: string, nodes: readonly GraphNode[], wanted: readonly string[]): LayersOf {
  const [choices, setChoices] = useState(() => readLayerChoices(readStored("local", ANNOTATIONS_KEY)));
  const [read, setRead] = useState<ReadonlyMap<string, Manifest>>(new Map());
  useEffect(() => {
    const again = () => setChoices(readLayerChoices(readStored("local", ANNOTATIONS_KEY)));
    window.addEventListener(ANNOTATIONS_KEY, again);
    window.addEventListener("storage", again);
    return () => {
      window.removeEventListener(ANNOTATIONS_KEY, again);
      window.removeEventListener("storage", again);
    };
  }, []);
  const types = useMemo(
    () => [...new Set(wanted.map((id) => nodes.find((node) => node.id === id)?.type).filter((type): type is string => !!type))],
    [nodes, wanted],
  );
  useEffect(() => {
    let current = true;
    for (const type of types) {
      void manifestOf(server, pipeline, type).then((manifest) => {
        if (current && manifest) setRead((held) => (held.get(type) === manifest ? held : new Map(held).set(type, manifest)));
      });
    }
    return () => void (current = false);
  }, [server, pipeline, types]);
  return useMemo(
    () => (id: string) => {
      const node = nodes.find((entry) => entry.id === id);
      const manifest = node ? read.get(node.type) : undefined;
      if (!node || !manifest) return { layers: [], defaults: [] };
      const defaults = annotationLayers(manifest, node);
      return { layers: withChoices(defaults, choices[id]), defaults };
    },
    [nodes, read, choices],
  );
}

function DrawingShape({ drawing, size }: { drawing: Drawing; size: number }) {
  const className = `picture-drawing ${drawing.found ? "picture-found" : "picture-looked"}`;
  const at = drawing.points[0];
  let shape;
  if (drawing.kind === "point") {
    const d = `M${at.x - size} ${at.y} L${at.x + size} ${at.y} M${at.x} ${at.y - size} L${at.x} ${at.y + size}`;
    shape = <path className={className} d={d} />;
  } else if (drawing.kind === "pose") {
    const tip = poseTip(at, drawing.angle ?? 0, size * 3);
    shape = (
      <g className={className}>
        <circle cx={at.x} cy={at.y} r={size} />
        <path d={`M${at.x} ${at.y} L${tip.x} ${tip.y}`} />
      </g>
    );
  } else {
    shape = <path className={className} d={outlinePath(drawing.points, drawing.closed)} />;
  }
  return (
    <g>
      {shape}
      {drawing.text.map((line, row) => (
        <text key={row} className="picture-text" x={at.x + size} y={at.y - size - (drawing.text.length - 1 - row) * size * 2.4} fontSize={size * 2}>
          {line}
        </text>
      ))}
    </g>
  );
}

export function PictureOverlay(props: { frame: ShownFrame; server: ServerLayer; pipeline: string; nodes: readonly GraphNode[] }) {
  const { frame, server, pipeline, nodes } = props;
  const wanted = useMemo(() => drawingNodes(frame), [frame]);
  const layersOf = useLayers(server, pipeline, nodes, wanted);
  const overlay = useMemo(() => pictureOverlay(frame.vectors, frame.drawnBy ?? "", layersOf), [frame, layersOf]);
  // Marks and texts sized to the picture, so they read alike on a small or a large one.
  const size = Math.max(1.5, Math.max(frame.sourceWidth, frame.sourceHeight) / 90);
  const mask = `picture-highlight-${useId().replace(/[^a-zA-Z0-9_-]/g, "")}`;
  return (
    <>
      <svg
        className="picture-overlay"
        viewBox={`0 0 ${frame.sourceWidth} ${frame.sourceHeight}`}
        preserveAspectRatio="none"
        data-drawings={overlay.drawings.length}
      >
        {frame.highlight && (
          <>
            <defs>
              <mask id={mask} maskUnits="userSpaceOnUse" x="0" y="0" width={frame.sourceWidth} height={frame.sourceHeight}>
                <image href={frame.highlight} width={frame.sourceWidth} height={frame.sourceHeight} preserveAspectRatio="none" />
              </mask>
            </defs>
            {/* What the node marks on its highlight picture, tinted over the frame. */}
            <rect className="picture-highlight" width={frame.sourceWidth} height={frame.sourceHeight} mask={`url(#${mask})`} />
          </>
        )}
        {overlay.drawings.map((drawing, at) => (
          <DrawingShape key={at} drawing={drawing} size={size} />
        ))}
      </svg>
      {overlay.notes.length > 0 && <PictureNotes notes={overlay.notes} />}
    </>
  );
}
