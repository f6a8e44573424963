import {
  memo,
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useState,
  useSyncExternalStore,
  type FormEvent,
  type ReactNode,
} from "react";
import { useLocation, useNavigate, useParams } from "react-router";
import { ArrowLeft, Bell, CalendarDays, FileText, Plane, Repeat, RotateCcw, Tag, Trash2, Users } from "lucide-react";
import {
  apiRequest,
  BOX_TEXT_LIMIT,
  boxCutText,
  boxText,
  clip,
  formatDuration,
  fullName,
  isTaskCompleted,
  LINE_TEXT_LIMIT,
  mapTask,
  NAME_TEXT_LIMIT,
  objectItems,
  taskCategories,
  TITLE_TEXT_LIMIT,
  todayInZone,
  type Task,
} from "../../api";
import { findLoadedTask, useApp, type DeleteMode } from "../../store";
import {
  Avatar,
  Button,
  Card,
  CheckGlyph,
  ConfirmDialog,
  DateInput,
  EmptyState,
  ErrorAlert,
  Field,
  Modal,
  Skeleton,
} from "../../ui";
import { entitiesEnabled, getTaskEntities, listEntities, setTaskEntities } from "../entities";
import { EntityPicker } from "./EntityPicker";
import { findLandedTask } from "./landedTask";
import { createTaskEditor, initialEditorState, type TaskEditorEffects } from "./taskEditorMachine";
import { weekdays } from "./taskMeta";
import { chosenWeekdays, emptyTaskForm, formFromTask, toggleWeekday, type TaskForm } from "./taskForm";

/** What the day view may hand the new-task page. */
interface NewTaskState {
  date?: unknown;
  categoryId?: unknown;
  frequency?: unknown;
}

const frequencies = ["daily", "weekly", "monthly"];

/** The form of a new task: the day and category and repetition the day view sent, if any. */
function newTaskForm(state: unknown, timezone: string | null | undefined): TaskForm {
  const given = (typeof state === "object" && state !== null ? state : {}) as NewTaskState;
  const date = typeof given.date === "string" && /^\d{4}-\d{2}-\d{2}$/.test(given.date) ? given.date : todayInZone(timezone);
  const category = Number(given.categoryId);
  const known = taskCategories.some((row) => row.id === category);
  const frequency = typeof given.frequency === "string" && frequencies.includes(given.frequency) ? given.frequency : "";
  return { ...emptyTaskForm, dueDate: date, taskTypeId: known ? String(category) : "", frequency };
}

/** The task editor at "/tasks/new" and "/tasks/:id"; a new page for every id. */
export function TaskEditor() {
  const { id } = useParams();
  const occurrenceId = id ?? null;
  return <TaskEditorPage key={occurrenceId ?? "new"} occurrenceId={occurrenceId} />;
}

