// The task editor against a stand-in store and msw replies for the requests it
// makes itself (GET /tasks and the entity calls): finding the task, read-only
// tasks, "Focus on this", saving with its checks and link step, deleting.
import { http, HttpResponse } from "msw";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { api, sent, server, useMswServer } from "../../../tests/support/msw";
import { deferred } from "../../../tests/support/store";
import { ApiError, BOX_TEXT_LIMIT, LINE_TEXT_LIMIT, taskCategories, type Task } from "../../api";
import { TaskReloadError } from "../../store";
import { makeSession, setStore, setUpUser, store } from "../../../tests/support/standInStore";
import { TaskEditor } from "./TaskEditor";
import { done, makeTask, theirs } from "../../../tests/support/tasks";

vi.mock("../../store", async (importOriginal) => {
  const actual = await importOriginal<typeof import("../../store")>();
  const fake = await import("../../../tests/support/standInStore");
  return { ...actual, useApp: fake.useFakeApp, useElapsed: fake.useFakeElapsed };
});

useMswServer();

// Friday 14 March 2025, noon in London (the test user's zone).
const TODAY = "2025-03-14";

const ok = (data: unknown) => HttpResponse.json({ status: true, data });
const refused = (error: string, status = 500) => HttpResponse.json({ status: false, error }, { status });
const wireEntity = (id: number, name: string, aliases: string[] = []) => ({
  id,
  display_name: name,
  entity_type_id: 1,
  entity_type: "Person",
  entity_type_code: "person",
  created_by: "user",
  aliases: [name, ...aliases],
});

function Where() {
  const location = useLocation();
  return (
    <div aria-label="where">
      {location.pathname}
      {location.state ? ` ${JSON.stringify(location.state)}` : ""}
    </div>
  );
}

function renderEditor(path: string, state?: unknown) {
  return render(
    <MemoryRouter initialEntries={[{ pathname: path, state }]}>
      <Routes>
        <Route path="/tasks/new" element={<TaskEditor />} />
        <Route path="/tasks/:id" element={<TaskEditor />} />
        <Route path="*" element={<Where />} />
      </Routes>
    </MemoryRouter>,
  );
}

const where = () => screen.getByLabelText("where").textContent;
const titleInput = () => screen.getByPlaceholderText("e.g. Draft the project brief") as HTMLInputElement;
// An empty date field shows "No date" inside its label (hidden from assistive technology).
const dateInput = () => screen.getByLabelText(/^Date(No date)?$/) as HTMLInputElement;

/** Serves the entity list and the series' links (both empty unless given). */
function serveEntities(entities: unknown[] = [], links: Record<string, number[]> = {}) {
  server.use(
    http.get(api("/entities"), () => ok(entities)),
    http.get(api("/tasks/:id/entities"), ({ params }) =>
      ok((links[String(params.id)] ?? []).map((id) => ({ entity_id: id }))),
    ),
  );
}

