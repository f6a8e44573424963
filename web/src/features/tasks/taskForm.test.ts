// The editor's form model: filling from a task, the input a save writes (and
// its wire body), and the checks that stop a save.
import { describe, expect, it } from "vitest";
import { taskRequestBody } from "../../api";
import { emptyTaskForm, formChanged, formFromTask, taskFormProblem, taskFromForm, toggleWeekday, type TaskForm } from "./taskForm";
import { makeTask } from "../../../tests/support/tasks";

const form = (fields: Partial<TaskForm> = {}): TaskForm => ({ ...emptyTaskForm, title: "Run", ...fields });

describe("filling the form from a task", () => {
  it.each([
    ["absent values become empty text", {}, { dueDate: "", dueTime: "", reminderDate: "", frequency: "", daysOfWeek: "", dayOfMonth: "", taskTypeId: "" }],
    ["day of month 0 is empty", { dayOfMonth: 0 }, { dayOfMonth: "" }],
    ["day of month 12 is its text", { dayOfMonth: 12, frequency: "monthly" }, { dayOfMonth: "12", frequency: "monthly" }],
    ["dates, times and the category as text", { dueDate: "2025-03-14", dueTime: "07:30", reminderTime: "07:00", taskTypeId: 5 }, { dueDate: "2025-03-14", dueTime: "07:30", reminderTime: "07:00", taskTypeId: "5" }],
    ["status carried as it is", { status: "Completed" }, { status: "Completed" }],
    [
      "long texts whole, however long",
      { title: "T".repeat(255), description: "d".repeat(50_010), notes: "n".repeat(50_010) },
      { title: "T".repeat(255), description: "d".repeat(50_010), notes: "n".repeat(50_010) },
    ],
    [
      "participants in their order",
      { participants: [{ userId: 9, firstName: "Bo", lastName: "" }, { userId: 3, firstName: "Cy", lastName: "" }] },
      { friends: [9, 3] },
    ],
  ])("%s", (_name, fields, expected) => {
    expect(formFromTask(makeTask(fields))).toMatchObject(expected);
  });
});

describe("toggling weekdays", () => {
  it("keeps the chosen ids ascending: Friday then Monday is 1,5; a second click removes", () => {
    let days = toggleWeekday("", "5");
    days = toggleWeekday(days, "1");
    expect(days).toBe("1,5");
    expect(toggleWeekday(days, "5")).toBe("1");
  });
});

describe("the input a save writes", () => {
  const career = { taskTypeId: "2" };
  it.each([
    ["weekly sends the chosen days", form({ frequency: "weekly", daysOfWeek: "1,5" }), { frequency: "weekly", days_of_week: "1,5" }],
    ["daily sends no days though chips were chosen", form({ frequency: "daily", daysOfWeek: "1,5" }), { frequency: "daily", days_of_week: "", day_of_month: null }],
    ["monthly sends its day as a number", form({ frequency: "monthly", dayOfMonth: "31" }), { frequency: "monthly", day_of_month: 31 }],
    ["weekly sends no day of month", form({ frequency: "weekly", daysOfWeek: "3", dayOfMonth: "9" }), { day_of_month: null }],
    ["the title trimmed, the texts as typed", form({ title: "  Run  ", notes: " keep " }), { title: "Run", notes: " keep " }],
    ["empty dates and times are none", form({ dueDate: "", reminderTime: "" }), { due_date: null, reminder_time: null, frequency: "" }],
    ["the category's tag and id", form(career), { task_type_id: 2, tags: [{ name: "Career" }] }],
    ["no category: no tags", form(), { task_type_id: null, tags: [] }],
  ])("%s", (_name, values, expected) => {
    expect(taskRequestBody(taskFromForm(values))).toMatchObject(expected);
  });

  it("keeps tags that name no category and replaces the category's tag", () => {
    const original = makeTask({ tags: [{ name: "Health", color: null }, { name: "urgent", color: "#f00" }] });
    expect(taskFromForm(form(career), original).tags).toEqual([{ name: "Career" }, { name: "urgent", color: "#f00" }]);
    expect(taskFromForm(form(), original).tags).toEqual([{ name: "urgent", color: "#f00" }]);
  });

  const bo = { userId: 8, firstName: "Bo", lastName: "Lee" };
  it.each([
    ["a new task shared with no one sends no list", form(), null, undefined],
    ["a task never shared, saved unshared, sends no list", form(), makeTask(), undefined],
    ["a shared task saved with no one sends an empty list", form(), makeTask({ participants: [bo] }), []],
    ["a task shared with friends sends them", form({ friends: [8, 9] }), makeTask({ participants: [bo] }), [8, 9]],
  ])("%s", (_name, values, original, expected) => {
    const body = taskRequestBody(taskFromForm(values, original));
    expect(body.participant_ids).toEqual(expected);
  });
});

describe("the checks before a save", () => {
  it.each([
    ["weekly without a weekday", form({ frequency: "weekly" }), "Pick at least one weekday for a weekly task."],
    ["weekly with a weekday", form({ frequency: "weekly", daysOfWeek: "2" }), null],
    ["a reminder time with no date at all", form({ reminderTime: "09:00" }), "Set a date for the reminder."],
    ["a reminder time with a due date only", form({ reminderTime: "09:00", dueDate: "2025-03-14" }), null],
    ["a reminder time with a reminder date only", form({ reminderTime: "09:00", reminderDate: "2025-03-14" }), null],
  ])("%s", (_name, values, expected) => {
    expect(taskFormProblem(values)).toBe(expected);
  });

  it("a reminder time with only a due date is sent without a reminder date", () => {
    expect(taskRequestBody(taskFromForm(form({ reminderTime: "09:00", dueDate: "2025-03-14" })))).toMatchObject({
      reminder_time: "09:00",
      reminder_date: null,
      due_date: "2025-03-14",
    });
  });
});

describe("whether the form changed", () => {
  it.each([
    ["untouched", form({ friends: [1, 2] }), false],
    ["friends re-chosen in another order", form({ friends: [2, 1] }), false],
    ["a friend removed", form({ friends: [1] }), true],
    ["the notes typed in", form({ friends: [1, 2], notes: "x" }), true],
  ])("%s", (_name, values, expected) => {
    expect(formChanged(values, form({ friends: [1, 2] }))).toBe(expected);
  });
});
