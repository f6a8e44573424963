// The task editor's machine without a page: each case sends a sequence of
// events, with the service's answers scripted, and lists the requests and
// hand-offs they produced, in order.
import { describe, expect, it } from "vitest";
import { ApiError, type Task } from "../../api";
import { TaskReloadError } from "../../store";
import {
  createTaskEditor,
  initialEditorState,
  step,
  type TaskEditor,
  type TaskEditorEffects,
  type TaskEditorEvent,
} from "./taskEditorMachine";
import { emptyTaskForm, formFromTask, type TaskForm } from "./taskForm";
import { makeTask } from "../../../tests/support/tasks";

const TIMED_OUT = new ApiError("Tolvar did not answer in time. Try again in a moment.", 0, undefined, true);
const UNREADABLE = "Tolvar sent an answer that could not be read. Try again in a moment.";
const LINKS = "Task saved, but some entity links didn’t update. Try again from the task.";
const STALE = "Task saved, but your task list could not be refreshed.";

const own = makeTask({ id: "5", taskId: "50", title: "Run", dueDate: "2025-03-14" });
const daily = makeTask({ id: "6", taskId: "60", title: "Stretch", frequency: "daily", dueDate: "2025-03-14" });
const landed = makeTask({ id: "70", taskId: "77", title: "Run" });

/** An answer the script gives: a value, or a failure to reject with. */
type Answer = { ok: unknown } | { fail: unknown };
type Script = Partial<Record<"saveTask" | "findLandedTask" | "setTaskEntities" | "deleteTask", Answer[]>>;

