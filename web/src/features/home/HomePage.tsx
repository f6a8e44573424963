import { useCallback, useEffect, useRef, useState } from "react";
import { Link, useNavigate } from "react-router";
import { ArrowRight, Calendar, CalendarDays, Clock, Flame, Mic, Plane, Plus, Repeat, Sparkles } from "lucide-react";
import {
  clip,
  formatClock,
  formatDuration,
  isTaskCompleted,
  NAME_TEXT_LIMIT,
  shortDate,
  TITLE_TEXT_LIMIT,
  todayInZone,
  type FocusSession,
  type Streak,
  type Task,
} from "../../api";
import { useApp, useElapsed } from "../../store";
import { Button, Card, CheckGlyph, ErrorAlert, Skeleton, SkeletonList, TICK_FRAMES, errorText, useFramesLater } from "../../ui";
import { dayCounts } from "../tasks/dayView";
import { byDueTime } from "../tasks/taskMeta";
import { BrainDumpCard } from "./BrainDumpCard";
import { greetingInZone, ownRank, quoteOfTheDay, streakFigures, weekDots } from "./homeText";
import { PlaneIllustration } from "./PlaneIllustration";

const SHOWN_TASKS = 6;

function capitalised(text: string): string {
  return text.charAt(0).toUpperCase() + text.slice(1);
}

/** Today in the zone, looked at again every half minute so midnight is noticed. */
function useToday(zone: string | null | undefined): string {
  const [today, setToday] = useState(() => todayInZone(zone));
  useEffect(() => {
    setToday(todayInZone(zone));
    const timer = window.setInterval(() => setToday(todayInZone(zone)), 30_000);
    return () => window.clearInterval(timer);
  }, [zone]);
  return today;
}

/**
 * The focused seconds of the flight: the stored figure while paused, else the
 * live clock, a few frames after the tick (see TICK_FRAMES). Its box is as
 * wide as its characters and one line high, so its change every second is
 * laid out inside it alone (see .home-focus-clock).
 */
function FlightClock({ session }: { session: FocusSession }) {
  const elapsed = useElapsed();
  const seconds = useFramesLater(session.status === "paused" ? session.elapsedSeconds : elapsed, TICK_FRAMES.pageClock);
  const text = formatClock(seconds);
  return (
    <span className="home-focus-clock" style={{ width: `${text.length}ch` }}>
      {text}
    </span>
  );
}

interface TaskLineProps {
  task: Task;
  busy: boolean;
  onToggle: (task: Task) => void;
}

function TaskLine({ task, busy, onToggle }: TaskLineProps) {
  const navigate = useNavigate();
  const done = isTaskCompleted(task);
  return (
    <div className={done ? "task-line done" : "task-line"}>
      <button
        type="button"
        className="check"
        role="checkbox"
        aria-checked={done}
        aria-label={`Mark “${clip(task.title, TITLE_TEXT_LIMIT)}” ${done ? "not done" : "done"}`}
        // While its call runs the check stays where it is, so keyboard focus stays too.
        aria-disabled={busy || undefined}
        disabled={!task.isOwner}
        onClick={() => {
          if (!busy) onToggle(task);
        }}
      >
        {done ? <CheckGlyph /> : null}
      </button>
      <button type="button" className="task-open" onClick={() => navigate(`/tasks/${task.id}`)}>
        <span className="task-title">{clip(task.title, TITLE_TEXT_LIMIT)}</span>
        <span className="task-meta">
          <span>
            <Clock size={13} aria-hidden="true" />
            {task.dueTime ?? "Anytime"}
          </span>
          {task.frequency ? (
            <span>
              <Repeat size={13} aria-hidden="true" />
              {capitalised(clip(task.frequency, NAME_TEXT_LIMIT))}
            </span>
          ) : null}
        </span>
      </button>
    </div>
  );
}

interface WeekProps {
  streak: Streak;
  today: string;
  leaveBusy: boolean;
  leaveError: string | null;
  onUseLeave: (date: string) => void;
}

function Week({ streak, today, leaveBusy, leaveError, onUseLeave }: WeekProps) {
  const figures = streakFigures(streak);
  const dots = weekDots(today, streak.days);
  const prompt = streak.annualLeavePrompt && typeof streak.annualLeavePrompt.date === "string" ? streak.annualLeavePrompt : null;
  return (
    <div className="home-week">
      <div className="home-week-line">
        <strong>{`${figures.current}-day streak`}</strong>
        <span>{`${figures.todayMinutes} / ${figures.goalMinutes} min today`}</span>
      </div>
      <div className="progress" aria-hidden="true">
        <div style={{ width: `${Math.round(figures.share * 100)}%` }} />
      </div>
      <div className="week-dots">
        {dots.map((dot) => (
          <div key={dot.id} className={`week-dot ${dot.state}`} title={dot.id}>
            <span>{dot.letter}</span>
            <Flame size={14} aria-hidden="true" />
          </div>
        ))}
      </div>
      <p className="home-week-caption">
        {streak.qualifiedToday === true
          ? "Today counts toward your streak."
          : `${figures.goalMinutes} focused minutes keep the streak alive.`}
      </p>
      {prompt ? (
        <div className="alert alert-info home-leave">
          <Calendar size={16} aria-hidden="true" />
          <div className="stack-sm grow">
            <span>{`You missed ${prompt.date}. Use a leave day to keep your streak?`}</span>
            <div>
              <Button variant="primary" size="sm" loading={leaveBusy} onClick={() => onUseLeave(prompt.date)}>
                {`Use leave (${figures.leaveRemaining} left)`}
              </Button>
            </div>
            {leaveError ? (
              <span className="home-leave-error" role="alert">
                {leaveError}
              </span>
            ) : null}
          </div>
        </div>
      ) : null}
    </div>
  );
}

