import { memo } from "react";
import { Bell, CalendarDays, ChevronRight, Clock, Repeat } from "lucide-react";
import { clip, fullName, isTaskCompleted, NAME_TEXT_LIMIT, TITLE_TEXT_LIMIT, type Task } from "../../api";
import { Avatar, CheckGlyph } from "../../ui";
import { categoryOfTask } from "./taskMeta";

export interface TaskRowProps {
  task: Task;
  /** This task's done toggle is running. */
  busy?: boolean;
  /** The check button was clicked; called with the row's task. */
  onToggle: (task: Task) => void;
  /** The title area was clicked; called with the row's task. */
  onOpen: (task: Task) => void;
}

function capitalised(text: string): string {
  return text.charAt(0).toUpperCase() + text.slice(1);
}

/**
 * One task on one line: the done toggle, the title with its meta line, the
 * participants. A row renders again only when its own props change: hand it
 * the same task object while the task is unchanged and callbacks that stay the
 * same from render to render (they get the task, so one callback serves every row).
 */
export const TaskRow = memo(function TaskRow({ task, busy = false, onToggle, onOpen }: TaskRowProps) {
  const done = isTaskCompleted(task);
  const category = categoryOfTask(task);
  const participants = task.participants;
  return (
    <div className={done ? "task-row done" : "task-row"} data-task-id={task.id}>
      <button
        type="button"
        className="check"
        role="checkbox"
        aria-checked={done}
        aria-label={`Mark “${clip(task.title, TITLE_TEXT_LIMIT)}” ${done ? "not done" : "done"}`}
        title={task.isOwner ? undefined : "Only the owner can change this task"}
        disabled={!task.isOwner}
        aria-disabled={busy || undefined}
        onClick={busy ? undefined : () => onToggle(task)}
      >
        {done ? <CheckGlyph /> : null}
      </button>
      <button type="button" className="task-open" onClick={() => onOpen(task)}>
        <span className="task-title">{clip(task.title, TITLE_TEXT_LIMIT)}</span>
        <span className="task-meta">
          {task.dueDate ? (
            <span>
              <Clock size={13} aria-hidden="true" />
              {task.dueTime ?? "Anytime"}
            </span>
          ) : (
            <span>
              <CalendarDays size={13} aria-hidden="true" />
              No date
            </span>
          )}
          {task.reminderTime ? (
            <span>
              <Bell size={13} aria-hidden="true" />
              {task.reminderTime}
            </span>
          ) : null}
          {task.frequency ? (
            <span>
              <Repeat size={13} aria-hidden="true" />
              {capitalised(clip(task.frequency, NAME_TEXT_LIMIT))}
            </span>
          ) : null}
          {category ? <span className="badge">{`${category.emoji} ${category.name}`}</span> : null}
          {task.isOwner ? null : <span className="badge badge-teal">Shared with you</span>}
        </span>
      </button>
      {participants.length > 0 ? (
        <span
          className="participants"
          title={participants.map((p) => fullName(p.firstName, p.lastName)).filter((name) => name !== "").join(", ")}
        >
          {participants.slice(0, 3).map((p, i) => (
            <Avatar key={`${p.userId}-${i}`} first={p.firstName} last={p.lastName} size="sm" />
          ))}
        </span>
      ) : null}
      <ChevronRight className="chev" size={18} aria-hidden="true" />
    </div>
  );
});
