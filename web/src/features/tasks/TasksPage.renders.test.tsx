// Which rows of the day view render again when one task changes. Every row
// sits in a React Profiler of its own (inside the row's memo, so a row that
// is skipped reports nothing); the stand-in store reloads lists the way the
// real one does, with fresh objects for every task.
import { Profiler, memo, type ComponentProps, type ComponentType, type ProfilerOnRenderCallback } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { MemoryRouter, Route, Routes } from "react-router";
import { isTaskCompleted, type Task } from "../../api";
import { setStore, setUpUser, store } from "../../app/testing";
import { ROWS_PER_STEP } from "./DayListCard";
import { TasksPage } from "./TasksPage";
import { done, makeTask } from "./testing";

vi.mock("../../store", async (importOriginal) => {
  const actual = await importOriginal<typeof import("../../store")>();
  const fake = await import("../../app/testing");
  return { ...actual, useApp: fake.useFakeApp, useElapsed: fake.useFakeElapsed };
});

/** The ids of the rows rendered, in order, since the last `rendered.length = 0`. */
const rendered: string[] = [];
const onRowRender: ProfilerOnRenderCallback = (id) => {
  rendered.push(id);
};

vi.mock("./TaskRow", async (importOriginal) => {
  const actual = await importOriginal<typeof import("./TaskRow")>();
  // The memo as it ships, with a Profiler between it and the row itself.
  const shipped = actual.TaskRow as unknown as { type: ComponentType<ComponentProps<typeof actual.TaskRow>>; compare: null };
  const Row = shipped.type;
  const Profiled = memo((props: ComponentProps<typeof actual.TaskRow>) => (
    <Profiler id={props.task.id} onRender={onRowRender}>
      <Row {...props} />
    </Profiler>
  ));
  return { ...actual, TaskRow: Profiled };
});

const TODAY = "2025-03-14";

function renderPage() {
  return render(
    <MemoryRouter initialEntries={["/tasks"]}>
      <Routes>
        <Route path="/tasks" element={<TasksPage />} />
      </Routes>
    </MemoryRouter>,
  );
}

const copies = (tasks: readonly Task[] | null) => (tasks ?? []).map((task) => ({ ...task, tags: [...task.tags] }));

/** Reloads every list with fresh objects, the toggled task with its new status, as the store does after a save. */
function reloadWith(changed: Task, status: Task["status"]) {
  const swap = (task: Task) => (task.id === changed.id ? { ...task, status } : task);
  setStore({
    tasksByDate: Object.fromEntries(Object.entries(store().tasksByDate).map(([date, list]) => [date, copies(list).map(swap)])),
    undatedTasks: copies(store().undatedTasks).map(swap),
    sharedTasks: copies(store().sharedTasks).map(swap),
  });
}

const tabCount = (name: RegExp) => screen.getByRole("tab", { name }).querySelector(".tab-count")?.textContent ?? null;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date("2025-03-14T12:00:00Z"));
  const day = Array.from({ length: 40 }, (_, i) =>
    makeTask({ id: `d${i}`, title: `Day ${i}`, dueDate: TODAY, dueTime: `${String(8 + (i % 10)).padStart(2, "0")}:${i % 6}0`, ...(i % 4 === 0 ? done : {}) }),
  );
  const undated = Array.from({ length: 20 }, (_, i) => makeTask({ id: `u${i}`, title: `Someday ${i}` }));
  setUpUser({
    tasksByDate: { [TODAY]: day, "2025-03-13": [] },
    undatedTasks: undated,
    sharedTasks: [],
    setTaskStatus: vi.fn(async (task: Task, status: Task["status"]) => reloadWith(task, status)),
  });
  rendered.length = 0;
});

afterEach(() => {
  vi.useRealTimers();
});

