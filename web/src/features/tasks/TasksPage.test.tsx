// The day view against a stand-in store whose fields a test sets: what the
// page lists, in which order, what it calls and where it goes.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import type { Task } from "../../api";
import { ApiError } from "../../api";
import { setStore, setUpUser, store } from "../../../tests/support/standInStore";
import { TasksPage } from "./TasksPage";
import { done, makeTask, theirs } from "../../../tests/support/tasks";

vi.mock("../../store", async (importOriginal) => {
  const actual = await importOriginal<typeof import("../../store")>();
  const fake = await import("../../../tests/support/standInStore");
  return { ...actual, useApp: fake.useFakeApp, useElapsed: fake.useFakeElapsed };
});

// Friday 14 March 2025, noon in London (the test user's zone).
const TODAY = "2025-03-14";
const YESTERDAY = "2025-03-13";
const TOMORROW = "2025-03-15";

function Elsewhere() {
  const location = useLocation();
  return (
    <div aria-label="elsewhere">
      {location.pathname}
      {location.state ? ` ${JSON.stringify(location.state)}` : ""}
    </div>
  );
}

function renderPage(path = "/tasks") {
  return render(
    <MemoryRouter initialEntries={[path]}>
      <Routes>
        <Route path="/tasks" element={<TasksPage />} />
        <Route path="*" element={<Elsewhere />} />
      </Routes>
    </MemoryRouter>,
  );
}

const elsewhere = () => screen.getByLabelText("elsewhere").textContent;
/** The line above the page's heading: the selected date. */
const eyebrow = () => screen.getByRole("heading", { level: 1 }).previousElementSibling?.textContent;
/** The week strip's seven days, each a button named by its date. */
const weekDays = () => screen.getAllByRole("button", { name: /^(Monday|Tuesday|Wednesday|Thursday|Friday|Saturday|Sunday), / });
/** The head of the Anytime section, named by its title, its line and its count; none without the section. */
const anytimeHead = () => screen.queryByRole("button", { name: /^Anytime/ });
/** The list the Anytime head controls, while it is open. */
const anytimeList = () => {
  const id = anytimeHead()?.getAttribute("aria-controls");
  return id ? document.getElementById(id) : null;
};
const MARK = /^Mark “(.*)” (?:not )?done$/;
/** The titles of the task rows, by their done toggles: the day's list (outside Anytime), or those of Anytime. */
function rowTitles(where: "day" | "anytime" = "day"): string[] {
  const list = anytimeList();
  const checks =
    where === "anytime"
      ? list
        ? within(list).queryAllByRole("checkbox", { name: MARK })
        : []
      : screen.queryAllByRole("checkbox", { name: MARK }).filter((check) => !list?.contains(check));
  return checks.map((check) => MARK.exec(check.getAttribute("aria-label") ?? "")![1]);
}
/** A row's meta line: what its open button says after the title. */
const metaOf = (title: string) => screen.getByRole("button", { name: new RegExp(`^${title}`) }).textContent!.slice(title.length);
const tab = (name: RegExp) => screen.getByRole("tab", { name });
/** The count a tab shows after its label; null when it shows none. */
const tabCount = (label: string) => tab(new RegExp(`^${label}`)).textContent!.slice(label.length) || null;
/** The skeletons while a date loads: the list's first, then the glance card's. */
const loading = () => screen.queryAllByLabelText("Loading");
const glance = () => screen.getByRole("heading", { name: "Your day, at a glance" }).closest("section")!;
const ring = () => within(glance()).queryByRole("img", { name: /% complete$/ });
const focusRow = () => within(glance()).getByRole("button", { name: /^(Focus goal|Focused on these)/ });

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date("2025-03-14T12:00:00Z"));
  setUpUser({ tasksByDate: {}, undatedTasks: [], sharedTasks: [] });
});

afterEach(() => {
  vi.useRealTimers();
});

