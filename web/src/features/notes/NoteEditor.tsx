import { memo, useCallback, useEffect, useRef, useState, type FormEvent, type RefObject } from "react";
import { flushSync } from "react-dom";
import { useLocation, useNavigate, useParams } from "react-router";
import {
  ArrowLeft,
  Check,
  Circle,
  CircleCheck,
  NotebookPen,
  Plus,
  RefreshCw,
  Sparkles,
  Trash,
  Undo2,
  X,
} from "lucide-react";
import {
  ApiError,
  TITLE_TEXT_LIMIT,
  UNREADABLE_REPLY_MESSAGE,
  WRITE_TIME_LIMIT_MS,
  clip,
  isTaskCompleted,
  todayInZone,
  type Task,
} from "../../api";
import {
  clearLostSave,
  currentLostSave,
  fingerprint,
  readDraft,
  registerFlush,
  removeDraft,
  reportLostSave,
  trackPendingSave,
  useApp,
  writeDraft,
  type Draft,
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
  useStableCallback,
} from "../../ui";
import { DraftOffer } from "../../ui/DraftOffer";
import { DictationButton, insertAtCaret } from "../dictation";
import {
  addNoteTask,
  addSuggestion,
  createNote,
  deleteNote,
  dismissSuggestion,
  editableSuggestion,
  findLandedNote,
  getNote,
  scanNote,
  trackNoteSave,
  undoSuggestion,
  updateNote,
  type Note,
  type NoteDetail,
  type NoteSuggestion,
} from "./api";
import {
  AUTOSAVE_DELAY_MS,
  BODY_LIMIT,
  SCAN_ATTEMPTS,
  SCAN_RETRY_DELAY_MS,
  TASK_TEXT_LIMIT,
  TITLE_LIMIT,
  dueLabel,
  findLabel,
  hasSomethingToScan,
  inUndoWindow,
  isBlank,
  mergeSuggestions,
  noteIdOf,
  primaryLabel,
  visibleRows,
  type LoadPhase,
  type SaveState,
  type ScanState,
} from "./noteEditorRules";

const ignore = () => {};
const statusOf = (error: unknown) => (error instanceof ApiError ? error.status : 0);
/** The service answered, but with nothing the editor could read. */
const unreadable = (error: unknown) => error instanceof ApiError && error.message === UNREADABLE_REPLY_MESSAGE;

interface Texts {
  title: string;
  body: string;
}

/** What the service holds of a stored note, as a draft's base. */
const noteBase = (saved: Texts) => fingerprint(JSON.stringify([saved.title, saved.body]));

/**
 * The id under which a note's draft is kept: its own once stored; before
 * that, one of its own that begins with "new", so no two new notes share it.
 */
const newDraftId = () => `new-${Date.now().toString(36)}-${Math.random().toString(36).slice(2, 8)}`;

export const LOST_NOTE_MESSAGE = "Your last changes to a note could not be saved";

/**
 * The editor keeps one instance across its own change of address after a
 * new note's first save: that replace carries the key it was opened with.
 * Any other visit to a note route opens a fresh editor.
 */
interface NotePaperProps {
  title: string;
  body: string;
  /** The last paste was cut at the length limit. */
  cut: boolean;
  bodyRef: RefObject<HTMLTextAreaElement | null>;
  onTitle: (title: string) => void;
  onBody: (body: string, pasteWasCut: boolean) => void;
}

/**
 * The note's title and text, each memoised: a key in one re-renders that
 * field alone, not the other nor the rest of the editor.
 */