function withTask(task: Task) {
  setStore({ tasksByDate: { [task.dueDate ?? TODAY]: [task] } });
  return task;
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date("2025-03-14T12:00:00Z"));
  setUpUser({ tasksByDate: {}, undatedTasks: [], sharedTasks: [], friendsLoaded: true });
  serveEntities();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("finding the task", () => {
  it("a title longer than titles are shown is cut in the heading with “…”, and kept whole in its field", async () => {
    const long = "Water the plants ".repeat(20).trim();
    server.use(http.get(api("/tasks"), () => ok([{ id: 42, title: long, task_id: 40 }])));
    renderEditor("/tasks/42");
    await waitFor(() => expect(titleInput().value).toBe(long));
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe(`${long.slice(0, 199)}…`);
  });


  it("a task the store has not loaded: one GET /tasks, the skeleton until it answers, then the form", async () => {
    const reply = deferred<Response>();
    server.use(http.get(api("/tasks"), () => reply.promise));
    renderEditor("/tasks/42");
    expect(screen.getByLabelText("Loading")).toBeTruthy();
    await act(async () => reply.resolve(ok([{ id: 41, title: "Other" }, { id: 42, title: "Water the plants", task_id: 40 }]) as unknown as Response));
    await waitFor(() => expect(titleInput().value).toBe("Water the plants"));
    expect(sent.filter((s) => s === "GET /tasks")).toHaveLength(1);
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Water the plants");
  });

  it.each([
    ["a reply without the task", () => ok([{ id: 1, title: "Other" }]), "Task not found", false],
    ["a failed request with a text", () => refused("Service unavailable", 503), "Service unavailable", true],
  ])("%s", async (_name, reply, text, retry) => {
    server.use(http.get(api("/tasks"), reply));
    renderEditor("/tasks/42");
    await screen.findByText(text);
    expect(screen.queryByText("It may have been deleted, or it is no longer shared with you.") !== null).toBe(!retry);
    expect(screen.queryByRole("button", { name: "Try again" }) !== null).toBe(retry);
    const backs = screen.getAllByRole("button", { name: "Back to tasks" });
    expect(backs).toHaveLength(2);
    await userEvent.click(backs[1]);
    expect(where()).toBe("/tasks");
  });

  it("Try again asks once more and shows the task it finds", async () => {
    let calls = 0;
    server.use(http.get(api("/tasks"), () => (++calls === 1 ? refused("Down") : ok([{ id: 42, title: "Found" }]))));
    renderEditor("/tasks/42");
    await userEvent.click(await screen.findByRole("button", { name: "Try again" }));
    await waitFor(() => expect(titleInput().value).toBe("Found"));
    expect(calls).toBe(2);
  });

  it("fills once from the store; later store changes do not overwrite what was typed", async () => {
    const task = withTask(makeTask({ id: "5", title: "Stretch", dueDate: TODAY, dayOfMonth: 0, frequency: "monthly" }));
    renderEditor("/tasks/5");
    expect((screen.getByLabelText("Day of month") as HTMLInputElement).value).toBe("");
    await userEvent.type(titleInput(), "!");
    setStore({ tasksByDate: { [TODAY]: [{ ...task, title: "Changed elsewhere" }] } });
    expect(titleInput().value).toBe("Stretch!");
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Changed elsewhere");
    expect(sent).not.toContain("GET /tasks");
  });
});

