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
import { NAME_TEXT_LIMIT, UNREADABLE_REPLY_MESSAGE, clip, moodIcons, moodLabels, type Mood } from "../../api";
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
import { Button, Card, ConfirmDialog, EmptyState, ErrorAlert, SkeletonList, cutPasteText, errorText, pasteIsCut } from "../../ui";
import { DictationButton, insertAtCaret } from "../dictation";
import { DraftOffer } from "../../ui/DraftOffer";
import { DRAFT_PAUSE_MS, DocumentSession, classifyFailure, initialState, useBoxText, useDocumentSession, type DocumentIO } from "../../saving";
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
import { savesRunning, savesSettled, trackSave } from "./drafts";
import { EMPTY_DAY, dayRules, hasUnsaved, hasWork, isCleared, type DayDoc } from "./journalDocument";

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

/** What the editor shows beside the document: the links, the delete and the paste note. */
interface Aside {
  links: JournalEntityLink[];
  busyLinks: ReadonlySet<number>;
  /** Entities unlinked during this editor's life: later replies do not bring them back. */
  unlinked: ReadonlySet<number>;
  linksError: string | null;
  confirmOpen: boolean;
  deleting: boolean;
  deleteError: string | null;
  /** The load waits for an earlier save of this day. */
  waiting: boolean;
  /** The last paste did not fit and was cut. */
  cut: boolean;
  /** The text box takes the focus once the day is on screen. */
  focusWanted: boolean;
}

const freshAside = (focusWanted: boolean): Aside => ({
  links: [],
  busyLinks: new Set(),
  unlinked: new Set(),
  linksError: null,
  confirmOpen: false,
  deleting: false,
  deleteError: null,
  waiting: false,
  cut: false,
  focusWanted,
});

type AsideUpdate = Partial<Aside> | ((aside: Aside) => Partial<Aside>);
const asideReducer = (aside: Aside, update: AsideUpdate): Aside => ({
  ...aside,
  ...(typeof update === "function" ? update(aside) : update),
});

