import { memo, useCallback, useEffect, useMemo, useReducer, useRef, useState, type RefObject } from "react";
import { flushSync } from "react-dom";
import { useLocation, useNavigate, useParams } from "react-router";
import {
  ArrowLeft,
  Check,
  Circle,
  CircleCheck,
  NotebookPen,
  RefreshCw,
  Sparkles,
  Trash,
} from "lucide-react";
import {
  ApiError,
  BOX_TEXT_LIMIT,
  LINE_TEXT_LIMIT,
  TITLE_TEXT_LIMIT,
  UNREADABLE_REPLY_MESSAGE,
  boxCutText,
  boxText,
  clip,
  isTaskCompleted,
  todayInZone,
  type Task,
} from "../../api";
import {
  clearLostSave,
  currentLostSave,
  readDraft,
  registerFlush,
  removeDraft,
  reportLostSave,
  trackPendingSave,
  useApp,
  writeDraft,
} from "../../store";
import {
  Button,
  Card,
  ConfirmDialog,
  EmptyState,
  ErrorAlert,
  SkeletonList,
  cutPasteText,
  errorText,
  pasteIsCut,
  useScreenLeaving,
  useStableCallback,
} from "../../ui";
import { DraftOffer } from "../../ui/DraftOffer";
import { DictationButton, insertAtCaret } from "../dictation";
import { DRAFT_PAUSE_MS, DocumentSession, classifyFailure, initialState, useBoxText, useDocumentSession, type DocumentIO } from "../../saving";
import {
  addNoteTask,
  addSuggestion,
  deleteNote,
  dismissSuggestion,
  getNote,
  scanNote,
  trackNoteSave,
  undoSuggestion,
  type Note,
  type NoteDetail,
} from "./api";
import { newDraftId, noteRules, sendNote, type NoteDoc } from "./noteDocument";
import {
  AUTOSAVE_DELAY_MS,
  BODY_LIMIT,
  SCAN_ATTEMPTS,
  SCAN_RETRY_DELAY_MS,
  TITLE_LIMIT,
  dueLabel,
  findLabel,
  hasSomethingToScan,
  isBlank,
  noteIdOf,
  primaryLabel,
  type ScanState,
} from "./noteEditorRules";
import { SuggestionsPanel } from "./SuggestionsPanel";
import { initialPanel, panelReducer } from "./suggestionsMachine";

const ignore = () => {};
const statusOf = (error: unknown) => (error instanceof ApiError ? error.status : 0);

export const LOST_NOTE_MESSAGE = "Your last changes to a note could not be saved";

/**
 * The editor keeps one instance across its own change of address after a
 * new note's first save: that replace carries the key it was opened with.
 * Any other visit to a note route opens a fresh editor.
 */
interface NotePaperProps {
  title: string;
  body: string;
  /** The texts as the stored note holds them. */
  held: { title: string; body: string };
  /** The last paste was cut at the length limit. */
  cut: boolean;
  bodyRef: RefObject<HTMLTextAreaElement | null>;
  onTitle: (title: string) => void;
  onBody: (body: string, pasteWasCut: boolean) => void;
}

/**
 * The note's title and text, each memoised: a key in one re-renders that
 * field alone, not the other nor the rest of the editor. A stored text longer
 * than a box takes is given cut, and the paper says so: the editor holds it
 * whole, and saves it whole unless the user edits that box.
 */
function NotePaper({ title, body, held, cut, bodyRef, onTitle, onBody }: NotePaperProps) {
  const titleCut = title === held.title && title.length > LINE_TEXT_LIMIT;
  const bodyCut = body === held.body && body.length > BOX_TEXT_LIMIT;
  return (
    <div className="dump-paper">
      <NoteTitle value={titleCut ? boxText(title, LINE_TEXT_LIMIT) : title} onChange={onTitle} />
      <NoteBody value={bodyCut ? boxText(body, BOX_TEXT_LIMIT) : body} bodyRef={bodyRef} onChange={onBody} />
      {titleCut ? (
        <p className="dump-cut-note" role="status">
          {`This title is too long to show whole: ${boxCutText(title.length, LINE_TEXT_LIMIT)}`}
        </p>
      ) : null}
      {bodyCut ? (
        <p className="dump-cut-note" role="status">
          {`This note is too long to show whole: ${boxCutText(body.length, BOX_TEXT_LIMIT)}`}
        </p>
      ) : null}
      {cut ? (
        <p className="dump-cut-note" role="status">
          {cutPasteText(BODY_LIMIT)}
        </p>
      ) : null}
    </div>
  );
}