describe("a new task", () => {
  it.each([
    ["no router state: today, nothing chosen", undefined, TODAY, null, ""],
    ["the day view's date and category", { date: "2025-03-20", categoryId: 2 }, "2025-03-20", "Career", ""],
    ["the starter chip's repetition", { date: TODAY, categoryId: 0, frequency: "daily" }, TODAY, null, "daily"],
  ])("%s", (_name, state, date, category, frequency) => {
    renderEditor("/tasks/new", state);
    expect(dateInput().value).toBe(date);
    const checked = screen.getAllByRole("radio").filter((chip) => chip.getAttribute("aria-checked") === "true");
    const named = taskCategories.find((row) => row.name === category);
    expect(checked.map((chip) => chip.textContent)).toEqual(named ? [`${named.emoji}${named.name}`] : []);
    // Radios tell their state by aria-checked alone; aria-pressed is not theirs to carry.
    expect(screen.getAllByRole("radio").filter((chip) => chip.hasAttribute("aria-pressed"))).toEqual([]);
    expect((screen.getByLabelText("Repeat") as HTMLSelectElement).value).toBe(frequency);
    expect(document.activeElement).toBe(titleInput());
    expect(screen.getByRole("button", { name: "Create task" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Delete" })).toBeNull();
  });
});

describe("a task shared with the user", () => {
  it.each([
    ["own task", makeTask({ id: "5", dueDate: TODAY }), false],
    ["shared task", makeTask({ id: "5", dueDate: TODAY, ...theirs }), true],
  ])("%s", async (_name, task, readOnly) => {
    withTask(task);
    renderEditor("/tasks/5");
    const group = document.querySelector("fieldset") as HTMLFieldSetElement;
    expect(group.disabled).toBe(readOnly);
    expect(document.querySelector(".eyebrow")?.textContent).toBe(readOnly ? "Shared task" : "Edit task");
    expect(screen.queryByText("This task was shared with you. Only its owner can edit it.") !== null).toBe(readOnly);
    expect(screen.queryByRole("button", { name: "Save changes" }) !== null).toBe(!readOnly);
    expect(screen.queryByRole("button", { name: "Delete" }) !== null).toBe(!readOnly);
    expect(screen.getByRole("button", { name: readOnly ? "Back" : "Cancel" })).toBeTruthy();
    expect(screen.queryByText("About") !== null).toBe(!readOnly);
    expect(screen.getByRole("button", { name: "Focus on this" })).toBeTruthy();
    await waitFor(() => expect(sent.includes("GET /tasks/5/entities")).toBe(!readOnly));
  });
});

describe("Focus on this", () => {
  it.each([
    ["due today, open, no flight", {}, null, true],
    ["due tomorrow", { dueDate: "2025-03-15" }, null, false],
    ["completed", done, null, false],
    ["a flight is running", {}, makeSession(), false],
    ["shared with the user", theirs, null, true],
  ])("%s", (_name, fields, session, shown) => {
    withTask(makeTask({ id: "5", dueDate: TODAY, ...fields }));
    setStore({ session });
    renderEditor("/tasks/5");
    expect(screen.queryByRole("button", { name: "Focus on this" }) !== null).toBe(shown);
  });

  it("goes to the flight at once when nothing changed, and asks first when the form has changed", async () => {
    withTask(makeTask({ id: "5", dueDate: TODAY }));
    const first = renderEditor("/tasks/5");
    await userEvent.click(screen.getByRole("button", { name: "Focus on this" }));
    expect(where()).toBe('/focus {"taskId":"5"}');
    first.unmount();

    renderEditor("/tasks/5");
    await userEvent.type(screen.getByLabelText("Notes"), "w");
    await userEvent.click(screen.getByRole("button", { name: "Focus on this" }));
    const dialog = screen.getByRole("dialog", { name: "Discard your changes?" });
    await userEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    expect((screen.getByLabelText("Notes") as HTMLTextAreaElement).value).toBe("w");
    await userEvent.click(screen.getByRole("button", { name: "Focus on this" }));
    await userEvent.click(screen.getByRole("button", { name: "Discard and focus" }));
    expect(where()).toBe('/focus {"taskId":"5"}');
  });

  it("an unlinked entity is an unsaved change too", async () => {
    serveEntities([wireEntity(3, "Amma"), wireEntity(4, "Ravi")], { "50": [3, 4] });
    withTask(makeTask({ id: "5", taskId: "50", dueDate: TODAY }));
    renderEditor("/tasks/5");
    await userEvent.click(await screen.findByRole("button", { name: "Unlink Ravi" }));
    await userEvent.click(screen.getByRole("button", { name: "Focus on this" }));
    expect(screen.getByRole("dialog", { name: "Discard your changes?" })).toBeTruthy();
    expect(screen.queryByLabelText("where")).toBeNull();
  });
});

describe("saving", () => {
  it("weekly: Friday then Monday are sent as 1,5 with the occurrence id, then the page goes to /tasks", async () => {
    withTask(makeTask({ id: "5", title: "Run", dueDate: TODAY }));
    renderEditor("/tasks/5");
    await userEvent.selectOptions(screen.getByLabelText("Repeat"), "weekly");
    const days = within(screen.getByRole("group", { name: "Weekdays" }));
    await userEvent.click(days.getByRole("button", { name: "Fri" }));
    await userEvent.click(days.getByRole("button", { name: "Mon" }));
    await userEvent.click(screen.getByRole("button", { name: "Save changes" }));
    await waitFor(() => expect(where()).toBe("/tasks"));
    expect(store().saveTask).toHaveBeenCalledWith(expect.objectContaining({ frequency: "weekly", daysOfWeek: "1,5" }), "5");
  });

  it.each([
    ["weekly with no weekday", async () => userEvent.selectOptions(screen.getByLabelText("Repeat"), "weekly"), "Pick at least one weekday for a weekly task."],
    [
      "a reminder time without any date",
      async () => {
        await userEvent.clear(dateInput());
        await userEvent.type(screen.getByLabelText("Reminder time"), "09:00");
      },
      "Set a date for the reminder.",
    ],
  ])("%s is refused before anything is sent, and the next attempt clears it", async (_name, fill, text) => {
    renderEditor("/tasks/new");
    await userEvent.type(titleInput(), "Run");
    await fill();
    await userEvent.click(screen.getByRole("button", { name: "Create task" }));
    expect(screen.getByRole("alert").textContent).toBe(text);
    expect(store().saveTask).not.toHaveBeenCalled();
    setStore({ saveTask: vi.fn(async () => Promise.reject(new ApiError("Title is required.", 400))) });
    await userEvent.selectOptions(screen.getByLabelText("Repeat"), "daily");
    await userEvent.type(dateInput(), TODAY);
    await userEvent.click(screen.getByRole("button", { name: "Create task" }));
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe("Title is required."));
    expect(titleInput().value).toBe("Run");
  });

  it("while saving the fields are disabled and Cancel is not; a failure without a text says so and keeps the form", async () => {
    const pending = deferred<Task | null>();
    setStore({ saveTask: vi.fn(() => pending.promise) });
    renderEditor("/tasks/new");
    await userEvent.type(titleInput(), "Plan the trip");
    await userEvent.click(screen.getByRole("button", { name: "Create task" }));
    expect((document.querySelector("fieldset") as HTMLFieldSetElement).disabled).toBe(true);
    expect((screen.getByRole("button", { name: "Cancel" }) as HTMLButtonElement).disabled).toBe(false);
    await act(async () => pending.reject(new Error("")));
    expect(screen.getByRole("alert").textContent).toBe("Could not save the task");
    expect(titleInput().value).toBe("Plan the trip");
    expect((document.querySelector("fieldset") as HTMLFieldSetElement).disabled).toBe(false);
  });

  it("a write whose reload failed goes on: links on the saved series, a toast, /tasks; no second write", async () => {
    serveEntities([wireEntity(3, "Amma")]);
    let linked: unknown;
    server.use(http.post(api("/tasks/77/entities"), async ({ request }) => ((linked = await request.json()), ok({}))));
    const saved = makeTask({ id: "70", taskId: "77" });
    setStore({ saveTask: vi.fn(async () => Promise.reject(new TaskReloadError(new ApiError("down", 500), saved))) });
    renderEditor("/tasks/new");
    await userEvent.type(titleInput(), "Call Amma");
    await pickEntities(["Amma"]);
    await userEvent.click(screen.getByRole("button", { name: "Create task" }));
    await waitFor(() => expect(where()).toBe("/tasks"));
    expect(linked).toEqual({ entity_id: 3 });
    expect(store().saveTask).toHaveBeenCalledTimes(1);
    expect(store().notify).toHaveBeenCalledWith("Task saved, but your task list could not be refreshed.");
  });

  it.each([
    ["an answer that could not be read", new ApiError("Tolvar sent an answer that could not be read. Try again in a moment.", 200, null)],
    // The write's answer held no task, and the lists could not be reloaded either.
    ["no task in the answer, and no reload", new TaskReloadError(new ApiError("down", 500), null)],
  ])("%s: the save failed, the form stays", async (_name, error) => {
    setStore({ saveTask: vi.fn(async () => Promise.reject(error)) });
    renderEditor("/tasks/new");
    await userEvent.type(titleInput(), "Plan the trip");
    await userEvent.click(screen.getByRole("button", { name: "Create task" }));
    await waitFor(() =>
      expect(screen.getByRole("alert").textContent).toBe("Tolvar sent an answer that could not be read. Try again in a moment."),
    );
    expect(titleInput().value).toBe("Plan the trip");
    expect(screen.queryByLabelText("where")).toBeNull();
    expect(store().notify).not.toHaveBeenCalled();
  });

  it("a long title and long texts are held whole and sent unchanged when only the repeat changes", async () => {
    // A title made from a 255-character suggestion, a description past 50,000 characters.
    const title = "T".repeat(254) + "!";
    const description = "d".repeat(50_009) + "$";
    const notes = "n".repeat(50_009) + "%";
    withTask(makeTask({ id: "5", title, description, notes, dueDate: TODAY }));
    renderEditor("/tasks/5");
    expect(titleInput().value).toBe(title);
    await userEvent.selectOptions(screen.getByLabelText("Repeat"), "daily");
    // jsdom counts a script-set value past maxLength as too long; browsers only
    // count what the user typed (the journey shows it), so submit directly.
    fireEvent.submit(titleInput().form!);
    await waitFor(() => expect(where()).toBe("/tasks"));
    expect(store().saveTask).toHaveBeenCalledWith(expect.objectContaining({ title, description, notes, frequency: "daily" }), "5");
  });

  it("texts longer than a box shows are cut in their boxes and said so; untouched they are sent whole, edited as the box holds them", async () => {
    // Longer than the service takes in any of these boxes: a box laid out with a megabyte stops the page.
    const title = "T".repeat(LINE_TEXT_LIMIT * 3);
    const description = "d".repeat(BOX_TEXT_LIMIT * 3);
    const notes = "n".repeat(BOX_TEXT_LIMIT * 3);
    withTask(makeTask({ id: "5", title, description, notes, dueDate: TODAY }));
    renderEditor("/tasks/5");
    const descriptionBox = screen.getByPlaceholderText("Add a few details (optional)") as HTMLTextAreaElement;
    const notesBox = screen.getByPlaceholderText("Anything to remember while working on it") as HTMLTextAreaElement;
    expect([titleInput().value, descriptionBox.value, notesBox.value]).toEqual([
      title.slice(0, LINE_TEXT_LIMIT),
      description.slice(0, BOX_TEXT_LIMIT),
      notes.slice(0, BOX_TEXT_LIMIT),
    ]);
    expect(screen.getAllByText(/^Too long to show whole:/).map((hint) => hint.textContent)).toEqual([
      "Too long to show whole: the first 1,000 of its 3,000 characters are shown, and an edit keeps only those.",
      "Too long to show whole: the first 100,000 of its 300,000 characters are shown, and an edit keeps only those.",
      "Too long to show whole: the first 100,000 of its 300,000 characters are shown, and an edit keeps only those.",
    ]);
    fireEvent.change(descriptionBox, { target: { value: `${descriptionBox.value}!` } });
    expect(descriptionBox.value).toBe(`${description.slice(0, BOX_TEXT_LIMIT)}!`);
    expect(screen.getAllByText(/^Too long to show whole:/)).toHaveLength(2);
    fireEvent.submit(titleInput().form!);
    await waitFor(() => expect(where()).toBe("/tasks"));
    expect(store().saveTask).toHaveBeenCalledWith(
      expect.objectContaining({ title, description: `${description.slice(0, BOX_TEXT_LIMIT)}!`, notes }),
      "5",
    );
  });

  it("unsharing a task sends an empty participant list", async () => {
    setStore({ friends: [{ userId: 8, firstName: "Bo", lastName: "Lee" }] });
    withTask(makeTask({ id: "5", participants: [{ userId: 8, firstName: "Bo", lastName: "Lee" }] }));
    renderEditor("/tasks/5");
    const bo = screen.getByRole("button", { name: /Bo Lee/ });
    expect(bo.getAttribute("aria-pressed")).toBe("true");
    await userEvent.click(bo);
    await userEvent.click(screen.getByRole("button", { name: "Save changes" }));
    await waitFor(() => expect(where()).toBe("/tasks"));
    expect(store().saveTask).toHaveBeenCalledWith(expect.objectContaining({ participantIds: [], clearParticipants: true }), "5");
  });

  // The service shares tasks with friends only: a participant who is no longer
  // a friend is shown as such, is not chosen, and a save stops sharing with them.
  it.each([
    ["beside a friend", [8, 9], { participantIds: [8], clearParticipants: false }],
    ["alone", [9], { participantIds: [], clearParticipants: true }],
  ])("a former friend %s: labelled, unticked, and a title-only edit saves without them", async (_name, ids, sent) => {
    const people = [
      { userId: 8, firstName: "Bo", lastName: "Lee" },
      { userId: 9, firstName: "Cy", lastName: "Former" },
    ];
    setStore({ friends: [people[0]] });
    withTask(makeTask({ id: "5", title: "Plan", participants: people.filter((p) => ids.includes(p.userId)) }));
    renderEditor("/tasks/5");
    const cy = screen.getByRole("button", { name: /Cy Former/ });
    expect(cy.getAttribute("aria-pressed")).toBe("false");
    expect(within(cy).getByText("No longer a friend")).toBeTruthy();
    expect(screen.getByText("Saving stops sharing this task with anyone who is no longer your friend.")).toBeTruthy();
    await userEvent.type(titleInput(), "!");
    await userEvent.click(screen.getByRole("button", { name: "Save changes" }));
    await waitFor(() => expect(where()).toBe("/tasks"));
    expect(store().saveTask).toHaveBeenCalledWith(expect.objectContaining({ title: "Plan!", ...sent }), "5");
  });

  it("a task a friend shares lists its participants as they are: no choices, the user marked as you", () => {
    setStore({ friends: [{ userId: 8, firstName: "Bo", lastName: "Lee" }] });
    withTask(
      makeTask({
        id: "5",
        ...theirs,
        participants: [
          { userId: 7, firstName: "Ada", lastName: "Lovelace" },
          { userId: 9, firstName: "Cy", lastName: "Guest" },
        ],
      }),
    );
    renderEditor("/tasks/5");
    const card = screen.getByText("Shared with").closest(".card") as HTMLElement;
    expect(within(card).queryAllByRole("button")).toEqual([]);
    expect([...card.querySelectorAll(".list-row")].map((row) => row.textContent)).toEqual(["AL" + "Ada Lovelace · you", "CG" + "Cy Guest"]);
    expect(screen.queryByText("No longer a friend")).toBeNull();
    expect(screen.queryByText("Bo Lee")).toBeNull();
  });

  it.each([
    ["a friend", { friends: [{ userId: 8, firstName: "B".repeat(1_000_000), lastName: "Lee" }] }, {}],
    ["a former friend", { friends: [] }, { participants: [{ userId: 9, firstName: "C".repeat(1_000_000), lastName: "Guest" }] }],
    ["a guest of a friend's task", { friends: [] }, { ...theirs, participants: [{ userId: 9, firstName: "C".repeat(1_000_000), lastName: "Guest" }] }],
  ])("a megabyte-long name of %s is shown cut", (_name, state, fields) => {
    setStore(state);
    withTask(makeTask({ id: "5", ...fields }));
    renderEditor("/tasks/5");
    const names = [...document.querySelectorAll(".option-title, .list-row .grow")].map((el) => el.textContent ?? "");
    expect(names).toHaveLength(1);
    expect(names[0].length).toBeLessThanOrEqual(100);
    expect(names[0]).toMatch(/^[BC]+…$/);
  });

  it.each([
    ["no friends, loaded", [], true, "Add friends first to share tasks with them."],
    ["no friends yet", [], false, "Loading friends…"],
  ])("sharing: %s", (_name, friends, friendsLoaded, text) => {
    setStore({ friends, friendsLoaded });
    renderEditor("/tasks/new");
    expect(screen.getByText(text)).toBeTruthy();
  });
});

/** Opens "Link entities", ticks the named entities and presses Done. */
async function pickEntities(names: string[]) {
  const add = await screen.findByRole("button", { name: "Add" });
  await waitFor(() => expect((add as HTMLButtonElement).disabled).toBe(false));
  await userEvent.click(add);
  const dialog = screen.getByRole("dialog", { name: "Link entities" });
  for (const name of names) await userEvent.click(within(dialog).getByRole("button", { name: new RegExp(name) }));
  await userEvent.click(within(dialog).getByRole("button", { name: "Done" }));
}

describe("the link step after a save", () => {
  const LINKS = "Task saved, but some entity links didn’t update. Try again from the task.";

  it.each([
    ["same sets: no link call", [], null, 0, false],
    ["a new link, reply with a series id", ["Amma"], "77", 1, false],
    ["a new link, reply without a series id", ["Amma"], null, 0, true],
  ])("%s", async (_name, pick, series, calls, toast) => {
    serveEntities([wireEntity(3, "Amma"), wireEntity(4, "Ravi")]);
    let posts = 0;
    server.use(http.post(api("/tasks/:id/entities"), () => (++posts, ok({}))));
    setStore({ saveTask: vi.fn(async () => makeTask({ id: "70", taskId: series })) });
    renderEditor("/tasks/new");
    await userEvent.type(titleInput(), "Call Amma");
    if (pick.length > 0) await pickEntities(pick);
    await userEvent.click(screen.getByRole("button", { name: "Create task" }));
    await waitFor(() => expect(where()).toBe("/tasks"));
    expect(posts).toBe(calls);
    expect(vi.mocked(store().notify).mock.calls.map((c) => c[0])).toEqual(toast ? [LINKS] : []);
  });

  it("an existing task: a failed unlink toasts, and the page moves only after every link call settled", async () => {
    serveEntities([wireEntity(3, "Amma"), wireEntity(4, "Ravi")], { "50": [3, 4] });
    const unlink = deferred<Response>();
    server.use(http.delete(api("/tasks/50/entities/4"), () => unlink.promise));
    withTask(makeTask({ id: "5", taskId: "50" }));
    renderEditor("/tasks/5");
    await userEvent.click(await screen.findByRole("button", { name: "Unlink Ravi" }));
    await userEvent.click(screen.getByRole("button", { name: "Save changes" }));
    await waitFor(() => expect(sent).toContain("DELETE /tasks/50/entities/4"));
    expect(screen.queryByLabelText("where")).toBeNull();
    await act(async () => unlink.resolve(refused("Nope") as unknown as Response));
    await waitFor(() => expect(where()).toBe("/tasks"));
    expect(store().notify).toHaveBeenCalledWith(LINKS);
  });

  it("links that could not be loaded are left alone on save", async () => {
    serveEntities([wireEntity(3, "Amma")]);
    server.use(http.get(api("/tasks/50/entities"), () => refused("Links are down", 500)));
    withTask(makeTask({ id: "5", taskId: "50" }));
    renderEditor("/tasks/5");
    await screen.findByText("Links are down");
    expect((screen.getByRole("button", { name: "Add" }) as HTMLButtonElement).disabled).toBe(true);
    await userEvent.click(screen.getByRole("button", { name: "Save changes" }));
    await waitFor(() => expect(where()).toBe("/tasks"));
    expect(sent.filter((s) => s.includes("/entities") && !s.startsWith("GET"))).toEqual([]);
  });

  it("no picker for a task without a series id, found only by GET /tasks after the entities were asked for", async () => {
    const reply = deferred<Response>();
    server.use(http.get(api("/tasks"), () => reply.promise));
    renderEditor("/tasks/5");
    await waitFor(() => expect(sent).toContain("GET /entities"));
    await act(async () => reply.resolve(ok([{ id: 5, title: "Loose end" }]) as unknown as Response));
    await waitFor(() => expect(titleInput().value).toBe("Loose end"));
    expect(screen.queryByText("About")).toBeNull();
    expect(sent.some((s) => s.startsWith("GET /tasks/") && s.endsWith("/entities"))).toBe(false);
  });
});

describe("a create that got no answer", () => {
  const TIMED_OUT = "Tolvar did not answer in time. Try again in a moment.";
  const timedOut = () => Promise.reject(new ApiError(TIMED_OUT, 0, undefined, true));
  const wireTask = (fields: Record<string, unknown>) => ({ id: 70, task_id: 77, title: "Plan the trip", description: "", notes: "", is_owner: true, created_at: "2025-03-14T12:00:00Z", ...fields });

  async function createTimedOut() {
    setStore({ saveTask: vi.fn(timedOut) });
    renderEditor("/tasks/new");
    await userEvent.type(titleInput(), "Plan the trip");
    await userEvent.click(screen.getByRole("button", { name: "Create task" }));
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe(TIMED_OUT));
    setStore({ saveTask: vi.fn(async () => makeTask({ id: "70", taskId: "77" })) });
  }

  it.each([
    // The service's list holds the task: it is saved over, never created twice.
    ["it landed", [wireTask({}), wireTask({ id: 60, task_id: 66, created_at: "2025-03-01T09:00:00Z" })], "70"],
    // Same title, but older than the create, or another text: not this create.
    ["it did not land", [wireTask({ created_at: "2025-03-01T09:00:00Z" }), wireTask({ id: 71, description: "other" })], null],
  ])("%s: the list is looked up before the next save", async (_name, list, savedOver) => {
    server.use(http.get(api("/tasks"), () => ok(list)));
    await createTimedOut();
    await userEvent.click(screen.getByRole("button", { name: "Create task" }));
    await waitFor(() => expect(where()).toBe("/tasks"));
    expect(sent.filter((s) => s === "GET /tasks")).toHaveLength(1);
    expect(store().saveTask).toHaveBeenCalledTimes(1);
    expect(store().saveTask).toHaveBeenCalledWith(expect.objectContaining({ title: "Plan the trip" }), savedOver);
  });

  it("a failed look-up sends nothing and says so; the next press looks again", async () => {
    let looks = 0;
    server.use(http.get(api("/tasks"), () => (++looks === 1 ? refused("Lookup down") : ok([wireTask({})]))));
    await createTimedOut();
    await userEvent.click(screen.getByRole("button", { name: "Create task" }));
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe("Lookup down"));
    expect(store().saveTask).not.toHaveBeenCalled();
    expect(titleInput().value).toBe("Plan the trip");
    await userEvent.click(screen.getByRole("button", { name: "Create task" }));
    await waitFor(() => expect(where()).toBe("/tasks"));
    expect(store().saveTask).toHaveBeenCalledWith(expect.anything(), "70");
  });

  it("a create that failed with an answer is sent again without a look-up", async () => {
    setStore({ saveTask: vi.fn(async () => Promise.reject(new ApiError("Busy", 503))) });
    renderEditor("/tasks/new");
    await userEvent.type(titleInput(), "Plan the trip");
    await userEvent.click(screen.getByRole("button", { name: "Create task" }));
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe("Busy"));
    setStore({ saveTask: vi.fn(async () => makeTask({ id: "70" })) });
    await userEvent.click(screen.getByRole("button", { name: "Create task" }));
    await waitFor(() => expect(where()).toBe("/tasks"));
    expect(store().saveTask).toHaveBeenCalledWith(expect.anything(), null);
    expect(sent).not.toContain("GET /tasks");
  });
});

