// What keeps a day's words safe between editors: the unsaved text and mood
// of a day, kept per user and date in local storage until a save succeeds or
// the entry is deleted, and the saves still running for a day, which a new
// editor of that day waits for before it loads.
import { parseMood, type Mood } from "../../api";

export interface JournalDraft {
  text: string;
  mood: Mood | null;
}

const PREFIX = "tolvar.journal-draft.";

export function draftKey(userId: number | string, date: string): string {
  return `${PREFIX}${userId}.${date}`;
}

export function readDraft(key: string | null): JournalDraft | null {
  if (key === null) return null;
  try {
    const raw = localStorage.getItem(key);
    if (raw === null) return null;
    const value = JSON.parse(raw) as unknown;
    if (typeof value !== "object" || value === null) return null;
    const { text, mood } = value as Record<string, unknown>;
    if (typeof text !== "string") return null;
    return { text, mood: parseMood(mood) };
  } catch {
    return null;
  }
}

export function writeDraft(key: string | null, draft: JournalDraft): void {
  if (key === null) return;
  try {
    localStorage.setItem(key, JSON.stringify(draft));
  } catch {
    // Storage full or refused: the editor still holds the words.
  }
}

export function removeDraft(key: string | null): void {
  if (key === null) return;
  try {
    localStorage.removeItem(key);
  } catch {
    // Nothing to remove where storage is refused.
  }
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

/** Resolves once every save of the day that runs now, and any started meanwhile, has settled. */
export async function savesSettled(key: string): Promise<void> {
  for (;;) {
    const set = running.get(key);
    if (!set || set.size === 0) return;
    await Promise.allSettled([...set]);
  }
}
