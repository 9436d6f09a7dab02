// The selected node's regions on the picture, with grips: drag the area to move it, a grip to
// resize, reshape or turn it (Shift: 15 degree steps). A drop writes the region with `set`, as
// the node panel's number boxes do.
import { type PointerEvent as ReactPointerEvent, type RefObject, useEffect, useId, useLayoutEffect, useRef, useState } from "react";
import type { GraphNode, Manifest } from "./inspector/records.ts";
import { paramValue } from "./inspector/records.ts";
import { boundsOf, placementOf, readRegion, type Point, type Region, regionText, type Shape } from "./inspector/region_value.ts";
import { dragGrip, dragShape, GRIP_OFFSET, type Grip, gripOutside, shapeGrips, shapePath, shapeTurn } from "./region_geometry.ts";

// A press counts as a drag once the pointer moved this far, in screen pixels.
const DRAG_PIXELS = 3;
// A shape narrower or lower than this on the screen, in screen pixels, is too small to hold its
// grips: they are drawn outside it, and those inside it smaller.
const SMALL_SHAPE = 48;

export interface EditableRegion {
  path: string;
  region: Region;
}

// The node's region settings that can be shown where they lie: written, one shape, measured
// from the picture itself (a region on a fixture moves with a place only a run knows), and
// applying in the node's current mode.
export function editableRegions(node: GraphNode | undefined, manifest: Manifest | undefined): EditableRegion[] {
  if (!node || !manifest) return [];
  const found: EditableRegion[] = [];
  for (const param of manifest.param ?? []) {
    if (param.type !== "region" || node.unavailable?.[param.path]) continue;
    const value = paramValue(node.params, param.path);
    if (value === undefined || value === null || value === "") continue;
    const read = readRegion(value);
    if (read.ok && placementOf(read.region).on === "picture") found.push({ path: param.path, region: read.region });
  }
  return found;
}

// A shape shown as the user left it, before the node is read again.
interface Dragged {
  path: string;
  region: Region;
  grip: string | null;
}

interface Gesture {
  path: string;
  grip: string | null;
  // From where the grip is drawn to where it stands, in picture pixels: added to the pointer.
  shift: Point;
  from: Point;
  screen: Point;
  moving: boolean;
}

function useScreenScale(svg: RefObject<SVGSVGElement | null>, width: number): number {
  const [scale, setScale] = useState(1);
  useLayoutEffect(() => {
    const element = svg.current;
    if (!element) return;
    const measure = () => {
      const shown = element.getBoundingClientRect().width;
      if (shown > 0 && width > 0) setScale(shown / width);
    };
    measure();
    const watch = new ResizeObserver(measure);
    watch.observe(element);
    return () => watch.disconnect();
  }, [svg, width]);
  return scale;
}

export function RegionHandles(props: {
  node: GraphNode;
  regions: EditableRegion[];
  size: { width: number; height: number };
  // Resolves once the write is done and the node has been read again after it.
  onWrite(node: string, path: string, text: string): Promise<void>;
}) {
  const { node, regions, size, onWrite } = props;
  const svg = useRef<SVGSVGElement>(null);
  const clip = `region-clip-${useId().replace(/[^a-zA-Z0-9_-]/g, "")}`;
  const scale = useScreenScale(svg, size.width);
  const px = 1 / scale;
  // The shape being dragged, shown until the node is read again after the write. A read that was
  // under way before the drop still holds the old shape, so only the write's own read ends it.
  const [dragged, setDragged] = useState<Dragged | null>(null);
  const gesture = useRef<Gesture | null>(null);
  useEffect(() => setDragged(null), [node.id]);

  const pictureAt = (event: { clientX: number; clientY: number }): Point => {
    const area = svg.current!.getBoundingClientRect();
    return {
      x: Math.round(((event.clientX - area.left) * size.width) / area.width),
      y: Math.round(((event.clientY - area.top) * size.height) / area.height),
    };
  };

  const press = (event: ReactPointerEvent, path: string, grip: string | null, shift: Point = { x: 0, y: 0 }) => {
    if (event.button !== 0) return;
    event.stopPropagation();
    event.preventDefault();
    // From the shape as shown: a drop's shape stays shown until the node is read again, and a
    // gesture begun before that builds on it rather than undoing it.
    const start = dragged?.path === path ? dragged.region : regions.find((r) => r.path === path)?.region;
    if (!start) return;
    gesture.current = { path, grip, shift, from: pictureAt(event), screen: { x: event.clientX, y: event.clientY }, moving: false };
    const shapeFor = (held: Gesture, e: PointerEvent) => {
      const pointer = pictureAt(e);
      const at = { x: Math.round(pointer.x + held.shift.x), y: Math.round(pointer.y + held.shift.y) };
      const shape =
        held.grip === null
          ? dragShape(start.shape, { x: at.x - held.from.x, y: at.y - held.from.y })
          : dragGrip(start.shape, held.grip, at, e.shiftKey);
      return { ...start, shape };
    };
    const move = (e: PointerEvent) => {
      const held = gesture.current;
      if (!held) return;
      if (!held.moving && Math.hypot(e.clientX - held.screen.x, e.clientY - held.screen.y) <= DRAG_PIXELS) return;
      held.moving = true;
      setDragged({ path, region: shapeFor(held, e), grip });
    };
    const up = (e: PointerEvent) => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      const held = gesture.current;
      gesture.current = null;
      if (!held?.moving) return;
      const dropped: Dragged = { path, region: shapeFor(held, e), grip };
      setDragged(dropped);
      const text = regionText(dropped.region);
      const readBack = text !== regionText(start) ? onWrite(node.id, path, text) : Promise.resolve();
      // A later gesture's shape, shown meanwhile, is its own write's to end.
      void readBack.then(() => setDragged((shown) => (shown === dropped ? null : shown)));
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };

  return (
    <svg
      ref={svg}
      className="region-handles"
      viewBox={`0 0 ${size.width} ${size.height}`}
      preserveAspectRatio="none"
      data-regions={regions.length}
    >
      <defs>
        <clipPath id={clip}>
          <rect width={size.width} height={size.height} />
        </clipPath>
      </defs>
      {regions.map(({ path, region: written }) => {
        const region = dragged?.path === path ? dragged.region : written;
        const grips = shapeGrips(region.shape, px);
        const bounds = boundsOf(region.shape);
        const small = Math.min(bounds.right - bounds.left, bounds.bottom - bounds.top) < SMALL_SHAPE * px;
        const shown = grips.map((grip) => ({ grip, ...gripPlace(grip, region.shape, size, px, small) }));
        const turning = dragged?.path === path && dragged.grip ? shapeTurn(region.shape, dragged.grip) : undefined;
        const turnGrip = turning !== undefined ? grips.find((g) => g.key === dragged!.grip) : undefined;
        return (
          <g key={path} className="region" data-path={path} data-region={regionText(region)}>
            <path
              className="region-shape"
              clipPath={`url(#${clip})`}
              d={shapePath(region.shape)}
              fillRule="evenodd"
              onPointerDown={(event) => press(event, path, null)}
            >
              <title>{`${path}: drag to move the area.`}</title>
            </path>
            {shown
              .filter(({ grip }) => grip.role === "turn")
              .map(({ grip, drawn }) => (
                <path key={`${grip.key}-guide`} className="region-guide" d={guideTo(grips, grip, drawn)} />
              ))}
            {shown.map(({ grip, radius, drawn, shift }) => (
              <circle
                key={grip.key}
                className={`region-grip region-grip-${gripLook(grip)}`}
                data-grip={grip.key}
                cx={drawn.x}
                cy={drawn.y}
                r={radius * px}
                onPointerDown={(event) => press(event, path, grip.key, shift)}
              >
                <title>{grip.title}</title>
              </circle>
            ))}
            {turnGrip ? (
              <text className="region-angle" x={turnGrip.at.x + 10 * px} y={turnGrip.at.y - 8 * px} fontSize={13 * px}>
                {`${Math.round(turning! * 10) / 10}°`}
              </text>
            ) : null}
          </g>
        );
      })}
    </svg>
  );
}

