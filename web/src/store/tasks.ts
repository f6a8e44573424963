// The tasks slice: a date's tasks, the undated and the shared ones, and the
// writes (save, status, delete) with the reloads that follow them.
import { ApiError, apiRequest, isRecordId, mapTask, taskRequestBody, todayInZone, UNREADABLE_REPLY_MESSAGE, type Task } from "../api";
import { TaskReloadError } from "./errors";
import type { StoreContext } from "./slice";
import type { AppState, TaskActions, UndatedStatus } from "./types";
import { isObject, mapTasks } from "./wire";

export interface TaskSlice {
  actions: TaskActions;
  /** GET /tasks/shared into `sharedTasks`; one of the loads after sign-in. */
  loadSharedTasks(): Promise<void>;
}

/** The occurrence in the loaded lists: a date's, the undated or the shared ones. */
export function findLoadedTask(state: Pick<AppState, "tasksByDate" | "undatedTasks" | "sharedTasks">, occurrenceId: string): Task | null {
  for (const list of Object.values(state.tasksByDate)) {
    const found = list.find((task) => task.id === occurrenceId);
    if (found) return found;
  }
  return state.undatedTasks?.find((task) => task.id === occurrenceId) ?? state.sharedTasks.find((task) => task.id === occurrenceId) ?? null;
}

export function createTaskSlice(store: StoreContext): TaskSlice {
  /** The undated list's status, remembered for the reloads that do not name one. */
  let undatedStatus: UndatedStatus = "open";
  /** Counts the undated requests, so that a reply a later request has overtaken is dropped. */
  let undatedCounter = 0;
  /** The loads of task lists under way. */
  const loading = new Set<Promise<void>>();

  function listLoad(load: () => Promise<void>): Promise<void> {
    const promise = load();
    loading.add(promise);
    const forget = () => void loading.delete(promise);
    promise.then(forget, forget);
    return promise;
  }

  function loadSharedTasks(): Promise<void> {
    return listLoad(async () => {
      const epoch = store.userEpoch();
      const reply = await apiRequest("/tasks/shared");
      store.forEpoch(epoch, () => ({ sharedTasks: mapTasks(reply) }));
    });
  }

  /** After a change to one task: its date, or the undated list (silently). */
  async function reloadTaskList(task: Task): Promise<void> {
    if (task.dueDate) await actions.refreshTasks(task.dueDate);
    else await actions.refreshUndated().catch(() => undefined);
  }

  const actions: TaskActions = {
    refreshTasks(date) {
      return store.tracked(`tasks:${date}`, () =>
        listLoad(async () => {
          const epoch = store.userEpoch();
          const reply = await apiRequest(`/tasks/by-date?date=${date}`);
          store.forEpoch(epoch, () => ({ tasksByDate: { ...store.state().tasksByDate, [date]: mapTasks(reply) } }));
        }),
      );
    },
    ensureTasks(date) {
      return store.ensure(
        `tasks:${date}`,
        () => !Object.prototype.hasOwnProperty.call(store.state().tasksByDate, date),
        () => actions.refreshTasks(date),
      );
    },
    refreshUndated(status?: UndatedStatus) {
      return listLoad(async () => {
        const wanted = status ?? undatedStatus;
        undatedStatus = wanted;
        const epoch = store.userEpoch();
        const mine = ++undatedCounter;
        const reply = await apiRequest(`/tasks/undated?status=${wanted}`);
        if (mine !== undatedCounter) return;
        store.forEpoch(epoch, () => ({ undatedTasks: mapTasks(reply) }));
      });
    },
    async loadedTask(occurrenceId) {
      // A load may start another while it runs (a save's reloads): wait until none is left.
      while (loading.size > 0) await Promise.allSettled([...loading]);
      return findLoadedTask(store.state(), occurrenceId);
    },
    async saveTask(input, occurrenceId) {
      const body = taskRequestBody(input);
      let oldDate: string | null = null;
      if (occurrenceId) {
        for (const list of Object.values(store.state().tasksByDate)) {
          const found = list.find((task) => task.id === occurrenceId);
          if (found) {
            oldDate = found.dueDate;
            break;
          }
        }
      }
      const reply = occurrenceId
        ? await apiRequest(`/tasks/${occurrenceId}`, { method: "PUT", body })
        : await apiRequest("/tasks", { method: "POST", body });
      const newDate = input.dueDate || todayInZone(store.state().user?.timezone);
      const reloads: Promise<unknown>[] = [actions.refreshTasks(newDate)];
      if (oldDate && oldDate !== newDate) reloads.push(actions.refreshTasks(oldDate));
      reloads.push(actions.refreshUndated().catch(() => undefined));
      const saved = isObject(reply) && isRecordId(reply.id) ? mapTask(reply) : null;
      const outcomes = await Promise.allSettled(reloads);
      const failed = outcomes.find((o): o is PromiseRejectedResult => o.status === "rejected");
      // The write stands; only the lists are stale. Say so in a way a caller
      // can tell from a refused write, so it does not write a second time.
      if (failed) throw new TaskReloadError(failed.reason, saved);
      // A success that carries no task is no save a screen may count on.
      if (saved === null) throw new ApiError(UNREADABLE_REPLY_MESSAGE, 200, reply);
      return saved;
    },
    async setTaskStatus(task, status) {
      const body = taskRequestBody({ ...task, status });
      await apiRequest(`/tasks/${task.id}`, { method: "PUT", body });
      await reloadTaskList(task);
    },
    async deleteTask(task, mode) {
      const date = task.dueDate ? `&due_date=${task.dueDate}` : "";
      await apiRequest(`/tasks/${task.id}?mode=${mode}${date}`, { method: "DELETE" });
      try {
        await reloadTaskList(task);
        await loadSharedTasks();
      } catch (error) {
        throw new TaskReloadError(error);
      }
    },
  };
  return { actions, loadSharedTasks };
}
