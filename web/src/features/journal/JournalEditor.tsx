// The editor of one journal day: its text, its mood and the entities the
// service linked to it. It saves without a save button: 1000 ms after the
// last change, when the page asks before a change of day (`flush`), and one
// last time when it goes away.
import {
  memo,
  useCallback,
  useEffect,
  useReducer,
  useRef,
  useState,
  type ClipboardEvent,
  type MutableRefObject,
  type ReactNode,
} from "react";
import { flushSync } from "react-dom";
import { Link } from "react-router";
import { BookOpen, Check, RefreshCw, Trash2, X } from "lucide-react";
import { ApiError, NAME_TEXT_LIMIT, UNREADABLE_REPLY_MESSAGE, clip, moodIcons, moodLabels, parseMood, type Mood } from "../../api";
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
  type Draft,
} from "../../store";
import { Button, Card, ConfirmDialog, EmptyState, ErrorAlert, SkeletonList, cutPasteText, errorText, pasteIsCut } from "../../ui";
import { DictationButton, insertAtCaret } from "../dictation";
import { DraftOffer } from "../../ui/DraftOffer";
import { EntityMark, entitiesEnabled } from "../entities";
import {
  deleteJournalEntry,
  getJournalEntry,
  saveJournalEntry,
  unlinkJournalEntity,
  type JournalEntityLink,
  type JournalEntry,
} from "./api";
import { countWords, longDayTitle, wordsLabel } from "./days";
import { journalBase, savesRunning, savesSettled, trackSave } from "./drafts";

export const AUTOSAVE_MS = 1000;
export const LINKS_REFETCH_MS = 6000;
export const LONGEST_ENTRY = 50_000;

const MOODS: readonly Mood[] = [1, 2, 3, 4, 5];

/** What the page may ask of the editor of the selected day. */
export interface JournalEditorHandle {
  /** Saves whatever is unsaved now; false when that save failed. */
  flush(): Promise<boolean>;
}

export interface JournalEditorProps {
  date: string;
  today: string;
  handleRef: MutableRefObject<JournalEditorHandle | null>;
  onSaved: (date: string, entry: JournalEntry | null) => void;
  /** The page is changing the day: the text takes no more words until it lands or stays. */
  leaving?: boolean;
  /** Take the focus once the day has loaded (the day changed while the user was writing). */
  autoFocus?: boolean;
}

type LoadStatus = "loading" | "ready" | "failed";
type SaveStatus = "idle" | "saving" | "saved" | "failed";

interface Model {
  text: string;
  mood: Mood | null;
  savedText: string;
  savedMood: Mood | null;
  exists: boolean;
  loaded: boolean;
  load: LoadStatus;
  save: SaveStatus;
  links: JournalEntityLink[];
  busyLinks: ReadonlySet<number>;
  unlinked: Set<number>;
  linksError: string | null;
  confirmOpen: boolean;
  deleting: boolean;
  deleteError: string | null;
  /** A draft kept on this device whose base the service no longer holds: the user chooses. */
  conflict: Draft | null;
  /** The load waits for an earlier save of this day. */
  waiting: boolean;
  /** The last paste did not fit and was cut. */
  cut: boolean;
  /** The last failed load or save brought a reply that could not be read. */
  unreadable: boolean;
}

/** The service answered, but with nothing the editor could read. */
const unreadableReply = (error: unknown) => error instanceof ApiError && error.message === UNREADABLE_REPLY_MESSAGE;

function freshModel(): Model {
  return {
    text: "",
    mood: null,
    savedText: "",
    savedMood: null,
    exists: false,
    loaded: false,
    load: "loading",
    save: "idle",
    links: [],
    busyLinks: new Set(),
    unlinked: new Set(),
    linksError: null,
    confirmOpen: false,
    deleting: false,
    deleteError: null,
    conflict: null,
    waiting: false,
    cut: false,
    unreadable: false,
  };
}

const hasUnsaved = (m: Model) => m.text !== m.savedText || m.mood !== m.savedMood;
const isCleared = (m: Model) => m.text.trim() === "" && m.savedText.trim() !== "";
/** Unsaved work that a save would send (a cleared entry is never saved). */
const hasWork = (m: Model) => m.loaded && hasUnsaved(m) && !isCleared(m);