// A grip of a shape that reaches past the picture is drawn at the picture's edge, where it can
// still be taken hold of; the area itself is drawn only where it covers the picture.
function within(at: number, length: number): number {
  return Math.min(Math.max(at, 0), length);
}

// `at` at least `reach` in from either end of `length`.
function inside(at: number, length: number, reach: number): number {
  return length > 2 * reach ? Math.min(Math.max(at, reach), length - reach) : at;
}

// Where a grip is drawn, and what a press on it adds to the pointer to take hold of it where it
// stands. A grip on the picture's edge is drawn wholly on the picture, its outline's reach in from
// the edge, where the pane beside it (and the splitter between them) cannot cover half of it. A
// grip held out past the shape (to turn it) that would lie off the picture is held in over the
// shape instead, where it covers neither the edge nor the grip on that edge. A `small` shape's
// grips on its outline are drawn just outside it, and those inside it smaller, so that what the
// node found there stays in view.
function gripPlace(grip: Grip, shape: Shape, size: { width: number; height: number }, px: number, small: boolean) {
  const onInnerLine = grip.role === "inner" || grip.role === "radius";
  const radius = grip.role === "turn" || grip.role === "start" ? 6 : small && onInnerLine ? 3 : 5;
  const reach = (radius + 1) * px;
  const off = grip.at.x < 0 || grip.at.y < 0 || grip.at.x > size.width || grip.at.y > size.height;
  const heldOut = off && (grip.role === "turn" || grip.role === "start");
  let place = grip.at;
  if (heldOut) {
    const bounds = boundsOf(shape);
    place = heldIn(grip.at, { x: (bounds.left + bounds.right) / 2, y: (bounds.top + bounds.bottom) / 2 }, 2 * GRIP_OFFSET * px);
  } else if (small) {
    place = gripOutside(shape, grip, (radius + 2) * px);
  }
  const edge = { x: within(place.x, size.width), y: within(place.y, size.height) };
  const drawn = { x: inside(edge.x, size.width, reach), y: inside(edge.y, size.height, reach) };
  const stands = heldOut ? grip.at : { x: within(grip.at.x, size.width), y: within(grip.at.y, size.height) };
  return { radius, drawn, shift: { x: stands.x - drawn.x, y: stands.y - drawn.y } };
}

// `at` moved `by` towards `middle`.
function heldIn(at: Point, middle: Point, by: number): Point {
  const length = Math.hypot(at.x - middle.x, at.y - middle.y);
  if (length === 0) return at;
  return { x: at.x - ((at.x - middle.x) / length) * by, y: at.y - ((at.y - middle.y) / length) * by };
}

function gripLook(grip: Grip): string {
  if (grip.role === "turn") return "turn";
  if (grip.role === "start" || grip.role === "sweep") return "angle";
  return grip.role;
}

// The thin line from the middle of a rectangle's top edge to its turn grip.
function guideTo(grips: Grip[], turn: Grip, drawn: Point): string {
  const top = grips.find((grip) => grip.key === "size:0:-1");
  return top && turn.role === "turn" ? `M${top.at.x} ${top.at.y} L${drawn.x} ${drawn.y}` : "";
}
