// The journal: its records and request functions, the shared day functions
// (other screens use `isIsoDate` and `countWords`), the mood chip, the page
// and the day editor.
export {
  deleteJournalEntry,
  getJournalEntry,
  listJournal,
  mapJournalEntityLinks,
  mapJournalEntry,
  mapJournalEntrySummary,
  saveJournalEntry,
  unlinkJournalEntity,
} from "./api";
export type { JournalEntityLink, JournalEntry, JournalEntrySummary, JournalList } from "./api";
export { countWords, entryPreview, isIsoDate, longDayTitle, relativeDayLabel, stripDays, weekdayShort } from "./days";
export { MoodChip } from "./MoodChip";
export { JournalEditor } from "./JournalEditor";
export type { JournalEditorHandle, JournalEditorProps } from "./JournalEditor";
export { JournalPage } from "./JournalPage";
