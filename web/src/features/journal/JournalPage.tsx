// The journal page: one day at a time with its editor, the day controls and
// strip, and the list of past entries with older windows on request.
import { memo, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { Navigate, useNavigate, useParams } from "react-router";
import { CalendarDays, ChevronLeft, ChevronRight, RefreshCw } from "lucide-react";
import { addDays, shortDate, todayInZone } from "../../api";
import { useApp } from "../../store";
import { Button, Card, ErrorAlert, SkeletonList, errorText } from "../../ui";
import { useAlive } from "../auth/useAlive";
import { listJournal, type JournalEntry, type JournalEntrySummary } from "./api";
import { countWords, entryPreview, isIsoDate, relativeDayLabel, stripDays, weekdayShort, wordsLabel } from "./days";
import { JournalEditor, type JournalEditorHandle } from "./JournalEditor";
import { MoodChip } from "./MoodChip";

/** Days the service answers for the list without a window, and each older window. */
export const WINDOW_DAYS = 60;

type ListStatus = "loading" | "ready" | "failed";

const newestFirst = (a: JournalEntrySummary, b: JournalEntrySummary) => (a.date < b.date ? 1 : a.date > b.date ? -1 : 0);

/** The summary the list shows for an entry the editor has just saved. */
export function summaryOf(entry: JournalEntry, date: string): JournalEntrySummary {
  return {
    date,
    preview: entryPreview(entry.body),
    wordCount: entry.wordCount !== 0 ? entry.wordCount : countWords(entry.body),
    mood: entry.mood,
    updatedAt: entry.updatedAt,
  };
}

export function JournalPage() {
  const { date: param } = useParams();
  const { user } = useApp();
  const zone = user ? user.timezone : null;
  const navigate = useNavigate();
  const alive = useAlive();

  const [status, setStatus] = useState<ListStatus>("loading");
  const [error, setError] = useState<string | null>(null);
  const [summaries, setSummaries] = useState<JournalEntrySummary[]>([]);
  const [today, setToday] = useState(() => todayInZone(zone));
  const [oldest, setOldest] = useState<string | null>(null);
  const [olderLoading, setOlderLoading] = useState(false);
  const [note, setNote] = useState<string | null>(null);
  // Once the first list load has finished, a later reload keeps the editor in place.
  const [settled, setSettled] = useState(false);
  const handleRef = useRef<JournalEditorHandle | null>(null);
  const loads = useRef(0);
  const olderBusy = useRef(false);
  const jumpRef = useRef<HTMLInputElement | null>(null);

  const load = useCallback(async () => {
    const mine = ++loads.current;
    setStatus("loading");
    setError(null);
    setToday(todayInZone(zone));
    try {
      const list = await listJournal();
      if (!alive.current || loads.current !== mine) return;
      // The service's today counts unless it lies past tomorrow on this
      // device (zones differ by at most a day): a today in the year 9999 is a
      // broken reply, and taking it would open every day to come for writing.
      const local = todayInZone(zone);
      const day = list.today !== null && list.today <= addDays(local, 1) ? list.today : local;
      setToday(day);
      setSummaries(list.entries);
      setOldest(addDays(day, -(WINDOW_DAYS - 1)));
      setNote(null);
      setStatus("ready");
      setSettled(true);
    } catch (failure) {
      if (!alive.current || loads.current !== mine) return;
      setError(errorText(failure, "Could not load your past entries"));
      setStatus("failed");
      setSettled(true);
    }
  }, [alive, zone]);

  useEffect(() => {
    void load();
  }, [load]);

  // The day controls read these through refs, so their callbacks stay stable.
  const todayRef = useRef(today);
  todayRef.current = today;

  // A change of day waits for the editor's save; while it waits the editor
  // takes no more words, and the latest choice is the one that lands.
  const [changing, setChanging] = useState(false);
  const latest = useRef(0);
  const focusNext = useRef(false);
  const mainRef = useRef<HTMLDivElement | null>(null);
  const goTo = useCallback(
    async (target: string) => {
      if (!isIsoDate(target) || target > todayRef.current) return;
      const mine = ++latest.current;
      setChanging(true);
      const handle = handleRef.current;
      const ok = handle ? await handle.flush() : true;
      if (latest.current !== mine || !alive.current) return;
      setChanging(false);
      if (!ok) return;
      // A writer who went back to the text while it waited goes on writing on
      // the new day; so does a keyboard user whose control goes away with the
      // change ("Today" is not shown on today, "Next day" is disabled there).
      const active = document.activeElement;
      const vanishing =
        target === todayRef.current &&
        active instanceof HTMLElement &&
        (active.classList.contains("journal-today-link") || active.getAttribute("aria-label") === "Next day");
      focusNext.current =
        active === null || active === document.body || vanishing || !!mainRef.current?.querySelector("article")?.contains(active);
      navigate(target === todayRef.current ? "/journal" : `/journal/${target}`);
    },
    [alive, navigate],
  );

  const showOlder = useCallback(async () => {
    if (olderBusy.current || status !== "ready" || oldest === null) return;
    olderBusy.current = true;
    setOlderLoading(true);
    const mine = loads.current;
    const from = addDays(oldest, -WINDOW_DAYS);
    const to = addDays(oldest, -1);
    try {
      const list = await listJournal(from, to);
      if (!alive.current || loads.current !== mine) return;
      setSummaries((current) => {
        const listed = new Set(current.map((s) => s.date));
        const fresh = list.entries.filter((s) => !listed.has(s.date) && listed.add(s.date));
        return fresh.length === 0 ? current : [...current, ...fresh].sort(newestFirst);
      });
      setOldest(from);
      setNote(list.entries.length === 0 ? `Nothing between ${shortDate(from)} and ${shortDate(to)}.` : null);
    } catch (failure) {
      if (alive.current && loads.current === mine) setNote(errorText(failure, "Could not load older entries"));
    } finally {
      olderBusy.current = false;
      if (alive.current) setOlderLoading(false);
    }
  }, [alive, oldest, status]);

  const onSaved = useCallback(
    (date: string, entry: JournalEntry | null) => {
      if (!alive.current) return;
      setSummaries((current) => {
        const rest = current.filter((s) => s.date !== date);
        if (entry) rest.push(summaryOf(entry, date));
        return rest.sort(newestFirst);
      });
    },
    [alive],
  );

  // The wish to focus belongs to the one editor it was made for.
  useEffect(() => {
    focusNext.current = false;
  }, [param]);

  const byDate = useMemo(() => new Map(summaries.map((s) => [s.date, s])), [summaries]);

  if (param !== undefined && !isIsoDate(param)) return <Navigate to="/journal" replace />;
  if (param !== undefined && settled && param > today) return <Navigate to="/journal" replace />;

  const selected = param ?? today;
  const showEditor = settled || (param !== undefined && param <= todayInZone(zone));
  const yesterday = addDays(today, -1);
  const second =
    selected === today || selected === yesterday
      ? shortDate(selected)
      : selected.slice(0, 4) !== today.slice(0, 4)
        ? selected.slice(0, 4)
        : "";

  const openPicker = () => {
    const input = jumpRef.current;
    if (!input) return;
    try {
      if (typeof input.showPicker !== "function") throw new Error("no picker");
      input.showPicker();
    } catch {
      input.focus();
    }
  };

  return (
    <div className="journal-page">
      <header className="page-head">
        <div>
          <div className="eyebrow">Journal</div>
          <h1>How was today?</h1>
          <p className="serif-lede">One private page a day. Only you can read it.</p>
        </div>
      </header>
      <div className="journal-grid">
        <div className="journal-main" ref={mainRef}>
          <Card className="journal-days">
            <div className="journal-days-head">
              <Button
                variant="ghost"
                size="sm"
                icon={ChevronLeft}
                aria-label="Previous day"
                title="Previous day"
                onClick={() => void goTo(addDays(selected, -1))}
              />
              <div className="journal-days-label" aria-live="polite">
                <strong>{relativeDayLabel(selected, today)}</strong>
                <span>{second}</span>
              </div>
              <Button
                variant="ghost"
                size="sm"
                icon={ChevronRight}
                aria-label="Next day"
                title="Next day"
                disabled={selected >= today}
                onClick={() => void goTo(addDays(selected, 1))}
              />
              <span className="grow" />
              {selected !== today ? (
                <button type="button" className="journal-today-link" onClick={() => void goTo(today)}>
                  Today
                </button>
              ) : null}
              <span className="journal-jump">
                <Button variant="ghost" size="sm" icon={CalendarDays} aria-label="Pick a date" title="Pick a date" onClick={openPicker} />
                <input
                  ref={jumpRef}
                  type="date"
                  tabIndex={-1}
                  aria-hidden="true"
                  max={today}
                  value={selected}
                  onChange={(event) => void goTo(event.target.value)}
                />
              </span>
            </div>
            <ol className="journal-strip" aria-label="Recent days">
              {stripDays(selected, today).map((day) => (
                <StripDay key={day} day={day} today={today} active={day === selected} entry={byDate.get(day)} onGo={goTo} />
              ))}
            </ol>
          </Card>
          {showEditor ? (
            <JournalEditor
              key={selected}
              date={selected}
              today={today}
              handleRef={handleRef}
              onSaved={onSaved}
              leaving={changing}
              autoFocus={focusNext.current}
            />
          ) : (
            <Card>
              <SkeletonList rows={5} />
            </Card>
          )}
        </div>
        <aside className="journal-side">
          <Card className="journal-past">
            <h2 className="card-title">Past entries</h2>
            {status === "failed" ? (
              <>
                <ErrorAlert>{error}</ErrorAlert>
                <Button variant="ghost" size="sm" icon={RefreshCw} onClick={() => void load()}>
                  Try again
                </Button>
              </>
            ) : status === "loading" ? (
              <SkeletonList rows={4} />
            ) : summaries.length === 0 ? (
              <p className="dump-soft">No entries in the last {WINDOW_DAYS} days yet. Today is a good day to start.</p>
            ) : (
              <ul className="journal-past-list">
                {summaries.map((summary) => (
                  <PastItem key={summary.date} summary={summary} today={today} active={summary.date === selected} onGo={goTo} />
                ))}
              </ul>
            )}
            {note !== null ? <p className="xsmall muted journal-older-note">{note}</p> : null}
            <Button variant="ghost" size="sm" block loading={olderLoading} onClick={() => void showOlder()}>
              Show older
            </Button>
          </Card>
        </aside>
      </div>
    </div>
  );
}

const StripDay = memo(function StripDay({
  day,
  today,
  active,
  entry,
  onGo,
}: {
  day: string;
  today: string;
  active: boolean;
  entry: JournalEntrySummary | undefined;
  onGo: (day: string) => void;
}) {
  const classes = ["journal-strip-day"];
  if (active) classes.push("is-active");
  if (day === today) classes.push("is-today");
  const dot = ["journal-dot"];
  if (entry) dot.push("has-entry");
  if (entry && entry.mood !== null) dot.push(`mood-${entry.mood}`);
  return (
    <li>
      <button
        type="button"
        className={classes.join(" ")}
        aria-current={active ? "date" : undefined}
        aria-label={`${relativeDayLabel(day, today)}${entry ? ", has an entry" : ""}`}
        onClick={() => onGo(day)}
      >
        <span className="journal-strip-wd">{weekdayShort(day)}</span>
        <span className="journal-strip-num">{Number(day.slice(8, 10))}</span>
        <span className={dot.join(" ")} aria-hidden="true" />
      </button>
    </li>
  );
});

const PastItem = memo(function PastItem({
  summary,
  today,
  active,
  onGo,
}: {
  summary: JournalEntrySummary;
  today: string;
  active: boolean;
  onGo: (day: string) => void;
}) {
  return (
    <li>
      <button
        type="button"
        className={active ? "journal-past-item is-active" : "journal-past-item"}
        aria-current={active ? "date" : undefined}
        onClick={() => onGo(summary.date)}
      >
        <span className="journal-past-top">
          <span className="journal-past-date">{relativeDayLabel(summary.date, today)}</span>
          {summary.mood !== null ? <MoodChip mood={summary.mood} /> : null}
        </span>
        {summary.preview !== "" ? <span className="journal-past-preview">{summary.preview}</span> : null}
        <span className="journal-past-meta">{wordsLabel(summary.wordCount)}</span>
      </button>
    </li>
  );
});
