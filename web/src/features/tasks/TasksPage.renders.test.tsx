// Which rows of the day view render again when one task changes. Every row
// sits in a React Profiler of its own (inside the row's memo, so a row that
// is skipped reports nothing); the stand-in store reloads lists the way the
// real one does, with fresh objects for every task.
import { Profiler, memo, type ComponentProps, type ComponentType, type ProfilerOnRenderCallback } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { MemoryRouter, Route, Routes } from "react-router";
import { isTaskCompleted, type Task } from "../../api";
import { setStore, setUpUser, store } from "../../../tests/support/standInStore";
import { WINDOW_AFTER } from "./TaskRows";
import { TasksPage } from "./TasksPage";
import { done, makeTask } from "../../../tests/support/tasks";

vi.mock("../../store", async (importOriginal) => {
  const actual = await importOriginal<typeof import("../../store")>();
  const fake = await import("../../../tests/support/standInStore");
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

describe("a list longer than the window", () => {
  const long = Array.from({ length: WINDOW_AFTER * 4 }, (_, i) =>
    makeTask({ id: `l${i}`, title: `Long ${String(i).padStart(3, "0")}`, dueDate: TODAY }),
  );
  const ROW = 65;
  const titles = () => [...document.querySelectorAll(".card-flush .task-row .task-title")].map((el) => el.textContent);
  const gaps = () => [...document.querySelectorAll<HTMLElement>(".card-flush .task-window-gap")].map((el) => parseFloat(el.style.height));
  /** Puts the list's top `y` pixels above the viewport, as scrolling down by that much would. */
  function scrollListTo(y: number) {
    const list = document.querySelector<HTMLElement>(".card-flush .task-window")!;
    list.getBoundingClientRect = () => ({ top: -y, bottom: long.length * ROW - y, left: 0, right: 0, width: 0, height: 0, x: 0, y: -y, toJSON() {} });
    act(() => {
      window.dispatchEvent(new Event("scroll"));
    });
  }

  beforeEach(() => {
    setStore({ tasksByDate: { [TODAY]: long }, undatedTasks: [] });
  });

  it("puts only the rows near the viewport on the page, with room kept for the rest", () => {
    renderPage();
    const shown = titles();
    expect(shown[0]).toBe("Long 000");
    expect(shown.length).toBeGreaterThan(10);
    expect(shown.length).toBeLessThan(60);
    expect(shown).toEqual(long.slice(0, shown.length).map((task) => task.title));
    expect(gaps()).toEqual([(long.length - shown.length) * ROW]);
    expect(rendered).toEqual(long.slice(0, shown.length).map((task) => task.id));
  });

  it("scrolling brings the rows there onto the page and renders only those new to it", () => {
    renderPage();
    scrollListTo(300 * ROW);
    const shown = titles();
    const first = long.findIndex((task) => task.title === shown[0]);
    expect(first).toBeGreaterThan(250);
    expect(first).toBeLessThanOrEqual(300);
    expect(shown).toContain("Long 300");
    expect(shown).toEqual(long.slice(first, first + shown.length).map((task) => task.title));
    expect(gaps()).toEqual([first * ROW, (long.length - first - shown.length) * ROW]);

    rendered.length = 0;
    scrollListTo(300 * ROW + 2 * ROW);
    expect(rendered.every((id) => Number(id.slice(1)) > first + shown.length - 1)).toBe(true);
  });

  it("a toggle in a scrolled list renders its row and at most the one that comes into the window", async () => {
    renderPage();
    scrollListTo(300 * ROW);
    rendered.length = 0;
    await userEvent.setup().click(screen.getByRole("checkbox", { name: "Mark “Long 305” done" }));
    expect(rendered.length).toBeLessThanOrEqual(3);
    expect(rendered.filter((id) => id !== "l305").length).toBeLessThanOrEqual(1);
    expect(titles()).not.toContain("Long 305");
    expect(tabCount(/^Open/)).toBe(String(long.length - 1));
  });

  it("the row holding the focus stays on the page when scrolled far away, in its place", () => {
    renderPage();
    scrollListTo(300 * ROW);
    const check = screen.getByRole("checkbox", { name: "Mark “Long 305” done" });
    act(() => check.focus());
    scrollListTo(0);
    expect(document.activeElement).toBe(check);
    expect(check.isConnected).toBe(true);
    const shown = titles();
    expect(shown[0]).toBe("Long 000");
    expect(shown[shown.length - 1]).toBe("Long 305");
    const near = shown.length - 1;
    expect(gaps()).toEqual([(305 - near) * ROW, (long.length - 306) * ROW]);

    // Once the focus leaves the list, the row leaves with the rest.
    act(() => check.blur());
    expect(titles()).not.toContain("Long 305");
  });
});