export function JournalEditor({ date, today, handleRef, onSaved, leaving = false, autoFocus = false }: JournalEditorProps) {
  const { user } = useApp();
  const showLinks = entitiesEnabled(user);
  // The draft and the running saves belong to the user and the day; fixed for this editor's life.
  const [keys] = useState(() => ({
    user: user ? user.id : null,
    saves: `${user ? user.id : "-"}.${date}`,
  }));

  const model = useRef<Model>(freshModel());
  const [, rerender] = useReducer((n: number) => n + 1, 0);
  const mounted = useRef(true);
  const inFlight = useRef<Promise<boolean> | null>(null);
  const autosave = useRef<ReturnType<typeof setTimeout> | null>(null);
  const refetch = useRef<ReturnType<typeof setTimeout> | null>(null);
  const generation = useRef(0);
  const areaRef = useRef<HTMLTextAreaElement | null>(null);
  /** The text box takes the focus after the next render of a loaded day. */
  const focusWanted = useRef(autoFocus);
  const onSavedRef = useRef(onSaved);
  onSavedRef.current = onSaved;
  const leavingRef = useRef(leaving);
  leavingRef.current = leaving;

  const update = useCallback((patch: Partial<Model>) => {
    Object.assign(model.current, patch);
    if (mounted.current) rerender();
  }, []);

  /**
   * Keeps the draft in step: present exactly while there is unsaved work. A
   * draft waiting for the user's choice stays as it is until they choose.
   */
  const syncDraft = useCallback(() => {
    const m = model.current;
    if (!m.loaded || m.conflict || keys.user === null) return;
    if (hasWork(m)) {
      writeDraft("journal", keys.user, date, { text: m.text, mood: m.mood, base: journalBase(m.exists, m.savedText, m.savedMood) });
    } else removeDraft("journal", keys.user, date);
  }, [date, keys]);

  const cancelAutosave = useCallback(() => {
    if (autosave.current !== null) clearTimeout(autosave.current);
    autosave.current = null;
  }, []);

  const cancelRefetch = useCallback(() => {
    if (refetch.current !== null) clearTimeout(refetch.current);
    refetch.current = null;
  }, []);

  const setLinks = useCallback((entry: JournalEntry | null) => {
    generation.current += 1;
    const m = model.current;
    update({ links: entry ? entry.entities.filter((link) => !m.unlinked.has(link.entityId)) : [] });
  }, [update]);

  const scheduleRefetch = useCallback(() => {
    cancelRefetch();
    refetch.current = setTimeout(() => {
      refetch.current = null;
      generation.current += 1;
      const mine = generation.current;
      getJournalEntry(date).then(
        (entry) => {
          if (mounted.current && generation.current === mine) setLinks(entry);
        },
        () => {},
      );
    }, LINKS_REFETCH_MS);
  }, [cancelRefetch, date, setLinks]);

  // Declared before `save` uses it; assigned below.
  const armAutosave = useRef<() => void>(() => {});

  const save = useCallback(async (): Promise<boolean> => {
    while (inFlight.current) await inFlight.current;
    const m = model.current;
    if (!m.loaded || !hasUnsaved(m) || isCleared(m)) return true;
    const copy = { text: m.text, mood: m.mood };
    if (!m.exists && copy.text.trim() === "" && copy.mood === null) {
      // An empty new day is never created.
      update({ savedText: copy.text, savedMood: null });
      syncDraft();
      return true;
    }
    update({ save: "saving" });
    const run = (async () => {
      try {
        const entry = await saveJournalEntry(date, copy.text, copy.mood);
        model.current.savedText = copy.text;
        model.current.savedMood = copy.mood;
        model.current.exists = entry !== null;
        syncDraft();
        onSavedRef.current(date, entry);
        if (!mounted.current) return true;
        update({ save: "saved", unreadable: false });
        setLinks(entry);
        if (entry) scheduleRefetch();
        else cancelRefetch();
        if (hasWork(model.current)) armAutosave.current();
        return true;
      } catch (error) {
        update({ save: "failed", unreadable: unreadableReply(error) });
        if (!mounted.current && keys.user !== null) {
          // The editor has gone: the words wait as a draft, and the user hears of it where they are.
          reportLostSave(keys.user, {
            message: "Your last words in the journal could not be saved",
            to: date === today ? "/journal" : `/journal/${date}`,
            action: "Open the journal",
          });
        }
        return false;
      }
    })();
    const tracked = run.finally(() => {
      if (inFlight.current === tracked) inFlight.current = null;
    });
    inFlight.current = tracked;
    trackSave(keys.saves, tracked);
    trackPendingSave(tracked);
    return tracked;
  }, [cancelRefetch, date, keys, scheduleRefetch, setLinks, syncDraft, update]);

  armAutosave.current = () => {
    cancelAutosave();
    autosave.current = setTimeout(() => {
      autosave.current = null;
      void save();
    }, AUTOSAVE_MS);
  };

  const flush = useCallback(() => {
    cancelAutosave();
    return save();
  }, [cancelAutosave, save]);

  const edit = useCallback(
    (patch: Partial<Pick<Model, "text" | "mood">>) => {
      const m = model.current;
      if (!m.loaded || leavingRef.current) return;
      update({ ...patch, save: m.save === "failed" ? "failed" : "idle" });
      syncDraft();
      armAutosave.current();
    },
    [syncDraft, update],
  );

  const loads = useRef(0);
  const load = useCallback(async () => {
    const mine = ++loads.current;
    const current = () => mounted.current && loads.current === mine;
    // A last save of this day from an editor that has just gone comes first;
    // while it runs the editor says so.
    update({ loaded: false, load: "loading", waiting: savesRunning(keys.saves) });
    await savesSettled(keys.saves);
    if (current()) update({ waiting: false });
    if (!current()) return;
    let entry: JournalEntry | null;
    try {
      entry = await getJournalEntry(date);
    } catch (error) {
      if (current()) update({ load: "failed", unreadable: unreadableReply(error) });
      return;
    }
    if (!current()) return;
    const text = entry ? entry.body : "";
    const mood = entry ? entry.mood : null;
    // A draft from an earlier visit comes back by itself only while the
    // service still holds what it was written over; otherwise the user sees
    // the service's entry with the draft beside it, and chooses.
    const draft = keys.user === null ? null : readDraft("journal", keys.user, date);
    const lost = currentLostSave();
    if (draft && lost && (lost.to === `/journal/${date}` || (lost.to === "/journal" && date === today))) clearLostSave();
    const draftMood = draft ? parseMood(draft.mood) : null;
    const unchanged = draft !== null && draft.text === text && draftMood === mood;
    const restore = draft !== null && !unchanged && draft.base === journalBase(entry !== null, text, mood);
    const conflict = draft !== null && !unchanged && !restore ? draft : null;
    update({
      conflict,
      text: restore ? draft.text : text,
      mood: restore ? draftMood : mood,
      savedText: text,
      savedMood: mood,
      exists: entry !== null,
      loaded: true,
      load: "ready",
    });
    setLinks(entry);
    syncDraft();
    // Words kept from an earlier visit count as unsaved changes.
    if (hasWork(model.current)) armAutosave.current();
  }, [date, keys, setLinks, syncDraft, update]);

  useEffect(() => {
    mounted.current = true;
    const handle: JournalEditorHandle = { flush };
    handleRef.current = handle;
    const unregister = registerFlush(flush);
    void load();
    const beforeUnload = (event: BeforeUnloadEvent) => {
      if (!hasWork(model.current)) return;
      event.preventDefault();
      event.returnValue = "";
    };
    window.addEventListener("beforeunload", beforeUnload);
    return () => {
      mounted.current = false;
      window.removeEventListener("beforeunload", beforeUnload);
      unregister();
      if (handleRef.current === handle) handleRef.current = null;
      cancelAutosave();
      cancelRefetch();
      generation.current += 1;
      if (hasWork(model.current)) void save();
    };
    // The editor lives for one date; its callbacks are fixed for that life.
  }, []);

  const chooseMood = useCallback((mood: Mood) => edit({ mood: model.current.mood === mood ? null : mood }), [edit]);

  const onDictated = useCallback(
    (text: string, caret: number) => {
      const result = insertAtCaret(model.current.text, text, caret, LONGEST_ENTRY);
      if (!result.inserted) return;
      // The new text is on the page before the frame that places the caret.
      flushSync(() => edit({ text: result.value }));
      requestAnimationFrame(() => {
        const area = areaRef.current;
        if (!area) return;
        area.focus();
        area.setSelectionRange(result.caret, result.caret);
      });
    },
    [edit],
  );

  const unlink = useCallback(
    async (link: JournalEntityLink) => {
      const m = model.current;
      if (m.busyLinks.has(link.entityId)) return;
      update({ busyLinks: new Set(m.busyLinks).add(link.entityId), linksError: null });
      try {
        await unlinkJournalEntity(date, link.entityId);
        model.current.unlinked.add(link.entityId);
        if (mounted.current) update({ links: model.current.links.filter((l) => l.entityId !== link.entityId) });
      } catch (error) {
        if (mounted.current) update({ linksError: errorText(error, `Couldn’t remove ${clip(link.displayName, NAME_TEXT_LIMIT)}. Try again.`) });
      } finally {
        const busy = new Set(model.current.busyLinks);
        busy.delete(link.entityId);
        update({ busyLinks: busy });
      }
    },
    [date, update],
  );

  const confirmDelete = useCallback(async () => {
    if (model.current.deleting) return;
    update({ deleting: true, deleteError: null });
    cancelAutosave();
    while (inFlight.current) await inFlight.current;
    try {
      await deleteJournalEntry(date);
    } catch (error) {
      if (mounted.current) update({ deleting: false, confirmOpen: false, deleteError: errorText(error, "Could not delete this entry") });
      return;
    }
    if (keys.user !== null) removeDraft("journal", keys.user, date);
    onSavedRef.current(date, null);
    if (!mounted.current) return;
    cancelRefetch();
    // The button that opened the dialog has gone with the entry: the keyboard goes on in the empty day.
    focusWanted.current = true;
    update({ text: "", mood: null, savedText: "", savedMood: null, exists: false, save: "idle", confirmOpen: false, deleting: false });
    setLinks(null);
  }, [cancelAutosave, cancelRefetch, date, keys, setLinks, update]);

  const keepDraft = useCallback(() => {
    const draft = model.current.conflict;
    if (!draft) return;
    update({ conflict: null });
    edit({ text: draft.text, mood: parseMood(draft.mood) });
  }, [edit, update]);

  const discardDraft = useCallback(() => {
    update({ conflict: null });
    if (keys.user !== null) removeDraft("journal", keys.user, date);
    syncDraft();
  }, [date, keys, syncDraft, update]);

  // A paste that the box cuts is said beside it until the next change.
  const pasteCut = useRef(false);
  const onPaste = useCallback((event: ClipboardEvent<HTMLTextAreaElement>) => {
    pasteCut.current = pasteIsCut(event.currentTarget, event.clipboardData.getData("text"), LONGEST_ENTRY);
  }, []);
  const onType = useCallback(
    (value: string) => {
      const cut = pasteCut.current;
      pasteCut.current = false;
      if (leavingRef.current) return;
      model.current.cut = cut;
      edit({ text: value });
    },
    [edit],
  );

  // Once the day is on screen, a writer who changed the day goes on writing here.
  useEffect(() => {
    if (model.current.load !== "ready" || !focusWanted.current) return;
    focusWanted.current = false;
    const area = areaRef.current;
    if (!area) return;
    area.focus();
    area.setSelectionRange(area.value.length, area.value.length);
  });

  const openConfirm = useCallback(() => update({ confirmOpen: true }), [update]);
  const closeConfirm = useCallback(() => update({ confirmOpen: false }), [update]);

  const m = model.current;

  if (m.load === "loading") {
    return (
      <Card className="journal-editor-loading">
        {m.waiting ? (
          <p className="dump-status journal-waiting" role="status">
            Saving…
          </p>
        ) : null}
        <SkeletonList rows={5} />
      </Card>
    );
  }
  if (m.load === "failed") {
    return (
      <Card>
        <EmptyState
          icon={BookOpen}
          title="Couldn’t open this day"
          text={m.unreadable ? UNREADABLE_REPLY_MESSAGE : "Check your connection and try again."}
          action={
            <Button variant="primary" icon={RefreshCw} onClick={() => void load()}>
              Retry
            </Button>
          }
        />
      </Card>
    );
  }

  const title = longDayTitle(date, today);
  const words = countWords(m.text);
  let status: ReactNode = null;
  if (m.save === "saving" || leaving) status = "Saving…";
  else if (m.save === "saved" && !hasUnsaved(m))
    status = (
      <>
        <Check size={13} aria-hidden="true" /> Saved
      </>
    );
  else if (m.loaded && isCleared(m)) status = "Empty entries aren’t saved";

  return (
    <>
      {m.conflict ? <DraftOffer draft={m.conflict} onKeep={keepDraft} onDiscard={discardDraft} /> : null}
      <article className="dump-paper journal-paper">
        <div className="journal-paper-head">
          <h2 className="journal-date">{title}</h2>
          <div className="journal-tools">
            {m.save === "failed" ? (
              <span className="dump-status dump-status-error" role="status">
                Couldn’t save ·{" "}
                <button type="button" className="dump-retry" onClick={() => void flush()}>
                  Retry
                </button>
              </span>
            ) : (
              <span className="dump-status" role="status">
                {status}
              </span>
            )}
            <DictationButton context="journal" disabled={!m.loaded || leaving} targetRef={areaRef} onText={onDictated} />
          </div>
        </div>
        <div className="journal-moods" role="group" aria-label="How did the day feel?">
          {MOODS.map((mood) => (
            <MoodButton key={mood} mood={mood} on={m.mood === mood} disabled={leaving} onChoose={chooseMood} />
          ))}
        </div>
        <textarea
          ref={areaRef}
          className="dump-body journal-body"
          maxLength={LONGEST_ENTRY}
          value={m.text}
          placeholder={
            date === today
              ? "Start anywhere — what happened, how it felt, one small thing you’re glad about…"
              : "Anything you want to remember about this day?"
          }
          aria-label={`Journal entry for ${title}`}
          readOnly={leaving}
          onPaste={onPaste}
          onChange={(event) => onType(event.target.value)}
        />
        {m.cut ? (
          <p className="dump-cut-note" role="status">
            {cutPasteText(LONGEST_ENTRY)}
          </p>
        ) : null}
        {showLinks && m.links.length > 0 ? (
          <div className="journal-links" role="group" aria-label="What this entry is about">
            <span className="journal-links-label">About</span>
            {m.links.map((link) => (
              <LinkPill key={link.entityId} link={link} busy={m.busyLinks.has(link.entityId)} onRemove={unlink} />
            ))}
          </div>
        ) : null}
        {showLinks && m.linksError ? (
          <p className="journal-links-error" role="alert">
            {m.linksError}
          </p>
        ) : null}
        <div className="journal-paper-foot">
          <span className="journal-words">{words === 0 ? "Private to you" : wordsLabel(words)}</span>
          {m.exists ? (
            <Button variant="ghost" size="sm" icon={Trash2} aria-label="Delete entry" title="Delete entry" onClick={openConfirm} />
          ) : null}
        </div>
      </article>
      {m.save === "failed" ? (
        <ErrorAlert>
          {`${m.unreadable ? `${UNREADABLE_REPLY_MESSAGE} ` : ""}Your words are still here. We’ll keep trying when you type, or tap Retry.`}
        </ErrorAlert>
      ) : null}
      <ErrorAlert>{m.deleteError}</ErrorAlert>
      <ConfirmDialog
        open={m.confirmOpen}
        title="Delete this entry?"
        body={`Your journal entry for ${title} is removed for good.`}
        confirmLabel="Delete entry"
        icon={Trash2}
        tone="danger"
        busy={m.deleting}
        onConfirm={() => void confirmDelete()}
        onClose={closeConfirm}
      />
    </>
  );
}

