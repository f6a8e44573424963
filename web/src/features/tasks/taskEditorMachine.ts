// The task editor's rules of saving, deleting and leaving for a flight, apart
// from its view: a state, the events that change it, and a pure `step` that
// gives the next state and the requests to make. `createTaskEditor` runs the
// requests through the functions it is given and feeds their outcomes back as
// events; the view renders the state and sends the user's events.
import { ApiError, UNREADABLE_REPLY_MESSAGE, type Task, type TaskInput } from "../../api";
import { TaskReloadError, type DeleteMode } from "../../store";
import { errorText } from "../../ui";
import type { Entity } from "../entities";
import { unansweredCreate, type UnansweredCreate } from "./landedTask";
import { emptyTaskForm, formChanged, sameIds, taskFormProblem, taskFromForm, type TaskForm } from "./taskForm";

export const LINKS_FAILED = "Task saved, but some entity links didn’t update. Try again from the task.";
export const SAVED_NOT_REFRESHED = "Task saved, but your task list could not be refreshed.";
export const DELETED_NOT_REFRESHED = "Task deleted, but your task list could not be refreshed.";

export type Fallback =
  | { state: "idle" }
  | { state: "loading" }
  | { state: "found"; task: Task }
  | { state: "none" }
  | { state: "error"; text: string };

/** What a save works with, taken when it starts (the fields are locked meanwhile). */
interface SaveRun {
  form: TaskForm;
  /** The stored task the save writes over; none for a create. */
  target: Task | null;
  /** Whether the page edits an existing task (not a new one whose create landed). */
  existing: Task | null;
  pickerShown: boolean;
  input: TaskInput;
}

export interface TaskEditorState {
  fallback: Fallback;
  /** The form as it was filled; none until then. */
  filled: TaskForm | null;
  form: TaskForm;
  formError: string | null;
  /** A save runs; it stays on after a success until the page has gone. */
  save: SaveRun | null;
  /** A create that got no answer, until a look-up says whether it landed. */
  unanswered: UnansweredCreate | null;
  /** The task such a create made: later saves of this page write over it. */
  landed: Task | null;
  entities: Entity[] | null;
  entitiesAsked: boolean;
  entityError: string | null;
  linksAsked: boolean;
  linksLoading: boolean;
  loadedIds: number[];
  selectedIds: number[];
  deleteOpen: boolean;
  mode: DeleteMode;
  deleting: boolean;
  deleteError: string | null;
  confirmFocus: boolean;
}

export type TaskEditorEvent =
  | { type: "fill"; form: TaskForm }
  | { type: "change"; patch: Partial<TaskForm> }
  | { type: "select"; ids: number[] }
  // finding the task
  | { type: "taskMissing"; occurrenceId: string }
  | { type: "fallbackAnswered"; task: Task | null }
  | { type: "fallbackFailed"; error: unknown }
  | { type: "retryFallback" }
  // the entity links
  | { type: "linkable" }
  | { type: "entitiesLoaded"; entities: Entity[] }
  | { type: "entitiesFailed"; error: unknown }
  | { type: "seriesKnown"; seriesId: string }
  | { type: "linksLoaded"; ids: number[] }
  | { type: "linksFailed"; error: unknown }
  // saving
  | { type: "submit"; task: Task | null; readOnly: boolean; pickerShown: boolean; friends: number[] }
  | { type: "lookedUp"; landed: Task | null }
  | { type: "saved"; saved: Task | null }
  | { type: "saveFailed"; error: unknown; at: number }
  | { type: "linked"; failed: boolean; refreshed: boolean }
  // deleting
  | { type: "openDelete" }
  | { type: "closeDelete" }
  | { type: "chooseMode"; mode: DeleteMode }
  | { type: "confirmDelete"; task: Task }
  | { type: "deleted" }
  | { type: "deleteFailed"; error: unknown }
  // leaving for a flight
  | { type: "askFocus"; task: Task; readOnly: boolean; pickerShown: boolean }
  | { type: "discardAndFocus"; task: Task }
  | { type: "keepEditing" };

