// @vitest-environment node
// The streak reads what it needs (the days that count, the leave taken and
// left, the week's seconds) in one statement, however long the history: as
// few as the flight in the air, a read of one statement. Its figures are still
// each day's own.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startTestService, type TestService } from "../testing";
import { send } from "../testing/send";
import { statementsOf } from "../testing/statements";

const DAY = "2025-05-07";

let service: TestService;
const control = (path: string, body?: unknown) => send(`${service.controlUrl}${path}`, "POST", body);

/** Ann with a focus history of her own; answers a GET as Ann. */
async function annWith(focus: Record<string, unknown>) {
  await control("/reset");
  await control("/config", { now: `${DAY}T09:30:00Z` });
  const { users } = await control("/seed", { users: [{ email: "ann@example.com", firstName: "Ann", lastName: "Lee" }], focus: [{ user: "ann@example.com", ...focus }] });
  const token = (await control("/sign-in", { user: users[0].id })).accessToken;
  return (path: string) => send(`${service.url}${path}`, "GET", undefined, token);
}

beforeAll(async () => {
  service = await startTestService({ port: 0 });
});
afterAll(() => service.close());

describe("the streak", () => {
  it("runs as many statements as a read of one, for a long history", async () => {
    const days = Object.fromEntries(Array.from({ length: 60 }, (_, i) => [new Date(Date.UTC(2025, 2, 1 + i)).toISOString().slice(0, 10), 1000]));
    const get = await annWith({ days, leaveDates: ["2025-05-01"] });
    // Once first: on PostgreSQL a read learns on its first run whether it needs a transaction.
    for (const path of ["/focus-sessions/streak", "/focus-sessions/active"]) await get(path);
    const streak = await statementsOf(() => get("/focus-sessions/streak"));
    const active = await statementsOf(() => get("/focus-sessions/active"));
    expect(streak, `the streak ${streak}, the flight in the air ${active}`).toBe(active);
  });

  it("counts back over days focused and leave taken, and shows the week's seconds", async () => {
    // Today not yet; yesterday focused; the 5th on leave; the 4th focused; the 3rd too short.
    const get = await annWith({
      days: { "2025-05-07": 100, "2025-05-06": 950, "2025-05-04": 900, "2025-05-03": 899.5, "2025-04-20": 5000, "2025-05-09": 2000 },
      leaveDates: ["2025-05-05"],
      annualLeaveRemaining: 3,
    });
    const streak = await get("/focus-sessions/streak");
    expect(streak).toEqual({
      currentStreak: 3,
      qualifySeconds: 900,
      todaySeconds: 100,
      qualifiedToday: false,
      days: [
        { date: "2025-05-01", qualified: false, frozen: false, seconds: 0 },
        { date: "2025-05-02", qualified: false, frozen: false, seconds: 0 },
        { date: "2025-05-03", qualified: false, frozen: false, seconds: 899.5 },
        { date: "2025-05-04", qualified: true, frozen: false, seconds: 900 },
        { date: "2025-05-05", qualified: false, frozen: true, seconds: 0 },
        { date: "2025-05-06", qualified: true, frozen: false, seconds: 950 },
        { date: "2025-05-07", qualified: false, frozen: false, seconds: 100 },
      ],
      annualLeavePrompt: null,
      annualLeaveRemaining: 3,
    });
    expect(JSON.stringify(streak)).toBe(JSON.stringify(await get("/focus-sessions/streak")));
  });
});
