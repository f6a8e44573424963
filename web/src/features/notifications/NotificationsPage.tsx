import { useEffect } from "react";
import { Link } from "react-router";
import { Bell, BellOff, ChevronRight, UserPlus } from "lucide-react";
import { addDays, todayInZone } from "../../api";
import { useApp } from "../../store";
import { Card, CardHead, EmptyState, SkeletonList } from "../../ui";
import { requestNoticeText } from "./useDesktopReminders";
import { todayReminders } from "./todayReminders";

/** Friend requests and today's reminders: what needs the user today. */
export function NotificationsPage() {
  const { user, tasksByDate, undatedTasks, incoming, friendsLoaded, refreshTasks } = useApp();
  const today = todayInZone(user?.timezone);
  const tomorrow = addDays(today, 1);
  const tomorrowHeld = tasksByDate[tomorrow] !== undefined;
  const loaded = tasksByDate[today] !== undefined && friendsLoaded;
  const reminders = loaded ? todayReminders(tasksByDate, undatedTasks, today) : [];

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
          <div style={{ padding: "0 20px 20px" }}>
            <SkeletonList rows={3} />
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
                  <strong className="truncate">{task.title}</strong>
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