/** The requests and hand-offs a step asks for; `createTaskEditor` carries them out. */
export type TaskEditorCommand =
  | { type: "loadFallback"; occurrenceId: string }
  | { type: "loadEntities" }
  | { type: "loadLinks"; seriesId: string }
  | { type: "lookUp"; create: UnansweredCreate }
  | { type: "save"; input: TaskInput; id: string | null }
  | { type: "link"; seriesId: string; loaded: number[]; selected: number[]; refreshed: boolean }
  | { type: "delete"; task: Task; mode: DeleteMode }
  | { type: "notify"; text: string }
  | { type: "navigate"; to: "/tasks" }
  | { type: "focus"; taskId: string };

export function initialEditorState(options: { newForm: TaskForm | null }): TaskEditorState {
  return {
    fallback: { state: "idle" },
    filled: options.newForm,
    form: options.newForm ?? emptyTaskForm,
    formError: null,
    save: null,
    unanswered: null,
    landed: null,
    entities: null,
    entitiesAsked: false,
    entityError: null,
    linksAsked: false,
    linksLoading: options.newForm === null,
    loadedIds: [],
    selectedIds: [],
    deleteOpen: false,
    mode: "single",
    deleting: false,
    deleteError: null,
    confirmFocus: false,
  };
}

type Step = [TaskEditorState, TaskEditorCommand[]];

const stay = (state: TaskEditorState): Step => [state, []];

/** The entity links changed on this page, while the picker is shown. */
function linksChanged(state: TaskEditorState, pickerShown: boolean): boolean {
  return pickerShown && !sameIds(state.selectedIds, state.loadedIds);
}

/** A save whose write stands: the link step, then the way out. */
function afterWrite(state: TaskEditorState, run: SaveRun, saved: Task | null, refreshed: boolean): Step {
  if (linksChanged(state, run.pickerShown)) {
    const series = run.existing ? run.existing.taskId : (saved?.taskId ?? null);
    if (series !== null) {
      return [state, [{ type: "link", seriesId: series, loaded: state.loadedIds, selected: state.selectedIds, refreshed }]];
    }
    return [state, [{ type: "notify", text: LINKS_FAILED }, { type: "navigate", to: "/tasks" }]];
  }
  const notice: TaskEditorCommand[] = refreshed ? [] : [{ type: "notify", text: SAVED_NOT_REFRESHED }];
  return [state, [...notice, { type: "navigate", to: "/tasks" }]];
}

/**
 * A failed write may still have been made: its answer never came (timed out,
 * the connection dropped), or came as a success that could not be read.
 */
function mayHaveLanded(error: unknown): boolean {
  return error instanceof ApiError && (error.timedOut || error.status === 0 || (error.status >= 200 && error.status < 300));
}

