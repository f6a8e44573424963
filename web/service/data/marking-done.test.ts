// @vitest-environment node
// People marking their own tasks done at the same moment change nothing the
// others read: on PostgreSQL, where writes run serialisable, none of them may
// be made to run again by the others. Every transaction is held at its COMMIT
// until all of them have got there (or ended), so they all overlap, whatever
// the machine's speed. Needs the tests' PostgreSQL cluster; skipped without one.
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { Kysely } from "kysely";
import { startTestService, type TestService } from "../testing";
import { testDatabaseUrl } from "../testing/postgres";
import { send } from "../testing/send";
import { settingsReads, statementsOf } from "../testing/statements";

const DAY = "2025-05-07";
/** Fewer than the pool's ten connections: all of them hold one at their COMMIT at once. */
const PEOPLE = 8;

let service: TestService;
const control = (path: string, body?: unknown) => send(`${service.controlUrl}${path}`, "POST", body);

beforeAll(async () => {
  service = await startTestService({ port: 0 });
});
afterAll(() => service?.close());

/**
 * Runs the calls at once, each transaction's first COMMIT held until every
 * call's first transaction has reached its COMMIT or rolled back; answers the
 * replies' statuses and how many serialisable transactions began.
 */
async function allAtOnce(calls: (() => Promise<Response>)[]): Promise<{ statuses: number[]; begun: number }> {
  const execute = Kysely.prototype.executeQuery;
  let begun = 0;
  let arrived = 0;
  let release!: () => void;
  const together = new Promise<void>((resolve) => (release = resolve));
  const arrive = () => {
    arrived += 1;
    if (arrived === calls.length) release();
  };
  const spy = vi.spyOn(Kysely.prototype, "executeQuery").mockImplementation(async function (this: Kysely<any>, query: any, ...rest: any[]) {
    const text = String(query.sql);
    if (text.startsWith("BEGIN ISOLATION LEVEL SERIALIZABLE")) begun += 1;
    if (text === "COMMIT" && arrived < calls.length) {
      arrive();
      await together;
    } else if (text === "ROLLBACK" && arrived < calls.length) {
      arrive();
    }
    return (execute as any).call(this, query, ...rest);
  });
  try {
    const replies = await Promise.all(calls.map((call) => call()));
    return { statuses: replies.map((reply) => reply.status), begun };
  } finally {
    spy.mockRestore();
  }
}

describe.skipIf(testDatabaseUrl() === undefined)("marking tasks done on PostgreSQL", () => {
  it.each([
    ["tasks of their own", false],
    ["tasks each shares with a friend", true],
  ])("%s: eight people at once, none runs again", async (_what, shared) => {
    await control("/reset");
    await control("/config", { now: `${DAY}T09:30:00Z` });
    const people = Array.from({ length: PEOPLE }, (_, i) => ({ email: `p${i}@example.com`, firstName: `P${i}`, lastName: "Load", timezone: "UTC" }));
    const { users } = await control("/seed", {
      users: people,
      friends: people.map((p, i) => [p.email, people[(i + 1) % PEOPLE].email]),
      // Each person's day holds a few tasks, their ids side by side with the others'.
      tasks: people.flatMap((p, i) =>
        Array.from({ length: 3 }, (_, t) => ({
          owner: p.email,
          title: `Task ${t}`,
          dueDate: DAY,
          dueTime: `0${7 + t}:00`,
          participants: shared && t === 0 ? [people[(i + 1) % PEOPLE].email] : [],
        })),
      ),
    });
    const tokens = await Promise.all(users.map(async (u: { id: number }) => (await control("/sign-in", { user: u.id })).accessToken as string));
    const firsts = await Promise.all(
      tokens.map(async (token) => ((await send(`${service.url}/tasks/by-date?date=${DAY}`, "GET", undefined, token)) as any[]).find((t) => t.title === "Task 0" && t.is_owner)),
    );
    expect(firsts.every((task) => task?.is_owner)).toBe(true);

    const { statuses, begun } = await allAtOnce(
      firsts.map((task, i) => () =>
        fetch(`${service.url}/tasks/${task.id}`, {
          method: "PUT",
          headers: { Authorization: `Bearer ${tokens[i]}`, "Content-Type": "application/json" },
          body: JSON.stringify({ title: task.title, due_date: DAY, due_time: task.due_at.slice(11, 16), frequency: "", status: "Completed", tags: [] }),
        }),
      ),
    );
    expect(statuses).toEqual(firsts.map(() => 200));
    expect(begun, "serialisable transactions begun for eight changes").toBe(PEOPLE);
    for (const [i, token] of tokens.entries()) {
      const day = (await send(`${service.url}/tasks/by-date?date=${DAY}`, "GET", undefined, token)) as any[];
      expect(day.find((t) => t.id === firsts[i].id)).toMatchObject({ status: "Completed", participants: shared ? [expect.objectContaining({ user_id: users[(i + 1) % PEOPLE].id })] : [] });
    }
  });
});

describe("marking a task done", () => {
  it.each([
    ["a single task", ""],
    ["a repeating task's occurrence", "daily"],
  ])("%s runs one statement for the task and what names it", async (_what, frequency) => {
    await control("/reset");
    await control("/config", { now: `${DAY}T09:30:00Z` });
    const { users } = await control("/seed", {
      users: [{ email: "ann@example.com", firstName: "Ann", lastName: "Lee" }],
      tasks: [{ owner: "ann@example.com", title: "Walk", dueDate: DAY, dueTime: "07:00", frequency }],
    });
    const token = (await control("/sign-in", { user: users[0].id })).accessToken as string;
    const [task] = (await send(`${service.url}/tasks/by-date?date=${DAY}`, "GET", undefined, token)) as any[];
    const put = (status: string) =>
      send(`${service.url}/tasks/${task.id}`, "PUT", { title: "Walk", due_date: DAY, due_time: "07:00", frequency, status, tags: [] }, token);
    // The token; the task by the id sent; its participants; the change; the seconds focused. And for an occurrence:
    // whether its date was removed, its status, and its id and status as shown.
    const expected = (frequency === "" ? 5 : 8) + settingsReads();
    expect(await statementsOf(() => put("Completed"))).toBe(expected);
    expect((await send(`${service.url}/tasks/by-date?date=${DAY}`, "GET", undefined, token))[0]).toMatchObject({ id: task.id, status: "Completed" });
  });
});