describe("the head and the week strip", () => {
  it("today: the eyebrow, the heading, no Today button, the date input and the strip", () => {
    renderPage();
    expect(eyebrow()).toBe("Today · Friday, March 14");
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Make space for what matters.");
    expect(screen.queryByRole("button", { name: "Today" })).toBeNull();
    expect((screen.getByLabelText("Jump to date") as HTMLInputElement).value).toBe(TODAY);

    const days = weekDays();
    expect(days.map((d) => d.getAttribute("aria-label"))).toEqual([
      "Monday, March 10",
      "Tuesday, March 11",
      "Wednesday, March 12",
      "Thursday, March 13",
      "Friday, March 14 (today)",
      "Saturday, March 15",
      "Sunday, March 16",
    ]);
    expect(days.map((d) => d.textContent)).toEqual(["Mon10", "Tue11", "Wed12", "Thu13", "Fri14", "Sat15", "Sun16"]);
    expect(days.map((d) => d.getAttribute("aria-pressed"))).toEqual(["false", "false", "false", "false", "true", "false", "false"]);
    expect(days[4].className).toBe("day today");
    expect(days[0].className).toBe("day");
  });

  it("an earlier day looks back, a later one plans ahead, and Today comes back", async () => {
    const user = userEvent.setup();
    renderPage();
    await user.click(screen.getByRole("button", { name: "Thursday, March 13" }));
    expect(eyebrow()).toBe("Thursday, March 13");
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("A look back at the day.");
    expect(screen.getByRole("button", { name: "Thursday, March 13" }).getAttribute("aria-pressed")).toBe("true");

    await user.click(screen.getByRole("button", { name: "Saturday, March 15" }));
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Plan ahead, gently.");

    await user.click(screen.getByRole("button", { name: "Today" }));
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Make space for what matters.");
    expect(store().refreshTasks).toHaveBeenCalledWith(YESTERDAY);
    expect(store().refreshTasks).toHaveBeenCalledWith(TOMORROW);
  });

  it("the week buttons step seven days across a month end", async () => {
    const user = userEvent.setup();
    renderPage();
    await user.click(screen.getByRole("button", { name: "Next week" }));
    await user.click(screen.getByRole("button", { name: "Next week" }));
    await user.click(screen.getByRole("button", { name: "Next week" }));
    expect(eyebrow()).toBe("Friday, April 4");
    const labels = weekDays().map((d) => d.getAttribute("aria-label"));
    expect(labels[0]).toBe("Monday, March 31");
    expect(labels[6]).toBe("Sunday, April 6");
    await user.click(screen.getByRole("button", { name: "Previous week" }));
    expect(eyebrow()).toBe("Friday, March 28");
    expect(store().refreshTasks).toHaveBeenCalledWith("2025-04-04");
  });

  it("the date input jumps to the date and ignores a cleared input", () => {
    renderPage();
    const input = screen.getByLabelText("Jump to date") as HTMLInputElement;
    fireEvent.change(input, { target: { value: "2026-01-01" } });
    expect(eyebrow()).toBe("Thursday, January 1");
    expect(screen.getByRole("button", { name: "Monday, December 29" })).toBeTruthy();
    fireEvent.change(input, { target: { value: "" } });
    expect(eyebrow()).toBe("Thursday, January 1");
    expect(input.value).toBe("2026-01-01");
  });
});

