// @vitest-environment node
// The requests a user makes all day find their rows through the tables'
// keys and indexes: none reads a whole table, so their cost does not grow
// with the user's history (scripts/measure-service.ts gives the figures).
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { startTestService, type TestService } from "./testing";
import { ServiceDb } from "./state";
import { testDatabaseUrl } from "./testing/postgres";

let service: TestService;
let token = "";

async function call(method: string, path: string, body?: unknown, base = service.url): Promise<any> {
  const headers: Record<string, string> = { "Content-Type": "application/json" };
  if (token) headers.Authorization = `Bearer ${token}`;
  const reply = await fetch(`${base}${path}`, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
  const json = await reply.json();
  if (!reply.ok) throw new Error(`${method} ${path}: ${reply.status} ${JSON.stringify(json)}`);
  return json.data ?? json;
}

beforeAll(async () => {
  service = await startTestService({ port: 0 });
});
afterAll(() => service.close());

/** The query plan of a statement, with every parameter bound to null. */
function plan(db: ServiceDb, text: string): string[] {
  const named = Object.fromEntries([...text.matchAll(/@(\w+)/g)].map((m) => [m[1], null]));
  const anonymous = (text.match(/\?/g) ?? []).map(() => null);
  const statement = db.sqlite!.prepare(`EXPLAIN QUERY PLAN ${text}`);
  const rows = (Object.keys(named).length > 0 ? statement.all(named) : statement.all(...anonymous)) as { detail: string }[];
  return rows.map((row) => row.detail);
}

// The plans read are SQLite's (the embedded engine a person's own service uses).
describe.skipIf(testDatabaseUrl() !== undefined)("a day's requests", () => {
  it("look their rows up by key or index, never by reading a table through", async () => {
    const control = (path: string, body?: unknown) => call("POST", path, body, service.controlUrl);
    await control("/config", { now: "2025-05-07T09:30:00Z" });
    const { users } = await control("/seed", {
      users: [{ email: "ann@example.com", username: "ann" }, { email: "bo@example.com", username: "bo" }],
      friends: [["ann@example.com", "bo@example.com"]],
      tasks: [
        { owner: "ann@example.com", title: "Run", dueDate: "2025-05-01", frequency: "weekly", daysOfWeek: "3" },
        { owner: "bo@example.com", title: "Lunch", dueDate: "2025-05-07", participants: ["ann@example.com"] },
        { owner: "ann@example.com", title: "Swim", dueDate: "2025-05-07", participants: ["bo@example.com"] },
        { owner: "ann@example.com", title: "Stretch", dueDate: "2025-05-01", frequency: "daily" },
      ],
      entities: [{ user: "ann@example.com", name: "Amma" }],
    });
    token = (await control("/sign-in", { user: users[0].id })).accessToken;

    const texts = new Set<string>();
    const q = ServiceDb.prototype.q;
    const spy = vi.spyOn(ServiceDb.prototype, "q").mockImplementation(function (this: ServiceDb, text: string) {
      texts.add(text);
      return q.call(this, text);
    });
    try {
      const day = await call("GET", "/tasks/by-date?date=2025-05-07");
      const task = await call("POST", "/tasks", { title: "Call Amma", due_date: "2025-05-07" });
      await call("PUT", `/tasks/${day[0].id}`, { title: "Run", due_date: "2025-05-07", frequency: "weekly", days_of_week: "3", status: "Completed" });
      await call("DELETE", `/tasks/${task.id}`);
      const note = await call("POST", "/notes", { body: "Groceries\n- milk" });
      await call("GET", "/notes");
      await call("PUT", `/notes/${note.id}`, { body: "Groceries\n- milk\n- eggs" });
      await call("POST", `/notes/${note.id}/scan`);
      await call("GET", `/notes/${note.id}`);
      await call("PUT", "/journal/2025-05-07", { body: "A quiet day", mood: 3 });
      await call("GET", "/journal");
      await call("GET", "/journal/2025-05-07");
      const flight = await call("POST", "/focus-sessions", { taskTitle: "Run", plannedDurationSeconds: 600 });
      // The service's clock stands still, so the flight has had no more than the slack.
      await call("PATCH", `/focus-sessions/${flight.id}/stop`, { activeElapsedSeconds: 30 });
      await call("GET", "/focus-sessions/streak");
      await call("GET", "/focus-sessions/leaderboard?period=week");
      await call("GET", "/entities");
      await call("GET", "/friends");
    } finally {
      spy.mockRestore();
    }

    expect(texts.size).toBeGreaterThan(30);
    const db = new ServiceDb();
    const scans = [...texts].flatMap((text) =>
      plan(db, text)
        // A list of ids given as one value is read through; tables never are.
        .filter((detail) => /^SCAN (?!service_settings\b|json_each\b)/.test(detail))
        .map((detail) => `${detail} in: ${text.replace(/\s+/g, " ")}`),
    );
    expect(scans).toEqual([]);
    await db.close();
  });
});
