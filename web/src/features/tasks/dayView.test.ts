import { describe, expect, it } from "vitest";
import {
  anytimeList,
  carryOverCandidates,
  dayCounts,
  dayList,
  daysBetween,
  focusGoalMinutes,
  glanceOf,
  movedToDate,
  visibleList,
  weekOf,
  type TaskTab,
} from "./dayView";
import { done, makeTask, theirs } from "../../../tests/support/tasks";

const ids = (tasks: readonly { id: string }[]) => tasks.map((t) => t.id);
const health = [{ name: "Health", color: null }];

describe("dayList", () => {
  it("is the date's entry sorted by due time, untimed in the service's order, and leaves the store's list alone", () => {
    const stored = [
      makeTask({ id: "a", title: "Untimed A" }),
      makeTask({ id: "b", dueTime: "14:00" }),
      makeTask({ id: "c", title: "Untimed B" }),
      makeTask({ id: "d", dueTime: "09:30" }),
    ];
    const byDate = { "2025-03-14": stored };
    expect(ids(dayList(byDate, "2025-03-14"))).toEqual(["d", "b", "a", "c"]);
    expect(ids(stored)).toEqual(["a", "b", "c", "d"]);
  });

  it("is empty while the date is not loaded", () => {
    expect(dayList({}, "2025-03-14")).toEqual([]);
  });
});

describe("visibleList", () => {
  const day = [
    makeTask({ id: "open-career", taskTypeId: 2 }),
    makeTask({ id: "done-career", taskTypeId: 2, ...done }),
    makeTask({ id: "open-health-tag", tags: health }),
    makeTask({ id: "done-none", ...done }),
    makeTask({ id: "open-none" }),
  ];
  const shared = [
    makeTask({ id: "s1", dueDate: "2025-01-02", ...theirs, taskTypeId: 5 }),
    makeTask({ id: "s2", dueDate: "2030-06-01", ...theirs, ...done }),
  ];

  it.each<[TaskTab, number, string[]]>([
    ["open", 0, ["open-career", "open-health-tag", "open-none"]],
    ["done", 0, ["done-career", "done-none"]],
    ["all", 0, ["open-career", "done-career", "open-health-tag", "done-none", "open-none"]],
    ["open", 2, ["open-career"]],
    ["done", 2, ["done-career"]],
    ["all", 5, ["open-health-tag"]],
    ["all", 9, []],
    // The shared tab: every shared task whatever its date and state, in the service's order.
    ["shared", 0, ["s1", "s2"]],
    ["shared", 5, ["s1"]],
  ])("on %s with category %i", (tab, category, expected) => {
    expect(ids(visibleList(day, shared, tab, category))).toEqual(expected);
  });
});

describe("anytimeList", () => {
  const undated = [
    makeTask({ id: "mine-open", taskTypeId: 1 }),
    makeTask({ id: "mine-done", ...done }),
    makeTask({ id: "theirs-open", ...theirs, tags: health }),
    makeTask({ id: "theirs-also-shared", ...theirs }),
    makeTask({ id: "theirs-done", ...theirs, ...done }),
  ];
  const shared = [makeTask({ id: "theirs-also-shared", ...theirs })];

  it.each<[TaskTab, number, string[]]>([
    ["open", 0, ["mine-open", "theirs-open", "theirs-also-shared"]],
    ["done", 0, ["mine-done", "theirs-done"]],
    ["all", 0, ["mine-open", "mine-done", "theirs-open", "theirs-also-shared", "theirs-done"]],
    // Shared: none of the user's own, nothing already in the shared list, any state.
    ["shared", 0, ["theirs-open", "theirs-done"]],
    ["shared", 5, ["theirs-open"]],
    ["open", 1, ["mine-open"]],
    ["all", 3, []],
  ])("on %s with category %i", (tab, category, expected) => {
    expect(ids(anytimeList(undated, shared, tab, category))).toEqual(expected);
  });

  it("is empty while the undated list is not loaded", () => {
    expect(anytimeList(null, [], "all", 0)).toEqual([]);
  });
});

describe("carryOverCandidates", () => {
  it("keeps yesterday's unfinished tasks of the user's own that do not repeat", () => {
    const yesterday = [
      makeTask({ id: "mine-open" }),
      makeTask({ id: "mine-done", ...done }),
      makeTask({ id: "theirs-open", ...theirs }),
      makeTask({ id: "mine-open-2", status: "pending" }),
      // Moving one would move its whole series; the next occurrence comes anyway.
      makeTask({ id: "daily", frequency: "daily" }),
      makeTask({ id: "weekly", frequency: "weekly", daysOfWeek: "2" }),
      makeTask({ id: "monthly", frequency: "monthly", dayOfMonth: 30 }),
    ];
    expect(ids(carryOverCandidates(yesterday))).toEqual(["mine-open", "mine-open-2"]);
  });

  it("has none while yesterday is not loaded", () => {
    expect(carryOverCandidates(undefined)).toEqual([]);
  });
});

