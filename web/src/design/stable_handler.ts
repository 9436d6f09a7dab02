// A handler that keeps one identity for the component's life and always runs the newest `fn`: the
// canvas hands handlers to every box and arrow, and a new one each drawing would redraw them all.
import { useCallback, useRef } from "react";

export function useStableHandler<A extends unknown[], R>(fn: (...args: A) => R): (...args: A) => R {
  const latest = useRef(fn);
  latest.current = fn;
  return useCallback((...args: A) => latest.current(...args), []);
}
