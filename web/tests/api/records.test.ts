import { describe, expect, it } from "vitest";
import {
  isTaskCompleted,
  mapFocusSession,
  mapTask,
  mapUser,
  parseMood,
  splitDateTime,
  taskCategories,
  taskRequestBody,
  type Task,
} from "../../src/api";

describe("mapUser", () => {
  const wire = {
    id: 7,
    first_name: "Ann",
    last_name: "Lee",
    email: "ann@example.com",
    timezone: "Asia/Calcutta",
    phone_number: "+94 77",
    phone_verified: true,
    username: "ann",
    persona_id: 3,
    active_subscription: true,
  };

  it("reads the service's user and gives the same User back from the stored camelCase copy", () => {
    const user = mapUser(wire);
    expect(user).toEqual({
      id: 7,
      firstName: "Ann",
      lastName: "Lee",
      email: "ann@example.com",
      timezone: "Asia/Kolkata",
      phoneNumber: "+94 77",
      phoneVerified: true,
      username: "ann",
      personaId: 3,
      activeSubscription: true,
    });
    expect(mapUser(JSON.parse(JSON.stringify(user)))).toEqual(user);
  });

  it.each([
    ["only a name of three words", { name: "  Mary  Ann   Lee " }, { firstName: "Mary", lastName: "Ann Lee" }],
    ["user_id when id is absent", { user_id: "12" }, { id: 12 }],
    ["nothing at all", {}, { id: 0, firstName: "", lastName: "", email: "", timezone: "UTC", phoneNumber: null, username: null, personaId: 1 }],
    ["not an object", "x", { id: 0, timezone: "UTC" }],
    ["persona 0", { persona_id: 0 }, { personaId: 1 }],
    ["persona not a number", { persona_id: "abc" }, { personaId: 1 }],
    ["empty phone falls to camelCase", { phone_number: "", phoneNumber: "+1" }, { phoneNumber: "+1" }],
    ["verified only when exactly true", { phone_verified: "true", active_subscription: 1 }, { phoneVerified: false, activeSubscription: false }],
    ["empty username", { username: "" }, { username: null }],
  ])("%s", (_name, value, expected) => {
    expect(mapUser(value)).toMatchObject(expected);
  });
});

describe("splitDateTime", () => {
  it.each([
    [null, null, null],
    ["", null, null],
    ["2024-05-01T09:30:00", "2024-05-01", "09:30"],
    ["2024-05-01 18:05", "2024-05-01", "18:05"],
    ["2024-05-01T00:00:00", "2024-05-01", null],
    ["2024-05-01", "2024-05-01", null],
    ["2024-05-01T9:30", "2024-05-01", null],
  ])("%j → %j %j", (value, date, time) => {
    expect(splitDateTime(value)).toEqual({ date, time });
  });
});

describe("mapTask", () => {
  it("reads a full wire task", () => {
    const task = mapTask({
      id: 41,
      task_id: 4,
      title: "Run",
      due_at: "2024-05-01T07:30:00",
      reminder_time: "2024-05-01T07:00:00",
      frequency: "weekly",
      days_of_week: "1,3",
      day_of_month: null,
      status: "Completed",
      tags: ["Health", { name: "Gym", color: "#f00" }, { color: "" }],
      participants: [{ user_id: 2, first_name: "Bo" }, { userId: 3, lastName: "Cy" }],
      is_owner: false,
      created_at: "2024-04-01T00:00:00Z",
      total_focus_time_seconds: "90",
      task_type_id: 5,
    });
    expect(task).toMatchObject({
      id: "41",
      taskId: "4",
      dueDate: "2024-05-01",
      dueTime: "07:30",
      reminderDate: "2024-05-01",
      reminderTime: "07:00",
      reminderAt: "2024-05-01T07:00:00",
      frequency: "weekly",
      daysOfWeek: "1,3",
      dayOfMonth: null,
      status: "Completed",
      tags: [
        { name: "Health", color: null },
        { name: "Gym", color: "#f00" },
        { name: "", color: null },
      ],
      participants: [
        { userId: 2, firstName: "Bo", lastName: "" },
        { userId: 3, firstName: "", lastName: "Cy" },
      ],
      isOwner: false,
      totalFocusTimeSeconds: 90,
      taskTypeId: 5,
    });
    expect(isTaskCompleted(task)).toBe(true);
  });

  it("fills the defaults of a sparse task", () => {
    const task = mapTask({ id: "a", due_at: "2024-05-01T00:00:00", tags: "Health", total_focus_time_seconds: "x", frequency: "" });
    expect(task).toMatchObject({
      id: "a",
      taskId: null,
      title: "",
      dueDate: "2024-05-01",
      dueTime: null,
      reminderAt: null,
      frequency: null,
      status: "Pending",
      tags: [],
      participants: [],
      isOwner: true,
      totalFocusTimeSeconds: 0,
      taskTypeId: null,
    });
    expect(Number.isNaN(Date.parse(task.createdAt))).toBe(false);
    expect(mapTask(null).id).toBe("");
  });

  it.each([
    ["Completed", true],
    ["completed", true],
    ["Pending", false],
    ["done", false],
  ])("isTaskCompleted(%s) is %s", (status, expected) => {
    expect(isTaskCompleted({ status })).toBe(expected);
  });
});

