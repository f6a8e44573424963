import { useEffect, useRef } from "react";

/**
 * True while the component is mounted. A screen that awaits a store action
 * checks it before applying the result, so a reply that arrives after the
 * screen has gone changes nothing.
 */
export function useAlive(): { readonly current: boolean } {
  const alive = useRef(false);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  return alive;
}
