// A note's words kept on this device, saved without its editor (sign-out's
// "Try again"): a stored note's draft is written over the note only while the
// service still holds what the draft was written over; a new note's draft is
// created, after a look for a create of it that may have landed.
import { ApiError } from "../../api";
import { removeDraft, writeDraft, type Draft } from "../../store";
import { getNote } from "./api";
import { deadlineOf, noteBase, sendNote, type NoteDoc } from "./noteDocument";
import { isBlank, noteIdOf } from "./noteEditorRules";

const docOfNote = (note: { title: string | null; body: string }): NoteDoc => ({ title: note.title ?? "", body: note.body });
const sameDoc = (a: NoteDoc, b: NoteDoc) => a.title.trim() === b.title.trim() && a.body === b.body;

export async function sendKeptNote(userId: number, id: string, draft: Draft): Promise<boolean> {
  const doc: NoteDoc = { title: draft.title ?? "", body: draft.text };
  const limit = deadlineOf(Date.now());
  const noteId = noteIdOf(id);
  if (noteId !== null) {
    const note = (await getNote(noteId, limit())).note;
    const held = docOfNote(note);
    if (!sameDoc(held, doc)) {
      // Changed elsewhere since: only the user can say which words stay (the editor offers both).
      if (draft.base !== noteBase(held)) return false;
      await sendNote(doc, note, null, () => {}, limit);
    }
    removeDraft("note", userId, id);
    return true;
  }
  if (isBlank(doc.body)) {
    removeDraft("note", userId, id);
    return true;
  }
  // From here until the answer, the create may land unseen: the mark goes with the draft.
  const earlier = draft.unanswered ? { doc: { title: draft.unanswered.title ?? "", body: draft.unanswered.text }, at: draft.unanswered.at } : null;
  const mark = (text: NoteDoc, at: number) =>
    writeDraft("note", userId, id, { ...draft, unanswered: { text: text.body, title: text.title, at } });
  if (!earlier) mark(doc, Date.now());
  let creating = earlier === null;
  try {
    await sendNote(
      doc,
      null,
      earlier,
      (landed) => {
        creating = landed === null;
        if (creating) mark(doc, Date.now());
      },
      limit,
    );
  } catch (error) {
    // Refused outright, the create made nothing: no look is needed next time.
    if (creating && error instanceof ApiError && error.status >= 400) writeDraft("note", userId, id, { ...draft, unanswered: undefined });
    throw error;
  }
  removeDraft("note", userId, id);
  return true;
}
