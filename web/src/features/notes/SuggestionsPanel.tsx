// The note editor's suggestions panel: the scan's outcome, the rows to edit,
// add, undo or dismiss, and the hand-made task. Its state is the panel
// machine's (suggestionsMachine.ts); the requests are the editor's. It also
// keeps the keyboard where the user is when a control it sat on goes away.
import { useEffect, useReducer, type Dispatch, type FormEvent } from "react";
import { CircleCheck, Plus, RefreshCw, Sparkles, Undo2, X } from "lucide-react";
import { LINE_TEXT_LIMIT, boxText, clip } from "../../api";
import { Button, Card, DateInput, ErrorAlert } from "../../ui";
import { TASK_TEXT_LIMIT, dueLabel, inUndoWindow, isBlank, visibleRows } from "./noteEditorRules";
import type { FocusWish, PanelEvent, PanelState } from "./suggestionsMachine";

export interface SuggestionsPanelProps {
  state: PanelState;
  dispatch: Dispatch<PanelEvent>;
  /** Today in the user's zone: the earliest date a picker offers. */
  today: string;
  onScan: () => void;
  onAdd: (id: number) => void;
  onUndo: (id: number) => void;
  onDismiss: (id: number) => void;
  onHandAdd: () => void;
}

const panelElement = () => document.querySelector<HTMLElement>(".dump-panel");

/** The first control of the panel a keyboard user would go on with. */
const panelControl = (): HTMLElement | null =>
  panelElement()?.querySelector<HTMLElement>(".dump-chip-row .dump-chip-input, button.dump-soft, .dump-manual .dump-chip-input") ?? null;

function target(wish: FocusWish): HTMLElement | null {
  const panel = panelElement();
  const row = wish.id === null ? null : panel?.querySelector<HTMLElement>(`[data-row="${wish.id}"]`);
  switch (wish.to) {
    case "first":
      return panelControl();
    case "undo":
      return row?.querySelector<HTMLElement>("button") ?? panelControl();
    case "input":
      return row?.querySelector<HTMLElement>(".dump-chip-input") ?? panelControl();
    case "add":
      // The row's Add, or its text when Add cannot be pressed: never a control that does something else.
      return row?.querySelector<HTMLElement>(".dump-chip-add:not(:disabled)") ?? row?.querySelector<HTMLElement>(".dump-chip-input") ?? panelControl();
    case "after":
      return (
        row?.nextElementSibling?.querySelector<HTMLElement>(".dump-chip-input, button:not(:disabled)") ??
        panel?.querySelector<HTMLElement>(".dump-manual .dump-chip-input") ??
        null
      );
  }
}

/** The focus goes on to the control that took the place of the one that had it. */
export function useFocusWish(wish: FocusWish | null, dispatch: Dispatch<PanelEvent>): void {
  useEffect(() => {
    if (!wish) return;
    const active = document.activeElement;
    const lost = !active || active === document.body || !document.contains(active) || active === wish.from;
    if (!lost) {
      dispatch({ type: "focused" });
      return;
    }
    const found = target(wish);
    // Not on the page yet: the next render tries again.
    if (!found) return;
    dispatch({ type: "focused" });
    found.focus();
  });
}