function TaskEditorPage({ occurrenceId }: { occurrenceId: string | null }) {
  const app = useApp();
  const { user, session, friends, friendsLoaded, saveTask, deleteTask, loadedTask, notify } = app;
  const navigate = useNavigate();
  const location = useLocation();
  const isNew = occurrenceId === null;

  // ---- the machine -------------------------------------------------------------
  // Its requests go through the store's actions of the latest render: the box
  // holds those functions, never the editor's state, which lives in the machine.
  const effects: TaskEditorEffects = {
    // Opened by its address, the page comes before the store's first loads
    // have answered: the task is most likely in one of them, and asking for
    // every task as well would read a second list of them all.
    loadFallback: async (id) =>
      (await loadedTask(id)) ?? objectItems(await apiRequest("/tasks")).map(mapTask).find((item) => item.id === id) ?? null,
    listEntities,
    getTaskEntities,
    findLandedTask,
    saveTask,
    setTaskEntities,
    deleteTask,
    notify,
    navigate: (to) => navigate(to),
    focus: (taskId) => navigate("/focus", { state: { taskId } }),
    now: () => Date.now(),
  };
  const [latest] = useState(() => ({ effects }));
  latest.effects = effects;
  const [editor] = useState(() =>
    createTaskEditor(
      initialEditorState({ newForm: isNew ? newTaskForm(location.state, user?.timezone) : null }),
      () => latest.effects,
    ),
  );
  const state = useSyncExternalStore(editor.subscribe, editor.state);
  const { send } = editor;
  useEffect(() => {
    editor.attach();
    return () => editor.detach();
  }, [editor]);

  // ---- the task ----------------------------------------------------------------
  const storeTask = occurrenceId ? findLoadedTask(app, occurrenceId) : null;
  // The last copy the store held: a save or a deletion reloads the lists and
  // may take the occurrence out of them before the page moves on.
  const [seen, setSeen] = useState<Task | null>(null);
  if (storeTask && storeTask !== seen) setSeen(storeTask);
  const { fallback } = state;
  const task = storeTask ?? seen ?? (fallback.state === "found" ? fallback.task : null);
  const readOnly = task !== null && !task.isOwner;

  const needFallback = occurrenceId !== null && task === null && fallback.state === "idle";
  useEffect(() => {
    if (needFallback && occurrenceId !== null) send({ type: "taskMissing", occurrenceId });
  }, [needFallback, occurrenceId, send]);

  // ---- the form ----------------------------------------------------------------
  useLayoutEffect(() => {
    if (task !== null) send({ type: "fill", form: formFromTask(task) });
  }, [task, send]);
  const { form } = state;
  const saving = state.save !== null;
  // One stable callback for every field, so the memoised cards below skip a
  // render unless their own values change: a key in one field re-renders only
  // the card that holds it.
  const change = useCallback((patch: Partial<TaskForm>) => send({ type: "change", patch }), [send]);
  const changeFriends = useCallback((ids: number[]) => change({ friends: ids }), [change]);
  const select = useCallback((ids: number[]) => send({ type: "select", ids }), [send]);
  // The service shares a task with friends only: a participant who is no
  // longer a friend stays out of the choice, and a save stops sharing with them.
  const sharedWith = useMemo(() => {
    if (!friendsLoaded) return form.friends;
    const friendIds = new Set(friends.map((friend) => Number(friend.userId)));
    return form.friends.filter((userId) => friendIds.has(userId));
  }, [friends, friendsLoaded, form.friends]);

  // ---- the entity links --------------------------------------------------------
  const mayLink = entitiesEnabled(user) && (isNew || task === null || (task.isOwner && task.taskId !== null));
  const pickerShown = entitiesEnabled(user) && (isNew || (task !== null && task.isOwner && task.taskId !== null));
  useEffect(() => {
    if (mayLink) send({ type: "linkable" });
  }, [mayLink, send]);
  const seriesId = !isNew && pickerShown && task ? task.taskId : null;
  useEffect(() => {
    if (seriesId !== null) send({ type: "seriesKnown", seriesId });
  }, [seriesId, send]);

  const toTasks = () => navigate("/tasks");

  if (task === null && !isNew) {
    return (
      <>
        <EditorHead eyebrow="Edit task" heading={null} onBack={toTasks} />
        {fallback.state === "none" ? (
          <Card>
            <EmptyState
              icon={FileText}
              title="Task not found"
              text="It may have been deleted, or it is no longer shared with you."
              action={
                <Button variant="soft" icon={ArrowLeft} onClick={toTasks}>
                  Back to tasks
                </Button>
              }
            />
          </Card>
        ) : fallback.state === "error" ? (
          <Card>
            <div className="stack">
              <ErrorAlert>{fallback.text}</ErrorAlert>
              <div className="row row-wrap">
                <Button variant="soft" icon={RotateCcw} onClick={() => send({ type: "retryFallback" })}>
                  Try again
                </Button>
                <Button variant="ghost" icon={ArrowLeft} onClick={toTasks}>
                  Back to tasks
                </Button>
              </div>
            </div>
          </Card>
        ) : (
          <EditorSkeleton />
        )}
      </>
    );
  }

  const today = todayInZone(user?.timezone);
  const canFocus = task !== null && task.dueDate === today && !isTaskCompleted(task) && !session;
  const submit = (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    send({ type: "submit", task, readOnly, pickerShown, friends: sharedWith });
  };
  const closeDelete = () => send({ type: "closeDelete" });

  const eyebrow = isNew ? "New task" : readOnly ? "Shared task" : "Edit task";
  // Cut like every other title shown; the field below holds it whole.
  const heading = isNew ? "What needs doing?" : clip(task?.title ?? "", TITLE_TEXT_LIMIT);

  return (
    <>
      <EditorHead
        eyebrow={eyebrow}
        heading={heading}
        onBack={toTasks}
        action={
          !isNew && canFocus ? (
            <Button variant="soft" icon={Plane} onClick={() => send({ type: "askFocus", task, readOnly, pickerShown })}>
              Focus on this
            </Button>
          ) : null
        }
      />

      <form className="stack" onSubmit={submit}>
        <fieldset className="form-layout-fields stack" disabled={readOnly || saving}>
          {readOnly ? (
            <div className="alert alert-info">
              <Users size={16} aria-hidden="true" />
              <span>This task was shared with you. Only its owner can edit it.</span>
            </div>
          ) : null}
          <ErrorAlert>{state.formError}</ErrorAlert>

          <div className="form-layout">
            <div className="form-layout-column">
              <Card className="stack">
                <TextField
                  label="Title"
                  name="title"
                  required
                  maxLength={200}
                  placeholder="e.g. Draft the project brief"
                  autoFocus={isNew}
                  value={form.title}
                  held={task?.title ?? ""}
                  onChange={change}
                />
                <TextField
                  label="Description"
                  name="description"
                  multiline
                  placeholder="Add a few details (optional)"
                  value={form.description}
                  held={task?.description ?? ""}
                  onChange={change}
                />
                <TextField
                  label="Notes"
                  name="notes"
                  multiline
                  placeholder="Anything to remember while working on it"
                  value={form.notes}
                  held={task?.notes ?? ""}
                  onChange={change}
                />
              </Card>
              <ScheduleCard
                dueDate={form.dueDate}
                dueTime={form.dueTime}
                reminderDate={form.reminderDate}
                reminderTime={form.reminderTime}
                onChange={change}
              />
            </div>

            <div className="form-layout-column">
              <RepeatCard
                frequency={form.frequency}
                daysOfWeek={form.daysOfWeek}
                dayOfMonth={form.dayOfMonth}
                onChange={change}
              />
              <CategoryCard taskTypeId={form.taskTypeId} onChange={change} />

              {pickerShown ? (
                <LinkedEntities
                  entities={state.entities}
                  selected={state.selectedIds}
                  loading={state.linksLoading}
                  error={state.entityError}
                  onChange={select}
                />
              ) : null}

              {readOnly && task ? (
                <ParticipantsCard participants={task.participants} userId={user?.id ?? null} />
              ) : (
                <SharedWith
                  friends={friends}
                  friendsLoaded={friendsLoaded}
                  participants={task?.participants ?? noParticipants}
                  chosen={sharedWith}
                  onChange={changeFriends}
                />
              )}

              {task && task.totalFocusTimeSeconds > 0 ? (
                <div className="alert alert-info">
                  <Plane size={16} aria-hidden="true" />
                  <span>{`Focused ${formatDuration(task.totalFocusTimeSeconds)} on this task.`}</span>
                </div>
              ) : null}
            </div>
          </div>
        </fieldset>

        <div className="form-actions">
          {readOnly ? null : (
            <Button type="submit" variant="primary" loading={saving}>
              {isNew ? "Create task" : "Save changes"}
            </Button>
          )}
          <Button variant="ghost" onClick={toTasks}>
            {readOnly ? "Back" : "Cancel"}
          </Button>
          {!isNew && !readOnly ? (
            <Button variant="danger-soft" icon={Trash2} className="form-actions-end" onClick={() => send({ type: "openDelete" })}>
              Delete
            </Button>
          ) : null}
        </div>
      </form>

      {task && !readOnly ? (
        task.frequency ? (
          <Modal
            open={state.deleteOpen}
            onClose={closeDelete}
            title="Delete recurring task"
            icon={Trash2}
            tone="danger"
            dismissible={!state.deleting}
          >
            <div className="dialog-body">{`“${clip(task.title, TITLE_TEXT_LIMIT)}” repeats ${task.frequency}. What should be deleted?`}</div>
            <div className="option-list" role="radiogroup" aria-label="What to delete">
              {deleteModes(task).map((option) => (
                <button
                  type="button"
                  className="option"
                  role="radio"
                  key={option.mode}
                  aria-checked={state.mode === option.mode}
                  disabled={state.deleting}
                  onClick={() => send({ type: "chooseMode", mode: option.mode })}
                >
                  <span className="option-radio" aria-hidden="true" />
                  <span className="grow min-w-0">
                    <span className="option-title">{option.title}</span>
                    <span className="option-sub">{option.sub}</span>
                  </span>
                </button>
              ))}
            </div>
            <ErrorAlert>{state.deleteError}</ErrorAlert>
            <div className="dialog-actions">
              <Button variant="ghost" disabled={state.deleting} onClick={closeDelete}>
                Cancel
              </Button>
              <Button variant="danger" loading={state.deleting} onClick={() => send({ type: "confirmDelete", task })}>
                Delete
              </Button>
            </div>
          </Modal>
        ) : (
          <ConfirmDialog
            open={state.deleteOpen}
            title="Delete this task?"
            icon={Trash2}
            tone="danger"
            body={`“${clip(task.title, TITLE_TEXT_LIMIT)}” will be removed${task.participants.length > 0 ? " for everyone it’s shared with" : ""}. This can’t be undone.`}
            confirmLabel="Delete task"
            busy={state.deleting}
            error={state.deleteError}
            onConfirm={() => send({ type: "confirmDelete", task })}
            onClose={closeDelete}
          />
        )
      ) : null}

      <ConfirmDialog
        open={state.confirmFocus}
        title="Discard your changes?"
        body="Your edits to this task haven’t been saved. Start the flight without them?"
        confirmLabel="Discard and focus"
        icon={Plane}
        onConfirm={() => {
          if (task) send({ type: "discardAndFocus", task });
        }}
        onClose={() => send({ type: "keepEditing" })}
      />
    </>
  );
}

