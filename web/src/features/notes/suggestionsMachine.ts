// The suggestions panel's state and its pure transitions: the scan's
// outcome, the rows with their busy marks and undo windows, the panel's
// error, the hand-made task, and where the keyboard goes next.
import { editableSuggestion, type NoteSuggestion } from "./api";
import { mergeSuggestions, type ScanState } from "./noteEditorRules";

/**
 * Where the focus goes after the next render when the control that had it
 * went away: `first` — the panel's first control; `undo` — the row's Undo;
 * `input` — that open row's text box; `add` — the row's Add (its text box
 * while Add cannot be pressed); `after` — the row after this one, or the
 * hand-made task's box. It goes there only when the focus fell to the
 * page or still sits where it was (`from`) when the wish was made.
 */
export type FocusWish = { to: "first" | "undo" | "input" | "add" | "after"; id: number | null; from: Element | null; seq: number };

export interface PanelState {
  scan: ScanState;
  rows: NoteSuggestion[];
  error: string | null;
  /** The error is a failed delete's (shown below the paper while the panel is hidden). */
  deleteFailed: boolean;
  handText: string;
  handDate: string;
  handRunning: boolean;
  focus: FocusWish | null;
}

export const initialPanel: PanelState = {
  scan: "idle",
  rows: [],
  error: null,
  deleteFailed: false,
  handText: "",
  handDate: "",
  handRunning: false,
  focus: null,
};

type Wish = Omit<FocusWish, "seq">;

export type PanelEvent =
  | { type: "scan-started" }
  | { type: "scan-ended"; scan: ScanState; from: Element | null }
  | { type: "body-edited" }
  | { type: "merge"; suggestions: NoteSuggestion[]; now: number }
  | { type: "row-busy"; id: number }
  | { type: "added"; id: number; added: NoteSuggestion; now: number; from: Element | null }
  | { type: "add-failed"; id: number; error: string | null }
  | { type: "undone"; id: number; back: NoteSuggestion | null; from: Element | null }
  | { type: "undo-failed"; id: number; error: string }
  | { type: "dismissed"; id: number; following: number | null; from: Element | null }
  | { type: "dismiss-failed"; row: NoteSuggestion; position: number; error: string }
  | { type: "edit-row"; id: number; patch: Partial<NoteSuggestion> }
  | { type: "hand-text"; text: string }
  | { type: "hand-date"; date: string }
  | { type: "hand-started" }
  | { type: "hand-added"; added: NoteSuggestion; now: number }
  | { type: "hand-failed"; error: string }
  | { type: "hand-ended" }
  | { type: "delete-failed"; error: string }
  | { type: "undo-going"; id: number; from: Element | null }
  | { type: "focused" };

const cleared = { error: null, deleteFailed: false };

function patchRow(rows: NoteSuggestion[], id: number, update: (row: NoteSuggestion) => NoteSuggestion | null): NoteSuggestion[] {
  return rows.flatMap((row) => (row.id === id ? (update(row) ?? []) : [row]));
}

function wish(state: PanelState, next: Wish): FocusWish {
  return { ...next, seq: (state.focus?.seq ?? 0) + 1 };
}

export function panelReducer(state: PanelState, event: PanelEvent): PanelState {
  switch (event.type) {
    case "scan-started":
      return { ...state, ...cleared, scan: "scanning" };
    case "scan-ended":
      // When the scan ends, the keyboard goes on in the panel.
      return { ...state, scan: event.scan, focus: wish(state, { to: "first", id: null, from: event.from }) };
    case "body-edited":
      return state.scan === "scanning" || state.scan === "idle" ? state : { ...state, scan: "idle" };
    case "merge":
      return { ...state, rows: mergeSuggestions(state.rows, event.suggestions, event.now) };
    case "row-busy":
      return { ...state, ...cleared, rows: patchRow(state.rows, event.id, (r) => ({ ...r, busy: true })) };
    case "added":
      return {
        ...state,
        rows: patchRow(state.rows, event.id, (r) => ({
          ...r,
          ...event.added,
          draftText: event.added.text,
          draftDate: event.added.dueDate,
          busy: false,
          addedAt: event.now,
        })),
        focus: wish(state, { to: "undo", id: event.id, from: event.from }),
      };
    case "add-failed":
      return {
        ...state,
        rows: patchRow(state.rows, event.id, (r) => ({ ...r, busy: false })),
        ...(event.error !== null ? { error: event.error } : {}),
      };
    case "undone":
      return {
        ...state,
        rows: patchRow(state.rows, event.id, () => (event.back ? { ...editableSuggestion(event.back), busy: false } : null)),
        // The row is open again: the keyboard goes on at its Add, or after it when it left.
        focus: wish(state, event.back ? { to: "add", id: event.id, from: event.from } : { to: "after", id: event.id, from: event.from }),
      };
    case "undo-failed":
      return { ...state, error: event.error, rows: patchRow(state.rows, event.id, (r) => ({ ...r, busy: false, addedAt: undefined })) };
    case "dismissed":
      return {
        ...state,
        ...cleared,
        rows: state.rows.filter((r) => r.id !== event.id),
        focus: wish(state, { to: "input", id: event.following, from: event.from }),
      };
    case "dismiss-failed": {
      const rows = state.rows.slice();
      rows.splice(Math.min(event.position, rows.length), 0, { ...event.row, busy: false });
      return { ...state, rows, error: event.error };
    }
    case "edit-row":
      return { ...state, rows: patchRow(state.rows, event.id, (r) => ({ ...r, ...event.patch })) };
    case "hand-text":
      return { ...state, handText: event.text };
    case "hand-date":
      return { ...state, handDate: event.date };
    case "hand-started":
      return { ...state, ...cleared, handRunning: true };
    case "hand-added":
      return { ...state, rows: [...state.rows, { ...editableSuggestion(event.added), addedAt: event.now }], handText: "", handDate: "" };
    case "hand-failed":
      return { ...state, error: event.error };
    case "hand-ended":
      return { ...state, handRunning: false };
    case "delete-failed":
      return { ...state, error: event.error, deleteFailed: true };
    case "undo-going":
      return { ...state, focus: wish(state, { to: "after", id: event.id, from: event.from }) };
    case "focused":
      return state.focus === null ? state : { ...state, focus: null };
  }
}