const NoteTitle = memo(function NoteTitle({ value, onChange }: { value: string; onChange: (title: string) => void }) {
  return (
    <input
      className="dump-title"
      placeholder="Title (optional)"
      aria-label="Note title"
      maxLength={TITLE_LIMIT}
      value={value}
      onChange={(event) => onChange(event.target.value)}
    />
  );
});

interface NoteBodyProps {
  value: string;
  bodyRef: RefObject<HTMLTextAreaElement | null>;
  onChange: (body: string, pasteWasCut: boolean) => void;
}

/** The note's text: the box holds what is typed, and is written only when the text changes from elsewhere. */
const NoteBody = memo(function NoteBody({ value, bodyRef, onChange }: NoteBodyProps) {
  const pasteCut = useRef(false);
  const typed = useBoxText(bodyRef, value);
  return (
    <textarea
      ref={bodyRef}
      className="dump-body"
      placeholder="Start typing, or paste anything — meeting notes, a to-do list, a stray idea…"
      aria-label="Note"
      // A note longer than a note can hold (written elsewhere) stays editable, so it can be shortened.
      maxLength={value.length > BODY_LIMIT ? undefined : BODY_LIMIT}
      onPaste={(event) => {
        pasteCut.current = pasteIsCut(event.currentTarget, event.clipboardData.getData("text"), BODY_LIMIT);
      }}
      onChange={(event) => {
        const wasCut = pasteCut.current;
        pasteCut.current = false;
        const text = event.target.value;
        typed(text);
        onChange(text, wasCut);
      }}
    />
  );
});

type BarStatus = "saving" | "saved" | "empty" | "too-long" | null;

interface EditorBarProps {
  ready: boolean;
  failed: boolean;
  status: BarStatus;
  /** The note is stored: it can be deleted. */
  stored: boolean;
  primary: string;
  scanning: boolean;
  finishing: boolean;
  bodyRef: RefObject<HTMLTextAreaElement | null>;
  onBack: () => unknown;
  onRetry: () => unknown;
  onDelete: () => void;
  onFinish: (label: string) => unknown;
  onDictated: (text: string, caret: number) => void;
}

/**
 * The bar above the paper: back, dictation, the save status, delete and the
 * main button. Its handlers keep their identity, so a key in the text
 * re-renders it only when what it shows changes.
 */
const EditorBar = memo(function EditorBar(props: EditorBarProps) {
  const { ready, failed, status, stored, primary, scanning, finishing, bodyRef, onBack, onRetry, onDelete, onFinish, onDictated } = props;
  return (
    <div className="dump-editor-bar">
      <button type="button" className="dump-back" onClick={() => void onBack()}>
        <ArrowLeft size={17} aria-hidden="true" />
        Brain Dump
      </button>
      <div className="dump-editor-tools">
        <DictationButton context="note" disabled={!ready} targetRef={bodyRef} onText={onDictated} />
        {failed ? (
          <div className="dump-status dump-status-error" role="status">
            Couldn’t save ·{" "}
            <button type="button" className="dump-retry" onClick={() => void onRetry()}>
              Retry
            </button>
          </div>
        ) : (
          <div className="dump-status" role="status">
            {status === "saving" ? (
              "Saving…"
            ) : status === "saved" ? (
              <>
                <Check size={14} aria-hidden="true" />
                Saved
              </>
            ) : status === "empty" ? (
              "Empty notes aren’t saved"
            ) : status === "too-long" ? (
              "Too long to save"
            ) : null}
          </div>
        )}
        {stored ? (
          <Button variant="ghost" size="sm" icon={Trash} aria-label="Delete note" title="Delete note" onClick={onDelete} />
        ) : null}
        <Button
          variant="primary"
          size="sm"
          icon={primary === "Close" ? undefined : Sparkles}
          disabled={!ready || scanning}
          loading={finishing && !scanning}
          onClick={() => void onFinish(primary)}
        >
          {primary}
        </Button>
      </div>
    </div>
  );
});

