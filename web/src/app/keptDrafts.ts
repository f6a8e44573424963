// How sign-out saves the words kept on this device whose editor has gone.
import { registerDraftSender } from "../store";
import { sendKeptJournalDay } from "../features/journal/keptDraft";
import { sendKeptNote } from "../features/notes/keptDraft";

/** Registers the senders; the returned function withdraws them. */
export function registerKeptDraftSenders(): () => void {
  const withdraw = [registerDraftSender("note", sendKeptNote), registerDraftSender("journal", sendKeptJournalDay)];
  return () => withdraw.forEach((undo) => undo());
}