describe("movedToDate", () => {
  it("moves the due date and the reminder date by the same days, keeping everything else", () => {
    const task = makeTask({
      id: "9",
      title: "Call the bank",
      dueDate: "2025-02-28",
      dueTime: "09:30",
      reminderDate: "2025-02-27",
      reminderTime: "18:00",
      frequency: "weekly",
      daysOfWeek: "5",
      taskTypeId: 4,
      tags: [{ name: "Finance", color: "#123456" }],
    });
    expect(movedToDate(task, "2025-03-01")).toMatchObject({
      title: "Call the bank",
      dueDate: "2025-03-01",
      dueTime: "09:30",
      reminderDate: "2025-02-28",
      reminderTime: "18:00",
      frequency: "weekly",
      daysOfWeek: "5",
      taskTypeId: 4,
      tags: [{ name: "Finance", color: "#123456" }],
      status: "Pending",
    });
  });

  it("a reminder on the due day stays on the due day, across a year end", () => {
    const task = makeTask({ dueDate: "2025-12-31", reminderDate: "2025-12-31", reminderTime: "08:00" });
    expect(movedToDate(task, "2026-01-01")).toMatchObject({ dueDate: "2026-01-01", reminderDate: "2026-01-01" });
  });

  it("a task without a reminder gets none", () => {
    expect(movedToDate(makeTask({ dueDate: "2025-03-13" }), "2025-03-14")).toMatchObject({
      dueDate: "2025-03-14",
      reminderDate: null,
      reminderTime: null,
    });
  });
});

describe("daysBetween", () => {
  it.each([
    ["2025-03-13", "2025-03-14", 1],
    ["2025-03-14", "2025-03-13", -1],
    ["2024-02-28", "2024-03-01", 2],
    ["2025-12-31", "2026-01-01", 1],
    // A day on which clocks change is still one day.
    ["2025-03-29", "2025-03-31", 2],
  ])("%s to %s is %i", (from, to, n) => {
    expect(daysBetween(from, to)).toBe(n);
  });
});

describe("weekOf", () => {
  it.each([
    ["a Wednesday", "2025-03-12", "2025-03-10", "2025-03-16"],
    ["a Monday starts its own week", "2025-03-10", "2025-03-10", "2025-03-16"],
    ["a Sunday ends the week that began six days earlier", "2025-03-16", "2025-03-10", "2025-03-16"],
    ["across a month end", "2025-05-01", "2025-04-28", "2025-05-04"],
    ["across a year end", "2026-01-01", "2025-12-29", "2026-01-04"],
    ["a Sunday on New Year's Day", "2023-01-01", "2022-12-26", "2023-01-01"],
    ["across a leap day", "2024-03-01", "2024-02-26", "2024-03-03"],
    ["the last day of February, common year", "2025-02-28", "2025-02-24", "2025-03-02"],
  ])("%s (%s) runs %s to %s", (_name, date, monday, sunday) => {
    const week = weekOf(date);
    expect(week).toHaveLength(7);
    expect(week[0]).toBe(monday);
    expect(week[6]).toBe(sunday);
    expect(week).toContain(date);
    for (let i = 1; i < 7; i++) expect(daysBetween(week[i - 1], week[i])).toBe(1);
  });

  it("lists every day of a week that crosses a year end", () => {
    expect(weekOf("2025-12-31")).toEqual([
      "2025-12-29",
      "2025-12-30",
      "2025-12-31",
      "2026-01-01",
      "2026-01-02",
      "2026-01-03",
      "2026-01-04",
    ]);
  });
});

describe("the glance figures", () => {
  it("counts the day", () => {
    const day = [makeTask({ ...done }), makeTask({ frequency: "daily" }), makeTask({ frequency: "weekly", ...done })];
    expect(dayCounts(day)).toEqual({ open: 1, done: 2, all: 3 });
    expect(glanceOf(day)).toMatchObject({ done: 2, total: 3, percent: 67, headline: "Nice progress", recurring: 2 });
  });

  it.each([
    ["an empty day", [], 0, "Ready for your first win"],
    ["nothing completed", [makeTask(), makeTask()], 0, "Ready for your first win"],
    ["all completed", [makeTask({ ...done }), makeTask({ ...done })], 100, "Everything done"],
  ])("%s", (_name, day, percent, headline) => {
    expect(glanceOf(day)).toMatchObject({ percent, headline });
  });

  it("sums the day's focus time", () => {
    expect(glanceOf([makeTask({ totalFocusTimeSeconds: 3600 }), makeTask({ totalFocusTimeSeconds: 1800 })]).focusSeconds).toBe(5400);
  });

  it.each([
    [undefined, 15],
    [null, 15],
    [0, 15],
    [900, 15],
    [1200, 20],
    [1530, 26],
  ])("the focus goal of qualifySeconds %s is %i min", (seconds, minutes) => {
    expect(focusGoalMinutes(seconds)).toBe(minutes);
  });
});
