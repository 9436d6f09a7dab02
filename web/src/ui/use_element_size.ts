// The size of an element's content box, followed as it changes (null until first measured).
import { useEffect, useRef, useState } from "react";

export interface Size {
  width: number;
  height: number;
}

export function useElementSize<Element extends HTMLElement>(again: unknown = null) {
  const element = useRef<Element>(null);
  const [size, setSize] = useState<Size | null>(null);
  useEffect(() => {
    const seen = element.current;
    if (!seen) return;
    const watcher = new ResizeObserver(([entry]) => entry && setSize({ width: entry.contentRect.width, height: entry.contentRect.height }));
    watcher.observe(seen);
    return () => watcher.disconnect();
  }, [again]);
  return [element, size] as const;
}