export function SuggestionsPanel({ state, dispatch, today, onScan, onAdd, onUndo, onDismiss, onHandAdd }: SuggestionsPanelProps) {
  const { scan, rows, error } = state;
  const scanning = scan === "scanning";
  const visible = visibleRows(rows);
  const now = Date.now();
  useFocusWish(state.focus, dispatch);

  // While a row may still be taken back, the panel renders once a second so
  // each Undo gives way to "Added" in time; an Undo that held the focus hands it on.
  const [, tick] = useReducer((n: number) => n + 1, 0);
  const ticking = rows.some((row) => inUndoWindow(row, now));
  useEffect(() => {
    if (!ticking) return;
    const interval = setInterval(() => {
      const active = document.activeElement;
      const row = active instanceof HTMLElement ? active.closest<HTMLElement>(".dump-chip-row.is-added") : null;
      if (row && panelElement()?.contains(row)) {
        const held = rows.find((r) => String(r.id) === row.dataset.row);
        if (held && !inUndoWindow(held, Date.now())) dispatch({ type: "undo-going", id: held.id, from: active });
      }
      tick();
    }, 1000);
    return () => clearInterval(interval);
  }, [ticking, rows, dispatch]);

  const submitHand = (event: FormEvent) => {
    event.preventDefault();
    onHandAdd();
  };

  return (
    <Card className="dump-panel">
      <div className="dump-panel-head">
        <span className="dump-panel-icon">
          <Sparkles size={17} aria-hidden="true" />
        </span>
        <div className="grow min-w-0">
          <h2 className="card-title">
            {scanning ? "Reading your note…" : visible.length > 0 ? "Pulled a few things out of that" : "Suggested tasks"}
          </h2>
          {visible.length > 0 ? <p className="card-sub">Edit, pick a date, then add the ones you want.</p> : null}
        </div>
      </div>
      <ErrorAlert>{error}</ErrorAlert>
      {scanning ? (
        <div className="dump-shimmer" aria-busy="true" aria-label="Reading your note">
          <span />
          <span />
          <span />
        </div>
      ) : scan === "failed" ? (
        <button type="button" className="dump-soft" onClick={onScan}>
          <RefreshCw size={15} aria-hidden="true" />
          Couldn’t scan right now — tap to retry
        </button>
      ) : scan === "limit" ? (
        <p className="dump-soft">Daily scan limit reached — try again tomorrow. You can still add tasks yourself below.</p>
      ) : visible.length > 0 ? (
        <ul className="dump-chips">
          {visible.map((row) =>
            row.status === "added" ? (
              // A row of its own once added: no control of the open row is
              // reused for another action when Undo brings it back.
              <li key={`added-${row.id}`} className="dump-chip-row is-added" data-row={row.id}>
                <CircleCheck size={17} className="dump-chip-check" aria-hidden="true" />
                <span className="dump-chip-text">{clip(row.text, TASK_TEXT_LIMIT)}</span>
                {row.dueDate ? <span className="dump-date-pill">{dueLabel(row.dueDate)}</span> : null}
                {inUndoWindow(row, now) ? (
                  <Button variant="ghost" size="sm" icon={Undo2} loading={row.busy} onClick={() => onUndo(row.id)}>
                    Undo
                  </Button>
                ) : (
                  <span className="xsmall muted">Added</span>
                )}
              </li>
            ) : (
              <li key={`open-${row.id}`} className="dump-chip-row" data-row={row.id}>
                <input
                  className="dump-chip-input"
                  aria-label="Task"
                  maxLength={TASK_TEXT_LIMIT}
                  // A suggestion longer than a box takes is given cut; it is added whole unless edited.
                  value={row.draftText === row.text ? boxText(row.text, LINE_TEXT_LIMIT) : (row.draftText ?? "")}
                  onChange={(event) => dispatch({ type: "edit-row", id: row.id, patch: { draftText: event.target.value } })}
                />
                <span className="dump-date">
                  <DateInput
                    aria-label="Due date"
                    min={today}
                    value={row.draftDate ?? ""}
                    onChange={(event) => dispatch({ type: "edit-row", id: row.id, patch: { draftDate: event.target.value || null } })}
                  />
                </span>
                <Button
                  className="dump-chip-add"
                  variant="primary"
                  size="sm"
                  icon={Plus}
                  loading={row.busy}
                  disabled={isBlank(row.draftText ?? "")}
                  onClick={() => onAdd(row.id)}
                >
                  Add
                </Button>
                <Button
                  variant="ghost"
                  size="sm"
                  icon={X}
                  aria-label="Dismiss suggestion"
                  title="Not a task"
                  disabled={row.busy}
                  onClick={() => onDismiss(row.id)}
                />
              </li>
            ),
          )}
        </ul>
      ) : (
        <p className="dump-soft">Nothing to add from this one — saved as a note.</p>
      )}
      <form className="dump-manual" onSubmit={submitHand}>
        <Plus size={16} className="muted dump-manual-icon" aria-hidden="true" />
        <input
          className="dump-chip-input"
          placeholder="Add a task manually"
          aria-label="New task"
          maxLength={TASK_TEXT_LIMIT}
          value={state.handText}
          onChange={(event) => dispatch({ type: "hand-text", text: event.target.value })}
        />
        <span className="dump-date">
          <DateInput
            aria-label="Due date"
            min={today}
            value={state.handDate}
            onChange={(event) => dispatch({ type: "hand-date", date: event.target.value })}
          />
        </span>
        <Button type="submit" variant="secondary" size="sm" loading={state.handRunning} disabled={isBlank(state.handText)}>
          Add
        </Button>
      </form>
    </Card>
  );
}