/** The form's change callback: merges a patch into the form. */
type ChangeForm = (patch: Partial<TaskForm>) => void;

const noParticipants: Task["participants"] = [];

// The picker and the share card see none of the typed fields: with stable
// props they stay as they are while the user types.
const LinkedEntities = memo(EntityPicker);
const SharedWith = memo(ShareCard);

/**
 * A text field of the form; memoised, so a key in one field leaves the
 * others alone. A text the task holds that is longer than a box takes is
 * given cut, and the field says so: the form holds it whole, and sends it
 * whole unless the user edits it here.
 */
const TextField = memo(function TextField({
  label,
  name,
  value,
  held,
  multiline = false,
  onChange,
  ...rest
}: {
  label: string;
  name: "title" | "description" | "notes";
  value: string;
  /** The text as the task holds it. */
  held: string;
  multiline?: boolean;
  onChange: ChangeForm;
  required?: boolean;
  maxLength?: number;
  placeholder: string;
  autoFocus?: boolean;
}) {
  const limit = multiline ? BOX_TEXT_LIMIT : LINE_TEXT_LIMIT;
  const cut = value === held && value.length > limit;
  const shown = cut ? boxText(value, limit) : value;
  return (
    <Field label={label} hint={cut ? `Too long to show whole: ${boxCutText(value.length, limit)}` : undefined}>
      {multiline ? (
        <textarea
          {...rest}
          className="input"
          value={shown}
          onChange={(event) => onChange({ [name]: event.target.value })}
        />
      ) : (
        <input {...rest} className="input" value={shown} onChange={(event) => onChange({ [name]: event.target.value })} />
      )}
    </Field>
  );
});

