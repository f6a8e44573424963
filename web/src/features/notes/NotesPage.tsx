import { memo, useCallback, useEffect, useMemo, useRef, useState, type ChangeEvent, type FormEvent } from "react";
import { Link, useNavigate } from "react-router";
import { ListChecks, NotebookPen, Plus, Search } from "lucide-react";
import { addDays, dateInZone, localeText, parseIsoDate, shortDate, todayInZone } from "../../api";
import { listDrafts, useApp, type Draft } from "../../store";
import { Button, Card, EmptyState, ErrorAlert, SkeletonList, errorText } from "../../ui";
import { listNotes, type NoteSummary } from "./api";

/** The pause after a change of the search text before it is searched. */
export const SEARCH_DELAY_MS = 250;
/** How much of a capture the "as a note" offer shows. */
export const OFFER_LENGTH = 60;

/** The calendar date of a note's update in the zone; empty for an invalid timestamp. */
export function noteDayKey(updatedAt: string, zone: string | null | undefined): string {
  const t = Date.parse(updatedAt);
  if (Number.isNaN(t)) return "";
  const key = dateInZone(new Date(t), zone);
  return parseIsoDate(key) === null ? "" : key;
}

/** A day section's heading: "Today", "Yesterday" or the short date. */
export function dayHeading(key: string, today: string): string {
  if (key === "") return "";
  if (key === today) return "Today";
  if (key === addDays(today, -1)) return "Yesterday";
  return shortDate(key);
}

/** The time of day of a timestamp in the browser's locale and zone; empty when invalid. */
export function noteTimeLabel(updatedAt: string): string {
  const t = Date.parse(updatedAt);
  if (Number.isNaN(t)) return "";
  return localeText(new Date(t), { hour: "numeric", minute: "2-digit" });
}

export interface DaySection {
  key: string;
  notes: NoteSummary[];
}

/** Consecutive notes of the same day share a section; the list's order is kept. */
export function daySections(notes: NoteSummary[], zone: string | null | undefined): DaySection[] {
  const sections: DaySection[] = [];
  for (const note of notes) {
    const key = noteDayKey(note.updatedAt, zone);
    const last = sections[sections.length - 1];
    if (last && last.key === key) last.notes.push(note);
    else sections.push({ key, notes: [note] });
  }
  return sections;
}

/** The first line of a text that holds anything, trimmed. */
function firstLine(text: string): string {
  return text.split("\n").map((line) => line.trim()).find((line) => line !== "") ?? "";
}

/** The capture as the offer shows it: at most OFFER_LENGTH UTF-16 units, cut between characters, never inside one. */
export function offerText(text: string): string {
  if (text.length <= OFFER_LENGTH) return text;
  let kept = "";
  for (const piece of characters(text)) {
    if (kept.length + piece.length > OFFER_LENGTH) break;
    kept += piece;
  }
  return `${kept}…`;
}

/** The text's user-perceived characters (an emoji with its joiners and modifiers is one). */
function characters(text: string): Iterable<string> {
  if (typeof Intl !== "undefined" && typeof Intl.Segmenter === "function") {
    const segments = new Intl.Segmenter(undefined, { granularity: "grapheme" }).segment(text);
    return Array.from(segments, (s) => s.segment);
  }
  return Array.from(text);
}

const NoteCard = memo(function NoteCard({ note }: { note: NoteSummary }) {
  const showPreview = note.preview !== "" && note.preview !== note.derivedTitle;
  return (
    <Link className="dump-card" to={`/notes/${note.id}`}>
      <div className="dump-card-top">
        <span className="dump-card-title">{note.derivedTitle}</span>
        <span className="xsmall muted">{noteTimeLabel(note.updatedAt)}</span>
      </div>
      {showPreview ? <p className="dump-card-preview">{note.preview}</p> : null}
      {note.taskCount > 0 ? (
        <span className="dump-chip">
          <ListChecks size={13} aria-hidden="true" />
          {note.taskCount} {note.taskCount === 1 ? "task" : "tasks"}
        </span>
      ) : null}
    </Link>
  );
});

