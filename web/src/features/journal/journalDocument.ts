// A journal day as a document of the shared save machine: its text and
// mood, what counts as unsaved, when nothing may be sent, and its draft.
import { parseMood, type Mood } from "../../api";
import type { DocState, DocumentRules } from "../../saving";
import type { JournalEntry } from "./api";
import { journalBase } from "./drafts";

export interface DayDoc {
  text: string;
  mood: Mood | null;
}

export type DayState = DocState<DayDoc, JournalEntry>;

export const EMPTY_DAY: DayDoc = { text: "", mood: null };

const same = (a: DayDoc, b: DayDoc) => a.text === b.text && a.mood === b.mood;
export const hasUnsaved = (s: DayState) => !same(s.doc, s.saved);
/** The text of an entry with words was emptied: such an entry is never saved (Delete removes it). */
export const isCleared = (s: DayState) => s.doc.text.trim() === "" && s.saved.text.trim() !== "";
/** Unsaved work that a save would send. */
export const hasWork = (s: DayState) => s.phase === "ready" && hasUnsaved(s) && !isCleared(s);

export function dayRules(date: string): DocumentRules<DayDoc, JournalEntry> {
  return {
    same,
    plan: (s) => {
      if (!hasWork(s)) return "done";
      // An empty new day is never created.
      if (s.record === null && s.doc.text.trim() === "" && s.doc.mood === null) return "settle";
      return "send";
    },
    leaveSendsWhenArmed: false,
    keeps: hasWork,
    draftOf: (s) => ({ text: s.doc.text, mood: s.doc.mood, base: journalBase(s.record !== null, s.saved.text, s.saved.mood) }),
    docOfDraft: (draft) => ({ text: draft.text, mood: parseMood(draft.mood) }),
    docOfRecord: (entry) => (entry ? { text: entry.body, mood: entry.mood } : EMPTY_DAY),
    base: (saved, entry) => journalBase(entry !== null, saved.text, saved.mood),
    draftId: () => date,
    deleteDropsDraft: true,
    version: (entry) => entry.revision,
  };
}
