// @vitest-environment node
// Dates stay within the years the client can show, and stepping past either
// end is an answer (null) rather than a failure: a repeating task at the end
// of time lists no more dates instead of breaking every list it is in.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { daysBetween, isIsoDate, monthLength, shiftDate, weekdayOf } from "./dates";
import { startTestService, type TestService } from "./testing";

// The shared clean-up after each test clears the page storage.
for (const name of ["localStorage", "sessionStorage"]) {
  if (!(name in globalThis)) Object.defineProperty(globalThis, name, { value: { clear() {} }, configurable: true });
}

describe("date arithmetic", () => {
  it.each([
    ["2025-05-07", true],
    ["2024-02-29", true],
    ["2025-02-29", false],
    ["2025-13-01", false],
    ["2025-00-10", false],
    ["1000-01-01", true],
    ["9999-12-31", true],
    ["0999-12-31", false],
    ["0099-05-07", false],
    ["0000-01-01", false],
    ["+10000-01-01", false],
    ["+010000-01", false],
    ["2025-5-7", false],
    ["", false],
    [20250507, false],
  ])("%s is a date: %s", (value, expected) => {
    expect(isIsoDate(value)).toBe(expected);
  });

  it.each([
    ["2025-05-07", 1, "2025-05-08"],
    ["2024-02-28", 1, "2024-02-29"],
    ["2025-12-31", 1, "2026-01-01"],
    ["2025-03-01", -1, "2025-02-28"],
    ["2025-05-07", -3650, "2015-05-10"],
    ["9999-12-30", 1, "9999-12-31"],
    ["9999-12-31", 1, null],
    ["9999-12-31", 7, null],
    ["1000-01-01", -1, null],
    ["1000-01-02", -1, "1000-01-01"],
    ["9999-12-31", -4_000_000, null],
    ["+010000-01", 1, null],
    ["2025-05-07", Number.NaN, null],
    ["2025-05-07", 1e300, null],
  ])("%s shifted by %d days is %s", (date, n, expected) => {
    expect(shiftDate(date, n)).toBe(expected);
  });

  it.each([
    // Years 1000–1099 are not read as the 1900s.
    ["1004-02-15", 29, 3],
    ["1900-02-01", 28, 4],
    ["2000-02-01", 29, 2],
    ["2025-05-07", 31, 3],
    ["9999-12-31", 31, 5],
    ["0099-02-01", null, null],
  ])("%s: a month of %s days, weekday %s", (date, days, weekday) => {
    expect(monthLength(date)).toBe(days);
    expect(weekdayOf(date)).toBe(weekday);
  });

  it("counts the days between two dates, whatever the years", () => {
    expect(daysBetween("2025-05-01", "2025-05-07")).toBe(6);
    expect(daysBetween("9999-12-31", "1000-01-01")).toBe(-3_287_181);
    expect(daysBetween("2025-05-01", "soon")).toBeNull();
  });
});

describe("repeating tasks at the end of time", () => {
  let service: TestService;
  beforeAll(async () => {
    service = await startTestService({ port: 0 });
  });
  afterAll(() => service.close());

  async function control(path: string, body?: unknown): Promise<any> {
    const reply = await fetch(`${service.controlUrl}${path}`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body ?? {}),
    });
    if (!reply.ok) throw new Error(`${path}: ${await reply.text()}`);
    return reply.json();
  }
  const call = async (token: string, method: string, path: string, body?: unknown) => {
    const reply = await fetch(`${service.url}${path}`, {
      method,
      headers: { Authorization: `Bearer ${token}`, ...(body === undefined ? {} : { "Content-Type": "application/json" }) },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    return { status: reply.status, json: (await reply.json()) as any };
  };
  let ann: string;
  let bo: string;
  beforeEach(async () => {
    await control("/reset");
    await control("/config", { now: "9999-12-30T09:00:00Z" });
    await control("/seed", {
      users: [{ id: 7, email: "ann@example.com" }, { id: 8, email: "bo@example.com" }],
      friends: [[7, 8]],
    });
    ann = (await control("/sign-in", { user: 7 })).accessToken;
    bo = (await control("/sign-in", { user: 8 })).accessToken;
  });

  const task = (fields: Record<string, unknown>) => ({ title: "Last", description: "", notes: "", due_time: null, status: "Pending", tags: [], ...fields });

  it.each([
    ["weekly on Mondays", { frequency: "weekly", days_of_week: "1" }],
    ["weekly on its own weekday", { frequency: "weekly", days_of_week: "" }],
    ["daily", { frequency: "daily", reminder_date: "9999-12-30", reminder_time: "08:00" }],
    ["monthly on the 1st", { frequency: "monthly", day_of_month: 1 }],
  ])("a %s task from 9999-12-31 is made, listed and changed", async (_what, fields) => {
    const made = await call(ann, "POST", "/tasks", task({ due_date: "9999-12-31", ...fields }));
    expect(made.status).toBe(200);
    expect((await call(ann, "GET", "/tasks")).status).toBe(200);
    expect((await call(ann, "PUT", `/tasks/${made.json.data.id}`, task({ due_date: "9999-12-31", title: "Still last", ...fields }))).status).toBe(200);
    expect((await call(ann, "DELETE", `/tasks/${made.json.data.id}?mode=future`)).status).toBe(200);
  });

  it("a shared daily task at the end of time with its date removed leaves the friend's shared list readable", async () => {
    const made = await call(ann, "POST", "/tasks", task({ due_date: "9999-12-31", frequency: "daily", participant_ids: [8] }));
    expect(made.status).toBe(200);
    expect((await call(ann, "DELETE", `/tasks/${made.json.data.id}?mode=single&due_date=9999-12-31`)).status).toBe(200);
    for (const token of [bo, bo, ann]) {
      const shared = await call(token, "GET", "/tasks/shared");
      expect(shared.status).toBe(200);
    }
    expect((await call(ann, "GET", "/tasks")).status).toBe(200);
  });

  it.each([
    ["a year past 9999", { due_date: "+10000-01-01" }, "due_date must be a date (YYYY-MM-DD)."],
    ["a year of two digits", { due_date: "0099-05-07" }, "due_date must be a date (YYYY-MM-DD)."],
    ["a year before 1000", { due_date: "0999-12-31" }, "due_date must be a date (YYYY-MM-DD)."],
    ["a reminder before 1000", { due_date: "2025-05-07", reminder_date: "0001-01-01" }, "reminder_date must be a date (YYYY-MM-DD)."],
  ])("refuses %s", async (_what, fields, message) => {
    expect(await call(ann, "POST", "/tasks", task(fields))).toEqual({ status: 400, json: { status: false, error: message } });
  });

  it("refuses a journal day outside the years it keeps", async () => {
    expect((await call(ann, "PUT", "/journal/0099-05-07", { body: "Long ago", mood: null })).status).toBe(400);
  });
});