const DaySectionView = memo(function DaySectionView({ section, today }: { section: DaySection; today: string }) {
  const heading = dayHeading(section.key, today);
  return (
    <section className="dump-day">
      {heading !== "" ? <h2 className="dump-day-title">{heading}</h2> : null}
      <div className="dump-list">
        {section.notes.map((note) => (
          <NoteCard key={note.id} note={note} />
        ))}
      </div>
    </section>
  );
});

/** The Brain Dump list: search, capture, the notes by day and older notes. */
export function NotesPage() {
  const { user } = useApp();
  const zone = user?.timezone;
  const userId = user ? user.id : null;
  const navigate = useNavigate();

  const [search, setSearch] = useState("");
  const [notes, setNotes] = useState<NoteSummary[]>([]);
  const [cursor, setCursor] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const [olderLoading, setOlderLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // The trimmed text of the latest load that succeeded; none before the first.
  const [lastSearched, setLastSearched] = useState<string | null>(null);
  const [pending, setPending] = useState<string | null>(null);
  // New notes whose words are kept on this device only: their saves failed.
  const [unsaved, setUnsaved] = useState<{ id: string; draft: Draft }[]>([]);

  const counter = useRef(0);
  const alive = useRef(true);
  const scheduled = useRef<ReturnType<typeof setTimeout> | null>(null);
  const olderBusy = useRef(false);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const load = useCallback(async (text: string) => {
    scheduled.current = null;
    const number = ++counter.current;
    setLoading(true);
    setError(null);
    try {
      const page = await listNotes(text);
      if (!alive.current || number !== counter.current) return;
      setNotes(page.notes);
      setCursor(page.nextCursor);
      setLastSearched(text.trim());
    } catch (failure) {
      if (!alive.current || number !== counter.current) return;
      setError(errorText(failure, "Could not load your notes"));
      // Nothing will answer a capture waiting for this search.
      setPending(null);
    } finally {
      if (alive.current && number === counter.current) {
        setLoading(false);
        // Read once the saves on the way here have settled (the list waits for them).
        setUnsaved(userId === null ? [] : listDrafts("note", userId, "new"));
      }
    }
  }, [userId]);

  useEffect(() => {
    if (search === "") {
      void load(search);
      return;
    }
    const timer = setTimeout(() => void load(search), SEARCH_DELAY_MS);
    scheduled.current = timer;
    return () => {
      clearTimeout(timer);
      if (scheduled.current === timer) scheduled.current = null;
    };
  }, [search, load]);

  const openEditor = useCallback(
    (text?: string) => navigate("/notes/new", text === undefined ? undefined : { state: { text } }),
    [navigate],
  );

  const trimmed = search.trim();
  const foundNothing = trimmed !== "" && !loading && lastSearched === trimmed && notes.length === 0;

  // A capture waiting for its search: once the search for that text has come
  // back, open the editor when it found nothing and the text is still the same.
  useEffect(() => {
    if (pending === null || loading || lastSearched !== pending) return;
    setPending(null);
    if (trimmed === pending && notes.length === 0) openEditor(pending);
  }, [pending, loading, lastSearched, trimmed, notes.length, openEditor]);

  const onChange = (event: ChangeEvent<HTMLInputElement>) => {
    const next = event.target.value;
    setSearch(next);
    // A capture belongs to the text it was made for.
    if (pending !== null && next.trim() !== pending) setPending(null);
  };

  const onSubmit = (event: FormEvent) => {
    event.preventDefault();
    if (trimmed === "") {
      openEditor();
      return;
    }
    if (foundNothing) {
      openEditor(trimmed);
      return;
    }
    if (loading || lastSearched !== trimmed) {
      setPending(trimmed);
      // After a failed search nothing is on its way: search again now.
      if (!loading && scheduled.current === null) void load(search);
    }
  };

  const showOlder = async () => {
    if (olderBusy.current || cursor === null) return;
    olderBusy.current = true;
    const number = counter.current;
    setOlderLoading(true);
    try {
      const page = await listNotes(search, cursor);
      if (!alive.current || number !== counter.current) return;
      setNotes((shown) => {
        const ids = new Set(shown.map((note) => note.id));
        const added = page.notes.filter((note) => !ids.has(note.id) && ids.add(note.id));
        return added.length === 0 ? shown : [...shown, ...added];
      });
      setCursor(page.nextCursor);
    } catch (failure) {
      if (!alive.current || number !== counter.current) return;
      setError(errorText(failure, "Could not load more notes"));
    } finally {
      olderBusy.current = false;
      if (alive.current) setOlderLoading(false);
    }
  };

  const sections = useMemo(() => daySections(notes, zone), [notes, zone]);
  const today = todayInZone(zone);

  let listArea;
  if (loading && notes.length === 0) {
    listArea = (
      <Card>
        <SkeletonList rows={4} />
      </Card>
    );
  } else if (notes.length === 0 && trimmed === "" && lastSearched === "") {
    listArea = (
      <Card>
        <EmptyState
          icon={NotebookPen}
          title="Nothing here yet"
          text="Paste meeting notes, a messy to-do list or a stray idea. When you tap Done, Tolvar suggests the tasks inside it."
          action={
            <Button variant="primary" icon={Plus} onClick={() => openEditor()}>
              Start a note
            </Button>
          }
        />
      </Card>
    );
  } else if (notes.length > 0) {
    listArea = (
      <div className="dump-days">
        {sections.map((section, i) => (
          <DaySectionView key={`${section.key}-${i}`} section={section} today={today} />
        ))}
      </div>
    );
  } else {
    listArea = null;
  }

  return (
    <>
      <header className="page-head">
        <div>
          <div className="eyebrow">Brain Dump</div>
          <h1>Empty your head. Keep what matters.</h1>
          <p className="serif-lede">Type or paste anything — Tolvar pulls out the tasks.</p>
        </div>
        <Button variant="primary" icon={Plus} onClick={() => openEditor()}>
          New note
        </Button>
      </header>
      <div className="stack">
        <Card className="dump-capture">
          <form onSubmit={onSubmit}>
            <div className="input-with-icon">
              <Search size={17} aria-hidden="true" />
              <input
                className="input"
                type="text"
                value={search}
                onChange={onChange}
                placeholder="Search or jot something down…"
                aria-label="Search notes or start a new one"
              />
            </div>
          </form>
          {foundNothing ? (
            <button type="button" className="dump-capture-add" onClick={() => openEditor(trimmed)}>
              <Plus size={15} aria-hidden="true" />
              {`Add “${offerText(trimmed)}” as a note`}
            </button>
          ) : null}
        </Card>
        <ErrorAlert>{error}</ErrorAlert>
        {unsaved.length > 0 ? (
          <Card className="dump-unsaved">
            <section aria-labelledby="dump-unsaved-title">
              <h2 className="card-title" id="dump-unsaved-title">
                Not saved yet
              </h2>
              <p className="card-sub">These new notes are kept on this device only. Open one to save it.</p>
              <ul className="dump-unsaved-list">
                {unsaved.map(({ id, draft }) => (
                  <li key={id}>
                    <Link className="dump-unsaved-item" to="/notes/new" state={{ draft: id }}>
                      <NotebookPen size={15} aria-hidden="true" />
                      <span className="truncate">{offerText(draft.title?.trim() || firstLine(draft.text))}</span>
                    </Link>
                  </li>
                ))}
              </ul>
            </section>
          </Card>
        ) : null}
        {listArea}
        {cursor !== null ? (
          <div className="dump-older">
            <Button variant="ghost" loading={olderLoading} onClick={() => void showOlder()}>
              Show older notes
            </Button>
          </div>
        ) : null}
      </div>
    </>
  );
}
