// The journal's use of the device's drafts: what a day's draft is based on,
// and the saves still running for a day, which a new editor of that day waits
// for before it loads.
import { fingerprint } from "../../store";

let lastBase: { text: string; mood: number | null; base: string } | null = null;

/**
 * What the service held for a day: its text and mood, or no entry at all.
 * The last one is remembered, so typing does not work it out again per key.
 */
export function journalBase(exists: boolean, text: string, mood: number | null): string {
  if (!exists) return "none";
  if (lastBase === null || lastBase.text !== text || lastBase.mood !== mood) {
    lastBase = { text, mood, base: fingerprint(JSON.stringify([text, mood])) };
  }
  return lastBase.base;
}

// ---- saves still running, per day ----------------------------------------------

const running = new Map<string, Set<Promise<unknown>>>();

/** Records a save of the day until it settles. */
export function trackSave(key: string, save: Promise<unknown>): void {
  let set = running.get(key);
  if (!set) {
    set = new Set();
    running.set(key, set);
  }
  set.add(save);
  const done = () => {
    set.delete(save);
    if (set.size === 0 && running.get(key) === set) running.delete(key);
  };
  save.then(done, done);
}

/** True while a save of the day runs. */
export function savesRunning(key: string): boolean {
  return (running.get(key)?.size ?? 0) > 0;
}

/** Resolves once every save of the day that runs now, and any started meanwhile, has settled. */
export async function savesSettled(key: string): Promise<void> {
  for (;;) {
    const set = running.get(key);
    if (!set || set.size === 0) return;
    await Promise.allSettled([...set]);
  }
}
