// @vitest-environment node
// The service on PostgreSQL as its own program, and when its connections to
// the database drop: every call meanwhile gets a clear 503, nothing answered
// before is lost, and the service carries on once the database can be
// reached again (the database is reached through a relay the test can cut).
// Needs the tests' PostgreSQL cluster (scripts/with-postgres.sh); skipped
// without one.
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { createServer, connect, type Server, type Socket } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import pg from "pg";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startServiceProgram } from "./testing/program";
import { freshDatabase, testDatabaseUrl, type TestDatabase } from "./testing/postgres";
import { startTestService, type TestService } from "./testing";
import { DATABASE_UNAVAILABLE } from "./data/database";

// The shared clean-up after each test clears the page storage.
for (const name of ["localStorage", "sessionStorage"]) {
  if (!(name in globalThis)) Object.defineProperty(globalThis, name, { value: { clear() {} }, configurable: true });
}

const cluster = testDatabaseUrl();

/** A TCP relay to the database that can drop every connection and refuse new ones. */
class Relay {
  private readonly sockets = new Set<Socket>();
  private open = true;
  readonly server: Server;

  constructor(target: URL) {
    this.server = createServer((client) => {
      if (!this.open) {
        client.destroy();
        return;
      }
      const upstream = connect(Number(target.port), target.hostname);
      for (const socket of [client, upstream]) {
        this.sockets.add(socket);
        socket.on("error", () => undefined);
        socket.on("close", () => {
          this.sockets.delete(socket);
          client.destroy();
          upstream.destroy();
        });
      }
      client.pipe(upstream);
      upstream.pipe(client);
    });
  }

  listen(): Promise<number> {
    return new Promise((resolve) => this.server.listen(0, "127.0.0.1", () => resolve((this.server.address() as { port: number }).port)));
  }

  cut(): void {
    this.open = false;
    for (const socket of this.sockets) socket.destroy();
  }

  mend(): void {
    this.open = true;
  }

  close(): Promise<void> {
    this.cut();
    return new Promise((resolve) => this.server.close(() => resolve()));
  }
}

describe.skipIf(!cluster)("the service when its database cannot be reached", () => {
  let database: TestDatabase;
  let relay: Relay;
  let service: TestService;

  beforeAll(async () => {
    database = await freshDatabase(cluster!);
    const direct = new URL(database.url);
    relay = new Relay(direct);
    const relayed = new URL(database.url);
    relayed.port = String(await relay.listen());
    service = await startTestService({ port: 0, database: relayed.toString() });
  });
  afterAll(async () => {
    await service?.close();
    await relay?.close();
    await database?.drop();
  });

  async function call(token: string | null, method: string, path: string, body?: unknown): Promise<{ status: number; json: any }> {
    const headers: Record<string, string> = {};
    if (token) headers.Authorization = `Bearer ${token}`;
    if (body !== undefined) headers["Content-Type"] = "application/json";
    const reply = await fetch(`${service.url}${path}`, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
    return { status: reply.status, json: await reply.json() };
  }

  it("answers 503 while it cannot, keeps what it answered, and carries on once it can", async () => {
    const signUp = await call(null, "POST", "/auth/register", {
      first_name: "Ann",
      last_name: "Lee",
      email: "ann@example.com",
      password: "a long password 1",
      username: "ann",
      timezone: "UTC",
    });
    expect(signUp.status, JSON.stringify(signUp.json)).toBe(200);
    const login = await call(null, "POST", "/auth/login", { email: "ann@example.com", password: "a long password 1" });
    expect(login.status, JSON.stringify(login.json)).toBe(200);
    const token = login.json.data.accessToken as string;
    const kept = await call(token, "POST", "/tasks", { title: "Kept before the cut", due_date: "2025-05-07" });
    expect(kept.status, JSON.stringify(kept.json)).toBe(200);

    relay.cut();
    for (const [method, path, body] of [
      ["GET", "/tasks/by-date?date=2025-05-07", undefined],
      ["POST", "/tasks", { title: "Sent while cut off", due_date: "2025-05-07" }],
    ] as const) {
      const reply = await call(token, method, path, body);
      expect(reply.status, `${method} ${path}`).toBe(503);
      expect(reply.json).toMatchObject({ status: false, error: DATABASE_UNAVAILABLE });
    }

    relay.mend();
    const day = await call(token, "GET", "/tasks/by-date?date=2025-05-07");
    expect(day.status).toBe(200);
    expect(day.json.data.map((t: { title: string }) => t.title)).toEqual(["Kept before the cut"]);
    const after = await call(token, "POST", "/tasks", { title: "Sent once mended", due_date: "2025-05-07" });
    expect(after.status).toBe(200);
  });
});

describe.skipIf(!cluster)("requests that meet on PostgreSQL", () => {
  let service: TestService;
  beforeAll(async () => {
    service = await startTestService({ port: 0 });
  });
  afterAll(() => service?.close());

  const post = async (path: string, body: unknown, token?: string) => {
    const headers: Record<string, string> = { "Content-Type": "application/json" };
    if (token) headers.Authorization = `Bearer ${token}`;
    const reply = await fetch(`${service.url}${path}`, { method: "POST", headers, body: JSON.stringify(body) });
    return { status: reply.status, json: await reply.json() };
  };

  it("one e-mail signed up ten times at once makes one account; the others are told it exists, as one after another", async () => {
    const replies = await Promise.all(
      Array.from({ length: 10 }, (_, i) =>
        post("/auth/register", { first_name: "Ann", last_name: "Lee", email: "ann@example.com", password: "a long password 1", username: `ann${i}`, timezone: "UTC" }),
      ),
    );
    expect(replies.map((r) => r.status).sort()).toEqual([200, ...Array(9).fill(409)]);
    for (const reply of replies.filter((r) => r.status === 409)) expect(reply.json.error).toBe("An account with this email already exists.");
    const state = await (await fetch(`${service.controlUrl}/state`)).json();
    expect(state.users.map((u: { email: string }) => u.email)).toEqual(["ann@example.com"]);
  });

  it("twenty tasks added at once by one user all keep ids of their own", async () => {
    const signedIn = await post("/auth/login", { email: "ann@example.com", password: "a long password 1" });
    const token = signedIn.json.data.accessToken as string;
    const replies = await Promise.all(Array.from({ length: 20 }, (_, i) => post("/tasks", { title: `Task ${i}`, due_date: "2025-05-07" }, token)));
    expect(replies.map((r) => r.status)).toEqual(Array(20).fill(200));
    expect(new Set(replies.map((r) => r.json.data.id)).size).toBe(20);
  });

  it("day views at once, of many people's repeating tasks and of one person's same day, all answer, with one id per occurrence", async () => {
    const people = Array.from({ length: 30 }, (_, i) => `p${i}@example.com`);
    const seeded = (await (
      await fetch(`${service.controlUrl}/seed`, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({
          users: people.map((email) => ({ email })),
          tasks: people.flatMap((owner) => [1, 2, 3].map((n) => ({ owner, title: `Every day ${n}`, dueDate: "2025-05-01", frequency: "daily" }))),
        }),
      })
    ).json()) as { users: { id: number }[] };
    const tokens = await Promise.all(
      seeded.users.map(async (user) => {
        const reply = await fetch(`${service.controlUrl}/sign-in`, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify({ user: user.id }) });
        return ((await reply.json()) as { accessToken: string }).accessToken;
      }),
    );
    const view = async (token: string, date: string) => {
      const reply = await fetch(`${service.url}/tasks/by-date?date=${date}`, { headers: { Authorization: `Bearer ${token}` } });
      return { status: reply.status, ids: reply.ok ? ((await reply.json()).data as { id: number }[]).map((t) => t.id).sort() : [] };
    };
    // Each person's own day, every one at once: a first view gives each occurrence its id.
    const everyone = await Promise.all(tokens.flatMap((token) => ["2025-05-07", "2025-05-08"].map((date) => view(token, date))));
    expect(everyone.map((r) => r.status)).toEqual(Array(everyone.length).fill(200));
    // One person's new day, ten times at once: one id per occurrence, the same in every reply.
    const same = await Promise.all(Array.from({ length: 10 }, () => view(tokens[0], "2025-05-09")));
    expect(same.map((r) => r.status)).toEqual(Array(10).fill(200));
    expect(new Set(same.map((r) => JSON.stringify(r.ids))).size).toBe(1);
    expect((await view(tokens[0], "2025-05-09")).ids).toEqual(same[0].ids);
  });
});

