// A journal day's words kept on this device, saved without its editor
// (sign-out's "Try again"): written only while the service still holds what
// the draft was written over.
import { WRITE_TIME_LIMIT_MS, parseMood } from "../../api";
import { removeDraft, type Draft } from "../../store";
import { getJournalEntry, saveJournalEntry } from "./api";
import { journalBase } from "./drafts";

export async function sendKeptJournalDay(userId: number, date: string, draft: Draft): Promise<boolean> {
  const mood = parseMood(draft.mood);
  const entry = await getJournalEntry(date, WRITE_TIME_LIMIT_MS);
  const held = { text: entry?.body ?? "", mood: entry?.mood ?? null };
  if (held.text !== draft.text || held.mood !== mood) {
    if (draft.base !== journalBase(entry !== null, held.text, held.mood)) return false;
    if (entry !== null || draft.text.trim() !== "" || mood !== null) await saveJournalEntry(date, draft.text, mood);
  }
  removeDraft("journal", userId, date);
  return true;
}