describe("taskRequestBody", () => {
  it("writes every member in order, a single task's frequency as the empty text and no participant_ids", () => {
    const task = mapTask({ id: 1, title: "Pay rent", due_at: "2024-05-01T00:00:00", participants: [{ user_id: 2 }] }) as Task;
    const body = taskRequestBody(task);
    expect(Object.keys(body)).toEqual([
      "title",
      "description",
      "notes",
      "due_date",
      "due_time",
      "reminder_date",
      "reminder_time",
      "frequency",
      "days_of_week",
      "day_of_month",
      "status",
      "tags",
      "task_type_id",
    ]);
    expect(body).toEqual({
      title: "Pay rent",
      description: "",
      notes: "",
      due_date: "2024-05-01",
      due_time: null,
      reminder_date: null,
      reminder_time: null,
      frequency: "",
      days_of_week: "",
      day_of_month: null,
      status: "Pending",
      tags: [],
      task_type_id: null,
    });
  });

  it("sends the editor's values, participant ids included", () => {
    const body = taskRequestBody({
      title: "Gym",
      dueDate: "2024-05-02",
      dueTime: "18:00",
      reminderDate: "2024-05-02",
      reminderTime: "17:30",
      frequency: "weekly",
      daysOfWeek: "2,4",
      dayOfMonth: 3,
      status: "",
      taskTypeId: 5,
      tags: [{ name: "Health" }],
      participantIds: [2, 3],
    });
    expect(body).toMatchObject({
      due_time: "18:00",
      reminder_time: "17:30",
      frequency: "weekly",
      days_of_week: "2,4",
      day_of_month: 3,
      status: "Pending",
      task_type_id: 5,
      tags: [{ name: "Health" }],
      participant_ids: [2, 3],
    });
    expect(taskRequestBody({ title: "x", participantIds: [] })).not.toHaveProperty("participant_ids");
    expect(taskRequestBody({ title: "x", participantIds: [], clearParticipants: true })).toHaveProperty("participant_ids", []);
    expect(taskRequestBody({ title: "x", participantIds: [4], clearParticipants: true })).toHaveProperty("participant_ids", [4]);
  });
});

describe("mapFocusSession", () => {
  it.each([[null], ["x"], [[1]], [{ status: "active" }], [{ id: null }]])("%j holds no session", (value) => {
    expect(mapFocusSession(value)).toBeNull();
  });

  it("prefers camelCase, falls back to snake_case and fills defaults", () => {
    expect(
      mapFocusSession({ id: "9", task_id: 4, occurrenceId: 41, start_time: "2024-05-01T07:00:00Z", elapsed_seconds: "30", origin_code: "CMB", destinationLat: "x" }),
    ).toEqual({
      id: 9,
      taskId: "4",
      occurrenceId: "41",
      taskTitle: "Focus",
      status: "active",
      startTime: "2024-05-01T07:00:00Z",
      elapsedSeconds: 30,
      plannedDurationSeconds: 0,
      originCode: "CMB",
      originName: "",
      originLat: 0,
      originLng: 0,
      destinationCode: "",
      destinationName: "",
      destinationLat: 0,
      destinationLng: 0,
    });
  });
});

describe("moods and categories", () => {
  it.each([
    [3, 3],
    ["5", 5],
    [0, null],
    [6, null],
    [2.5, null],
    [null, null],
    ["", null],
  ])("parseMood(%j) is %j", (value, expected) => {
    expect(parseMood(value)).toBe(expected);
  });

  it("keeps the ten categories in order with their emoji", () => {
    expect(taskCategories.map((c) => c.id)).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9, 10]);
    expect(taskCategories[4]).toEqual({ id: 5, name: "Health", emoji: "\u2764\uFE0F" });
    expect(taskCategories[6].emoji).toBe("\u{1F468}\u200D\u{1F469}\u200D\u{1F467}");
  });
});
