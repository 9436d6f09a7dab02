// Zooming in past the reduced picture's own pixels: the part of the full picture in view, asked
// for with `preview --kept` once the wheel and the scrolling rest, and drawn over the reduced one.
import { useEffect, useRef, useState, type RefObject } from "react";
import type { ServerLayer } from "../server/client.ts";
import type { ShownFrame } from "./picture_frames.ts";

// How long the view must rest before the sharper part is asked for.
const SETTLE_MS = 250;

export interface SharpCrop {
  png: string;
  // The rectangle of the full picture it shows, in its pixels.
  x: number;
  y: number;
  width: number;
  height: number;
  kept: string;
}

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

// The part of the full picture in view, in its whole pixels, and how many screen pixels show it
// across; none when the reduced picture already has as many pixels as the screen shows.
export function visiblePart(
  view: { left: number; top: number; width: number; height: number },
  stack: { left: number; top: number; width: number; height: number },
  source: { width: number; height: number },
  reducedWidth: number,
  pixelRatio: number,
): { crop: Rect; screenWidth: number } | undefined {
  if (stack.width <= 0 || stack.height <= 0 || stack.width * pixelRatio <= reducedWidth) return undefined;
  const left = Math.max(view.left, stack.left);
  const top = Math.max(view.top, stack.top);
  const right = Math.min(view.left + view.width, stack.left + stack.width);
  const bottom = Math.min(view.top + view.height, stack.top + stack.height);
  if (right <= left || bottom <= top) return undefined;
  const across = source.width / stack.width;
  const down = source.height / stack.height;
  const x = Math.max(0, Math.floor((left - stack.left) * across));
  const y = Math.max(0, Math.floor((top - stack.top) * down));
  const width = Math.min(source.width - x, Math.ceil((right - stack.left) * across) - x);
  const height = Math.min(source.height - y, Math.ceil((bottom - stack.top) * down) - y);
  if (width <= 0 || height <= 0) return undefined;
  return { crop: { x, y, width, height }, screenWidth: Math.ceil((right - left) * pixelRatio) };
}

// The sharper part for the view as it now rests, or none while the reduced picture is enough.
// `moved` changes whenever the view zooms or scrolls.
export function useSharpCrop(
  server: ServerLayer,
  frame: ShownFrame | undefined,
  view: RefObject<HTMLElement | null>,
  stack: RefObject<HTMLElement | null>,
  moved: number,
): SharpCrop | undefined {
  const [crop, setCrop] = useState<SharpCrop>();
  const asked = useRef(0);
  const kept = frame?.kept;
  useEffect(() => {
    if (!kept || !frame) return setCrop(undefined);
    const ask = ++asked.current;
    const timer = setTimeout(() => {
      const area = view.current?.getBoundingClientRect();
      const shown = stack.current?.getBoundingClientRect();
      if (!area || !shown) return;
      const part = visiblePart(area, shown, { width: frame.sourceWidth, height: frame.sourceHeight }, frame.width, window.devicePixelRatio || 1);
      if (!part) return setCrop(undefined);
      const { x, y, width, height } = part.crop;
      const argv = ["preview", "--kept", kept, "--crop", `${x},${y},${width},${height}`, "--width", String(Math.min(width, part.screenWidth))];
      server.runVerbJson(argv).then(
        (answer) => {
          if (ask !== asked.current) return;
          const read = answer as Partial<SharpCrop>;
          if (typeof read.png !== "string" || !read.png.startsWith("data:image/")) return;
          setCrop({ png: read.png, x: Number(read.x), y: Number(read.y), width: Number(read.width), height: Number(read.height), kept });
        },
        // Without the sharper part the reduced picture stays: the run may be gone from the cache.
        () => undefined,
      );
    }, SETTLE_MS);
    return () => clearTimeout(timer);
  }, [server, frame, kept, view, stack, moved]);
  return crop?.kept === kept ? crop : undefined;
}
