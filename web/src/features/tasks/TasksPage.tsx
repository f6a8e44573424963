// The day view at "/tasks": one calendar day at a time, its tasks, the tasks
// without a date, and a card that sums the day up. Everything shown is derived
// from the store; the page keeps only what is on screen.
//
// A day may hold thousands of tasks, so a change to one task renders that row
// and the figures again, not the whole list: the lists keep the objects of
// unchanged tasks (useStableTasks), the derived lists are memoised on them, and
// every callback handed to the rows and cards keeps its identity.
import { useCallback, useDeferredValue, useEffect, useMemo, useRef, useState, type ChangeEvent } from "react";
import { useLocation, useNavigate } from "react-router";
import { Plus, TriangleAlert } from "lucide-react";
import { addDays, parseIsoDate, taskCategories, todayInZone, isTaskCompleted, type Task } from "../../api";
import { useApp } from "../../store";
import { Button, ErrorAlert, SegmentedTabs, errorText, useStableCallback, type SegmentedTabItem } from "../../ui";
import {
  anytimeList,
  carryOverCandidates,
  dayCounts,
  dayList,
  movedToDate,
  visibleList,
  type TaskTab,
} from "./dayView";
import { AnytimeSection, DayListCard, type NewTaskState } from "./DayListCard";
import { GlanceCard } from "./GlanceCard";
import { longDateLabel } from "./taskMeta";
import { useStableTasks } from "./stableTasks";
import { WeekStrip } from "./WeekStrip";

const ignore = () => undefined;
const none: readonly Task[] = [];

type ListSection = "day" | "anytime";

/**
 * Where keyboard focus goes when the control that had it leaves the page: a
 * tick box whose task left the list (the tick box now in its place), or the
 * banner once put away (the list).
 */
type Refocus = { section: ListSection; index: number } | { section: "list" };

/** The tick boxes of one list on screen, in order. */
function checksIn(column: HTMLElement, section: ListSection): HTMLButtonElement[] {
  return Array.from(column.querySelectorAll<HTMLButtonElement>(".task-row .check")).filter(
    (check) => (check.closest("#anytime-list") !== null) === (section === "anytime"),
  );
}

/** The focused tick box as the n-th of its list, if a tick box has the focus. */
function focusedCheck(column: HTMLElement | null): Refocus | null {
  const active = document.activeElement;
  if (!column || !(active instanceof HTMLButtonElement) || !active.matches(".task-row .check") || !column.contains(active)) {
    return null;
  }
  const section: ListSection = active.closest("#anytime-list") ? "anytime" : "day";
  return { section, index: checksIn(column, section).indexOf(active) };
}

/** The control that takes the focus for `place`: the usable tick box in its place or before it, else the selected tab. */
function refocusTarget(column: HTMLElement, place: Refocus): HTMLElement | null {
  const checks = checksIn(column, place.section === "anytime" ? "anytime" : "day");
  const from = place.section === "list" ? 0 : place.index;
  const usable = checks.filter((check) => !check.disabled);
  const next = usable.find((check) => checks.indexOf(check) >= from) ?? usable[usable.length - 1];
  return next ?? column.querySelector<HTMLElement>('[role="tab"][aria-selected="true"]');
}

