import { useEffect, useState } from "react";
import { flushSync } from "react-dom";

// Once-a-second changes in parts of the window far apart from each other (the
// frame's clock in the sidebar, the page's own clock, the flight's
// percentage, the plane on the map) are drawn in animation frames of their
// own. The engine lays out a change from the nearest box whose size does not
// follow its content; when boxes in two separate places change in one frame
// it lays out the whole document instead and repaints most of the window,
// which on a page painted by the CPU costs tens of milliseconds each time.
// One at a time, each stays a few pixels. Only where pages are painted on the
// CPU (the root element's "fw-software-rendering" class) is that worth the
// delay; where a GPU paints, every change is drawn in the tick's own frame.

/** True where pages are painted on the CPU. */
export function paintsOnCpu(): boolean {
  return typeof document !== "undefined" && document.documentElement.classList.contains("fw-software-rendering");
}

/**
 * How many frames each part waits after the clock's tick, counted from the
 * frame that draws the tick's own changes (the sidebar's clock, on every
 * page): all different, so that no two land in one frame. Pages without a
 * clock of their own wait for nothing.
 */
export const TICK_FRAMES = {
  pageClock: 1,
  flightPercent: 2,
  flightMap: 3,
} as const;

/**
 * Runs `run` in the animation frame `frames` frames after the one that draws
 * the current task's changes. Returns a function that cancels it.
 */
export function afterFrames(frames: number, run: () => void): () => void {
  let left = frames;
  let handle = 0;
  const step = () => {
    if (left-- <= 0) run();
    else handle = requestAnimationFrame(step);
  };
  handle = requestAnimationFrame(step);
  return () => cancelAnimationFrame(handle);
}

/**
 * `value`, shown `frames` frames after it changes (see `afterFrames`) where
 * pages are painted on the CPU; at once elsewhere. The delayed change is
 * committed inside its frame, so it is drawn in it, not in whichever frame
 * follows React's own scheduling.
 */
export function useFramesLater<T>(value: T, frames: number): T {
  const [apart] = useState(paintsOnCpu);
  const [shown, setShown] = useState(value);
  useEffect(() => {
    if (!apart) return undefined;
    return afterFrames(frames, () => flushSync(() => setShown(value)));
  }, [apart, value, frames]);
  return apart ? shown : value;
}