describe("one done toggle renders only its own row", () => {
  // the tab, the row ticked, whether it stays in the list
  it.each<[string, string, boolean]>([
    ["Open", "d1", false],
    ["All", "d1", true],
    ["All", "d0", true],
    ["Open", "u3", false],
    ["All", "u3", true],
  ])("%s tab, row %s", async (tabName, id, stays) => {
    const user = userEvent.setup();
    renderPage();
    await user.click(screen.getByRole("tab", { name: new RegExp(`^${tabName}`) }));
    const before = [store().tasksByDate[TODAY], store().undatedTasks ?? []].flat().find((task) => task.id === id)!;
    const wasDone = isTaskCompleted(before);
    const [open, closed] = [tabCount(/^Open/), tabCount(/^Done/)];
    rendered.length = 0;

    await user.click(screen.getByRole("checkbox", { name: `Mark “${before.title}” ${wasDone ? "not done" : "done"}` }));

    expect(store().setTaskStatus).toHaveBeenCalledTimes(1);
    // Busy, the reloaded task, no longer busy: that row and no other (a row
    // that leaves the list may go before it shows busy).
    expect(new Set(rendered)).toEqual(new Set(stays ? [id] : rendered.length ? [id] : []));
    expect(rendered.length).toBeLessThanOrEqual(3);
    const checks = screen.queryAllByRole("checkbox", { name: new RegExp(`^Mark “${before.title}”`) });
    expect(checks.map((check) => check.getAttribute("aria-checked"))).toEqual(stays ? [String(!wasDone)] : []);
    if (id.startsWith("d")) {
      // The counts follow the day.
      const shift = wasDone ? 1 : -1;
      expect([tabCount(/^Open/), tabCount(/^Done/)]).toEqual([String(Number(open) + shift), String(Number(closed) - shift)]);
    }
  });
});

describe("what else renders no row", () => {
  it.each<[string, () => void]>([
    ["a reload that brings the same tasks as fresh objects", () => reloadWith(makeTask({ id: "none" }), "Pending")],
    ["a change to another date's list", () => setStore({ tasksByDate: { ...store().tasksByDate, "2025-03-20": [makeTask({ dueDate: "2025-03-20" })] } })],
    ["a store change the page does not show", () => setStore({ notice: "Saved." })],
  ])("%s", (_name, change) => {
    renderPage();
    expect(rendered.length).toBe(50);
    rendered.length = 0;
    change();
    expect(rendered).toEqual([]);
  });

  it("folding the Anytime section away and back renders only its rows, not the day's", async () => {
    const user = userEvent.setup();
    renderPage();
    const head = screen.getByRole("button", { name: /Anytime/ });
    await user.click(head);
    rendered.length = 0;
    await user.click(head);
    expect(rendered.every((id) => id.startsWith("u"))).toBe(true);
    expect(rendered).toHaveLength(20);
  });
});

describe("a change in one task's data renders that row", () => {
  it("a new title for one task of the day: its row alone, showing the new title", () => {
    renderPage();
    rendered.length = 0;
    const list = copies(store().tasksByDate[TODAY]).map((task) => (task.id === "d5" ? { ...task, title: "Renamed" } : task));
    setStore({ tasksByDate: { ...store().tasksByDate, [TODAY]: list } });
    expect(rendered).toEqual(["d5"]);
    expect(screen.getByRole("checkbox", { name: "Mark “Renamed” done" })).toBeTruthy();
  });
});

describe("a list longer than a step", () => {
  it("shows a step of rows at once and the rest in later steps, each rendering only its new rows", async () => {
    const long = Array.from({ length: ROWS_PER_STEP * 2 + 30 }, (_, i) =>
      makeTask({ id: `l${i}`, title: `Long ${String(i).padStart(3, "0")}`, dueDate: TODAY }),
    );
    setStore({ tasksByDate: { [TODAY]: long }, undatedTasks: [] });
    renderPage();
    const titles = () => [...document.querySelectorAll(".card-flush .task-row .task-title")].map((el) => el.textContent);
    expect(titles()).toEqual(long.slice(0, ROWS_PER_STEP).map((task) => task.title));
    await waitFor(() => expect(titles()).toHaveLength(long.length), { timeout: 10_000 });
    expect(titles()).toEqual(long.map((task) => task.title));
    // Every row rendered once: the steps leave the rows already there alone.
    expect(rendered).toEqual(long.map((task) => task.id));

    // Once there, a toggle renders its row only.
    rendered.length = 0;
    await userEvent.setup().click(screen.getByRole("checkbox", { name: "Mark “Long 150” done" }));
    expect(new Set(rendered)).toEqual(rendered.length ? new Set(["l150"]) : new Set());
    expect(titles()).toHaveLength(long.length - 1);
  });
});