const ScheduleCard = memo(function ScheduleCard({
  dueDate,
  dueTime,
  reminderDate,
  reminderTime,
  onChange,
}: Pick<TaskForm, "dueDate" | "dueTime" | "reminderDate" | "reminderTime"> & { onChange: ChangeForm }) {
  return (
    <Card className="stack">
      <div className="section-title">
        <CalendarDays size={16} aria-hidden="true" />
        Schedule
      </div>
      <div className="field-grid">
        <Field label="Date">
          <DateInput
            className="input"
            value={dueDate}
            onChange={(event) => onChange({ dueDate: event.target.value })}
          />
        </Field>
        <Field label="Time" hint="Leave empty for anytime">
          <input
            type="time"
            className="input"
            value={dueTime}
            onChange={(event) => onChange({ dueTime: event.target.value })}
          />
        </Field>
      </div>
      <div className="section-title">
        <Bell size={16} aria-hidden="true" />
        Reminder
      </div>
      <div className="field-grid">
        <Field label="Reminder date">
          <DateInput
            className="input"
            value={reminderDate}
            onChange={(event) => onChange({ reminderDate: event.target.value })}
          />
        </Field>
        <Field label="Reminder time">
          <input
            type="time"
            className="input"
            value={reminderTime}
            onChange={(event) => onChange({ reminderTime: event.target.value })}
          />
        </Field>
      </div>
    </Card>
  );
});