/** The signed-in start page. */
export function HomePage() {
  const {
    user,
    tasksByDate,
    undatedTasks,
    session,
    streak,
    leaderboard,
    focusParts,
    setTaskStatus,
    useAnnualLeave: spendLeaveDay,
    refreshTasks,
    ensureTasks,
    notify,
  } = useApp();
  const navigate = useNavigate();
  const zone = user?.timezone;
  const today = useToday(zone);

  const [toggling, setToggling] = useState<string | null>(null);
  const [leaveBusy, setLeaveBusy] = useState(false);
  const [leaveError, setLeaveError] = useState<string | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const day = tasksByDate[today];
  const loaded = day !== undefined;

  // The frame loads today once at sign-in; a failed load, or a new day in an
  // open window, would leave the card waiting for good. Ask for it here.
  // The first ask waits for the frame's own load of today when it still runs.
  const loadToday = useCallback(async (first = false) => {
    setLoadError(null);
    try {
      await (first ? ensureTasks(today) : refreshTasks(today));
    } catch (error) {
      if (alive.current) setLoadError(errorText(error, "Could not load today’s tasks"));
    }
  }, [ensureTasks, refreshTasks, today]);
  const askedFor = useRef<string | null>(null);
  useEffect(() => {
    if (loaded || askedFor.current === today) return;
    askedFor.current = today;
    void loadToday(true);
  }, [loaded, today, loadToday]);

  const sorted = loaded ? [...day].sort(byDueTime) : [];
  const counts = dayCounts(sorted);
  const share = counts.all === 0 ? 0 : counts.done / counts.all;
  const next = sorted.find((task) => !isTaskCompleted(task)) ?? null;
  const openUndated = (undatedTasks ?? []).filter((task) => !isTaskCompleted(task)).length;
  const more = loaded && sorted.length > 0 ? Math.max(0, sorted.length - SHOWN_TASKS) : 0;
  const anytime = loaded && openUndated > 0;
  const rank = ownRank(leaderboard);

  const toggle = async (task: Task) => {
    setToggling(task.id);
    try {
      await setTaskStatus(task, isTaskCompleted(task) ? "Pending" : "Completed");
    } catch (error) {
      notify(errorText(error, "Could not update the task"));
    } finally {
      if (alive.current) setToggling((current) => (current === task.id ? null : current));
    }
  };

  const useLeave = async (date: string) => {
    if (leaveBusy) return;
    setLeaveBusy(true);
    setLeaveError(null);
    try {
      await spendLeaveDay(date);
    } catch (error) {
      if (alive.current) setLeaveError(errorText(error, "Could not use a leave day"));
    } finally {
      if (alive.current) setLeaveBusy(false);
    }
  };

  return (
    <>
      <header className="page-head">
        <div className="greeting">
          <div className="eyebrow">{shortDate(today)}</div>
          <h1>{`${greetingInZone(zone)}, ${user?.firstName || "there"}`}</h1>
          <p className="home-next">
            {next ? (
              <>
                {"Next up: "}
                <strong>{clip(next.title, TITLE_TEXT_LIMIT)}</strong>
                {next.dueTime ? ` · ${next.dueTime}` : null}
              </>
            ) : (
              quoteOfTheDay(today)
            )}
          </p>
        </div>
        <Button variant="primary" size="lg" icon={Plus} onClick={() => navigate("/tasks/new")}>
          New task
        </Button>
      </header>

      <div className="home-grid">
        <div className="home-main">
          <BrainDumpCard userId={user?.id ?? null} today={today} zone={zone} />

          <Card className="home-tasks">
            <div className="home-card-head">
              <div className="grow min-w-0">
                <h2 className="card-title">Today’s tasks</h2>
                <p className="card-sub">
                  {loaded && counts.all > 0
                    ? `${counts.open} open · ${counts.done} done`
                    : "Turn your intentions into progress."}
                </p>
              </div>
              <Link to="/tasks" className="pill-link">
                <CalendarDays size={15} aria-hidden="true" />
                All tasks
                <ArrowRight size={15} aria-hidden="true" />
              </Link>
            </div>
            {!loaded ? (
              <>
                {loadError ? (
                  <div className="stack-sm home-load-error">
                    <ErrorAlert>{loadError}</ErrorAlert>
                    <div>
                      <Button size="sm" onClick={() => void loadToday()}>
                        Try again
                      </Button>
                    </div>
                  </div>
                ) : null}
                <SkeletonList rows={4} />
              </>
            ) : sorted.length === 0 ? (
              <div className="illo-empty">
                <PlaneIllustration />
                <h2>Start with one small thing.</h2>
                <p>Add a task, or dump your thoughts above and let Tolvar find the tasks.</p>
                <Button variant="primary" icon={Plus} onClick={() => navigate("/tasks/new")}>
                  Add your first task
                </Button>
              </div>
            ) : (
              <>
                <div className="home-progress">
                  <div className="progress" aria-hidden="true">
                    <div style={{ width: `${Math.round(share * 100)}%` }} />
                  </div>
                  <span>{`${Math.round(share * 100)}% done`}</span>
                </div>
                <div className="home-task-list">
                  {sorted.slice(0, SHOWN_TASKS).map((task) => (
                    <TaskLine key={task.id} task={task} busy={toggling === task.id} onToggle={(t) => void toggle(t)} />
                  ))}
                </div>
              </>
            )}
            {more > 0 || anytime ? (
              <div className="home-tasks-foot">
                {more > 0 ? <Link to="/tasks" className="home-more">{`+ ${more} more`}</Link> : null}
                {anytime ? (
                  <Link to="/tasks#anytime" className="anytime-link">
                    <Sparkles size={14} aria-hidden="true" />
                    {`+${openUndated} anytime`}
                    <span className="sr-only">{` ${openUndated === 1 ? "task" : "tasks"} without a date`}</span>
                  </Link>
                ) : null}
              </div>
            ) : null}
          </Card>
        </div>

        <div className="home-side">
          <Card className="home-focus">
            <div className="home-card-head">
              <div className="grow min-w-0">
                <h2 className="card-title">Focus</h2>
                <p className="card-sub">
                  {session?.status === "paused"
                    ? "Flight paused"
                    : session
                      ? "In the air"
                      : "A timed session on one task."}
                </p>
              </div>
              <Flame size={20} color="#e8743b" aria-hidden="true" />
            </div>
            <div className="home-focus-session">
              {session ? (
                <>
                  <strong className="home-focus-title">{session.taskTitle}</strong>
                  <span className="home-focus-route">
                    {`${session.originName} → ${session.destinationName} · `}
                    <FlightClock session={session} />
                  </span>
                  <Button variant="primary" block icon={Plane} onClick={() => navigate("/focus")}>
                    Open flight
                  </Button>
                </>
              ) : (
                <>
                  {next ? (
                    <p className="home-focus-next">
                      {"Start with "}
                      <strong>{clip(next.title, TITLE_TEXT_LIMIT)}</strong>
                    </p>
                  ) : null}
                  <Button
                    variant="primary"
                    block
                    icon={Plane}
                    onClick={() => (next ? navigate("/focus", { state: { taskId: next.id } }) : navigate("/focus"))}
                  >
                    Start a focus session
                  </Button>
                </>
              )}
            </div>
            {streak ? (
              <Week streak={streak} today={today} leaveBusy={leaveBusy} leaveError={leaveError} onUseLeave={(date) => void useLeave(date)} />
            ) : !focusParts.streak.loaded ? (
              // Also after a failed load: the week waits for the store's next one.
              <div className="home-week-loading stack-sm" aria-hidden="true">
                <Skeleton width={120} height={16} />
                <Skeleton height={8} />
              </div>
            ) : null}
          </Card>

          <Card className="home-tolvar">
            <span className="home-tolvar-orb">
              <Mic size={20} aria-hidden="true" />
            </span>
            <div className="grow min-w-0">
              <h2 className="card-title">Talk to Tolvar</h2>
              <p className="card-sub">Plan your day out loud, ask about a task, or just think.</p>
            </div>
            <Link to="/chat" className="btn btn-secondary btn-sm">
              Open
              <ArrowRight size={15} aria-hidden="true" />
            </Link>
          </Card>

          {rank ? (
            <Card className="rank-card">
              <img src="/trophy.png" alt="" width={40} height={40} />
              <div className="grow min-w-0">
                <div className="eyebrow">This week</div>
                <div className="rank-line">{`#${rank.rank} on the leaderboard`}</div>
                <div className="card-sub">{`${formatDuration(rank.totalSeconds)} focused`}</div>
              </div>
              <Link to="/friends" className="btn btn-ghost btn-sm">
                Board
                <ArrowRight size={15} aria-hidden="true" />
              </Link>
            </Card>
          ) : null}
        </div>
      </div>
    </>
  );
}
