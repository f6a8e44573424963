// @vitest-environment node
// The day view reads what its tasks need (participants, occurrence ids and
// statuses, removed dates, seconds focused) for all of the day's tasks at
// once: the statements it runs do not grow with the tasks the day holds, and
// each task still gets its own figures.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startTestService, type TestService } from "../testing";
import { send } from "../testing/send";
import { settingsReads, statementsOf } from "../testing/statements";

const DAY = "2025-05-07";

let service: TestService;

const control = (path: string, body?: unknown) => send(`${service.controlUrl}${path}`, "POST", body);
const api = (token: string) => (method: string, path: string, body?: unknown) => send(`${service.url}${path}`, method, body, token);

/** Starts a flight on an occurrence; answers how to land it after `seconds` of focus. */
async function flyOn(call: ReturnType<typeof api>, task: { task_id: number; id: number; title: string }) {
  const flight = await call("POST", "/focus-sessions", { taskId: task.task_id, occurrenceId: task.id, taskTitle: task.title, plannedDurationSeconds: 600 });
  return (seconds: number) => call("PATCH", `/focus-sessions/${flight.id}/stop`, { activeElapsedSeconds: seconds });
}

/**
 * A day with `size` tasks of Ann's (every third repeating, every fourth
 * shared with Bo and Cy), one of Bo's shared with her, and one repeating task
 * taken off the day; answers the callers and Ann's tokens.
 */
async function dayOf(size: number) {
  await control("/reset");
  await control("/config", { now: `${DAY}T09:30:00Z` });
  const { users } = await control("/seed", {
    users: [{ email: "ann@example.com", firstName: "Ann", lastName: "Lee" }, { email: "bo@example.com", firstName: "Bo", lastName: "Ek" }, { email: "cy@example.com", firstName: "Cy", lastName: "Ho" }],
    friends: [["ann@example.com", "bo@example.com"], ["ann@example.com", "cy@example.com"]],
    tasks: [
      ...Array.from({ length: size }, (_, i) => ({
        owner: "ann@example.com",
        title: `Task ${i}`,
        dueDate: i % 3 === 2 ? "2025-05-01" : DAY,
        dueTime: `${String(6 + (i % 14)).padStart(2, "0")}:00`,
        frequency: i % 3 === 2 ? "daily" : "",
        participants: i % 4 === 0 ? ["bo@example.com", "cy@example.com"] : [],
      })),
      { owner: "bo@example.com", title: "Bo's lunch", dueDate: DAY, dueTime: "12:30", participants: ["ann@example.com"] },
      { owner: "ann@example.com", title: "Taken off", dueDate: "2025-05-01", frequency: "daily" },
    ],
  });
  const ann = api((await control("/sign-in", { user: users[0].id })).accessToken);
  const bo = api((await control("/sign-in", { user: users[1].id })).accessToken);
  const first = (await ann("GET", `/tasks/by-date?date=${DAY}`)) as any[];
  const off = first.find((t) => t.title === "Taken off");
  await ann("DELETE", `/tasks/${off.id}?mode=single&due_date=${DAY}`);
  return { ann, bo, first, users };
}

beforeAll(async () => {
  service = await startTestService({ port: 0 });
});
afterAll(() => service.close());

describe("the day view", () => {
  it("runs as many statements for a day of 40 tasks as for a day of 3", async () => {
    const counts: number[] = [];
    for (const size of [3, 40]) {
      const { ann } = await dayOf(size);
      counts.push(await statementsOf(() => ann("GET", `/tasks/by-date?date=${DAY}`)));
    }
    expect(counts[1], `statements for 3 and 40 tasks: ${counts}`).toBe(counts[0]);
  });

  it("reads a day of single, repeating and shared tasks of two owners in six statements, the token check included", async () => {
    const { ann } = await dayOf(6);
    // Once first: the day's occurrences get their ids, and on PostgreSQL a read learns whether it needs a transaction.
    await ann("GET", `/tasks/by-date?date=${DAY}`);
    // The token; the tasks; their participants; the occurrences' ids and statuses; the participants' names; the seconds focused.
    expect(await statementsOf(() => ann("GET", `/tasks/by-date?date=${DAY}`))).toBe(6 + settingsReads());
  });

  it("gives each task its own occurrence, status, people and seconds focused", async () => {
    const { ann, bo, first } = await dayOf(6);
    expect(first.map((t) => t.title)).toContain("Taken off");
    const daily = first.filter((t) => t.frequency === "daily" && t.title !== "Taken off");
    const lunch = first.find((t) => t.title === "Bo's lunch");
    await ann("PUT", `/tasks/${daily[0].id}`, { title: daily[0].title, due_date: DAY, frequency: "daily", status: "Completed" });
    const landings = [await flyOn(ann, daily[1]), await flyOn(bo, lunch)];
    await control("/config", { now: `${DAY}T10:00:00Z` });
    for (const land of landings) await land(30);

    const day = (await ann("GET", `/tasks/by-date?date=${DAY}`)) as any[];
    const byTitle = new Map(day.map((t) => [t.title, t]));
    expect(byTitle.has("Taken off")).toBe(false);
    const ids = (tasks: any[]) => tasks.map((t) => t.id).sort((a, b) => a - b);
    expect(ids(day)).toEqual(ids(first.filter((t) => t.title !== "Taken off")));
    const cases: { title: string; status: string; participants: string[]; focused: boolean; owner: boolean }[] = [
      { title: "Task 0", status: "Pending", participants: ["Bo Ek", "Cy Ho"], focused: false, owner: true },
      { title: "Task 1", status: "Pending", participants: [], focused: false, owner: true },
      { title: daily[0].title, status: "Completed", participants: [], focused: false, owner: true },
      { title: daily[1].title, status: "Pending", participants: [], focused: true, owner: true },
      { title: "Task 4", status: "Pending", participants: ["Bo Ek", "Cy Ho"], focused: false, owner: true },
      // Seconds are the owner's: Bo's flight shows on his task in Ann's day.
      { title: "Bo's lunch", status: "Pending", participants: ["Ann Lee"], focused: true, owner: false },
    ];
    for (const wanted of cases) {
      const task = byTitle.get(wanted.title);
      expect(task, wanted.title).toBeDefined();
      expect(
        {
          title: task.title,
          status: task.status,
          participants: task.participants.map((p: any) => `${p.first_name} ${p.last_name}`),
          focused: task.total_focus_time_seconds > 0,
          owner: task.is_owner,
        },
        wanted.title,
      ).toEqual(wanted);
    }
    // The next day's occurrences get ids of their own, kept from then on.
    const next = (await ann("GET", "/tasks/by-date?date=2025-05-08")) as any[];
    const again = (await ann("GET", "/tasks/by-date?date=2025-05-08")) as any[];
    expect(next.map((t) => t.id)).toEqual(again.map((t) => t.id));
    expect(new Set([...next.map((t) => t.id), ...day.map((t) => t.id)]).size).toBe(next.length + day.length);
  });
});