export function TasksPage() {
  const app = useApp();
  const { user, streak, refreshTasks, refreshUndated, setTaskStatus, saveTask, notify } = app;
  // A reload of a long day is compared with the list on screen task by task;
  // that work runs in a render of its own after the reply's, so neither holds
  // the main thread for long.
  const tasksByDate = useDeferredValue(app.tasksByDate);
  const undatedTasks = useDeferredValue(app.undatedTasks);
  const sharedTasks = useDeferredValue(app.sharedTasks);
  const navigate = useNavigate();
  const { hash } = useLocation();

  const today = todayInZone(user?.timezone);
  const yesterday = addDays(today, -1);

  const [selected, setSelected] = useState(today);
  const [tab, setTab] = useState<TaskTab>("open");
  const [category, setCategory] = useState(0);
  const [bannerShown, setBannerShown] = useState(true);
  const [moving, setMoving] = useState(false);
  const [moveError, setMoveError] = useState<string | null>(null);
  const [busyId, setBusyId] = useState<string | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [anytimeOpen, setAnytimeOpen] = useState(true);
  const [refocus, setRefocus] = useState<Refocus | null>(null);
  const columnRef = useRef<HTMLDivElement>(null);

  const isToday = selected === today;
  const loaded = Object.prototype.hasOwnProperty.call(tasksByDate, selected);
  const day = useStableTasks(useMemo(() => dayList(tasksByDate, selected), [tasksByDate, selected]));
  const shared = useStableTasks(sharedTasks);
  const undated = useStableTasks(undatedTasks ?? none);
  const visible = useMemo(() => visibleList(day, shared, tab, category), [day, shared, tab, category]);
  const anytime = useMemo(() => anytimeList(undated, shared, tab, category), [undated, shared, tab, category]);
  const candidates = carryOverCandidates(tasksByDate[yesterday]);
  const counts = useMemo(() => dayCounts(day), [day]);
  const hasAnytime = anytime.length > 0;

  // The undated list the tab needs; failures leave the older list.
  useEffect(() => {
    void refreshUndated(tab === "done" || tab === "all" ? "all" : "open").catch(ignore);
  }, [tab, refreshUndated]);

  // The selected date; a failure shows only while that date is still on screen.
  useEffect(() => {
    let current = true;
    setLoadError(null);
    refreshTasks(selected).catch((error: unknown) => {
      if (current) setLoadError(errorText(error, "Could not load tasks"));
    });
    return () => {
      current = false;
    };
  }, [selected, refreshTasks]);

  // Yesterday feeds the carry-over banner whenever today is on screen.
  useEffect(() => {
    if (isToday) void refreshTasks(yesterday).catch(ignore);
  }, [isToday, yesterday, refreshTasks]);

  // "#anytime" opens the section and scrolls it to the top on the next frame.
  const wantsAnytime = hash === "#anytime" && hasAnytime;
  useEffect(() => {
    if (!wantsAnytime) return;
    setAnytimeOpen(true);
    const frame = requestAnimationFrame(() => {
      document.getElementById("anytime")?.scrollIntoView({ behavior: "smooth", block: "start" });
    });
    return () => cancelAnimationFrame(frame);
  }, [wantsAnytime]);

  // Once the lists show the change (the deferred lists have caught up with
  // the store), a keyboard user whose control went away continues from the
  // control in its place instead of the page's start; focus that has
  // meanwhile moved elsewhere is left alone.
  const listsCaughtUp = tasksByDate === app.tasksByDate && undatedTasks === app.undatedTasks && sharedTasks === app.sharedTasks;
  useEffect(() => {
    if (refocus === null || !listsCaughtUp) return;
    setRefocus(null);
    const column = columnRef.current;
    const active = document.activeElement;
    if (!column || (active && active !== document.body && active.isConnected)) return;
    refocusTarget(column, refocus)?.focus();
  }, [refocus, listsCaughtUp]);

  const selectDate = useCallback((date: string) => {
    setSelected(date);
    setMoveError(null);
  }, []);

  const onDateInput = (event: ChangeEvent<HTMLInputElement>) => {
    const date = parseIsoDate(event.target.value);
    if (date) selectDate(date);
  };

  const newTask = useStableCallback((state: NewTaskState) => navigate("/tasks/new", { state }));
  const openTask = useStableCallback((task: Task) => navigate(`/tasks/${task.id}`));
  const openFocus = useStableCallback(() => navigate("/focus"));
  const focusTask = useStableCallback((task: Task) => navigate("/focus", { state: { taskId: task.id } }));
  const toggleAnytime = useCallback(() => setAnytimeOpen((open) => !open), []);

  // A failed toggle says why (the row is enabled again and the task unchanged).
  const toggle = useStableCallback(async (task: Task) => {
    setBusyId(task.id);
    const place = focusedCheck(columnRef.current);
    try {
      await setTaskStatus(task, isTaskCompleted(task) ? "Pending" : "Completed");
      // On the "Open" and "Done" tabs the task now leaves the list.
      if (place) setRefocus(place);
    } catch (error) {
      notify(errorText(error, "Could not update the task"));
    } finally {
      setBusyId(null);
    }
  });
  const onToggle = useCallback((task: Task) => void toggle(task), [toggle]);

  const bannerHasFocus = () => document.activeElement?.closest(".banner") != null;

  const moveToToday = async () => {
    // The moved tasks leave yesterday's list as each save ends, which can put
    // the banner away before all are done: note now where the focus is.
    const fromBanner = bannerHasFocus();
    setMoving(true);
    setMoveError(null);
    const results = await Promise.allSettled(candidates.map((task) => saveTask(movedToDate(task, today), task.id)));
    setMoving(false);
    const failed = results.find((result): result is PromiseRejectedResult => result.status === "rejected");
    if (failed) setMoveError(errorText(failed.reason, "Could not move the tasks to today"));
    else {
      if (fromBanner) setRefocus({ section: "list" });
      setBannerShown(false);
    }
  };

  const notNow = () => {
    if (bannerHasFocus()) setRefocus({ section: "list" });
    setBannerShown(false);
    setMoveError(null);
  };

  const tabs: SegmentedTabItem<TaskTab>[] = [
    { id: "open", label: "Open", count: counts.open },
    { id: "done", label: "Done", count: counts.done },
    { id: "all", label: "All", count: counts.all },
    { id: "shared", label: "Shared", count: sharedTasks.length },
  ];

  const heading = isToday
    ? "Make space for what matters."
    : selected < today
      ? "A look back at the day."
      : "Plan ahead, gently.";
  const rowHandlers = { busyId, onToggle, onOpen: openTask };
  const showBanner = isToday && bannerShown && candidates.length > 0;

  return (
    <>
      <header className="page-head">
        <div>
          <div className="eyebrow">{isToday ? `Today · ${longDateLabel(selected)}` : longDateLabel(selected)}</div>
          <h1>{heading}</h1>
        </div>
        <div className="row row-wrap">
          {isToday ? null : (
            <Button variant="secondary" onClick={() => selectDate(today)}>
              Today
            </Button>
          )}
          <input
            type="date"
            className="input"
            aria-label="Jump to date"
            style={{ width: 160, height: 40 }}
            value={selected}
            onChange={onDateInput}
          />
          <Button variant="primary" size="lg" icon={Plus} onClick={() => newTask({ date: selected })}>
            New task
          </Button>
        </div>
      </header>

      <div className="grid grid-main">
        <div className="stack min-w-0" ref={columnRef}>
          <WeekStrip selected={selected} today={today} onSelect={selectDate} />

          <div className="toolbar">
            <SegmentedTabs label="Task filter" items={tabs} value={tab} onChange={setTab} />
            <select
              className="input"
              aria-label="Filter by category"
              value={category}
              onChange={(event) => setCategory(Number(event.target.value))}
            >
              <option value={0}>All categories</option>
              {taskCategories.map((c) => (
                <option key={c.id} value={c.id}>{`${c.emoji} ${c.name}`}</option>
              ))}
            </select>
          </div>

          {showBanner ? (
            <div className="banner">
              <TriangleAlert size={18} aria-hidden="true" />
              <p className="grow">
                <strong>{`${candidates.length} unfinished`}</strong>
                {` from yesterday. Move ${candidates.length === 1 ? "it" : "them"} to today?`}
              </p>
              <div className="row">
                <Button variant="ghost" size="sm" onClick={notNow}>
                  Not now
                </Button>
                <Button variant="primary" size="sm" loading={moving} onClick={() => void moveToToday()}>
                  Move to today
                </Button>
              </div>
            </div>
          ) : null}
          <ErrorAlert>{moveError}</ErrorAlert>
          <ErrorAlert>{loadError}</ErrorAlert>

          <DayListCard
            loaded={loaded}
            isToday={isToday}
            date={selected}
            tab={tab}
            category={category}
            day={day}
            visible={visible}
            onNewTask={newTask}
            {...rowHandlers}
          />

          {hasAnytime ? (
            <AnytimeSection tasks={anytime} open={anytimeOpen} onToggleOpen={toggleAnytime} {...rowHandlers} />
          ) : null}
        </div>

        <GlanceCard
          date={selected}
          isToday={isToday}
          day={loaded ? day : null}
          qualifySeconds={streak?.qualifySeconds}
          onOpenFocus={openFocus}
          onFocusTask={focusTask}
        />
      </div>
    </>
  );
}