export function NoteEditorRoute() {
  const location = useLocation();
  const state = location.state as { editorKey?: unknown } | null;
  const key = typeof state?.editorKey === "string" ? state.editorKey : location.key;
  return <NoteEditor key={key} editorKey={key} />;
}

export interface NoteEditorProps {
  /** Carried along when the address changes to the stored note's, so the editor stays mounted. */
  editorKey?: string;
}

/** A Brain Dump note: writing with autosave, the scan's suggestions, hand-added tasks and delete. */
export function NoteEditor({ editorKey }: NoteEditorProps) {
  const params = useParams();
  const location = useLocation();
  const navigate = useNavigate();
  const { user, refreshTasks } = useApp();
  // Shown while the next screen's file comes: the address is no longer this editor's.
  const leaving = useScreenLeaving();
  const zone = user?.timezone;

  // What the editor was opened with; the address may change later without reopening it.
  const userId = user ? user.id : null;
  const [opening] = useState(() => {
    const state = location.state as { text?: unknown; draft?: unknown } | null;
    const noteId = noteIdOf(params.id);
    // The way back to a new note whose first save failed after its editor had gone.
    const keptId = noteId === null && typeof state?.draft === "string" && state.draft.startsWith("new") ? state.draft : null;
    const kept = keptId !== null && userId !== null ? readDraft("note", userId, keptId) : null;
    const lost = currentLostSave();
    if (kept && lost?.to === "/notes/new" && (lost.state as { draft?: unknown } | undefined)?.draft === keptId) clearLostSave();
    return {
      noteId,
      newDraftId: kept && keptId !== null ? keptId : newDraftId(),
      text: kept ? kept.text : typeof state?.text === "string" ? state.text : "",
      title: kept?.title ?? "",
      // A create of these words may have landed already: the first save looks for it.
      unanswered: kept?.unanswered
        ? { doc: { title: kept.unanswered.title ?? "", body: kept.unanswered.text }, at: kept.unanswered.at }
        : null,
    };
  });

  const io: DocumentIO<NoteDoc, Note> = {
    send: sendNote,
    classify: classifyFailure,
    writeDraft: (id, draft) => {
      if (userId !== null) writeDraft("note", userId, id, draft);
    },
    removeDraft: (id) => {
      if (userId !== null) removeDraft("note", userId, id);
    },
    // The notes list that opens next waits for every save; so does sign-out.
    track: (save) => {
      trackNoteSave(save);
      trackPendingSave(save);
    },
    saved: ({ record, before, gone }) => {
      // After a new note's first save, a reload of the page opens the stored note.
      if (!gone && !leaving && before === null && record) navigate(`/notes/${record.id}`, { replace: true, state: { editorKey } });
    },
    lost: (note) => {
      if (userId === null) return;
      // The editor has gone: the words wait on this device, and the user hears of it where they are.
      reportLostSave(userId, {
        message: LOST_NOTE_MESSAGE,
        to: note ? `/notes/${note.id}` : "/notes/new",
        state: note ? undefined : { draft: opening.newDraftId },
        action: "Open the note",
      });
    },
    autosaveMs: AUTOSAVE_DELAY_MS,
    draftPauseMs: DRAFT_PAUSE_MS,
    setTimer: (run, ms) => setTimeout(run, ms),
    clearTimer: (timer) => clearTimeout(timer as ReturnType<typeof setTimeout>),
    now: () => Date.now(),
  };
  const [session, doc] = useDocumentSession(() => {
    const empty = { title: "", body: "" };
    const fresh = opening.noteId === null;
    const start = fresh ? { title: opening.title, body: opening.text } : empty;
    const initial = initialState<NoteDoc, Note>(start, empty, fresh ? "ready" : "loading");
    return new DocumentSession(noteRules(opening.newDraftId), io, { ...initial, unanswered: fresh ? opening.unanswered : null });
  });
  session.io = io;
  const { phase, record: note, status: saveState } = doc;
  const texts = doc.doc;
  const gone = () => session.getState().gone;

  const [panel, panelDispatch] = useReducer(panelReducer, initialPanel);
  const scanState = panel.scan;
  const [linked, setLinked] = useState<Task[]>([]);
  const [cut, setCut] = useState(false);
  const [finishing, setFinishing] = useState(false);
  const [deleteOpen, setDeleteOpen] = useState(false);
  const [deleting, setDeleting] = useState(false);

  const started = useRef(false);
  const scanWait = useRef<ReturnType<typeof setTimeout> | null>(null);
  const bodyEl = useRef<HTMLTextAreaElement | null>(null);

  // ---- saving --------------------------------------------------------------

  /** Saves now, after any save in flight; true when the stored note holds the text (or nothing needed saving). */
  const saveNow = session.save;

  // The paper's change handlers keep their identity for the editor's life, so
  // a key re-renders the paper alone, not its title with every key in the body.
  const editTitle = useCallback(
    (title: string) => session.dispatch({ type: "edit", doc: { ...session.getState().doc, title } }),
    [session],
  );
  const editBody = useCallback(
    (body: string, pasteWasCut: boolean) => {
      setCut(pasteWasCut);
      const now = session.getState().doc;
      session.dispatch({ type: "edit", doc: { ...now, body } });
      if (body !== now.body) panelDispatch({ type: "body-edited" });
    },
    [session],
  );

  // ---- loading -------------------------------------------------------------

  const mergeDetail = (detail: NoteDetail) => {
    setLinked(detail.linkedTasks);
    panelDispatch({ type: "merge", suggestions: detail.suggestions, now: Date.now() });
  };

  /** Reloads the note and merges it (keeping the boxes' text); throws when the load fails. */
  const reload = async () => {
    const id = session.getState().record?.id ?? opening.noteId;
    if (id === null) return;
    const detail = await getNote(id);
    if (gone()) return;
    session.dispatch({ type: "refreshed", record: detail.note });
    mergeDetail(detail);
  };
  const reloadQuietly = () => reload().catch(ignore);

  const open = async () => {
    if (opening.noteId === null) return;
    try {
      const detail = await getNote(opening.noteId);
      if (gone()) return;
      // A draft from an earlier visit comes back by itself only while the
      // service still holds what it was written over; otherwise it is offered
      // beside the service's note.
      const draft = userId === null ? null : readDraft("note", userId, String(detail.note.id));
      // The words are back on screen: the notice that they were lost has done its work.
      if (draft && currentLostSave()?.to === `/notes/${detail.note.id}`) clearLostSave();
      session.dispatch({ type: "opened", record: detail.note, draft });
      mergeDetail(detail);
    } catch (error) {
      if (!gone()) session.dispatch({ type: "open-failed", unreadable: classifyFailure(error).unreadable });
    }
  };

  const keepDraft = () => session.dispatch({ type: "keep-draft" });
  const discardDraft = () => session.dispatch({ type: "discard-draft" });

  const retryOpen = () => {
    session.dispatch({ type: "reopen" });
    void open();
  };

  useEffect(() => {
    session.dispatch({ type: "back" });
    if (!started.current) {
      started.current = true;
      if (opening.noteId !== null) void open();
      else if (!isBlank(opening.text)) void saveNow();
    }
    // Sign-out leaves this editor's draft to it.
    const unregister = registerFlush(saveNow, () => {
      const s = session.getState();
      return { kind: "note", id: s.record ? String(s.record.id) : opening.newDraftId };
    });
    return () => {
      unregister();
      if (scanWait.current !== null) clearTimeout(scanWait.current);
      scanWait.current = null;
      // Leaving by the navigation or any other way keeps what was typed: the
      // pending save goes out now and finishes after the editor has gone.
      session.dispatch({ type: "leave" });
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // A new note's box takes the focus with the caret after its starting text.
  useEffect(() => {
    const area = bodyEl.current;
    if (opening.noteId !== null || !area) return;
    area.focus();
    area.setSelectionRange(area.value.length, area.value.length);
    // Only when the editor opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // ---- after a task was made or taken back ----------------------------------

  const afterTaskChange = () => {
    void Promise.resolve()
      .then(() => refreshTasks(todayInZone(zone)))
      .catch(ignore);
    void reloadQuietly();
  };

  // ---- scanning ------------------------------------------------------------

  const pause = (ms: number) =>
    new Promise<void>((resolve) => {
      scanWait.current = setTimeout(() => {
        scanWait.current = null;
        resolve();
      }, ms);
    });

  const scan = async () => {
    if (!session.getState().record) return;
    panelDispatch({ type: "scan-started" });
    // When the scan ends, the keyboard goes on in the panel.
    const from = document.activeElement;
    const ended = (state: ScanState) => panelDispatch({ type: "scan-ended", scan: state, from });
    for (let attempt = 1; attempt <= SCAN_ATTEMPTS; attempt += 1) {
      try {
        const current = session.getState().record;
        if (!current) return;
        await scanNote(current.id);
        if (gone()) return;
        await reload();
        if (gone()) return;
        ended("done");
        return;
      } catch (error) {
        if (gone()) return;
        const status = statusOf(error);
        if (status === 409 && attempt < SCAN_ATTEMPTS) {
          await pause(SCAN_RETRY_DELAY_MS);
          if (gone()) return;
          continue;
        }
        if (status === 429) ended("limit");
        else if (status === 409) {
          // The service is still busy with the note. Only a note whose
          // reload shows it scanned counts as done; otherwise offer a retry
          // instead of claiming there was nothing to add.
          await reloadQuietly();
          if (gone()) return;
          const held = session.getState().record;
          ended(held && held.scannedHash === held.bodyHash ? "done" : "failed");
        } else ended("failed");
        return;
      }
    }
  };

  // ---- the buttons ---------------------------------------------------------

  const view = {
    note,
    body: texts.body,
    unsaved: texts.title !== doc.saved.title || texts.body !== doc.saved.body,
  };
  const primary = primaryLabel(view, scanState);
  const somethingToScan = hasSomethingToScan(view);

  const finish = async (label: string) => {
    // One press sequence, one scan: the button is busy from the first press.
    if (finishing) return;
    setFinishing(true);
    try {
      if (!(await saveNow()) || gone()) return;
      const current = session.getState().record;
      // "Close" closes: it says there is nothing to scan, so it starts no scan.
      if (!current || label === "Close" || (scanState === "done" && current.scannedHash === current.bodyHash)) {
        navigate("/notes");
        return;
      }
      await scan();
    } finally {
      if (!gone()) setFinishing(false);
    }
  };

  const back = async () => {
    if ((await saveNow()) && !gone()) navigate("/notes");
  };

  const openTask = async (task: Task) => {
    if ((await saveNow()) && !gone()) navigate(`/tasks/${task.id}`);
  };

  // ---- rows ----------------------------------------------------------------

  const rowById = (id: number) => panel.rows.find((row) => row.id === id);

  const add = async (id: number) => {
    const current = session.getState().record;
    const row = rowById(id);
    if (!current || !row || row.busy) return;
    const text = (row.draftText ?? "").trim();
    if (text === "") return;
    panelDispatch({ type: "row-busy", id });
    try {
      const added = await addSuggestion(current.id, id, text, row.draftDate ?? null);
      if (gone()) return;
      panelDispatch({ type: "added", id, added, now: Date.now(), from: document.activeElement });
      afterTaskChange();
    } catch (error) {
      if (gone()) return;
      const conflict = statusOf(error) === 409;
      panelDispatch({ type: "add-failed", id, error: conflict ? null : errorText(error, "Could not add that task") });
      if (conflict) void reloadQuietly();
    }
  };

  const undo = async (id: number) => {
    const current = session.getState().record;
    const row = rowById(id);
    if (!current || !row || row.busy) return;
    panelDispatch({ type: "row-busy", id });
    try {
      const back = await undoSuggestion(current.id, id);
      if (gone()) return;
      panelDispatch({ type: "undone", id, back, from: document.activeElement });
      afterTaskChange();
    } catch (error) {
      if (gone()) return;
      panelDispatch({
        type: "undo-failed",
        id,
        error:
          statusOf(error) === 409
            ? "Can’t undo this one anymore — the task stays in your list."
            : errorText(error, "Could not undo"),
      });
    }
  };

  const dismiss = async (id: number) => {
    const current = session.getState().record;
    const position = panel.rows.findIndex((row) => row.id === id);
    const row = panel.rows[position];
    if (!current || !row || row.busy) return;
    const following = panel.rows.slice(position + 1).find((r) => r.status === "open") ?? null;
    panelDispatch({ type: "dismissed", id, following: following ? following.id : null, from: document.activeElement });
    try {
      await dismissSuggestion(current.id, id);
    } catch (error) {
      if (gone()) return;
      if (statusOf(error) === 409) {
        void reloadQuietly();
        return;
      }
      panelDispatch({ type: "dismiss-failed", row, position, error: errorText(error, "Could not dismiss that") });
    }
  };

  const handAdd = async () => {
    const current = session.getState().record;
    const text = panel.handText.trim();
    if (!current || text === "" || panel.handRunning) return;
    panelDispatch({ type: "hand-started" });
    try {
      const added = await addNoteTask(current.id, text, panel.handDate || null);
      if (gone()) return;
      panelDispatch({ type: "hand-added", added, now: Date.now() });
      afterTaskChange();
    } catch (error) {
      if (!gone()) panelDispatch({ type: "hand-failed", error: errorText(error, "Could not add that task") });
    } finally {
      if (!gone()) panelDispatch({ type: "hand-ended" });
    }
  };

  // ---- delete --------------------------------------------------------------

  const confirmDelete = async () => {
    const current = session.getState().record;
    if (!current || deleting) return;
    setDeleting(true);
    session.dispatch({ type: "cancel-autosave" });
    try {
      await deleteNote(current.id);
      // What is on screen counts as saved: leaving raises no question.
      session.dispatch({ type: "deleted", doc: session.getState().doc });
      if (!gone()) navigate("/notes");
    } catch (error) {
      if (gone()) return;
      setDeleting(false);
      setDeleteOpen(false);
      panelDispatch({ type: "delete-failed", error: errorText(error, "Could not delete the note") });
    }
  };

  // ---- dictation -----------------------------------------------------------

  const onDictated = (text: string, caret: number) => {
    const result = insertAtCaret(session.getState().doc.body, text, caret);
    if (!result.inserted) return;
    // The new text is on the page before the frame that places the caret.
    flushSync(() => editBody(result.value, false));
    requestAnimationFrame(() => {
      const area = bodyEl.current;
      if (!area) return;
      area.focus();
      area.setSelectionRange(result.caret, result.caret);
    });
  };

  // ---- the leave-page question ------------------------------------------------

  const mustAsk = view.unsaved && (note !== null || !isBlank(texts.body));
  useEffect(() => {
    if (!mustAsk) return;
    const ask = (event: BeforeUnloadEvent) => {
      event.preventDefault();
      event.returnValue = "";
    };
    window.addEventListener("beforeunload", ask);
    return () => window.removeEventListener("beforeunload", ask);
  }, [mustAsk]);

  // ---- rendering -----------------------------------------------------------

  const ready = phase === "ready";
  const scanning = scanState === "scanning";
  const panelShown = note !== null && (scanState !== "idle" || panel.rows.length > 0);
  const today = todayInZone(zone);

  const barBack = useStableCallback(back);
  const barRetry = useStableCallback(saveNow);
  const barDelete = useCallback(() => setDeleteOpen(true), []);
  const barFinish = useStableCallback(finish);
  const barDictated = useStableCallback(onDictated);
  const overBy = texts.body.length - BODY_LIMIT;
  const heldTitle = note?.title ?? "";
  const heldBody = note?.body ?? "";
  const held = useMemo(() => ({ title: heldTitle, body: heldBody }), [heldTitle, heldBody]);
  const status: BarStatus =
    saveState === "saving"
      ? "saving"
      : overBy > 0
        ? "too-long"
      : saveState === "saved" && !view.unsaved
        ? "saved"
        : note && isBlank(texts.body)
          ? "empty"
          : null;

  return (
    <div className="dump-editor-wrap">
      <EditorBar
        ready={ready}
        failed={saveState === "failed"}
        status={status}
        stored={note !== null}
        primary={primary}
        scanning={scanning}
        finishing={finishing}
        bodyRef={bodyEl}
        onBack={barBack}
        onRetry={barRetry}
        onDelete={barDelete}
        onFinish={barFinish}
        onDictated={barDictated}
      />

      {doc.conflict && phase === "ready" ? (
        <DraftOffer draft={{ text: doc.conflict.text, title: doc.conflict.title }} onKeep={keepDraft} onDiscard={discardDraft} />
      ) : null}
      {phase === "loading" ? (
        <Card>
          <SkeletonList rows={5} />
        </Card>
      ) : phase === "failed" ? (
        <Card>
          <EmptyState
            icon={NotebookPen}
            title="Couldn’t open this note"
            text={doc.unreadable ? UNREADABLE_REPLY_MESSAGE : "Check your connection and try again."}
            action={
              <Button variant="primary" icon={RefreshCw} onClick={retryOpen}>
                Retry
              </Button>
            }
          />
        </Card>
      ) : (
        <NotePaper title={texts.title} body={texts.body} held={held} cut={cut} bodyRef={bodyEl} onTitle={editTitle} onBody={editBody} />
      )}

      {overBy > 0 && ready ? (
        <ErrorAlert>
          {`A note holds at most ${BODY_LIMIT.toLocaleString("en-US")} characters. Shorten this one by ${overBy.toLocaleString("en-US")} ${overBy === 1 ? "character" : "characters"} to save it.`}
        </ErrorAlert>
      ) : saveState === "failed" ? (
        <ErrorAlert>
          {`${doc.unreadable ? `${UNREADABLE_REPLY_MESSAGE} ` : doc.reason ? `${doc.reason.trim().replace(/([^.!?])$/, "$1.")} ` : ""}Your text is still here. We’ll keep trying when you type, or tap Retry.`}
        </ErrorAlert>
      ) : null}
      {panel.deleteFailed && !panelShown ? <ErrorAlert>{panel.error}</ErrorAlert> : null}

      {panelShown ? (
        <SuggestionsPanel
          state={panel}
          dispatch={panelDispatch}
          today={today}
          onScan={() => void scan()}
          onAdd={(id) => void add(id)}
          onUndo={(id) => void undo(id)}
          onDismiss={(id) => void dismiss(id)}
          onHandAdd={() => void handAdd()}
        />
      ) : null}

      {note && !panelShown ? (
        <button
          type="button"
          className="dump-find"
          disabled={!somethingToScan || !ready || finishing}
          onClick={() => void finish(primary)}
        >
          <Sparkles size={16} aria-hidden="true" />
          {findLabel(view)}
        </button>
      ) : null}

      {linked.length > 0 ? (
        <Card className="dump-linked">
          <h2 className="card-title">Linked tasks</h2>
          <ul className="dump-linked-list">
            {linked.map((task) => {
              const done = isTaskCompleted(task);
              const Icon = done ? CircleCheck : Circle;
              return (
                <li key={task.id}>
                  <button
                    type="button"
                    className={done ? "dump-linked-item is-done" : "dump-linked-item"}
                    onClick={() => void openTask(task)}
                  >
                    <Icon size={16} aria-hidden="true" />
                    <span className="dump-linked-title">{clip(task.title, TITLE_TEXT_LIMIT)}</span>
                    {task.dueDate ? <span className="xsmall muted">{dueLabel(task.dueDate)}</span> : null}
                  </button>
                </li>
              );
            })}
          </ul>
        </Card>
      ) : null}

      <ConfirmDialog
        open={deleteOpen}
        title="Delete this note?"
        body="The note is removed. Tasks you already added from it stay in your task list."
        confirmLabel="Delete note"
        icon={Trash}
        tone="danger"
        busy={deleting}
        onConfirm={() => void confirmDelete()}
        onClose={() => setDeleteOpen(false)}
      />
    </div>
  );
}
