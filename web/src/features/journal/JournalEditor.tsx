// The editor of one journal day: its text, its mood and the entities the
// service linked to it. It saves without a save button: 1000 ms after the
// last change, when the page asks before a change of day (`flush`), and one
// last time when it goes away.
import { memo, useCallback, useEffect, useReducer, useRef, useState, type MutableRefObject, type ReactNode } from "react";
import { flushSync } from "react-dom";
import { Link } from "react-router";
import { BookOpen, Check, RefreshCw, Trash2, X } from "lucide-react";
import { moodIcons, moodLabels, type Mood } from "../../api";
import { useApp } from "../../store";
import { Button, Card, ConfirmDialog, EmptyState, ErrorAlert, SkeletonList, errorText } from "../../ui";
import { DictationButton, insertAtCaret } from "../dictation";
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
import { draftKey, readDraft, removeDraft, savesSettled, trackSave, writeDraft } from "./drafts";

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
}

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
  };
}

const hasUnsaved = (m: Model) => m.text !== m.savedText || m.mood !== m.savedMood;
const isCleared = (m: Model) => m.text.trim() === "" && m.savedText.trim() !== "";
/** Unsaved work that a save would send (a cleared entry is never saved). */
const hasWork = (m: Model) => m.loaded && hasUnsaved(m) && !isCleared(m);

export function JournalEditor({ date, today, handleRef, onSaved }: JournalEditorProps) {
  const { user } = useApp();
  const showLinks = entitiesEnabled(user);
  const userId = user ? user.id : null;
  // The draft and the running saves belong to the user and the day; fixed for this editor's life.
  const [keys] = useState(() => ({
    draft: userId === null ? null : draftKey(userId, date),
    saves: `${userId ?? "-"}.${date}`,
  }));

  const model = useRef<Model>(freshModel());
  const [, rerender] = useReducer((n: number) => n + 1, 0);
  const mounted = useRef(true);
  const inFlight = useRef<Promise<boolean> | null>(null);
  const autosave = useRef<ReturnType<typeof setTimeout> | null>(null);
  const refetch = useRef<ReturnType<typeof setTimeout> | null>(null);
  const generation = useRef(0);
  const areaRef = useRef<HTMLTextAreaElement | null>(null);
  const onSavedRef = useRef(onSaved);
  onSavedRef.current = onSaved;

  const update = useCallback((patch: Partial<Model>) => {
    Object.assign(model.current, patch);
    if (mounted.current) rerender();
  }, []);

  /** Keeps the draft in step: present exactly while there is unsaved work. */
  const syncDraft = useCallback(() => {
    const m = model.current;
    if (!m.loaded) return;
    if (hasWork(m)) writeDraft(keys.draft, { text: m.text, mood: m.mood });
    else removeDraft(keys.draft);
  }, [keys]);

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
        update({ save: "saved" });
        setLinks(entry);
        if (entry) scheduleRefetch();
        else cancelRefetch();
        if (hasWork(model.current)) armAutosave.current();
        return true;
      } catch {
        update({ save: "failed" });
        return false;
      }
    })();
    const tracked = run.finally(() => {
      if (inFlight.current === tracked) inFlight.current = null;
    });
    inFlight.current = tracked;
    trackSave(keys.saves, tracked);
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
      if (!m.loaded) return;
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
    update({ loaded: false, load: "loading" });
    // A last save of this day from an editor that has just gone comes first.
    await savesSettled(keys.saves);
    if (!current()) return;
    let entry: JournalEntry | null;
    try {
      entry = await getJournalEntry(date);
    } catch {
      if (current()) update({ load: "failed" });
      return;
    }
    if (!current()) return;
    const text = entry ? entry.body : "";
    const mood = entry ? entry.mood : null;
    const draft = readDraft(keys.draft);
    update({
      text: draft ? draft.text : text,
      mood: draft ? draft.mood : mood,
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
        if (mounted.current) update({ linksError: errorText(error, `Couldn’t remove ${link.displayName}. Try again.`) });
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
    removeDraft(keys.draft);
    onSavedRef.current(date, null);
    if (!mounted.current) return;
    cancelRefetch();
    update({ text: "", mood: null, savedText: "", savedMood: null, exists: false, save: "idle", confirmOpen: false, deleting: false });
    setLinks(null);
  }, [cancelAutosave, cancelRefetch, date, keys, setLinks, update]);

  const openConfirm = useCallback(() => update({ confirmOpen: true }), [update]);
  const closeConfirm = useCallback(() => update({ confirmOpen: false }), [update]);

  const m = model.current;

  if (m.load === "loading") {
    return (
      <Card className="journal-editor-loading">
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
          text="Check your connection and try again."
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
  if (m.save === "saving") status = "Saving…";
  else if (m.save === "saved" && !hasUnsaved(m))
    status = (
      <>
        <Check size={13} aria-hidden="true" /> Saved
      </>
    );
  else if (m.loaded && isCleared(m)) status = "Empty entries aren’t saved";

  return (
    <>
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
            <DictationButton context="journal" disabled={!m.loaded} targetRef={areaRef} onText={onDictated} />
          </div>
        </div>
        <div className="journal-moods" role="group" aria-label="How did the day feel?">
          {MOODS.map((mood) => (
            <MoodButton key={mood} mood={mood} on={m.mood === mood} onChoose={chooseMood} />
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
          onChange={(event) => edit({ text: event.target.value })}
        />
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
      {m.save === "failed" ? <ErrorAlert>Your words are still here. We’ll keep trying when you type, or tap Retry.</ErrorAlert> : null}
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

const MoodButton = memo(function MoodButton({ mood, on, onChoose }: { mood: Mood; on: boolean; onChoose: (mood: Mood) => void }) {
  const Icon = moodIcons[mood];
  const label = moodLabels[mood];
  return (
    <button
      type="button"
      className={`journal-mood mood-${mood}${on ? " is-on" : ""}`}
      aria-pressed={on}
      title={on ? `${label} · tap again to clear` : label}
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
  return (
    <span className={busy ? "journal-link is-busy" : "journal-link"}>
      <Link
        className="journal-link-name"
        to={`/entities?open=${link.entityId}`}
        title={link.entityType ? `${link.displayName} · ${link.entityType}` : link.displayName}
      >
        <EntityMark entity={link} size="sm" />
        <span className="truncate">{link.displayName}</span>
      </Link>
      <button
        type="button"
        className="journal-link-remove"
        aria-label={`Remove ${link.displayName} from this entry`}
        title="Remove"
        disabled={busy}
        onClick={() => onRemove(link)}
      >
        <X size={13} aria-hidden="true" />
      </button>
    </span>
  );
});
