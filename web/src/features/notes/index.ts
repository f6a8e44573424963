// Brain Dump notes: the records and request functions (used by the list, the
// note editor and the home dashboard) and the list page.
export {
  addNoteTask,
  addSuggestion,
  changedSinceScan,
  createNote,
  deleteNote,
  dismissSuggestion,
  editableSuggestion,
  getNote,
  listNotes,
  mapNote,
  mapNoteSuggestion,
  mapNoteSummary,
  scanNote,
  undoSuggestion,
  updateNote,
} from "./api";
export type {
  Note,
  NoteDetail,
  NoteList,
  NoteSuggestion,
  NoteSuggestionSource,
  NoteSuggestionStatus,
  NoteSummary,
  ScanResult,
} from "./api";
export { NoteEditor, NoteEditorRoute } from "./NoteEditor";
export { NotesPage, dayHeading, daySections, noteDayKey, noteTimeLabel } from "./NotesPage";
