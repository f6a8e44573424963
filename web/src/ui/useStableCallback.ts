import { useCallback, useLayoutEffect, useRef } from "react";

/** A function of a constant identity that always runs the latest `fn` of the render. */
export function useStableCallback<A extends unknown[], R>(fn: (...args: A) => R): (...args: A) => R {
  const latest = useRef(fn);
  useLayoutEffect(() => {
    latest.current = fn;
  });
  return useCallback((...args: A) => latest.current(...args), []);
}