/** The next state and the requests for one event. Pure: nothing is sent here. */
export function step(state: TaskEditorState, event: TaskEditorEvent): Step {
  switch (event.type) {
    case "fill":
      return state.filled === null ? stay({ ...state, filled: event.form, form: event.form }) : stay(state);
    case "change":
      return stay({ ...state, form: { ...state.form, ...event.patch } });
    case "select":
      return stay({ ...state, selectedIds: event.ids });

    case "taskMissing":
      if (state.fallback.state !== "idle") return stay(state);
      return [{ ...state, fallback: { state: "loading" } }, [{ type: "loadFallback", occurrenceId: event.occurrenceId }]];
    case "fallbackAnswered":
      return stay({ ...state, fallback: event.task ? { state: "found", task: event.task } : { state: "none" } });
    case "fallbackFailed":
      return stay({ ...state, fallback: { state: "error", text: errorText(event.error, "Could not load the task") } });
    case "retryFallback":
      return stay({ ...state, fallback: { state: "idle" } });

    case "linkable":
      return state.entitiesAsked ? stay(state) : [{ ...state, entitiesAsked: true }, [{ type: "loadEntities" }]];
    case "entitiesLoaded":
      return stay({ ...state, entities: event.entities });
    case "entitiesFailed":
      return stay({ ...state, entities: [], entityError: errorText(event.error, "Could not load your entities") });
    case "seriesKnown":
      return state.linksAsked ? stay(state) : [{ ...state, linksAsked: true }, [{ type: "loadLinks", seriesId: event.seriesId }]];
    case "linksLoaded":
      return stay({ ...state, loadedIds: event.ids, selectedIds: event.ids, linksLoading: false });
    case "linksFailed":
      return stay({ ...state, entityError: errorText(event.error, "Could not load this task’s entities") });

    case "submit": {
      if (event.readOnly || state.save !== null) return stay(state);
      const problem = taskFormProblem(state.form);
      if (problem) return stay({ ...state, formError: problem });
      const form = { ...state.form, friends: event.friends };
      const target = event.task ?? state.landed;
      const run: SaveRun = { form, target, existing: event.task, pickerShown: event.pickerShown, input: taskFromForm(form, target) };
      const next = { ...state, formError: null, save: run };
      // A create that got no answer may have landed: look before creating again.
      if (target === null && state.unanswered !== null) return [next, [{ type: "lookUp", create: state.unanswered }]];
      return [next, [{ type: "save", input: run.input, id: target?.id ?? null }]];
    }
    case "lookedUp": {
      const run = state.save;
      if (run === null) return stay(state);
      const target = event.landed;
      const input = target ? taskFromForm(run.form, target) : run.input;
      return [
        { ...state, unanswered: null, landed: target, save: { ...run, target, input } },
        [{ type: "save", input, id: target?.id ?? null }],
      ];
    }
    case "saved":
      return state.save ? afterWrite(state, state.save, event.saved, true) : stay(state);
    case "saveFailed": {
      const run = state.save;
      if (run === null) return stay(state);
      const thrown = event.error;
      // The write stands and only the lists are stale: going on keeps a second
      // press from writing it twice.
      if (thrown instanceof TaskReloadError && thrown.saved !== null) return afterWrite(state, run, thrown.saved, false);
      // A write whose answer held no task is no save, whatever the reload did.
      const error = thrown instanceof TaskReloadError ? new ApiError(UNREADABLE_REPLY_MESSAGE, 200, thrown.reason) : thrown;
      return stay({
        ...state,
        save: null,
        formError: errorText(error, "Could not save the task"),
        // A failed look-up keeps the earlier create's mark, with its own time.
        unanswered: state.unanswered ?? (run.target === null && mayHaveLanded(error) ? unansweredCreate(run.input, event.at) : null),
      });
    }
    case "linked": {
      const text = event.failed ? LINKS_FAILED : event.refreshed ? null : SAVED_NOT_REFRESHED;
      const notice: TaskEditorCommand[] = text ? [{ type: "notify", text }] : [];
      return [state, [...notice, { type: "navigate", to: "/tasks" }]];
    }

    case "openDelete":
      return stay({ ...state, deleteError: null, mode: "single", deleteOpen: true });
    case "closeDelete":
      return state.deleting ? stay(state) : stay({ ...state, deleteOpen: false });
    case "chooseMode":
      return stay({ ...state, mode: event.mode });
    case "confirmDelete":
      if (state.deleting) return stay(state);
      return [
        { ...state, deleting: true, deleteError: null },
        [{ type: "delete", task: event.task, mode: event.task.frequency ? state.mode : "all" }],
      ];
    case "deleted":
      return [state, [{ type: "navigate", to: "/tasks" }]];
    case "deleteFailed":
      if (event.error instanceof TaskReloadError) {
        return [state, [{ type: "notify", text: DELETED_NOT_REFRESHED }, { type: "navigate", to: "/tasks" }]];
      }
      return stay({ ...state, deleting: false, deleteError: errorText(event.error, "Could not delete the task") });

    case "askFocus": {
      const changed = state.filled !== null && (formChanged(state.form, state.filled) || linksChanged(state, event.pickerShown));
      if (!event.readOnly && changed) return stay({ ...state, confirmFocus: true });
      return [state, [{ type: "focus", taskId: event.task.id }]];
    }
    case "discardAndFocus":
      return [{ ...state, confirmFocus: false }, [{ type: "focus", taskId: event.task.id }]];
    case "keepEditing":
      return stay({ ...state, confirmFocus: false });
  }
}