describe.skipIf(!cluster)("the user's service on PostgreSQL", () => {

  /** Runs service/main.ts with these settings; `listening` is its API once it listens (null when it ended first). */
  function run(env: Record<string, string>, ...args: string[]) {
    const program = startServiceProgram(["--port", "0", ...args], { ...process.env, ...env });
    return { ...program, listening: program.api };
  }

  it("keeps the state in the database TOLVAR_DATABASE_URL names, even where a data file is named, and never prints its password", async () => {
    const database = await freshDatabase(cluster!);
    const folder = mkdtempSync(join(tmpdir(), "tolvar-pg-"));
    const service = run({ TOLVAR_DATABASE_URL: database.url }, "--data", join(folder, "tolvar.db"));
    try {
      const api = await service.listening;
      expect(api, service.printed()).not.toBeNull();
      const password = new URL(database.url).password;
      expect(service.printed()).toContain(`data in ${new URL(database.url).protocol}//`);
      expect(service.printed()).not.toContain(password);
      const account = { first_name: "Ann", last_name: "Lee", email: "ann@example.com", password: "a long password 1", username: "ann", timezone: "UTC" };
      const reply = await fetch(`${api}/auth/register`, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(account) });
      expect(reply.status).toBe(200);
      expect(existsSync(join(folder, "tolvar.db"))).toBe(false);
      const client = new pg.Client({ connectionString: database.url });
      await client.connect();
      try {
        expect((await client.query("SELECT email FROM users")).rows).toEqual([{ email: "ann@example.com" }]);
      } finally {
        await client.end();
      }
    } finally {
      await service.stop();
      await database.drop();
      rmSync(folder, { recursive: true, force: true });
    }
  });

  it.each([
    ["an address of another kind", { TOLVAR_DATABASE_URL: "mysql://ann:secret@127.0.0.1/tolvar" }, [], /TOLVAR_DATABASE_URL must be a postgres:\/\/ address/],
    ["both a data file and a database on the command line", {}, ["--data", "x.db", "--database", "postgres://127.0.0.1/x"], /--data and --database name two places/],
  ])("refuses %s, saying why", async (_what, env, args, message) => {
    const service = run(env, ...args);
    expect(await service.ended).toBe(2);
    expect(service.printed()).toMatch(message);
    expect(service.printed()).not.toContain("secret");
  });

  it("refuses a database it cannot reach, naming it without its password", async () => {
    const unreachable = new URL(cluster!);
    unreachable.port = "1";
    const service = run({ TOLVAR_DATABASE_URL: unreachable.toString() });
    expect(await service.ended).toBe(1);
    expect(service.printed()).toMatch(/could not open the database postgres:\/\/\S*:\*\*\*@127\.0\.0\.1:1\//);
    expect(service.printed()).not.toContain(new URL(cluster!).password);
  });
});