const RepeatCard = memo(function RepeatCard({
  frequency,
  daysOfWeek,
  dayOfMonth,
  onChange,
}: Pick<TaskForm, "frequency" | "daysOfWeek" | "dayOfMonth"> & { onChange: ChangeForm }) {
  return (
    <Card className="stack">
      <div className="section-title">
        <Repeat size={16} aria-hidden="true" />
        Repeat
      </div>
      <select
        className="input"
        aria-label="Repeat"
        value={frequency}
        onChange={(event) => onChange({ frequency: event.target.value })}
      >
        <option value="">Does not repeat</option>
        <option value="daily">Daily</option>
        <option value="weekly">Weekly</option>
        <option value="monthly">Monthly</option>
      </select>
      {frequency === "weekly" ? (
        <div className="chips" role="group" aria-label="Weekdays">
          {weekdays.map((day) => (
            <button
              type="button"
              className="chip"
              key={day.id}
              aria-pressed={chosenWeekdays(daysOfWeek).includes(day.id)}
              onClick={() => onChange({ daysOfWeek: toggleWeekday(daysOfWeek, day.id) })}
            >
              {day.label}
            </button>
          ))}
        </div>
      ) : null}
      {frequency === "monthly" ? (
        <Field label="Day of month">
          <input
            type="number"
            className="input"
            min={1}
            max={31}
            required
            value={dayOfMonth}
            onChange={(event) => onChange({ dayOfMonth: event.target.value })}
          />
        </Field>
      ) : null}
    </Card>
  );
});

const CategoryCard = memo(function CategoryCard({ taskTypeId, onChange }: Pick<TaskForm, "taskTypeId"> & { onChange: ChangeForm }) {
  return (
    <Card className="stack">
      <div className="section-title">
        <Tag size={16} aria-hidden="true" />
        Category
      </div>
      <div className="chips" role="radiogroup" aria-label="Category">
        {taskCategories.map((category) => {
          const on = taskTypeId === String(category.id);
          return (
            <button
              type="button"
              className="chip"
              role="radio"
              key={category.id}
              aria-checked={on}
              onClick={() => onChange({ taskTypeId: on ? "" : String(category.id) })}
            >
              <span aria-hidden="true">{category.emoji}</span>
              {category.name}
            </button>
          );
        })}
      </div>
    </Card>
  );
});

function deleteModes(task: Task): { mode: DeleteMode; title: string; sub: string }[] {
  return [
    { mode: "single", title: "Only this occurrence", sub: task.dueDate ? `Just ${task.dueDate}` : "Just this one" },
    { mode: "future", title: "This and future occurrences", sub: "Past ones stay in your history" },
    { mode: "all", title: "All occurrences", sub: "Removes the whole series" },
  ];
}

function EditorHead({
  eyebrow,
  heading,
  onBack,
  action,
}: {
  eyebrow: string;
  heading: string | null;
  onBack: () => void;
  action?: ReactNode;
}) {
  return (
    <header className="page-head">
      <div className="row min-w-0">
        <Button variant="ghost" icon={ArrowLeft} aria-label="Back to tasks" onClick={onBack} />
        <div className="min-w-0">
          <div className="eyebrow">{eyebrow}</div>
          {heading !== null ? <h1>{heading}</h1> : null}
        </div>
      </div>
      {action}
    </header>
  );
}

