// The list card of the day view and the "Anytime" section. Both are memoised,
// as are their rows: the page hands them callbacks that keep their identity.
import { memo } from "react";
import { Briefcase, ChevronDown, Heart, Inbox, Leaf, Plus, Sparkles, SquareCheckBig, Users, type LucideIcon } from "lucide-react";
import type { Task } from "../../api";
import { Button, Card, EmptyState, Skeleton } from "../../ui";
import type { TaskTab } from "./dayView";
import { TaskRows, type RowHandlers } from "./TaskRows";

/** The router state of "/tasks/new" that a start button sends. */
export interface NewTaskState {
  date: string;
  categoryId?: number;
  frequency?: string;
}

export interface DayListCardProps extends RowHandlers {
  /** The selected date is in `tasksByDate`. */
  loaded: boolean;
  isToday: boolean;
  tab: TaskTab;
  category: number;
  day: readonly Task[];
  visible: readonly Task[];
  onNewTask: (state: NewTaskState) => void;
  date: string;
}

/** The list card: the skeleton, the fresh page, an empty state or the rows. */
export const DayListCard = memo(function DayListCard(props: DayListCardProps) {
  const { loaded, tab, category, day, visible } = props;
  let body;
  if (!loaded && tab !== "shared") body = <ListSkeleton />;
  else if (visible.length === 0 && day.length === 0 && (tab === "open" || tab === "all") && category === 0) {
    body = <FreshPage isToday={props.isToday} date={props.date} onNewTask={props.onNewTask} />;
  } else if (visible.length === 0) body = <ListEmpty tab={tab} isToday={props.isToday} dayHasTasks={day.length > 0} category={category} />;
  // Another day, tab or category starts a list of its own.
  else body = <TaskRows key={`${props.date} ${tab} ${category}`} tasks={visible} {...props} />;
  return <Card flush>{body}</Card>;
});

function ListSkeleton() {
  return (
    <div className="stack" style={{ padding: 20 }} aria-busy="true" aria-label="Loading">
      {[0, 1, 2, 3].map((i) => (
        <div className="row" key={i}>
          <Skeleton width={22} height={22} radius={11} />
          <div className="grow stack-sm">
            <Skeleton width="50%" />
            <Skeleton width="28%" height={11} />
          </div>
        </div>
      ))}
    </div>
  );
}

interface StarterChip {
  label: string;
  icon: LucideIcon;
  tone: string;
  extra: Omit<NewTaskState, "date">;
}

const starterChips: readonly StarterChip[] = [
  { label: "A work task", icon: Briefcase, tone: "tone-mint", extra: { categoryId: 2 } },
  { label: "A personal goal", icon: Heart, tone: "tone-peach", extra: { categoryId: 5 } },
  { label: "A daily habit", icon: Leaf, tone: "tone-sage", extra: { frequency: "daily" } },
];

function FreshPage({ isToday, date, onNewTask }: { isToday: boolean; date: string; onNewTask: (state: NewTaskState) => void }) {
  return (
    <div className="illo-empty illo-empty-tall">
      <img className="illo-notebook-img" src="/art/tasks-notebook.jpg" alt="" width={640} height={640} />
      <h2>{isToday ? "A fresh page for today" : "A fresh page"}</h2>
      <p>Add one task. Give your day a starting point.</p>
      <Button variant="primary" size="lg" icon={Plus} onClick={() => onNewTask({ date })}>
        Create your first task
      </Button>
      <div className="starter">
        <div className="starter-label">Need a place to start?</div>
        <div className="starter-chips">
          {starterChips.map(({ label, icon: Icon, tone, extra }) => (
            <button key={label} type="button" className={`starter-chip ${tone}`} onClick={() => onNewTask({ date, ...extra })}>
              <Icon size={15} aria-hidden="true" />
              {label}
            </button>
          ))}
        </div>
      </div>
    </div>
  );
}

const categoryMiss = "No tasks match this category. Try “All categories”.";

function ListEmpty({ tab, isToday, dayHasTasks, category }: { tab: TaskTab; isToday: boolean; dayHasTasks: boolean; category: number }) {
  const nothingPlanned = isToday ? "Nothing planned today" : "Nothing planned";
  const schedule = "Use New task to schedule something for this day.";
  let icon: LucideIcon = Inbox;
  let title: string;
  let text: string;
  switch (tab) {
    case "open":
      title = dayHasTasks ? "All done for this day" : nothingPlanned;
      text = dayHasTasks ? "Every task on this day is complete. Nice work." : schedule;
      break;
    case "done":
      icon = SquareCheckBig;
      title = "Nothing completed yet";
      text = "Tasks you finish on this day will show up here.";
      break;
    case "all":
      title = nothingPlanned;
      text = schedule;
      break;
    case "shared":
      icon = Users;
      title = "No shared tasks";
      text = "Tasks that friends share with you will appear here.";
      break;
  }
  return <EmptyState compact icon={icon} title={title} text={category !== 0 ? categoryMiss : text} />;
}

export interface AnytimeSectionProps extends RowHandlers {
  tasks: readonly Task[];
  open: boolean;
  onToggleOpen: () => void;
}

/** The tasks without a date, under a head that folds them away. */
export const AnytimeSection = memo(function AnytimeSection({ tasks, open, onToggleOpen, ...rows }: AnytimeSectionProps) {
  const count = tasks.length;
  return (
    <section id="anytime" className={open ? "anytime is-open" : "anytime"}>
      <button type="button" className="anytime-head" aria-expanded={open} aria-controls="anytime-list" onClick={onToggleOpen}>
        <span className="anytime-icon">
          <Sparkles size={18} aria-hidden="true" />
        </span>
        <span className="anytime-text">
          <span className="anytime-title">Anytime</span>
          <span className="anytime-sub">Tasks without a date</span>
        </span>
        <span className="anytime-count" aria-label={`${count} ${count === 1 ? "task" : "tasks"}`}>
          {count}
        </span>
        <ChevronDown className="anytime-chev" size={18} aria-hidden="true" />
      </button>
      {open ? (
        <Card flush id="anytime-list">
          <TaskRows tasks={tasks} {...rows} />
        </Card>
      ) : null}
    </section>
  );
});