function NotePaper({ title, body, cut, bodyRef, onTitle, onBody }: NotePaperProps) {
  return (
    <div className="dump-paper">
      <NoteTitle value={title} onChange={onTitle} />
      <NoteBody value={body} bodyRef={bodyRef} onChange={onBody} />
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

const NoteBody = memo(function NoteBody({ value, bodyRef, onChange }: NoteBodyProps) {
  const pasteCut = useRef(false);
  return (
    <textarea
      ref={bodyRef}
      className="dump-body"
      placeholder="Start typing, or paste anything — meeting notes, a to-do list, a stray idea…"
      aria-label="Note"
      maxLength={BODY_LIMIT}
      value={value}
      onPaste={(event) => {
        pasteCut.current = pasteIsCut(event.currentTarget, event.clipboardData.getData("text"), BODY_LIMIT);
      }}
      onChange={(event) => {
        const wasCut = pasteCut.current;
        pasteCut.current = false;
        onChange(event.target.value, wasCut);
      }}
    />
  );
});

type BarStatus = "saving" | "saved" | "empty" | null;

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
    };
  });

  const [phase, setPhaseState] = useState<LoadPhase>(opening.noteId === null ? "ready" : "loading");
  const [saveState, setSaveState] = useState<SaveState>("idle");
  /** The last failure (of the save or of the open) was a reply that could not be read. */
  const [unreadableReply, setUnreadableReply] = useState(false);
  const [scanState, setScanState] = useState<ScanState>("idle");
  const [texts, setTextsState] = useState<Texts>({
    title: opening.noteId === null ? opening.title : "",
    body: opening.noteId === null ? opening.text : "",
  });
  const [conflict, setConflictState] = useState<Draft | null>(null);
  const [cut, setCut] = useState(false);
  const [finishing, setFinishing] = useState(false);
  const [saved, setSavedState] = useState<Texts>({ title: "", body: "" });
  const [note, setNoteState] = useState<Note | null>(null);
  const [rows, setRowsState] = useState<NoteSuggestion[]>([]);
  const [linked, setLinked] = useState<Task[]>([]);
  const [panelError, setPanelError] = useState<string | null>(null);
  const [deleteFailed, setDeleteFailed] = useState(false);
  const [deleteOpen, setDeleteOpen] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const [handText, setHandText] = useState("");
  const [handDate, setHandDate] = useState("");
  const [handRunning, setHandRunning] = useState(false);
  const [, setTick] = useState(0);

  // The async work reads and writes the latest values through these refs.
  const phaseRef = useRef(phase);
  const textsRef = useRef(texts);
  const savedRef = useRef(saved);
  const noteRef = useRef<Note | null>(null);
  const rowsRef = useRef<NoteSuggestion[]>([]);
  const handRunningRef = useRef(false);
  const saveChain = useRef<Promise<unknown>>(Promise.resolve());
  const autosave = useRef<ReturnType<typeof setTimeout> | null>(null);
  const scanWait = useRef<ReturnType<typeof setTimeout> | null>(null);
  const gone = useRef(false);
  const started = useRef(false);
  const bodyEl = useRef<HTMLTextAreaElement | null>(null);
  const conflictRef = useRef<Draft | null>(null);
  /** A create that timed out without an answer: it may have reached the service. */
  const unansweredCreate = useRef<{ body: string; sentAt: number } | null>(null);
  const finishingRef = useRef(false);
  /** Where the focus goes after the next render, when the control that had it went away. */
  const focusAfter = useRef<{ find: () => HTMLElement | null; from: Element | null } | null>(null);
  /** After the next render, `find` takes the focus if it fell to the page or still sits on the control that started it. */
  const handFocus = (find: () => HTMLElement | null) => {
    focusAfter.current = { find, from: document.activeElement };
  };

  const draftIdOf = (note: Note | null) => (note ? String(note.id) : opening.newDraftId);

  const setConflict = (next: Draft | null) => {
    conflictRef.current = next;
    if (!gone.current) setConflictState(next);
  };

  // ---- the draft kept on this device -----------------------------------------

  /** Keeps the draft in step with the boxes: present exactly while unsaved text would be lost. */
  const syncDraft = () => {
    if (userId === null || phaseRef.current !== "ready" || conflictRef.current) return;
    const note = noteRef.current;
    const now = textsRef.current;
    const unsaved = now.title !== savedRef.current.title || now.body !== savedRef.current.body;
    const id = draftIdOf(note);
    if (unsaved && !isBlank(now.body)) {
      writeDraft("note", userId, id, { text: now.body, title: now.title, base: note ? noteBase(savedRef.current) : "none" });
    } else removeDraft("note", userId, id);
  };

  const setPhase = (next: LoadPhase) => {
    phaseRef.current = next;
    setPhaseState(next);
  };
  const setTexts = (next: Texts) => {
    textsRef.current = next;
    setTextsState(next);
  };
  const setSaved = (next: Texts) => {
    savedRef.current = next;
    if (!gone.current) setSavedState(next);
  };
  const setNote = (next: Note) => {
    noteRef.current = next;
    if (!gone.current) setNoteState(next);
  };
  const setRows = (update: (rows: NoteSuggestion[]) => NoteSuggestion[]) => {
    rowsRef.current = update(rowsRef.current);
    setRowsState(rowsRef.current);
  };
  const patchRow = (id: number, update: (row: NoteSuggestion) => NoteSuggestion | null) =>
    setRows((list) => list.flatMap((row) => (row.id === id ? (update(row) ?? []) : [row])));

  // ---- saving --------------------------------------------------------------

  const cancelAutosave = () => {
    if (autosave.current !== null) clearTimeout(autosave.current);
    autosave.current = null;
  };

  /** One save as the editor's rules have it; true when the stored note now holds the text. */
  const saveOnce = async (): Promise<boolean> => {
    if (phaseRef.current !== "ready") return true;
    const copy = textsRef.current;
    if (copy.title === savedRef.current.title && copy.body === savedRef.current.body) return true;
    // A blank body is never sent: a new note simply is not stored yet; a stored one stays as it was.
    if (isBlank(copy.body)) return noteRef.current === null;
    const storedBefore = noteRef.current;
    let existing = storedBefore;
    if (!gone.current) setSaveState("saving");
    try {
      const unanswered = unansweredCreate.current;
      if (!existing && unanswered) {
        // A create that got no answer may have landed: look before creating again.
        const landed = await findLandedNote(unanswered.body, unanswered.sentAt);
        unansweredCreate.current = null;
        if (landed) {
          setNote(landed);
          setSaved({ title: landed.title ?? "", body: landed.body });
          existing = landed;
        }
      }
      const sameAsStored = existing !== null && copy.title === savedRef.current.title && copy.body === savedRef.current.body;
      const stored = sameAsStored
        ? existing!
        : existing
          ? await updateNote(existing.id, copy.title, copy.body)
          : await createNote(copy.title, copy.body);
      setSaved(copy);
      setNote(stored);
      if (!storedBefore && userId !== null) removeDraft("note", userId, opening.newDraftId);
      syncDraft();
      if (gone.current) return true;
      setUnreadableReply(false);
      setSaveState("saved");
      if (!storedBefore) {
        navigate(`/notes/${stored.id}`, { replace: true, state: { editorKey } });
      }
      const now = textsRef.current;
      if (now.title !== copy.title || now.body !== copy.body) scheduleAutosave();
      return true;
    } catch (error) {
      if (!existing && error instanceof ApiError && error.timedOut) {
        unansweredCreate.current = { body: copy.body, sentAt: Date.now() - WRITE_TIME_LIMIT_MS };
      }
      syncDraft();
      if (!gone.current) {
        setUnreadableReply(unreadable(error));
        setSaveState("failed");
      } else if (userId !== null) {
        // The editor has gone: the words wait on this device, and the user hears of it where they are.
        const note = noteRef.current;
        reportLostSave(userId, {
          message: LOST_NOTE_MESSAGE,
          to: note ? `/notes/${note.id}` : "/notes/new",
          state: note ? undefined : { draft: opening.newDraftId },
          action: "Open the note",
        });
      }
      return false;
    }
  };

  /** Saves after any save in flight; so at most one is ever sent at a time. */
  const save = (): Promise<boolean> => {
    const run = saveChain.current.then(saveOnce);
    saveChain.current = run.catch(ignore);
    // The notes list that opens next waits for it; so does sign-out.
    trackNoteSave(run);
    trackPendingSave(run);
    return run;
  };

  function scheduleAutosave() {
    cancelAutosave();
    autosave.current = setTimeout(() => {
      autosave.current = null;
      void save();
    }, AUTOSAVE_DELAY_MS);
  }

  /** The buttons' save: no waiting for the autosave's pause. */
  const saveNow = () => {
    cancelAutosave();
    return save();
  };

  // The paper's change handlers stay the same function for the editor's
  // life (they reach the latest `edit` through a ref), so a key re-renders
  // the paper alone, not its title with every key in the body.
  const editLatest = useRef<(next: Texts) => void>(() => {});
  const editTitle = useCallback((title: string) => editLatest.current({ ...textsRef.current, title }), []);
  const editBody = useCallback((body: string, pasteWasCut: boolean) => {
    setCut(pasteWasCut);
    editLatest.current({ ...textsRef.current, body });
  }, []);

  const edit = (next: Texts) => {
    const bodyChanged = next.body !== textsRef.current.body;
    setTexts(next);
    setSaveState((state) => (state === "failed" ? "failed" : "idle"));
    if (bodyChanged) setScanState((state) => (state === "scanning" ? state : "idle"));
    syncDraft();
    scheduleAutosave();
  };
  editLatest.current = edit;

  // ---- loading -------------------------------------------------------------

  const merge = (detail: NoteDetail, replaceText: boolean) => {
    setNote(detail.note);
    setLinked(detail.linkedTasks);
    if (replaceText) {
      const stored = { title: detail.note.title ?? "", body: detail.note.body };
      setTexts(stored);
      setSaved(stored);
    }
    setRows((list) => mergeSuggestions(list, detail.suggestions, Date.now()));
  };

  /** Reloads the note and merges it (keeping the boxes' text); throws when the load fails. */
  const reload = async () => {
    const id = noteRef.current?.id ?? opening.noteId;
    if (id === null) return;
    const detail = await getNote(id);
    if (!gone.current) merge(detail, false);
  };
  const reloadQuietly = () => reload().catch(ignore);

  const open = useCallback(async () => {
    if (opening.noteId === null) return;
    try {
      const detail = await getNote(opening.noteId);
      if (gone.current) return;
      merge(detail, true);
      setPhase("ready");
      restoreDraft();
    } catch (error) {
      if (gone.current) return;
      setUnreadableReply(unreadable(error));
      setPhase("failed");
    }
    // The editor's helpers read refs only; opening is fixed for the editor's life.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [opening]);

  /**
   * A draft from an earlier visit comes back by itself only while the service
   * still holds what it was written over; otherwise it is offered beside the
   * service's note.
   */
  const restoreDraft = () => {
    const note = noteRef.current;
    if (userId === null || !note) return;
    const draft = readDraft("note", userId, String(note.id));
    if (!draft) return;
    // The words are back on screen: the notice that they were lost has done its work.
    if (currentLostSave()?.to === `/notes/${note.id}`) clearLostSave();
    const stored = savedRef.current;
    const kept = { title: draft.title ?? "", body: draft.text };
    if (kept.title === stored.title && kept.body === stored.body) {
      removeDraft("note", userId, String(note.id));
    } else if (draft.base === noteBase(stored)) {
      edit(kept);
    } else setConflict(draft);
  };

  const keepDraft = () => {
    const draft = conflictRef.current;
    if (!draft) return;
    setConflict(null);
    edit({ title: draft.title ?? "", body: draft.text });
  };

  const discardDraft = () => {
    const note = noteRef.current;
    setConflict(null);
    if (userId !== null && note) removeDraft("note", userId, String(note.id));
    syncDraft();
  };

  const retryOpen = () => {
    setPhase("loading");
    void open();
  };

  useEffect(() => {
    gone.current = false;
    if (!started.current) {
      started.current = true;
      if (opening.noteId !== null) void open();
      else if (!isBlank(opening.text)) void save();
    }
    const unregister = registerFlush(() => saveNow());
    return () => {
      unregister();
      // Leaving by the navigation or any other way keeps what was typed: the
      // pending save goes out now and finishes after the editor has gone.
      gone.current = true;
      const pending = autosave.current !== null;
      cancelAutosave();
      if (scanWait.current !== null) clearTimeout(scanWait.current);
      scanWait.current = null;
      const { title, body } = textsRef.current;
      if (pending || title !== savedRef.current.title || body !== savedRef.current.body) void save();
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

  // The focus goes on to the control that took the place of the one that had it.
  useEffect(() => {
    const wish = focusAfter.current;
    if (!wish) return;
    const active = document.activeElement;
    const lost = !active || active === document.body || !document.contains(active) || active === wish.from;
    if (!lost) {
      focusAfter.current = null;
      return;
    }
    const target = wish.find();
    if (!target) return;
    focusAfter.current = null;
    target.focus();
  });

  const panel = () => document.querySelector<HTMLElement>(".dump-panel");
  /** The first control of the panel a keyboard user would go on with. */
  const panelControl = (): HTMLElement | null =>
    panel()?.querySelector<HTMLElement>(".dump-chip-row .dump-chip-input, button.dump-soft, .dump-manual .dump-chip-input") ?? null;

  // ---- after a task was made or taken back ----------------------------------

  const afterTaskChange = () => {
    void Promise.resolve()
      .then(() => refreshTasks(todayInZone(zone)))
      .catch(ignore);
    void reloadQuietly();
  };

  const clearPanelError = () => {
    setPanelError(null);
    setDeleteFailed(false);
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
    if (!noteRef.current) return;
    clearPanelError();
    setScanState("scanning");
    // When the scan ends, the keyboard goes on in the panel.
    const from = document.activeElement;
    const ended = (state: ScanState) => {
      focusAfter.current = { find: panelControl, from };
      setScanState(state);
    };
    for (let attempt = 1; attempt <= SCAN_ATTEMPTS; attempt += 1) {
      try {
        const current = noteRef.current;
        if (!current) return;
        await scanNote(current.id);
        if (gone.current) return;
        await reload();
        if (gone.current) return;
        ended("done");
        return;
      } catch (error) {
        if (gone.current) return;
        const status = statusOf(error);
        if (status === 409 && attempt < SCAN_ATTEMPTS) {
          await pause(SCAN_RETRY_DELAY_MS);
          if (gone.current) return;
          continue;
        }
        if (status === 429) ended("limit");
        else if (status === 409) {
          // The service is still busy with the note. Only a note whose
          // reload shows it scanned counts as done; otherwise offer a retry
          // instead of claiming there was nothing to add.
          await reloadQuietly();
          if (gone.current) return;
          const held = noteRef.current;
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
    unsaved: texts.title !== saved.title || texts.body !== saved.body,
  };
  const primary = primaryLabel(view, scanState);
  const somethingToScan = hasSomethingToScan(view);

  const finish = async (label: string) => {
    // One press sequence, one scan: the button is busy from the first press.
    if (finishingRef.current) return;
    finishingRef.current = true;
    setFinishing(true);
    try {
      if (!(await saveNow()) || gone.current) return;
      const current = noteRef.current;
      // "Close" closes: it says there is nothing to scan, so it starts no scan.
      if (!current || label === "Close" || (scanState === "done" && current.scannedHash === current.bodyHash)) {
        navigate("/notes");
        return;
      }
      await scan();
    } finally {
      finishingRef.current = false;
      if (!gone.current) setFinishing(false);
    }
  };

  const back = async () => {
    if ((await saveNow()) && !gone.current) navigate("/notes");
  };

  const openTask = async (task: Task) => {
    if ((await saveNow()) && !gone.current) navigate(`/tasks/${task.id}`);
  };

  // ---- rows ----------------------------------------------------------------

  const rowById = (id: number) => rowsRef.current.find((row) => row.id === id);

  const add = async (id: number) => {
    const current = noteRef.current;
    const row = rowById(id);
    if (!current || !row || row.busy) return;
    const text = (row.draftText ?? "").trim();
    if (text === "") return;
    patchRow(id, (r) => ({ ...r, busy: true }));
    clearPanelError();
    try {
      const added = await addSuggestion(current.id, id, text, row.draftDate ?? null);
      if (gone.current) return;
      patchRow(id, (r) => ({
        ...r,
        ...added,
        draftText: added.text,
        draftDate: added.dueDate,
        busy: false,
        addedAt: Date.now(),
      }));
      handFocus(() => panel()?.querySelector<HTMLElement>(`[data-row="${id}"] button`) ?? panelControl());
      afterTaskChange();
    } catch (error) {
      if (gone.current) return;
      patchRow(id, (r) => ({ ...r, busy: false }));
      if (statusOf(error) === 409) void reloadQuietly();
      else setPanelError(errorText(error, "Could not add that task"));
    }
  };

  const undo = async (id: number) => {
    const current = noteRef.current;
    const row = rowById(id);
    if (!current || !row || row.busy) return;
    patchRow(id, (r) => ({ ...r, busy: true }));
    clearPanelError();
    try {
      const back = await undoSuggestion(current.id, id);
      if (gone.current) return;
      patchRow(id, () => (back ? { ...editableSuggestion(back), busy: false } : null));
      afterTaskChange();
    } catch (error) {
      if (gone.current) return;
      patchRow(id, (r) => ({ ...r, busy: false, addedAt: undefined }));
      setPanelError(
        statusOf(error) === 409
          ? "Can’t undo this one anymore — the task stays in your list."
          : errorText(error, "Could not undo"),
      );
    }
  };

  const dismiss = async (id: number) => {
    const current = noteRef.current;
    const position = rowsRef.current.findIndex((row) => row.id === id);
    const row = rowsRef.current[position];
    if (!current || !row || row.busy) return;
    const following = rowsRef.current.slice(position + 1).find((r) => r.status === "open") ?? null;
    setRows((list) => list.filter((r) => r.id !== id));
    handFocus(
      () => (following && panel()?.querySelector<HTMLElement>(`[data-row="${following.id}"] .dump-chip-input`)) || panelControl(),
    );
    clearPanelError();
    try {
      await dismissSuggestion(current.id, id);
    } catch (error) {
      if (gone.current) return;
      if (statusOf(error) === 409) {
        void reloadQuietly();
        return;
      }
      setRows((list) => {
        const next = list.slice();
        next.splice(Math.min(position, next.length), 0, { ...row, busy: false });
        return next;
      });
      setPanelError(errorText(error, "Could not dismiss that"));
    }
  };

  const editRow = (id: number, patch: Partial<NoteSuggestion>) => patchRow(id, (r) => ({ ...r, ...patch }));

  const handAdd = async (event: FormEvent) => {
    event.preventDefault();
    const current = noteRef.current;
    const text = handText.trim();
    if (!current || text === "" || handRunningRef.current) return;
    handRunningRef.current = true;
    setHandRunning(true);
    clearPanelError();
    try {
      const added = await addNoteTask(current.id, text, handDate || null);
      if (gone.current) return;
      setRows((list) => [...list, { ...editableSuggestion(added), addedAt: Date.now() }]);
      setHandText("");
      setHandDate("");
      afterTaskChange();
    } catch (error) {
      if (!gone.current) setPanelError(errorText(error, "Could not add that task"));
    } finally {
      handRunningRef.current = false;
      if (!gone.current) setHandRunning(false);
    }
  };

  // ---- delete --------------------------------------------------------------

  const confirmDelete = async () => {
    const current = noteRef.current;
    if (!current || deleting) return;
    setDeleting(true);
    cancelAutosave();
    try {
      await deleteNote(current.id);
      setSaved(textsRef.current);
      if (!gone.current) navigate("/notes");
    } catch (error) {
      if (gone.current) return;
      setDeleting(false);
      setDeleteOpen(false);
      setPanelError(errorText(error, "Could not delete the note"));
      setDeleteFailed(true);
    }
  };

  // ---- dictation -----------------------------------------------------------

  const onDictated = (text: string, caret: number) => {
    const result = insertAtCaret(textsRef.current.body, text, caret);
    if (!result.inserted) return;
    // The new text is on the page before the frame that places the caret.
    flushSync(() => edit({ ...textsRef.current, body: result.value }));
    requestAnimationFrame(() => {
      const area = bodyEl.current;
      if (!area) return;
      area.focus();
      area.setSelectionRange(result.caret, result.caret);
    });
  };

  // ---- timers and the leave-page question -----------------------------------

  const ticking = rows.some((row) => inUndoWindow(row, Date.now()));
  useEffect(() => {
    if (!ticking) return;
    const interval = setInterval(() => {
      undoGoing();
      setTick((n) => n + 1);
    }, 1000);
    return () => clearInterval(interval);
    // `undoGoing` reads refs and the page only.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [ticking]);

  /** An Undo that holds the focus and is about to give way to "Added" hands it on to the next row. */
  const undoGoing = () => {
    const active = document.activeElement;
    const row = active instanceof HTMLElement ? active.closest<HTMLElement>(".dump-chip-row.is-added") : null;
    if (!row || !panel()?.contains(row)) return;
    const shown = rowsRef.current.find((r) => String(r.id) === row.dataset.row);
    if (!shown || inUndoWindow(shown, Date.now())) return;
    const following = row.nextElementSibling;
    handFocus(
      () =>
        (following?.querySelector<HTMLElement>(".dump-chip-input, button:not(:disabled)") ?? null) ||
        panel()?.querySelector<HTMLElement>(".dump-manual .dump-chip-input") ||
        null,
    );
  };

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
  const visible = visibleRows(rows);
  const panelShown = note !== null && (scanState !== "idle" || rows.length > 0);
  const today = todayInZone(zone);
  const now = Date.now();

  const barBack = useStableCallback(back);
  const barRetry = useStableCallback(saveNow);
  const barDelete = useCallback(() => setDeleteOpen(true), []);
  const barFinish = useStableCallback(finish);
  const barDictated = useStableCallback(onDictated);
  const status: BarStatus =
    saveState === "saving"
      ? "saving"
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

      {conflict && phase === "ready" ? <DraftOffer draft={{ text: conflict.text, title: conflict.title }} onKeep={keepDraft} onDiscard={discardDraft} /> : null}
      {phase === "loading" ? (
        <Card>
          <SkeletonList rows={5} />
        </Card>
      ) : phase === "failed" ? (
        <Card>
          <EmptyState
            icon={NotebookPen}
            title="Couldn’t open this note"
            text={unreadableReply ? UNREADABLE_REPLY_MESSAGE : "Check your connection and try again."}
            action={
              <Button variant="primary" icon={RefreshCw} onClick={retryOpen}>
                Retry
              </Button>
            }
          />
        </Card>
      ) : (
        <NotePaper title={texts.title} body={texts.body} cut={cut} bodyRef={bodyEl} onTitle={editTitle} onBody={editBody} />
      )}

      {saveState === "failed" ? (
        <ErrorAlert>
          {`${unreadableReply ? `${UNREADABLE_REPLY_MESSAGE} ` : ""}Your text is still here. We’ll keep trying when you type, or tap Retry.`}
        </ErrorAlert>
      ) : null}
      {deleteFailed && !panelShown ? <ErrorAlert>{panelError}</ErrorAlert> : null}

      {panelShown ? (
        <Card className="dump-panel">
          <div className="dump-panel-head">
            <span className="dump-panel-icon">
              <Sparkles size={17} aria-hidden="true" />
            </span>
            <div className="grow min-w-0">
              <h2 className="card-title">
                {scanning
                  ? "Reading your note…"
                  : visible.length > 0
                    ? "Pulled a few things out of that"
                    : "Suggested tasks"}
              </h2>
              {visible.length > 0 ? <p className="card-sub">Edit, pick a date, then add the ones you want.</p> : null}
            </div>
          </div>
          <ErrorAlert>{panelError}</ErrorAlert>
          {scanning ? (
            <div className="dump-shimmer" aria-busy="true" aria-label="Reading your note">
              <span />
              <span />
              <span />
            </div>
          ) : scanState === "failed" ? (
            <button type="button" className="dump-soft" onClick={() => void scan()}>
              <RefreshCw size={15} aria-hidden="true" />
              Couldn’t scan right now — tap to retry
            </button>
          ) : scanState === "limit" ? (
            <p className="dump-soft">
              Daily scan limit reached — try again tomorrow. You can still add tasks yourself below.
            </p>
          ) : visible.length > 0 ? (
            <ul className="dump-chips">
              {visible.map((row) =>
                row.status === "added" ? (
                  <li key={row.id} className="dump-chip-row is-added" data-row={row.id}>
                    <CircleCheck size={17} className="dump-chip-check" aria-hidden="true" />
                    <span className="dump-chip-text">{clip(row.text, TASK_TEXT_LIMIT)}</span>
                    {row.dueDate ? <span className="dump-date-pill">{dueLabel(row.dueDate)}</span> : null}
                    {inUndoWindow(row, now) ? (
                      <Button variant="ghost" size="sm" icon={Undo2} loading={row.busy} onClick={() => void undo(row.id)}>
                        Undo
                      </Button>
                    ) : (
                      <span className="xsmall muted">Added</span>
                    )}
                  </li>
                ) : (
                  <li key={row.id} className="dump-chip-row" data-row={row.id}>
                    <input
                      className="dump-chip-input"
                      aria-label="Task"
                      maxLength={TASK_TEXT_LIMIT}
                      value={row.draftText ?? ""}
                      onChange={(event) => editRow(row.id, { draftText: event.target.value })}
                    />
                    <span className="dump-date">
                      <input
                        type="date"
                        aria-label="Due date"
                        min={today}
                        value={row.draftDate ?? ""}
                        onChange={(event) => editRow(row.id, { draftDate: event.target.value || null })}
                      />
                    </span>
                    <Button
                      variant="primary"
                      size="sm"
                      icon={Plus}
                      loading={row.busy}
                      disabled={isBlank(row.draftText ?? "")}
                      onClick={() => void add(row.id)}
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
                      onClick={() => void dismiss(row.id)}
                    />
                  </li>
                ),
              )}
            </ul>
          ) : (
            <p className="dump-soft">Nothing to add from this one — saved as a note.</p>
          )}
          <form className="dump-manual" onSubmit={(event) => void handAdd(event)}>
            <Plus size={16} className="muted dump-manual-icon" aria-hidden="true" />
            <input
              className="dump-chip-input"
              placeholder="Add a task manually"
              aria-label="New task"
              maxLength={TASK_TEXT_LIMIT}
              value={handText}
              onChange={(event) => setHandText(event.target.value)}
            />
            <span className="dump-date">
              <input
                type="date"
                aria-label="Due date"
                min={today}
                value={handDate}
                onChange={(event) => setHandDate(event.target.value)}
              />
            </span>
            <Button type="submit" variant="secondary" size="sm" loading={handRunning} disabled={isBlank(handText)}>
              Add
            </Button>
          </form>
        </Card>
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
