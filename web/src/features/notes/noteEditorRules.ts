// The note editor's pure rules: which route ids name a stored note, the
// primary and find buttons' texts, how a reloaded note's suggestions merge
// with the rows on screen, and the due-date label.
import { parseIsoDate, shortDate } from "../../api";
import { editableSuggestion, type Note, type NoteSuggestion } from "./api";

/** The pause after the last edit before the editor saves. */
export const AUTOSAVE_DELAY_MS = 1000;
/** How long an added suggestion can be taken back. */
export const UNDO_WINDOW_MS = 5000;
/** Scan attempts before the editor gives up waiting for the service. */
export const SCAN_ATTEMPTS = 5;
/** The wait before the next scan attempt after the service answered 409. */
export const SCAN_RETRY_DELAY_MS = 2000;
export const TITLE_LIMIT = 255;
export const BODY_LIMIT = 50_000;
export const TASK_TEXT_LIMIT = 255;

export type LoadPhase = "loading" | "ready" | "failed";
export type SaveState = "idle" | "saving" | "saved" | "failed";
export type ScanState = "idle" | "scanning" | "done" | "failed" | "limit";

/** The note id a route names: only ids of digits count; anything else starts a new note. */
export function noteIdOf(param: string | undefined): number | null {
  return param !== undefined && /^\d+$/.test(param) ? Number(param) : null;
}

export const isBlank = (text: string) => text.trim() === "";

export interface ScanView {
  note: Pick<Note, "bodyHash" | "scannedHash"> | null;
  body: string;
  /** The title or body differs from what was last saved. */
  unsaved: boolean;
}

/** The note has something a scan could read that it has not read yet. */
export function hasSomethingToScan({ note, body, unsaved }: ScanView): boolean {
  if (note) return note.scannedHash !== note.bodyHash || unsaved;
  return !isBlank(body);
}

/** The primary button: "Close" when there is nothing to scan, else Done (naming the scan once a note exists). */
export function primaryLabel(view: ScanView, scan: ScanState): "Close" | "Done" | "Done · find tasks" {
  if (!view.note && isBlank(view.body)) return "Close";
  if (hasSomethingToScan(view) || scan === "failed") return view.note ? "Done · find tasks" : "Done";
  return "Close";
}

/** The find button's text. */
export function findLabel(view: ScanView): string {
  if (!hasSomethingToScan(view)) return "No changes since the last scan";
  return view.note?.scannedHash ? "Note changed — find new tasks" : "Find tasks in this note";
}

/** A row added by this editor whose undo window is still open at `now`. */
export function inUndoWindow(row: NoteSuggestion, now: number): boolean {
  return row.status === "added" && row.addedAt !== undefined && now - row.addedAt < UNDO_WINDOW_MS;
}

/** The rows the panel lists: open ones, and ones this editor added. */
export function visibleRows(rows: readonly NoteSuggestion[]): NoteSuggestion[] {
  return rows.filter((row) => row.status === "open" || (row.status === "added" && row.addedAt !== undefined));
}

/**
 * The suggestion list after a reload: first this editor's recent additions
 * (still inside the undo window), then the service's open suggestions.
 * Rows that were open before keep what the user typed and picked, and a
 * running action keeps its busy mark, so a reload triggered by one row does
 * not undo the edits of another.
 */
export function mergeSuggestions(
  current: readonly NoteSuggestion[],
  reply: readonly NoteSuggestion[],
  now: number,
): NoteSuggestion[] {
  const recent = current.filter((row) => inUndoWindow(row, now));
  const kept = new Set(recent.map((row) => row.id));
  const before = new Map(current.filter((row) => row.status === "open").map((row) => [row.id, row]));
  const open = reply
    .filter((row) => row.status === "open" && !kept.has(row.id))
    .map((row) => {
      const fresh = editableSuggestion(row);
      const old = before.get(row.id);
      return old ? { ...fresh, draftText: old.draftText, draftDate: old.draftDate, busy: old.busy } : fresh;
    });
  return [...recent, ...open];
}

/** A due date as a short local calendar date; a text that is no date is shown as it is. */
export function dueLabel(value: string): string {
  const iso = parseIsoDate(value);
  return iso && iso === value.slice(0, 10) ? shortDate(iso) : value;
}