describe("the loads", () => {
  it("opening loads today, yesterday and the open undated tasks; the tabs choose the undated status", async () => {
    const user = userEvent.setup();
    renderPage();
    expect(store().refreshTasks).toHaveBeenCalledWith(TODAY);
    expect(store().refreshTasks).toHaveBeenCalledWith(YESTERDAY);
    expect(store().refreshUndated).toHaveBeenLastCalledWith("open");
    await user.click(tab(/^Done/));
    expect(store().refreshUndated).toHaveBeenLastCalledWith("all");
    await user.click(tab(/^All/));
    expect(store().refreshUndated).toHaveBeenLastCalledWith("all");
    await user.click(tab(/^Shared/));
    expect(store().refreshUndated).toHaveBeenLastCalledWith("open");
  });

  it("a failed load shows its text, or the page's own sentence; the skeleton stays", async () => {
    setStore({ refreshTasks: vi.fn(async (date: string) => {
      if (date === TODAY) throw new ApiError("The service is resting.", 503);
      if (date === TOMORROW) throw new Error("");
    }) });
    const user = userEvent.setup();
    renderPage();
    expect((await screen.findByRole("alert")).textContent).toBe("The service is resting.");
    expect(loading()).toHaveLength(2);
    await user.click(screen.getByRole("button", { name: "Saturday, March 15" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Could not load tasks");
    await user.click(screen.getByRole("button", { name: "Sunday, March 16" }));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("a date already loaded shows its list at once while it reloads", () => {
    setStore({ tasksByDate: { [TODAY]: [makeTask({ title: "Stored" })] }, refreshTasks: vi.fn(() => new Promise<void>(() => {})) });
    renderPage();
    expect(rowTitles()).toEqual(["Stored"]);
  });
});

describe("the day list", () => {
  it("lists 09:30, 14:00 and the untimed ones in the service's order, with their meta", () => {
    setStore({
      tasksByDate: {
        [TODAY]: [
          makeTask({ title: "Untimed first", dueDate: TODAY }),
          makeTask({ title: "Afternoon", dueDate: TODAY, dueTime: "14:00", reminderDate: TODAY, reminderTime: "13:45" }),
          makeTask({ title: "Untimed second", dueDate: TODAY, frequency: "daily" }),
          makeTask({ title: "Morning", dueDate: TODAY, dueTime: "09:30", taskTypeId: 2 }),
        ],
      },
    });
    renderPage();
    expect(rowTitles()).toEqual(["Morning", "Afternoon", "Untimed first", "Untimed second"]);
    const metas = ["Morning", "Afternoon", "Untimed first", "Untimed second"].map(metaOf);
    expect(metas).toEqual(["09:30💼 Career", "14:0013:45", "Anytime", "AnytimeDaily"]);
  });

  it("the tabs filter by state and count the day; the category filter narrows the list", async () => {
    setStore({
      tasksByDate: {
        [TODAY]: [
          makeTask({ title: "Run", dueDate: TODAY, tags: [{ name: "Health", color: null }] }),
          makeTask({ title: "Report", dueDate: TODAY, taskTypeId: 2, ...done }),
          makeTask({ title: "Swim", dueDate: TODAY, taskTypeId: 5, ...done }),
          makeTask({ title: "Call", dueDate: TODAY }),
        ],
      },
      sharedTasks: [makeTask({ title: "Theirs", dueDate: "2025-06-01", ...theirs })],
    });
    const user = userEvent.setup();
    renderPage();
    expect([tabCount("Open"), tabCount("Done"), tabCount("All"), tabCount("Shared")]).toEqual(["2", "2", "4", "1"]);
    expect(rowTitles()).toEqual(["Run", "Call"]);
    await user.click(tab(/^Done/));
    expect(rowTitles()).toEqual(["Report", "Swim"]);
    await user.click(tab(/^All/));
    expect(rowTitles()).toEqual(["Run", "Report", "Swim", "Call"]);
    await user.selectOptions(screen.getByLabelText("Filter by category"), "5");
    expect(rowTitles()).toEqual(["Run", "Swim"]);
    // The counts are the day's, whatever the category.
    expect(tabCount("All")).toBe("4");
  });

  it("the category select lists All categories and every category with its emoji", () => {
    renderPage();
    const options = [...(screen.getByLabelText("Filter by category") as HTMLSelectElement).options];
    expect(options.map((o) => [o.value, o.textContent])).toEqual([
      ["0", "All categories"],
      ["1", "🎓 Education"],
      ["2", "💼 Career"],
      ["3", "🚀 Business"],
      ["4", "💰 Finance"],
      ["5", "❤️ Health"],
      ["6", "🏡 Home & Personal"],
      ["7", "👨‍👩‍👧 Relationships"],
      ["8", "🙏 Spirituality"],
      ["9", "🎨 Recreation"],
      ["10", "🌍 Other"],
    ]);
  });

  it("a zero count is not shown", () => {
    setStore({ tasksByDate: { [TODAY]: [makeTask({ dueDate: TODAY })] } });
    renderPage();
    expect([tabCount("Open"), tabCount("Done"), tabCount("All"), tabCount("Shared")]).toEqual(["1", null, "1", null]);
  });

  it("the Shared tab lists every shared task whatever the date, without a skeleton, read-only", async () => {
    setStore({
      tasksByDate: {},
      sharedTasks: [
        makeTask({ title: "Later", dueDate: "2025-06-01", ...theirs }),
        makeTask({ title: "Earlier", dueDate: "2025-01-01", dueTime: "08:00", ...theirs, ...done }),
      ],
    });
    const user = userEvent.setup();
    renderPage();
    // The list's skeleton and the glance card's: the day was never loaded.
    expect(loading()).toHaveLength(2);
    await user.click(tab(/^Shared/));
    expect(loading()).toHaveLength(1);
    expect(within(glance()).getByLabelText("Loading")).toBeTruthy();
    expect(rowTitles()).toEqual(["Later", "Earlier"]);
    const check = screen.getByRole("checkbox", { name: "Mark “Later” done" }) as HTMLButtonElement;
    expect(check.disabled).toBe(true);
    expect(check.title).toBe("Only the owner can change this task");
    expect(metaOf("Later")).toContain("Shared with you");
    await user.click(screen.getByRole("button", { name: /^Later/ }));
    expect(elsewhere()).toBe(`/tasks/${store().sharedTasks[0].id}`);
  });
});

describe("the list card's empty states", () => {
  type DayKind = "empty" | "open" | "all done";
  const dayOf = (kind: DayKind): Task[] =>
    kind === "empty"
      ? []
      : kind === "open"
        ? [makeTask({ dueDate: TODAY, taskTypeId: 2 })]
        : [makeTask({ dueDate: TODAY, taskTypeId: 2, ...done })];

  const fresh = "fresh page";
  const category = "No tasks match this category. Try “All categories”.";

  // tab, the day, a category chosen (Health), today?, the title (or the fresh page), the text
  it.each<[string, DayKind, boolean, boolean, string, string | null]>([
    ["Open", "empty", false, true, fresh, null],
    ["Open", "empty", false, false, fresh, null],
    ["All", "empty", false, true, fresh, null],
    ["Open", "empty", true, true, "Nothing planned today", category],
    ["Open", "empty", true, false, "Nothing planned", category],
    ["Open", "all done", false, true, "All done for this day", "Every task on this day is complete. Nice work."],
    ["Open", "all done", true, false, "All done for this day", category],
    ["Open", "open", true, true, "All done for this day", category],
    ["Done", "empty", false, true, "Nothing completed yet", "Tasks you finish on this day will show up here."],
    ["Done", "open", false, true, "Nothing completed yet", "Tasks you finish on this day will show up here."],
    ["Done", "all done", true, true, "Nothing completed yet", category],
    ["All", "empty", true, true, "Nothing planned today", category],
    ["All", "empty", true, false, "Nothing planned", category],
    ["All", "open", true, false, "Nothing planned", category],
    ["Shared", "empty", false, true, "No shared tasks", "Tasks that friends share with you will appear here."],
    ["Shared", "open", false, false, "No shared tasks", "Tasks that friends share with you will appear here."],
    ["Shared", "empty", true, true, "No shared tasks", category],
  ])("%s, %s day, category %s, today %s: %s", async (tabName, kind, withCategory, onToday, title, text) => {
    const date = onToday ? TODAY : YESTERDAY;
    setStore({ tasksByDate: { [date]: dayOf(kind).map((t) => ({ ...t, dueDate: date })) } });
    const user = userEvent.setup();
    renderPage();
    if (!onToday) await user.click(screen.getByRole("button", { name: "Thursday, March 13" }));
    await user.click(tab(new RegExp(`^${tabName}`)));
    if (withCategory) await user.selectOptions(screen.getByLabelText("Filter by category"), "5");

    const emptyTitles = /^(Nothing planned|All done for this day|Nothing completed yet|No shared tasks)/;
    if (title === fresh) {
      expect(screen.queryByText(emptyTitles)).toBeNull();
      expect(screen.getByRole("heading", { level: 2, name: /^A fresh page/ }).textContent).toBe(onToday ? "A fresh page for today" : "A fresh page");
      return;
    }
    expect(screen.queryByRole("heading", { name: /^A fresh page/ })).toBeNull();
    expect(screen.getByText(emptyTitles).textContent).toBe(title);
    expect(screen.getByText(text!)).toBeTruthy();
  });

  it("the fresh page: the picture, the text, the button and the three starter chips with their router state", async () => {
    setStore({ tasksByDate: { [TODAY]: [] } });
    const user = userEvent.setup();
    const first = renderPage();
    const img = screen.getByRole("presentation");
    expect([img.getAttribute("src"), img.getAttribute("alt"), img.className, img.getAttribute("width")]).toEqual([
      "/art/tasks-notebook.jpg",
      "",
      "illo-notebook-img",
      "640",
    ]);
    expect(screen.getByText("Add one task. Give your day a starting point.")).toBeTruthy();
    expect(screen.getByText("Need a place to start?")).toBeTruthy();
    const chips = ["A work task", "A personal goal", "A daily habit"].map((name) => screen.getByRole("button", { name }));
    expect(chips.map((c) => [c.textContent, c.className])).toEqual([
      ["A work task", "starter-chip tone-mint"],
      ["A personal goal", "starter-chip tone-peach"],
      ["A daily habit", "starter-chip tone-sage"],
    ]);

    const expectations: [string, unknown][] = [
      ["Create your first task", { date: TODAY }],
      ["A work task", { date: TODAY, categoryId: 2 }],
      ["A personal goal", { date: TODAY, categoryId: 5 }],
      ["A daily habit", { date: TODAY, frequency: "daily" }],
      ["New task", { date: TODAY }],
    ];
    first.unmount();
    for (const [name, state] of expectations) {
      const view = renderPage();
      await user.click(screen.getByRole("button", { name }));
      expect(elsewhere()).toBe(`/tasks/new ${JSON.stringify(state)}`);
      view.unmount();
    }
  });

  it("New task carries the selected date", async () => {
    const user = userEvent.setup();
    renderPage();
    await user.click(screen.getByRole("button", { name: "Saturday, March 15" }));
    await user.click(screen.getByRole("button", { name: "New task" }));
    expect(elsewhere()).toBe(`/tasks/new {"date":"${TOMORROW}"}`);
  });

  it("the skeleton shows four lines while the date was never loaded", () => {
    renderPage();
    const [list, side] = loading();
    expect(list.getAttribute("aria-busy")).toBe("true");
    expect(list.children).toHaveLength(4);
    expect(within(glance()).getByLabelText("Loading")).toBe(side);
    expect(ring()).toBeNull();
  });
});

describe("the done toggle", () => {
  it("marks an open task Completed and a done one Pending; busy while it runs", async () => {
    let finish!: () => void;
    const setTaskStatus = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    const open = makeTask({ title: "Open one", dueDate: TODAY });
    const closed = makeTask({ title: "Closed one", dueDate: TODAY, ...done });
    setStore({ tasksByDate: { [TODAY]: [open, closed] }, setTaskStatus });
    const user = userEvent.setup();
    renderPage();
    await user.click(tab(/^All/));

    const check = screen.getByRole("checkbox", { name: "Mark “Open one” done" }) as HTMLButtonElement;
    expect(check.getAttribute("aria-checked")).toBe("false");
    await user.click(check);
    expect(setTaskStatus).toHaveBeenLastCalledWith(open, "Completed");
    expect(check.getAttribute("aria-disabled")).toBe("true");
    await act(async () => finish());
    expect(check.getAttribute("aria-disabled")).toBeNull();

    const closedCheck = screen.getByRole("checkbox", { name: "Mark “Closed one” not done" });
    expect(closedCheck.getAttribute("aria-checked")).toBe("true");
    expect(closedCheck.firstElementChild?.tagName.toLowerCase()).toBe("svg");
    await user.click(closedCheck);
    expect(setTaskStatus).toHaveBeenLastCalledWith(closed, "Pending");
  });

  it("a failed toggle enables the row again and shows the failure's text", async () => {
    setStore({
      tasksByDate: { [TODAY]: [makeTask({ title: "Stuck", dueDate: TODAY })] },
      setTaskStatus: vi.fn(async () => {
        throw new ApiError("Task not found.", 404);
      }),
    });
    const user = userEvent.setup();
    renderPage();
    const check = screen.getByRole("checkbox", { name: "Mark “Stuck” done" }) as HTMLButtonElement;
    await user.click(check);
    expect(store().notify).toHaveBeenCalledWith("Task not found.");
    expect(check.disabled).toBe(false);

    setStore({ setTaskStatus: vi.fn(async () => Promise.reject(new Error(""))) });
    await user.click(check);
    expect(store().notify).toHaveBeenLastCalledWith("Could not update the task");
  });
});

describe("the carry-over banner", () => {
  /** The banner's sentence: "n unfinished from yesterday. Move it (them) to today?" */
  const banner = () => screen.queryByText(/from yesterday\. Move (it|them) to today\?$/);

  it("counts yesterday's unfinished tasks of the user's own, with it or them", () => {
    setStore({
      tasksByDate: {
        [TODAY]: [],
        [YESTERDAY]: [
          makeTask({ dueDate: YESTERDAY }),
          makeTask({ dueDate: YESTERDAY, ...done }),
          makeTask({ dueDate: YESTERDAY, ...theirs }),
        ],
      },
    });
    renderPage();
    expect(banner()!.textContent).toContain("1 unfinished from yesterday. Move it to today?");
    expect(within(banner()!).getByText("1 unfinished").tagName).toBe("STRONG");

    setStore({
      tasksByDate: { [TODAY]: [], [YESTERDAY]: [makeTask({ dueDate: YESTERDAY }), makeTask({ dueDate: YESTERDAY })] },
    });
    expect(banner()!.textContent).toContain("2 unfinished from yesterday. Move them to today?");
  });

  it("shows only on today, and Not now puts it away", async () => {
    setStore({ tasksByDate: { [TODAY]: [], [YESTERDAY]: [makeTask({ dueDate: YESTERDAY })] } });
    const user = userEvent.setup();
    renderPage();
    expect(banner()).not.toBeNull();
    await user.click(screen.getByRole("button", { name: "Thursday, March 13" }));
    expect(banner()).toBeNull();
    await user.click(screen.getByRole("button", { name: "Today" }));
    expect(banner()).not.toBeNull();
    await user.click(screen.getByRole("button", { name: "Not now" }));
    expect(banner()).toBeNull();
  });

  it("no candidates, no banner: yesterday's tasks are done or repeat", () => {
    const daily = makeTask({ id: "7", title: "Stretch", dueDate: YESTERDAY, frequency: "daily" });
    setStore({ tasksByDate: { [TODAY]: [], [YESTERDAY]: [makeTask({ dueDate: YESTERDAY, ...done }), daily] } });
    renderPage();
    expect(banner()).toBeNull();
  });

  it("Move to today saves every candidate at once with today's date and its reminder moved along", async () => {
    const a = makeTask({ id: "41", title: "A", dueDate: YESTERDAY, dueTime: "09:00", reminderDate: YESTERDAY, reminderTime: "08:30" });
    const b = makeTask({ id: "42", title: "B", dueDate: YESTERDAY, notes: "Bring the form", taskTypeId: 5 });
    const pending: (() => void)[] = [];
    const saveTask = vi.fn(() => new Promise<null>((resolve) => pending.push(() => resolve(null))));
    setStore({ tasksByDate: { [TODAY]: [], [YESTERDAY]: [a, b] }, saveTask });
    const user = userEvent.setup();
    renderPage();
    const move = screen.getByRole("button", { name: "Move to today" }) as HTMLButtonElement;
    await user.click(move);
    expect(saveTask).toHaveBeenCalledTimes(2);
    expect(saveTask).toHaveBeenCalledWith(
      expect.objectContaining({ title: "A", dueDate: TODAY, dueTime: "09:00", reminderDate: TODAY, reminderTime: "08:30" }),
      "41",
    );
    expect(saveTask).toHaveBeenCalledWith(
      expect.objectContaining({ title: "B", dueDate: TODAY, notes: "Bring the form", taskTypeId: 5, reminderDate: null }),
      "42",
    );
    expect(move.getAttribute("aria-busy")).toBe("true");
    await act(async () => pending[0]());
    expect(banner()).not.toBeNull();
    await act(async () => pending[1]());
    expect(banner()).toBeNull();
  });

  it("a failed move shows its text, stops being busy and keeps the banner with the tasks left", async () => {
    const a = makeTask({ id: "51", title: "A", dueDate: YESTERDAY });
    const b = makeTask({ id: "52", title: "B", dueDate: YESTERDAY });
    const saveTask = vi.fn(async (_input: unknown, id?: string | null) => {
      if (id === "52") throw new ApiError("Only the task’s owner can change it.", 403);
      // The store reloads both dates after a move.
      setStore({ tasksByDate: { [TODAY]: [{ ...a, dueDate: TODAY }], [YESTERDAY]: [b] } });
      return null;
    });
    setStore({ tasksByDate: { [TODAY]: [], [YESTERDAY]: [a, b] }, saveTask });
    const user = userEvent.setup();
    renderPage();
    await user.click(screen.getByRole("button", { name: "Move to today" }));
    expect(screen.getByRole("alert").textContent).toBe("Only the task’s owner can change it.");
    expect((screen.getByRole("button", { name: "Move to today" }) as HTMLButtonElement).disabled).toBe(false);
    expect(banner()!.textContent).toContain("1 unfinished from yesterday. Move it to today?");

    await user.click(screen.getByRole("button", { name: "Not now" }));
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("the Anytime section", () => {
  it("lists the undated tasks filtered like the tab, folds away and counts them", async () => {
    setStore({
      tasksByDate: { [TODAY]: [] },
      undatedTasks: [
        makeTask({ title: "Read a book" }),
        makeTask({ title: "Fix the bike", ...done }),
        makeTask({ title: "Their idea", ...theirs }),
      ],
      sharedTasks: [],
    });
    const user = userEvent.setup();
    renderPage();
    const head = anytimeHead()!;
    expect(head.getAttribute("aria-expanded")).toBe("true");
    expect(rowTitles("anytime")).toEqual(["Read a book", "Their idea"]);
    expect(rowTitles("day")).toEqual([]);
    expect(metaOf("Read a book")).toBe("No date");
    expect(within(head).getByLabelText("2 tasks").textContent).toBe("2");

    expect(head.getAttribute("aria-controls")).toBe("anytime-list");
    await user.click(head);
    expect(head.getAttribute("aria-expanded")).toBe("false");
    expect(anytimeList()).toBeNull();
    expect(screen.queryByRole("checkbox", { name: MARK })).toBeNull();
    await user.click(head);
    expect(anytimeList()).not.toBeNull();

    await user.click(tab(/^Done/));
    expect(rowTitles("anytime")).toEqual(["Fix the bike"]);
    expect(within(anytimeHead()!).getByLabelText("1 task")).toBeTruthy();

    await user.click(tab(/^Shared/));
    expect(rowTitles("anytime")).toEqual(["Their idea"]);

    await user.selectOptions(screen.getByLabelText("Filter by category"), "3");
    expect(anytimeHead()).toBeNull();
  });

  it("its rows toggle and open like the day's", async () => {
    const undated = makeTask({ id: "77", title: "Someday" });
    setStore({ tasksByDate: { [TODAY]: [] }, undatedTasks: [undated] });
    const user = userEvent.setup();
    renderPage();
    await user.click(screen.getByRole("checkbox", { name: "Mark “Someday” done" }));
    expect(store().setTaskStatus).toHaveBeenCalledWith(undated, "Completed");
    await user.click(screen.getByRole("button", { name: /^Someday/ }));
    expect(elsewhere()).toBe("/tasks/77");
  });

  it("#anytime opens the section and scrolls it into view on the next frame", async () => {
    const scrolled: unknown[] = [];
    vi.spyOn(Element.prototype, "scrollIntoView").mockImplementation(function (this: Element, options?: unknown) {
      scrolled.push([this.id, options]);
    });
    setStore({ tasksByDate: { [TODAY]: [] }, undatedTasks: [] });
    renderPage("/tasks#anytime");
    // Nothing to show: no section, nothing scrolls.
    await act(() => new Promise((resolve) => requestAnimationFrame(() => resolve(null))));
    expect(anytimeHead()).toBeNull();
    expect(scrolled).toEqual([]);

    setStore({ undatedTasks: [makeTask({ title: "Later" })] });
    expect(anytimeHead()).not.toBeNull();
    await act(() => new Promise((resolve) => requestAnimationFrame(() => resolve(null))));
    expect(scrolled).toEqual([["anytime", { behavior: "smooth", block: "start" }]]);
  });

  it("leaving the page before the frame cancels the scroll", () => {
    const frames: number[] = [];
    const request = window.requestAnimationFrame.bind(window);
    vi.spyOn(window, "requestAnimationFrame").mockImplementation((callback) => {
      const id = request(callback);
      frames.push(id);
      return id;
    });
    const cancel = vi.spyOn(window, "cancelAnimationFrame");
    setStore({ tasksByDate: { [TODAY]: [] }, undatedTasks: [makeTask({ title: "Later" })] });
    const view = renderPage("/tasks#anytime");
    expect(frames.length).toBeGreaterThan(0);
    view.unmount();
    expect(cancel).toHaveBeenCalledWith(frames[frames.length - 1]);
  });

  it("without the hash nothing scrolls", async () => {
    const scroll = vi.spyOn(Element.prototype, "scrollIntoView").mockImplementation(() => {});
    setStore({ tasksByDate: { [TODAY]: [] }, undatedTasks: [makeTask({ title: "Later" })] });
    renderPage("/tasks");
    await act(() => new Promise((resolve) => requestAnimationFrame(() => resolve(null))));
    expect(scroll).not.toHaveBeenCalled();
  });
});

describe("the glance card", () => {
  it("sums the day: ring, headline, counts, recurring, focus goal", () => {
    setStore({
      tasksByDate: {
        [TODAY]: [
          makeTask({ title: "A", dueDate: TODAY, ...done }),
          makeTask({ title: "B", dueDate: TODAY, frequency: "weekly" }),
          makeTask({ title: "C", dueDate: TODAY }),
        ],
      },
      streak: { qualifySeconds: 1200 },
    });
    renderPage();
    const card = within(glance());
    expect(card.getByText("Friday, March 14")).toBeTruthy();
    expect(card.getByRole("img").getAttribute("aria-label")).toBe("33% complete");
    expect(ring()!.textContent).toBe("33%");
    expect(card.getByText("Nice progress")).toBeTruthy();
    expect(card.getByText("1 of 3 tasks completed")).toBeTruthy();
    expect(card.getByText("1 recurring")).toBeTruthy();
    expect(focusRow().textContent).toBe("Focus goal20 min");
    expect(card.getByText(/A clear next step is enough\.$/).textContent).toBe("Keep it small. A clear next step is enough.");
  });

  it("an all-done day is 100 % and Everything done; an empty day is 0 % and ready", async () => {
    setStore({ tasksByDate: { [TODAY]: [makeTask({ dueDate: TODAY, ...done })], [YESTERDAY]: [] } });
    const user = userEvent.setup();
    renderPage();
    expect(ring()!.textContent).toBe("100%");
    expect(within(glance()).getByText("Everything done")).toBeTruthy();
    expect(within(glance()).queryByText(/recurring$/)).toBeNull();
    expect(screen.queryByRole("button", { name: "Focus on next task" })).toBeNull();
    // The Open tab of such a day:
    expect(screen.getByText("All done for this day")).toBeTruthy();

    await user.click(screen.getByRole("button", { name: "Thursday, March 13" }));
    expect(ring()!.textContent).toBe("0%");
    expect(within(glance()).getByText("Ready for your first win")).toBeTruthy();
    expect(within(glance()).getByText("0 of 0 tasks completed")).toBeTruthy();
  });

  it("the focus row: 15 min by default, the day's focus time when there is some; both go to /focus", async () => {
    setStore({ tasksByDate: { [TODAY]: [makeTask({ dueDate: TODAY })] }, streak: null });
    const user = userEvent.setup();
    renderPage();
    expect(focusRow().textContent).toBe("Focus goal15 min");
    setStore({
      tasksByDate: {
        [TODAY]: [
          makeTask({ dueDate: TODAY, totalFocusTimeSeconds: 3600 }),
          makeTask({ dueDate: TODAY, totalFocusTimeSeconds: 1800 }),
        ],
      },
    });
    expect(focusRow().textContent).toBe("Focused on these1h 30m");
    await user.click(focusRow());
    expect(elsewhere()).toBe("/focus");
  });

  it("Focus on next task goes to /focus with the first open task of the sorted day, only on today", async () => {
    setStore({
      tasksByDate: {
        [TODAY]: [
          makeTask({ id: "late", dueDate: TODAY, dueTime: "18:00" }),
          makeTask({ id: "early-done", dueDate: TODAY, dueTime: "07:00", ...done }),
          makeTask({ id: "noon", dueDate: TODAY, dueTime: "12:00" }),
        ],
        [TOMORROW]: [makeTask({ dueDate: TOMORROW })],
      },
    });
    const user = userEvent.setup();
    const view = renderPage();
    await user.click(screen.getByRole("button", { name: "Saturday, March 15" }));
    expect(screen.queryByRole("button", { name: "Focus on next task" })).toBeNull();
    view.unmount();
    renderPage();
    await user.click(screen.getByRole("button", { name: "Focus on next task" }));
    expect(elsewhere()).toBe('/focus {"taskId":"noon"}');
  });
});