/** What the editor's requests go through; each a plain function, so a test can stand in for it. */
export interface TaskEditorEffects {
  loadFallback(occurrenceId: string): Promise<Task | null>;
  listEntities(): Promise<Entity[]>;
  getTaskEntities(seriesId: string): Promise<number[]>;
  findLandedTask(create: UnansweredCreate): Promise<Task | null>;
  saveTask(input: TaskInput, id: string | null): Promise<Task | null>;
  /** Resolves to the number of link changes that failed. */
  setTaskEntities(seriesId: string, loaded: number[], selected: number[]): Promise<number>;
  deleteTask(task: Task, mode: DeleteMode): Promise<void>;
  notify(text: string): void;
  navigate(to: "/tasks"): void;
  focus(taskId: string): void;
  now(): number;
}

export interface TaskEditor {
  state(): TaskEditorState;
  send(event: TaskEditorEvent): void;
  subscribe(listener: () => void): () => void;
  /** The page shows (again); replies and hand-offs reach it. */
  attach(): void;
  /** The page has gone: later replies are dropped and nothing navigates. */
  detach(): void;
}

/** One editor page's machine, carrying out its requests with `effects()` (read afresh for each request). */
export function createTaskEditor(initial: TaskEditorState, effects: () => TaskEditorEffects): TaskEditor {
  let current = initial;
  let attached = true;
  const listeners = new Set<() => void>();

  const send = (event: TaskEditorEvent) => {
    const [next, commands] = step(current, event);
    if (next !== current) {
      current = next;
      for (const listener of listeners) listener();
    }
    for (const command of commands) run(command);
  };
  /** Feeds a reply back while the page shows; drops it once the page has gone. */
  const reply = (event: TaskEditorEvent) => {
    if (attached) send(event);
  };

  function run(command: TaskEditorCommand) {
    const fx = effects();
    switch (command.type) {
      case "loadFallback":
        fx.loadFallback(command.occurrenceId).then(
          (task) => reply({ type: "fallbackAnswered", task }),
          (error: unknown) => reply({ type: "fallbackFailed", error }),
        );
        return;
      case "loadEntities":
        fx.listEntities().then(
          (entities) => reply({ type: "entitiesLoaded", entities }),
          (error: unknown) => reply({ type: "entitiesFailed", error }),
        );
        return;
      case "loadLinks":
        fx.getTaskEntities(command.seriesId).then(
          (ids) => reply({ type: "linksLoaded", ids }),
          (error: unknown) => reply({ type: "linksFailed", error }),
        );
        return;
      case "lookUp":
        fx.findLandedTask(command.create).then(
          (landed) => send({ type: "lookedUp", landed }),
          (error: unknown) => send({ type: "saveFailed", error, at: fx.now() }),
        );
        return;
      case "save":
        // A save goes on to its end when the page has gone: its toast still shows.
        fx.saveTask(command.input, command.id).then(
          (saved) => send({ type: "saved", saved }),
          (error: unknown) => send({ type: "saveFailed", error, at: fx.now() }),
        );
        return;
      case "link":
        fx.setTaskEntities(command.seriesId, command.loaded, command.selected).then(
          (failures) => send({ type: "linked", failed: failures > 0, refreshed: command.refreshed }),
          () => send({ type: "linked", failed: true, refreshed: command.refreshed }),
        );
        return;
      case "delete":
        fx.deleteTask(command.task, command.mode).then(
          () => send({ type: "deleted" }),
          (error: unknown) => send({ type: "deleteFailed", error }),
        );
        return;
      case "notify":
        fx.notify(command.text);
        return;
      case "navigate":
        if (attached) fx.navigate(command.to);
        return;
      case "focus":
        if (attached) fx.focus(command.taskId);
        return;
    }
  }

  return {
    state: () => current,
    send,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    attach() {
      attached = true;
    },
    detach() {
      attached = false;
    },
  };
}
