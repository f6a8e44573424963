import { useCallback, useEffect, useRef, useState } from "react";
import { Link } from "react-router";
import { Bell, BellOff, ChevronRight, UserPlus } from "lucide-react";
import { addDays, clip, TITLE_TEXT_LIMIT, todayInZone } from "../../api";
import { useApp } from "../../store";
import { Button, Card, CardHead, EmptyState, ErrorAlert, SkeletonList, errorText } from "../../ui";
import { requestNoticeText } from "./useDesktopReminders";
import { todayReminders } from "./todayReminders";

/**
 * The page's two loads (today's tasks, the friends lists) when the store does
 * not hold them yet: the frame's own loads ignore failures, which would leave
 * the page waiting for good. A failure shows with "Try again".
 */
function useMissingLoads(today: string, tasksLoaded: boolean, friendsLoaded: boolean) {
  const { refreshTasks, refreshFriends } = useApp();
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  const missing = useRef({ tasksLoaded, friendsLoaded });
  missing.current = { tasksLoaded, friendsLoaded };
  const load = useCallback(async () => {
    setError(null);
    setBusy(true);
    const loads: Promise<unknown>[] = [];
    if (!missing.current.tasksLoaded) loads.push(refreshTasks(today));
    if (!missing.current.friendsLoaded) loads.push(refreshFriends());
    const failed = (await Promise.allSettled(loads)).find((o): o is PromiseRejectedResult => o.status === "rejected");
    if (!alive.current) return;
    setBusy(false);
    if (failed) setError(errorText(failed.reason, "Could not load what needs you today"));
  }, [refreshTasks, refreshFriends, today]);
  const askedFor = useRef<string | null>(null);
  useEffect(() => {
    if ((tasksLoaded && friendsLoaded) || askedFor.current === today) return;
    askedFor.current = today;
    void load();
  }, [tasksLoaded, friendsLoaded, today, load]);
  return { error, busy, retry: load };
}

/** Friend requests and today's reminders: what needs the user today. */
export function NotificationsPage() {
  const { user, tasksByDate, undatedTasks, incoming, friendsLoaded, refreshTasks } = useApp();
  const today = todayInZone(user?.timezone);
  const todays = tasksByDate[today];
  const loaded = todays !== undefined && friendsLoaded;
  const loads = useMissingLoads(today, todays !== undefined, friendsLoaded);
  const reminders = loaded ? todayReminders(tasksByDate, undatedTasks, today) : [];
  const tomorrow = addDays(today, 1);
  const tomorrowHeld = tasksByDate[tomorrow] !== undefined;

  // Tomorrow's tasks hold this evening's reminders for them; the store starts
  // with today's only.
  useEffect(() => {
    if (!tomorrowHeld) refreshTasks(tomorrow).catch(() => {});
  }, [tomorrow, tomorrowHeld, refreshTasks]);
  const count = loaded ? incoming.length + reminders.length : 0;
  const sub = count > 0 ? `${count} item${count === 1 ? "" : "s"} need you` : undefined;

  return (
    <>
      <p className="muted" style={{ marginBottom: 20 }}>
        Friend requests and today’s reminders. Push alerts are delivered on the mobile app.
      </p>
      <Card flush style={{ maxWidth: 760 }}>
        <div style={{ padding: "16px 20px 0" }}>
          <CardHead title="Today" sub={sub} />
        </div>
        {!loaded ? (
          <div className="stack-sm" style={{ padding: "0 20px 20px" }}>
            {loads.error !== null ? (
              <>
                <ErrorAlert>{loads.error}</ErrorAlert>
                <div>
                  <Button size="sm" loading={loads.busy} onClick={() => void loads.retry()}>
                    Try again
                  </Button>
                </div>
              </>
            ) : (
              <SkeletonList rows={3} />
            )}
          </div>
        ) : count === 0 ? (
          <EmptyState
            icon={BellOff}
            title="You’re all caught up"
            text="New friend requests and reminders for today will show up here."
          />
        ) : (
          <div style={{ borderTop: "1px solid var(--line)" }}>
            {incoming.map((request, i) => (
              <Link key={`request-${String(request?.id ?? i)}`} to="/friends" className="notice-row">
                <span className="notice-icon">
                  <UserPlus size={18} aria-hidden="true" />
                </span>
                <span className="grow min-w-0">
                  <strong>Friend request</strong>
                  <span className="small muted">{requestNoticeText(request)}</span>
                </span>
                <ChevronRight size={18} className="subtle" aria-hidden="true" />
              </Link>
            ))}
            {reminders.map((task) => (
              <Link key={`task-${task.id}`} to={`/tasks/${task.id}`} className="notice-row">
                <span className="notice-icon gold">
                  <Bell size={18} aria-hidden="true" />
                </span>
                <span className="grow min-w-0">
                  <strong className="truncate">{clip(task.title, TITLE_TEXT_LIMIT)}</strong>
                  <span className="small muted">Reminder at {task.reminderTime}</span>
                </span>
                <ChevronRight size={18} className="subtle" aria-hidden="true" />
              </Link>
            ))}
          </div>
        )}
      </Card>
    </>
  );
}
