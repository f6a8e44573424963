import type { FocusSession } from "../api";
import { readFocusTick } from "./storage";

function wholeSecondsSince(fromMs: number, nowMs: number): number {
  return Math.max(0, Math.floor((nowMs - fromMs) / 1000));
}

/** The live focused seconds of a flight at `now` (the current time by default). */
export function focusElapsedSeconds(session: FocusSession | null | undefined, now: number | Date = Date.now()): number {
  if (!session) return 0;
  if (session.status !== "active") return session.elapsedSeconds;
  const nowMs = typeof now === "number" ? now : now.getTime();
  const tick = readFocusTick();
  if (tick && tick.id === session.id) return tick.elapsed + wholeSecondsSince(tick.at, nowMs);
  if (session.elapsedSeconds === 0 && session.startTime) {
    const start = Date.parse(session.startTime);
    if (!Number.isNaN(start)) return wholeSecondsSince(start, nowMs);
  }
  return session.elapsedSeconds;
}
