import { memo } from "react";
import { ChevronRight, Clock, Lightbulb, Plane } from "lucide-react";
import { formatDuration, isTaskCompleted, type Task } from "../../api";
import { Button, Card, ProgressRing, Skeleton } from "../../ui";
import { focusGoalMinutes, glanceOf } from "./dayView";
import { longDateLabel } from "./taskMeta";

export interface GlanceCardProps {
  date: string;
  isToday: boolean;
  /** The sorted day list; null while the date has never been loaded. */
  day: readonly Task[] | null;
  qualifySeconds?: number | null;
  onOpenFocus: () => void;
  onFocusTask: (task: Task) => void;
}

/** The side card that sums the selected day up; it renders again only when its props change. */
export const GlanceCard = memo(function GlanceCard({ date, isToday, day, qualifySeconds, onOpenFocus, onFocusTask }: GlanceCardProps) {
  return (
    <Card className="sticky-side glance-card">
      <h2 className="serif-title">Your day, at a glance</h2>
      <p className="muted small glance-date">{longDateLabel(date)}</p>
      {day === null ? <GlanceSkeleton /> : <GlanceBody day={day} isToday={isToday} qualifySeconds={qualifySeconds} onOpenFocus={onOpenFocus} onFocusTask={onFocusTask} />}
    </Card>
  );
});

function GlanceSkeleton() {
  return (
    <div className="glance-progress" aria-busy="true" aria-label="Loading">
      <Skeleton width={96} height={96} radius={48} />
      <div className="grow stack-sm">
        <Skeleton width="60%" />
        <Skeleton width="40%" />
      </div>
    </div>
  );
}

function GlanceBody({
  day,
  isToday,
  qualifySeconds,
  onOpenFocus,
  onFocusTask,
}: Omit<GlanceCardProps, "date" | "day"> & { day: readonly Task[] }) {
  const glance = glanceOf(day);
  const next = isToday ? day.find((task) => !isTaskCompleted(task)) : undefined;
  return (
    <>
      <div className="glance-progress">
        <ProgressRing value={glance.ratio} size={96} stroke={9}>
          <strong className="glance-percent">{`${glance.percent}%`}</strong>
        </ProgressRing>
        <div className="grow min-w-0">
          <div className="glance-headline">{glance.headline}</div>
          <div className="glance-count muted small">{`${glance.done} of ${glance.total} tasks completed`}</div>
          {glance.recurring > 0 ? <div className="glance-recurring muted small">{`${glance.recurring} recurring`}</div> : null}
        </div>
      </div>
      <button type="button" className="glance-row" onClick={onOpenFocus}>
        <span className="glance-icon">
          <Clock size={18} aria-hidden="true" />
        </span>
        {glance.focusSeconds > 0 ? (
          <span className="grow glance-text">
            <span className="xsmall muted">Focused on these</span>
            <strong>{formatDuration(glance.focusSeconds)}</strong>
          </span>
        ) : (
          <span className="grow glance-text">
            <span className="xsmall muted">Focus goal</span>
            <strong>{`${focusGoalMinutes(qualifySeconds)} min`}</strong>
          </span>
        )}
        <ChevronRight size={18} aria-hidden="true" className="glance-chev" />
      </button>
      {next ? (
        <Button variant="soft" block icon={Plane} onClick={() => onFocusTask(next)}>
          Focus on next task
        </Button>
      ) : null}
      <div className="tip-card">
        <Lightbulb size={18} aria-hidden="true" />
        <p>
          <strong>Keep it small.</strong> A clear next step is enough.
        </p>
      </div>
    </>
  );
}