describe("deleting", () => {
  it.each([
    ["a single task, unshared", {}, "“Pay rent” will be removed. This can’t be undone."],
    [
      "a single task, shared",
      { participants: [{ userId: 8, firstName: "Bo", lastName: "Lee" }] },
      "“Pay rent” will be removed for everyone it’s shared with. This can’t be undone.",
    ],
  ])("%s: “Delete this task?” deletes with the mode all", async (_name, fields, body) => {
    const task = withTask(makeTask({ id: "5", title: "Pay rent", dueDate: TODAY, ...fields }));
    renderEditor("/tasks/5");
    await userEvent.click(screen.getByRole("button", { name: "Delete" }));
    const dialog = screen.getByRole("dialog", { name: "Delete this task?" });
    expect(dialog.querySelector(".dialog-body")?.textContent).toBe(body);
    await userEvent.click(within(dialog).getByRole("button", { name: "Delete task" }));
    await waitFor(() => expect(where()).toBe("/tasks"));
    expect(store().deleteTask).toHaveBeenCalledWith(task, "all");
  });

  it("a repeating task: the dialog opens on single each time; the chosen mode is sent; a failure stays in the dialog", async () => {
    const task = withTask(makeTask({ id: "5", title: "Stretch", frequency: "daily", dueDate: TODAY }));
    const deleteTask = vi.fn(async () => Promise.reject(new ApiError("Nope", 500)));
    setStore({ deleteTask });
    renderEditor("/tasks/5");
    const open = async () => {
      await userEvent.click(screen.getByRole("button", { name: "Delete" }));
      return screen.getByRole("dialog", { name: "Delete recurring task" });
    };
    let dialog = await open();
    expect(dialog.querySelector(".dialog-body")?.textContent).toBe("“Stretch” repeats daily. What should be deleted?");
    const checked = () => within(dialog).getAllByRole("radio").find((r) => r.getAttribute("aria-checked") === "true")?.textContent;
    expect(checked()).toBe(`Only this occurrenceJust ${TODAY}`);
    await userEvent.click(within(dialog).getByRole("radio", { name: /All occurrences/ }));
    await userEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    dialog = await open();
    expect(checked()).toMatch(/^Only this occurrence/);
    await userEvent.click(within(dialog).getByRole("radio", { name: /This and future/ }));
    await userEvent.click(within(dialog).getByRole("button", { name: "Delete" }));
    await within(dialog).findByText("Nope");
    expect(deleteTask).toHaveBeenCalledWith(task, "future");
    expect(screen.queryByLabelText("where")).toBeNull();

    setStore({ deleteTask: vi.fn(async () => Promise.reject(new TaskReloadError(new ApiError("down", 500)))) });
    await userEvent.click(within(dialog).getByRole("button", { name: "Delete" }));
    await waitFor(() => expect(where()).toBe("/tasks"));
    expect(store().notify).toHaveBeenCalledWith("Task deleted, but your task list could not be refreshed.");
  });
});