export function JournalEditor({ date, today, handleRef, onSaved, leaving = false, autoFocus = false }: JournalEditorProps) {
  const { user } = useApp();
  const showLinks = entitiesEnabled(user);
  // The draft and the running saves belong to the user and the day; fixed for this editor's life.
  const [keys] = useState(() => ({
    user: user ? user.id : null,
    saves: `${user ? user.id : "-"}.${date}`,
  }));
  const [aside, setAside] = useReducer(asideReducer, autoFocus, freshAside);
  const areaRef = useRef<HTMLTextAreaElement | null>(null);
  // Timers and counters of the links and loads, which the save machine does not hold.
  const refetch = useRef<ReturnType<typeof setTimeout> | null>(null);
  const generation = useRef(0);
  const loads = useRef(0);

  const cancelRefetch = () => {
    if (refetch.current !== null) clearTimeout(refetch.current);
    refetch.current = null;
  };

  /** Shows the entry's links, less the ones unlinked here; a refetch under way no longer applies. */
  const setLinks = (entry: JournalEntry | null) => {
    generation.current += 1;
    setAside((a) => ({ links: entry ? entry.entities.filter((link) => !a.unlinked.has(link.entityId)) : [] }));
  };

  const scheduleRefetch = () => {
    cancelRefetch();
    refetch.current = setTimeout(() => {
      refetch.current = null;
      generation.current += 1;
      const mine = generation.current;
      getJournalEntry(date).then(
        (entry) => {
          if (!session.getState().gone && generation.current === mine) setLinks(entry);
        },
        () => {},
      );
    }, LINKS_REFETCH_MS);
  };

  const io: DocumentIO<DayDoc, JournalEntry> = {
    // Over the version this editor last had: none yet is 0, so a day made on another device meanwhile is not replaced.
    send: (copy, entry) => saveJournalEntry(date, copy.text, copy.mood, entry ? entry.revision : 0),
    classify: classifyFailure,
    writeDraft: (id, draft) => {
      if (keys.user !== null) writeDraft("journal", keys.user, id, draft);
    },
    removeDraft: (id) => {
      if (keys.user !== null) removeDraft("journal", keys.user, id);
    },
    track: (save) => {
      trackSave(keys.saves, save);
      trackPendingSave(save);
    },
    saved: ({ record, gone }) => {
      onSaved(date, record);
      if (gone) return;
      setLinks(record);
      if (record) scheduleRefetch();
      else cancelRefetch();
    },
    replaced: ({ record, gone }) => {
      // The day was saved elsewhere meanwhile: the page and the links show it as the service holds it.
      onSaved(date, record);
      if (gone) return;
      setLinks(record);
      cancelRefetch();
    },
    lost: () => {
      if (keys.user === null) return;
      // The editor has gone: the words wait as a draft, and the user hears of it where they are.
      reportLostSave(keys.user, {
        message: "Your last words in the journal could not be saved",
        to: date === today ? "/journal" : `/journal/${date}`,
        action: "Open the journal",
      });
    },
    autosaveMs: AUTOSAVE_MS,
    // As the note editor: at most one draft write per pause while typing.
    draftPauseMs: DRAFT_PAUSE_MS,
    setTimer: (run, ms) => setTimeout(run, ms),
    clearTimer: (timer) => clearTimeout(timer as ReturnType<typeof setTimeout>),
    now: () => Date.now(),
  };
  const [session, m] = useDocumentSession(
    () => new DocumentSession(dayRules(date), io, initialState<DayDoc, JournalEntry>(EMPTY_DAY, EMPTY_DAY, "loading")),
  );
  // The session's effects reach this render's props (the page's `onSaved` above all).
  session.io = io;

  const flush = session.save;
  const ready = m.phase === "ready";

  const load = async () => {
    const mine = ++loads.current;
    const current = () => !session.getState().gone && loads.current === mine;
    // A last save of this day from an editor that has just gone comes first;
    // while it runs the editor says so.
    session.dispatch({ type: "reopen" });
    setAside({ waiting: savesRunning(keys.saves) });
    await savesSettled(keys.saves);
    if (!current()) return;
    setAside({ waiting: false });
    let entry: JournalEntry | null;
    try {
      entry = await getJournalEntry(date);
    } catch (error) {
      if (current()) session.dispatch({ type: "open-failed", unreadable: classifyFailure(error).unreadable });
      return;
    }
    if (!current()) return;
    // A draft from an earlier visit comes back by itself only while the
    // service still holds what it was written over; otherwise the user sees
    // the service's entry with the draft beside it, and chooses.
    const draft = keys.user === null ? null : readDraft("journal", keys.user, date);
    const lost = currentLostSave();
    if (draft && lost && (lost.to === `/journal/${date}` || (lost.to === "/journal" && date === today))) clearLostSave();
    session.dispatch({ type: "opened", record: entry, draft });
    setLinks(entry);
  };

  useEffect(() => {
    session.dispatch({ type: "back" });
    const handle: JournalEditorHandle = { flush };
    handleRef.current = handle;
    // Sign-out leaves this day's draft to it.
    const unregister = registerFlush(flush, () => ({ kind: "journal", id: date }));
    void load();
    const beforeUnload = (event: BeforeUnloadEvent) => {
      if (!hasWork(session.getState())) return;
      event.preventDefault();
      event.returnValue = "";
    };
    window.addEventListener("beforeunload", beforeUnload);
    return () => {
      window.removeEventListener("beforeunload", beforeUnload);
      unregister();
      if (handleRef.current === handle) handleRef.current = null;
      cancelRefetch();
      generation.current += 1;
      session.dispatch({ type: "leave" });
    };
    // The editor lives for one date; its callbacks are fixed for that life.
  }, []);

  const edit = useCallback(
    (patch: Partial<DayDoc>) => {
      if (leaving) return;
      session.dispatch({ type: "edit", doc: { ...session.getState().doc, ...patch } });
    },
    [leaving, session],
  );

  const chooseMood = useCallback(
    (mood: Mood) => edit({ mood: session.getState().doc.mood === mood ? null : mood }),
    [edit, session],
  );

  const onDictated = (text: string, caret: number) => {
    const result = insertAtCaret(session.getState().doc.text, text, caret, LONGEST_ENTRY);
    if (!result.inserted) return;
    // The new text is on the page before the frame that places the caret.
    flushSync(() => edit({ text: result.value }));
    requestAnimationFrame(() => {
      const area = areaRef.current;
      if (!area) return;
      area.focus();
      area.setSelectionRange(result.caret, result.caret);
    });
  };

  const unlink = useCallback(
    async (link: JournalEntityLink) => {
      if (aside.busyLinks.has(link.entityId)) return;
      setAside((a) => ({ busyLinks: new Set(a.busyLinks).add(link.entityId), linksError: null }));
      try {
        await unlinkJournalEntity(date, link.entityId);
        setAside((a) => ({
          unlinked: new Set(a.unlinked).add(link.entityId),
          links: a.links.filter((l) => l.entityId !== link.entityId),
        }));
      } catch (error) {
        setAside({ linksError: errorText(error, `Couldn’t remove ${clip(link.displayName, NAME_TEXT_LIMIT)}. Try again.`) });
      } finally {
        setAside((a) => {
          const busy = new Set(a.busyLinks);
          busy.delete(link.entityId);
          return { busyLinks: busy };
        });
      }
    },
    [aside.busyLinks, date],
  );

  const confirmDelete = async () => {
    if (aside.deleting) return;
    setAside({ deleting: true, deleteError: null });
    session.dispatch({ type: "cancel-autosave" });
    await session.idle();
    try {
      await deleteJournalEntry(date);
    } catch (error) {
      if (!session.getState().gone) setAside({ deleting: false, confirmOpen: false, deleteError: errorText(error, "Could not delete this entry") });
      return;
    }
    session.dispatch({ type: "deleted", doc: EMPTY_DAY });
    onSaved(date, null);
    if (session.getState().gone) return;
    cancelRefetch();
    // The button that opened the dialog has gone with the entry: the keyboard goes on in the empty day.
    setAside({ confirmOpen: false, deleting: false, focusWanted: true });
    setLinks(null);
  };

  const keepDraft = useCallback(() => session.dispatch({ type: "keep-draft" }), [session]);
  const discardDraft = useCallback(() => session.dispatch({ type: "discard-draft" }), [session]);

  // A paste that the box cuts is said beside it until the next change.
  const pasteCut = useRef(false);
  const onPaste = useCallback((event: ClipboardEvent<HTMLTextAreaElement>) => {
    pasteCut.current = pasteIsCut(event.currentTarget, event.clipboardData.getData("text"), LONGEST_ENTRY);
  }, []);
  // The box holds what is typed; it is written only when the text changes from elsewhere.
  const typed = useBoxText(areaRef, m.doc.text);
  const onType = (value: string) => {
    typed(value);
    const cut = pasteCut.current;
    pasteCut.current = false;
    if (leaving) return;
    setAside({ cut });
    edit({ text: value });
  };

  // Once the day is on screen, a writer who changed the day goes on writing here.
  useEffect(() => {
    if (!ready || !aside.focusWanted) return;
    setAside({ focusWanted: false });
    const area = areaRef.current;
    if (!area) return;
    area.focus();
    area.setSelectionRange(area.value.length, area.value.length);
  });

  const openConfirm = useCallback(() => setAside({ confirmOpen: true }), []);
  const closeConfirm = useCallback(() => setAside({ confirmOpen: false }), []);

  if (m.phase === "loading") {
    return (
      <Card className="journal-editor-loading">
        {aside.waiting ? (
          <p className="dump-status journal-waiting" role="status">
            Saving…
          </p>
        ) : null}
        <SkeletonList rows={5} />
      </Card>
    );
  }
  if (m.phase === "failed") {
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
  const words = countWords(m.doc.text);
  let status: ReactNode = null;
  if (m.status === "saving" || leaving) status = "Saving…";
  else if (m.status === "saved" && !hasUnsaved(m))
    status = (
      <>
        <Check size={13} aria-hidden="true" /> Saved
      </>
    );
  else if (isCleared(m)) status = "Empty entries aren’t saved";

  return (
    <>
      {m.conflict ? <DraftOffer draft={m.conflict} onKeep={keepDraft} onDiscard={discardDraft} /> : null}
      <article className="dump-paper journal-paper">
        <div className="journal-paper-head">
          <h2 className="journal-date">{title}</h2>
          <div className="journal-tools">
            {m.status === "failed" ? (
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
            <DictationButton context="journal" disabled={!ready || leaving} targetRef={areaRef} onText={onDictated} />
          </div>
        </div>
        <div className="journal-moods" role="group" aria-label="How did the day feel?">
          {MOODS.map((mood) => (
            <MoodButton key={mood} mood={mood} on={m.doc.mood === mood} disabled={leaving} onChoose={chooseMood} />
          ))}
        </div>
        <textarea
          ref={areaRef}
          className="dump-body journal-body"
          maxLength={LONGEST_ENTRY}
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
        {aside.cut ? (
          <p className="dump-cut-note" role="status">
            {cutPasteText(LONGEST_ENTRY)}
          </p>
        ) : null}
        {showLinks && aside.links.length > 0 ? (
          <div className="journal-links" role="group" aria-label="What this entry is about">
            <span className="journal-links-label">About</span>
            {aside.links.map((link) => (
              <LinkPill key={link.entityId} link={link} busy={aside.busyLinks.has(link.entityId)} onRemove={unlink} />
            ))}
          </div>
        ) : null}
        {showLinks && aside.linksError ? (
          <p className="journal-links-error" role="alert">
            {aside.linksError}
          </p>
        ) : null}
        <div className="journal-paper-foot">
          <span className="journal-words">{words === 0 ? "Private to you" : wordsLabel(words)}</span>
          {m.record !== null ? (
            <Button variant="ghost" size="sm" icon={Trash2} aria-label="Delete entry" title="Delete entry" onClick={openConfirm} />
          ) : null}
        </div>
      </article>
      {m.status === "failed" ? (
        <ErrorAlert>
          {`${m.unreadable ? `${UNREADABLE_REPLY_MESSAGE} ` : ""}Your words are still here. We’ll keep trying when you type, or tap Retry.`}
        </ErrorAlert>
      ) : null}
      <ErrorAlert>{aside.deleteError}</ErrorAlert>
      <ConfirmDialog
        open={aside.confirmOpen}
        title="Delete this entry?"
        body={`Your journal entry for ${title} is removed for good.`}
        confirmLabel="Delete entry"
        icon={Trash2}
        tone="danger"
        busy={aside.deleting}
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