const MoodButton = memo(function MoodButton({
  mood,
  on,
  disabled,
  onChoose,
}: {
  mood: Mood;
  on: boolean;
  disabled: boolean;
  onChoose: (mood: Mood) => void;
}) {
  const Icon = moodIcons[mood];
  const label = moodLabels[mood];
  return (
    <button
      type="button"
      className={`journal-mood mood-${mood}${on ? " is-on" : ""}`}
      aria-pressed={on}
      title={on ? `${label} · tap again to clear` : label}
      disabled={disabled}
      onClick={() => onChoose(mood)}
    >
      <Icon size={17} aria-hidden="true" />
      {label}
    </button>
  );
});

const LinkPill = memo(function LinkPill({
  link,
  busy,
  onRemove,
}: {
  link: JournalEntityLink;
  busy: boolean;
  onRemove: (link: JournalEntityLink) => void;
}) {
  // The service's names are shown cut; the link itself keeps them whole.
  const name = clip(link.displayName, NAME_TEXT_LIMIT);
  const type = clip(link.entityType, NAME_TEXT_LIMIT);
  return (
    <span className={busy ? "journal-link is-busy" : "journal-link"}>
      <Link
        className="journal-link-name"
        to={`/entities?open=${link.entityId}`}
        title={type ? `${name} · ${type}` : name}
      >
        <EntityMark entity={link} size="sm" />
        <span className="truncate">{name}</span>
      </Link>
      <button
        type="button"
        className="journal-link-remove"
        aria-label={`Remove ${name} from this entry`}
        title="Remove"
        disabled={busy}
        onClick={() => onRemove(link)}
      >
        <X size={13} aria-hidden="true" />
      </button>
    </span>
  );
});