function run(start: { task: Task | null }, script: Script) {
  const log: string[] = [];
  const queues: Script = Object.fromEntries(Object.entries(script).map(([name, answers]) => [name, [...answers]]));
  const answer = async <T>(name: keyof Script, fallback: T): Promise<T> => {
    const next = queues[name]?.shift();
    if (!next) return fallback;
    if ("fail" in next) throw next.fail;
    return next.ok as T;
  };
  const effects: TaskEditorEffects = {
    loadFallback: async () => null,
    listEntities: async () => [],
    getTaskEntities: async () => [],
    findLandedTask: (create) => (log.push(`look up “${create.input.title}”`), answer("findLandedTask", null)),
    saveTask: (input, id) => (log.push(`save “${input.title}” ${id ?? "new"}`), answer("saveTask", landed)),
    setTaskEntities: (series, loaded, selected) => (log.push(`link ${series} [${loaded}] → [${selected}]`), answer("setTaskEntities", 0)),
    deleteTask: (task, mode) => (log.push(`delete ${task.id} ${mode}`), answer("deleteTask", undefined)),
    notify: (text) => log.push(`notify ${text}`),
    navigate: (to) => log.push(`go ${to}`),
    focus: (taskId) => log.push(`focus ${taskId}`),
    now: () => Date.parse("2025-03-14T12:00:00Z"),
  };
  const newForm: TaskForm | null = start.task ? null : { ...emptyTaskForm, title: "Run", dueDate: "2025-03-14" };
  const editor = createTaskEditor(initialEditorState({ newForm }), () => effects);
  if (start.task) editor.send({ type: "fill", form: formFromTask(start.task) });
  return { editor, log };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

const submit = (task: Task | null, pickerShown = false): TaskEditorEvent => ({ type: "submit", task, readOnly: false, pickerShown, friends: [] });

type Action = TaskEditorEvent | ((editor: TaskEditor) => void);

describe("saving, deleting and leaving, event by event", () => {
  it.each<[string, Task | null, Script, Action[], string[], string | null]>([
    ["an edit saves over the occurrence and leaves", own, {}, [submit(own)], ["save “Run” 5", "go /tasks"], null],
    [
      "a second press while saving sends nothing more",
      own,
      {},
      [submit(own), submit(own)],
      ["save “Run” 5", "go /tasks"],
      null,
    ],
    [
      "weekly with no weekday sends nothing",
      own,
      {},
      [{ type: "change", patch: { frequency: "weekly" } }, submit(own)],
      [],
      "Pick at least one weekday for a weekly task.",
    ],
    ["a refused save keeps the page, with its text", null, { saveTask: [{ fail: new ApiError("Title is required.", 400) }] }, [submit(null)], ["save “Run” new"], "Title is required."],
    [
      "a create that timed out and landed: looked up, then saved over, never created twice",
      null,
      { saveTask: [{ fail: TIMED_OUT }], findLandedTask: [{ ok: landed }] },
      [submit(null), submit(null), submit(null)],
      ["save “Run” new", "look up “Run”", "save “Run” 70", "go /tasks"],
      null,
    ],
    [
      "a create that timed out and did not land is created again",
      null,
      { saveTask: [{ fail: TIMED_OUT }] },
      [submit(null), submit(null)],
      ["save “Run” new", "look up “Run”", "save “Run” new", "go /tasks"],
      null,
    ],
    [
      "after a failed look-up, the next press looks again",
      null,
      { saveTask: [{ fail: TIMED_OUT }], findLandedTask: [{ fail: new ApiError("Lookup down", 503) }, { ok: landed }] },
      [submit(null), submit(null), submit(null)],
      ["save “Run” new", "look up “Run”", "look up “Run”", "save “Run” 70", "go /tasks"],
      null,
    ],
    [
      "a create answered 2xx without the task may have landed: the next press looks first",
      null,
      { saveTask: [{ fail: new ApiError(UNREADABLE, 200, { ok: true }) }], findLandedTask: [{ ok: landed }] },
      [submit(null), submit(null)],
      ["save “Run” new", "look up “Run”", "save “Run” 70", "go /tasks"],
      null,
    ],
    [
      "a create answered 2xx with text that is no JSON may have landed: the next press looks first",
      null,
      { saveTask: [{ fail: new ApiError("Tolvar did not accept that request. Try again in a moment.", 201) }] },
      [submit(null), submit(null)],
      ["save “Run” new", "look up “Run”", "save “Run” new", "go /tasks"],
      null,
    ],
    [
      "a create with no task in the answer and no reload may have landed: the next press looks first",
      null,
      { saveTask: [{ fail: new TaskReloadError(new ApiError("down", 500), null) }] },
      [submit(null), submit(null)],
      ["save “Run” new", "look up “Run”", "save “Run” new", "go /tasks"],
      null,
    ],
    [
      "a create refused outright is sent again without a look-up",
      null,
      { saveTask: [{ fail: new ApiError("Down", 503) }] },
      [submit(null), submit(null)],
      ["save “Run” new", "save “Run” new", "go /tasks"],
      null,
    ],
    [
      "a timed-out edit is sent again without a look-up",
      own,
      { saveTask: [{ fail: TIMED_OUT }] },
      [submit(own), submit(own)],
      ["save “Run” 5", "save “Run” 5", "go /tasks"],
      null,
    ],
    [
      "an unreadable answer is a failed save",
      null,
      { saveTask: [{ fail: new ApiError(UNREADABLE, 200, null) }] },
      [submit(null)],
      ["save “Run” new"],
      UNREADABLE,
    ],
    [
      "no task in the answer and no reload: a failed save, with the unreadable text",
      null,
      { saveTask: [{ fail: new TaskReloadError(new ApiError("down", 500), null) }] },
      [submit(null)],
      ["save “Run” new"],
      UNREADABLE,
    ],
    [
      "a write whose reload failed goes on, with its toast",
      own,
      { saveTask: [{ fail: new TaskReloadError(new ApiError("down", 500), own) }] },
      [submit(own)],
      ["save “Run” 5", `notify ${STALE}`, "go /tasks"],
      null,
    ],
    [
      "a new link goes on the saved series; a stale list still says so",
      null,
      { saveTask: [{ fail: new TaskReloadError(new ApiError("down", 500), landed) }] },
      [{ type: "select", ids: [3] }, submit(null, true)],
      ["save “Run” new", "link 77 [] → [3]", `notify ${STALE}`, "go /tasks"],
      null,
    ],
    [
      "a new link with no series to put it on: the toast, and on",
      null,
      { saveTask: [{ ok: makeTask({ id: "71", taskId: null }) }] },
      [{ type: "select", ids: [3] }, submit(null, true)],
      ["save “Run” new", `notify ${LINKS}`, "go /tasks"],
      null,
    ],
    [
      "an unlink that fails toasts after the save",
      own,
      { setTaskEntities: [{ ok: 1 }] },
      [{ type: "linksLoaded", ids: [3, 4] }, { type: "select", ids: [3] }, submit(own, true)],
      ["save “Run” 5", "link 50 [3,4] → [3]", `notify ${LINKS}`, "go /tasks"],
      null,
    ],
    [
      "leaving mid-save: the save ends, its toast shows, nothing navigates",
      own,
      { saveTask: [{ fail: new TaskReloadError(new ApiError("down", 500), own) }] },
      [
        (editor) => {
          editor.send(submit(own));
          editor.detach();
        },
      ],
      ["save “Run” 5", `notify ${STALE}`],
      null,
    ],
  ])("%s", async (_name, task, script, actions, requests, formError) => {
    const { editor, log } = run({ task }, script);
    for (const action of actions) {
      if (typeof action === "function") action(editor);
      else editor.send(action);
      await settle();
    }
    await settle();
    expect(log).toEqual(requests);
    expect(editor.state().formError).toBe(formError);
  });

  it.each<[string, Task, Script, Action[], string[], string | null]>([
    ["a single task is deleted whole, whatever mode was chosen", own, {}, [{ type: "openDelete" }, { type: "chooseMode", mode: "future" }, { type: "confirmDelete", task: own }], ["delete 5 all", "go /tasks"], null],
    [
      "a repeating task: the dialog opens on single again; a failure stays in the dialog, a stale list goes on",
      daily,
      { deleteTask: [{ fail: new ApiError("Nope", 500) }, { fail: new TaskReloadError(new ApiError("down", 500)) }] },
      [
        { type: "openDelete" },
        { type: "chooseMode", mode: "all" },
        { type: "closeDelete" },
        { type: "openDelete" },
        { type: "confirmDelete", task: daily },
        { type: "chooseMode", mode: "future" },
        { type: "confirmDelete", task: daily },
      ],
      ["delete 6 single", "delete 6 future", "notify Task deleted, but your task list could not be refreshed.", "go /tasks"],
      "Nope",
    ],
  ])("%s", async (_name, task, script, actions, requests, shownError) => {
    const { editor, log } = run({ task }, script);
    let firstError: string | null = null;
    for (const action of actions) {
      if (typeof action === "function") action(editor);
      else editor.send(action);
      await settle();
      firstError ??= editor.state().deleteError;
    }
    expect(log).toEqual(requests);
    expect(firstError).toBe(shownError);
  });

  const ask: TaskEditorEvent = { type: "askFocus", task: own, readOnly: false, pickerShown: true };
  it.each<[string, TaskEditorEvent[], string[], boolean]>([
    ["nothing changed: straight to the flight", [ask], ["focus 5"], false],
    ["a changed field asks first", [{ type: "change", patch: { notes: "w" } }, ask], [], true],
    ["an unlinked entity asks first", [{ type: "linksLoaded", ids: [3, 4] }, { type: "select", ids: [3] }, ask], [], true],
    ["a read-only task never asks", [{ type: "change", patch: { notes: "w" } }, { ...ask, readOnly: true }], ["focus 5"], false],
    ["asked, then kept editing", [{ type: "change", patch: { notes: "w" } }, ask, { type: "keepEditing" }], [], false],
    ["asked, then discarded", [{ type: "change", patch: { notes: "w" } }, ask, { type: "discardAndFocus", task: own }], ["focus 5"], false],
  ])("Focus on this: %s", (_name, events, requests, asking) => {
    const { editor, log } = run({ task: own }, {});
    for (const event of events) editor.send(event);
    expect(log).toEqual(requests);
    expect(editor.state().confirmFocus).toBe(asking);
  });
});

describe("one transition at a time", () => {
  it("fills once; later fills never overwrite what was typed", () => {
    let [state] = step(initialEditorState({ newForm: null }), { type: "fill", form: formFromTask(own) });
    [state] = step(state, { type: "change", patch: { title: "Run!" } });
    [state] = step(state, { type: "fill", form: formFromTask({ ...own, title: "Changed elsewhere" }) });
    expect(state.form.title).toBe("Run!");
    expect(state.filled?.title).toBe("Run");
  });

  it("asks each load once, however often the page says it may", () => {
    let state = initialEditorState({ newForm: null });
    const sent: string[] = [];
    for (const event of [
      { type: "taskMissing", occurrenceId: "9" },
      { type: "taskMissing", occurrenceId: "9" },
      { type: "linkable" },
      { type: "linkable" },
      { type: "seriesKnown", seriesId: "50" },
      { type: "seriesKnown", seriesId: "50" },
      { type: "fallbackFailed", error: new ApiError("Down", 503) },
      { type: "retryFallback" },
      { type: "taskMissing", occurrenceId: "9" },
    ] as TaskEditorEvent[]) {
      const [next, commands] = step(state, event);
      state = next;
      sent.push(...commands.map((c) => c.type));
    }
    expect(sent).toEqual(["loadFallback", "loadEntities", "loadLinks", "loadFallback"]);
  });
});