function EditorSkeleton() {
  return (
    <div className="form-layout" aria-busy="true" aria-label="Loading">
      <Card className="stack">
        <Skeleton width="40%" height={20} />
        <Skeleton height={44} />
        <Skeleton height={96} />
      </Card>
      <Card className="stack">
        <Skeleton width="50%" />
        <Skeleton height={44} />
        <Skeleton height={44} />
      </Card>
    </div>
  );
}

interface ShareCardProps {
  friends: { userId: number | string; firstName: string; lastName: string }[];
  friendsLoaded: boolean;
  participants: Task["participants"];
  chosen: number[];
  onChange: (ids: number[]) => void;
}

/**
 * The friends a task is shared with. A participant who is no longer a friend
 * is listed after the friends, labelled and not chosen: the service shares
 * tasks with friends only, so the next save stops sharing with them.
 */
function ShareCard({ friends, friendsLoaded, participants, chosen, onChange }: ShareCardProps) {
  const friendIds = new Set(friends.map((friend) => Number(friend.userId)));
  const former = friendsLoaded
    ? participants.filter((person) => !friendIds.has(person.userId) && Number.isFinite(person.userId))
    : [];
  const people = friends
    .map((friend) => ({ userId: Number(friend.userId), firstName: friend.firstName, lastName: friend.lastName }))
    .filter((person) => Number.isFinite(person.userId));
  const flip = (userId: number) =>
    onChange(chosen.includes(userId) ? chosen.filter((id) => id !== userId) : [...chosen, userId]);

  return (
    <Card className="stack">
      <div className="section-title">
        <Users size={16} aria-hidden="true" />
        Share with friends
      </div>
      {friends.length === 0 ? (
        <p className="small muted">{friendsLoaded ? "Add friends first to share tasks with them." : "Loading friends…"}</p>
      ) : null}
      {people.length + former.length > 0 ? (
        <div className="option-list">
          {people.map((person) => {
            const on = chosen.includes(person.userId);
            return (
              <button
                type="button"
                className="option"
                key={person.userId}
                aria-pressed={on}
                onClick={() => flip(person.userId)}
              >
                <Avatar first={person.firstName} last={person.lastName} size="sm" />
                <span className="grow option-title truncate">{clip(fullName(clip(person.firstName, NAME_TEXT_LIMIT), clip(person.lastName, NAME_TEXT_LIMIT)) || "A friend", NAME_TEXT_LIMIT)}</span>
                <span className="check option-check" aria-hidden="true">
                  {on ? <CheckGlyph /> : null}
                </span>
              </button>
            );
          })}
          {former.map((person) => (
            <button type="button" className="option" key={person.userId} aria-pressed={false} disabled>
              <Avatar first={person.firstName} last={person.lastName} size="sm" />
              <span className="grow min-w-0">
                <span className="option-title truncate">{clip(`${person.firstName} ${person.lastName}`, NAME_TEXT_LIMIT)}</span>
                <span className="option-sub">No longer a friend</span>
              </span>
              <span className="check option-check" aria-hidden="true" />
            </button>
          ))}
        </div>
      ) : null}
      {former.length > 0 ? (
        <p className="small muted">Saving stops sharing this task with anyone who is no longer your friend.</p>
      ) : null}
    </Card>
  );
}

/** Who a task that a friend shares is shared with, as the owner set it; nothing to choose. */
function ParticipantsCard({ participants, userId }: { participants: Task["participants"]; userId: number | null }) {
  return (
    <Card className="stack">
      <div className="section-title">
        <Users size={16} aria-hidden="true" />
        Shared with
      </div>
      <ul className="list">
        {participants.map((person, index) => (
          <li className="list-row" key={`${person.userId}-${index}`}>
            <Avatar first={person.firstName} last={person.lastName} size="sm" />
            <span className="grow truncate">
              {clip(`${person.firstName} ${person.lastName}`, NAME_TEXT_LIMIT)}
              {person.userId === userId ? <span className="muted"> · you</span> : null}
            </span>
          </li>
        ))}
      </ul>
    </Card>
  );
}
