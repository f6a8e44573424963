import { describe, expect, it } from "vitest";
import { byDueTime, categoryOfTask, longDateLabel, shortWeekdayLabel, weekdays } from "./taskMeta";
import { makeTask } from "../../../tests/support/tasks";

describe("weekdays", () => {
  it("is Monday to Sunday with ids 1 to 7", () => {
    expect(weekdays).toEqual([
      { id: "1", label: "Mon" },
      { id: "2", label: "Tue" },
      { id: "3", label: "Wed" },
      { id: "4", label: "Thu" },
      { id: "5", label: "Fri" },
      { id: "6", label: "Sat" },
      { id: "7", label: "Sun" },
    ]);
  });
});

describe("categoryOfTask", () => {
  it.each([
    ["by its taskTypeId", { taskTypeId: 2 }, "Career"],
    ["the id wins over a tag", { taskTypeId: 2, tags: [{ name: "Health", color: null }] }, "Career"],
    ["by a tag when the id is empty", { taskTypeId: null, tags: [{ name: "Health", color: null }] }, "Health"],
    ["by a tag when the id names no row", { taskTypeId: 42, tags: [{ name: "Finance", color: null }] }, "Finance"],
    [
      "the first matching row in table order, not in tag order",
      { tags: [{ name: "Other", color: null }, { name: "Education", color: null }] },
      "Education",
    ],
    ["a tag in another case matches nothing", { tags: [{ name: "health", color: null }] }, null],
    ["a tag that names no category", { tags: [{ name: "Errands", color: "#fff" }] }, null],
    ["no id and no tags", {}, null],
  ])("%s", (_name, fields, name) => {
    expect(categoryOfTask(makeTask(fields))?.name ?? null).toBe(name);
  });
});

describe("date labels", () => {
  it("reads the ISO date as a local calendar date, weekday and month in full", () => {
    expect(longDateLabel("2025-03-14")).toBe("Friday, March 14");
    expect(longDateLabel("2026-01-01")).toBe("Thursday, January 1");
  });

  it("the week strip's weekday is the locale's short form", () => {
    expect(shortWeekdayLabel("2025-03-14")).toBe("Fri");
    expect(shortWeekdayLabel("2025-03-16")).toBe("Sun");
  });
});

describe("byDueTime", () => {
  it("puts timed tasks in time order and untimed ones last, ties in the given order", () => {
    const list = [
      makeTask({ id: "untimed-1" }),
      makeTask({ id: "at-14", dueTime: "14:00" }),
      makeTask({ id: "untimed-2" }),
      makeTask({ id: "at-0930", dueTime: "09:30" }),
      makeTask({ id: "at-14-b", dueTime: "14:00" }),
      makeTask({ id: "at-2359", dueTime: "23:59" }),
      makeTask({ id: "at-0005", dueTime: "00:05" }),
    ];
    expect([...list].sort(byDueTime).map((t) => t.id)).toEqual([
      "at-0005",
      "at-0930",
      "at-14",
      "at-14-b",
      "at-2359",
      "untimed-1",
      "untimed-2",
    ]);
  });

  it.each([
    ["09:30", "14:00", -1],
    ["14:00", "09:30", 1],
    ["14:00", "14:00", 0],
    [null, "23:59", 1],
    ["23:59", null, -1],
    [null, null, 0],
  ])("%s against %s gives %i", (a, b, sign) => {
    expect(Math.sign(byDueTime({ dueTime: a }, { dueTime: b }))).toBe(sign);
  });
});
