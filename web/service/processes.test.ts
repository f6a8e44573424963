// @vitest-environment node
// Several service processes on one PostgreSQL database are one service: what
// one answers, the others answer alike. Two real programs (service/main.ts)
// share a database, and a caller goes back and forth between them: accounts
// and records, friend requests, one-time codes and how often they are sent,
// and the slowing of guessed sign-ins all hold across both. Needs the tests'
// PostgreSQL cluster (scripts/with-postgres.sh); skipped without one.
import pg from "pg";
import { afterAll, beforeAll, describe, expect, it, onTestFinished, vi } from "vitest";
import { freshDatabase, testDatabaseUrl, type TestDatabase } from "./testing/postgres";
import { startTestService, type TestService } from "./testing";
import { startServiceProgram } from "./testing/program";

const cluster = testDatabaseUrl();

interface Program {
  api: string;
  /** What it has printed so far. */
  printed(): string;
  stop(): Promise<unknown>;
}

/** Runs service/main.ts on the database until it listens; refuses, with what it printed, when it ends first. */
async function program(database: string): Promise<Program> {
  const running = startServiceProgram(["--port", "0"], { ...process.env, TOLVAR_DATABASE_URL: database });
  const api = await running.api;
  if (api === null) throw new Error(`the service ended before it listened:\n${running.printed()}`);
  return { api, printed: running.printed, stop: running.stop };
}

interface Reply {
  status: number;
  body: any;
}

async function call(api: string, method: string, path: string, body?: unknown, token?: string): Promise<Reply> {
  const headers: Record<string, string> = {};
  if (body !== undefined) headers["Content-Type"] = "application/json";
  if (token) headers.Authorization = `Bearer ${token}`;
  const reply = await fetch(`${api}${path}`, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
  return { status: reply.status, body: await reply.json() };
}

const account = (name: string) => ({
  first_name: name,
  last_name: "Lee",
  email: `${name.toLowerCase()}@example.com`,
  password: "a long password 1",
  username: name.toLowerCase(),
  timezone: "UTC",
});

/** The code a program printed last for this phone number. */
function codeFor(printed: string, phone: string): string | undefined {
  const escaped = phone.replace(/[+]/g, "\\+");
  return [...printed.matchAll(new RegExp(`phone number ${escaped} is (\\d{6})`, "g"))].at(-1)?.[1];
}

// Generous bounds: on a busy machine, starting a program (compiling it first) and hashing passwords take their time.
describe.skipIf(!cluster)("two service processes on one database", { timeout: 60_000 }, () => {
  let database: TestDatabase;
  let a: Program;
  let b: Program;

  beforeAll(async () => {
    database = await freshDatabase(cluster!);
    // One after the other: both bring the database to the newest layout at start.
    a = await program(database.url);
    b = await program(database.url);
  }, 240_000);
  afterAll(async () => {
    await a?.stop();
    await b?.stop();
    await database?.drop();
  });

  it("a user signed up on one signs in on the other and sees there what they added on the first; a friend request made on one is seen on the other", async () => {
    expect((await call(a.api, "POST", "/auth/register", account("Ann"))).status).toBe(200);
    expect((await call(b.api, "POST", "/auth/register", account("Bob"))).status).toBe(200);
    const ann = (await call(b.api, "POST", "/auth/login", { email: "ann@example.com", password: "a long password 1" })).body.data.accessToken;
    const bo = (await call(a.api, "POST", "/auth/login", { email: "bob@example.com", password: "a long password 1" })).body.data.accessToken;
    expect(ann && bo).toBeTruthy();

    expect((await call(a.api, "POST", "/tasks", { title: "Run", due_date: "2025-05-07" }, ann)).status).toBe(200);
    const day = await call(b.api, "GET", "/tasks/by-date?date=2025-05-07", undefined, ann);
    expect(day.body.data.map((t: { title: string }) => t.title)).toEqual(["Run"]);

    expect((await call(b.api, "POST", "/friends/requests", { username: "bob" }, ann)).status).toBe(200);
    const incoming = await call(a.api, "GET", "/friends/requests/incoming", undefined, bo);
    expect(incoming.body.data).toHaveLength(1);
    expect((await call(a.api, "PATCH", `/friends/requests/${incoming.body.data[0].id}/accept`, undefined, bo)).status).toBe(200);
    const friends = await call(b.api, "GET", "/friends", undefined, ann);
    expect(friends.body.data.map((f: { username: string }) => f.username)).toEqual(["bob"]);
  });

  it("a code asked for on one is taken on the other, and the codes sent count on both", async () => {
    const phone = "+94770000042";
    const send = (on: Program) => call(on.api, "POST", "/auth/phone/send-otp", { phone_number: phone });
    expect((await send(a)).status).toBe(200);
    const code = codeFor(a.printed(), phone);
    expect(code).toMatch(/^\d{6}$/);
    const verified = await call(b.api, "POST", "/auth/phone/verify-otp", { phone_number: phone, otp_code: code });
    expect(verified.status, JSON.stringify(verified.body)).toBe(200);
    // Three codes per number in any ten minutes, wherever they were asked for.
    expect((await send(b)).status).toBe(200);
    expect((await send(a)).status).toBe(200);
    for (const on of [b, a]) {
      const held = await send(on);
      expect(held.status).toBe(429);
      expect(held.body.error).toMatch(/^Too many tries\. Wait \d+ (seconds?|minutes), then try again\.$/);
    }
  });

  it("codes asked for at once on both are sent no more than three times", async () => {
    const phone = "+94770000043";
    const replies = await Promise.all(
      Array.from({ length: 10 }, (_, i) => call(i % 2 === 0 ? a.api : b.api, "POST", "/auth/phone/send-otp", { phone_number: phone })),
    );
    const sent = replies.filter((reply) => reply.status === 200).length;
    // The others are held, or asked to try again when they met another at the same moment.
    expect(replies.filter((reply) => reply.status !== 200).every((reply) => reply.status === 429 || reply.status === 409)).toBe(true);
    expect(sent).toBeGreaterThanOrEqual(1);
    expect(sent).toBeLessThanOrEqual(3);
    const client = new pg.Client({ connectionString: database.url });
    await client.connect();
    try {
      const { rows } = await client.query("SELECT count(*)::int AS n FROM quota_uses WHERE key = $1", [`phone:${phone}`]);
      expect(rows).toEqual([{ n: sent }]);
    } finally {
      await client.end();
    }
  });

  it("failed sign-ins spread over both are slowed as one, while the app that signed in before still gets in on either", async () => {
    expect((await call(a.api, "POST", "/auth/register", account("Cyd"))).status).toBe(200);
    const login = (on: Program, password: string, device?: string) =>
      call(on.api, "POST", "/auth/login", { email: "cyd@example.com", password, ...(device ? { device_token: device } : {}) });
    const earlier = await login(b, "a long password 1");
    expect(earlier.status).toBe(200);
    const device: string = earlier.body.data.device_token;

    const statuses: number[] = [];
    for (let i = 0; i < 6; i++) statuses.push((await login(i % 2 === 0 ? a : b, `guess-${i}`)).status);
    expect(statuses).toEqual([401, 401, 401, 401, 401, 401]);
    // Six failures, three on each: both hold the account for a second, a guess or the right password
    // without the app's token alike (sent together, so that the second runs out only if one round trip takes as long).
    const held = await Promise.all([login(a, "guess-6"), login(b, "guess-7"), login(a, "a long password 1"), login(b, "a long password 1")]);
    expect(held.map((reply) => reply.status)).toEqual([429, 429, 429, 429]);
    // The app's token, given on one, is known to the other.
    expect((await login(a, "a long password 1", device)).status).toBe(200);
  });

  it("failures that arrive at once on both count every one", async () => {
    expect((await call(b.api, "POST", "/auth/register", account("Dia"))).status).toBe(200);
    const guesses = await Promise.all(
      Array.from({ length: 20 }, (_, i) => call(i % 2 === 0 ? a.api : b.api, "POST", "/auth/login", { email: "dia@example.com", password: `guess-${i}` })),
    );
    expect(guesses.every((reply) => reply.status === 401 || reply.status === 429)).toBe(true);
    const failed = guesses.filter((reply) => reply.status === 401).length;
    const client = new pg.Client({ connectionString: database.url });
    await client.connect();
    try {
      const { rows } = await client.query("SELECT failures, wait_until - last_failure AS wait FROM sign_in_failures WHERE key = $1 AND lane = ''", [
        "account:dia@example.com",
      ]);
      // Past the five free tries, each failure doubled the wait: 1 s, 2 s, 4 s … up to five minutes.
      expect(rows).toEqual([{ failures: failed, wait: Math.min(300_000, 1000 * 2 ** (failed - 6)) }]);
    } finally {
      await client.end();
    }
  });
});

describe.skipIf(!cluster)("two test services on one database", { timeout: 60_000 }, () => {
  let database: TestDatabase;
  let one: TestService;
  let other: TestService;

  beforeAll(async () => {
    database = await freshDatabase(cluster!);
    one = await startTestService({ port: 0, database: database.url });
    other = await startTestService({ port: 0, database: database.url });
  }, 60_000);
  afterAll(async () => {
    await one?.close();
    await other?.close();
    await database?.drop();
  });

  const control = (service: TestService, path: string, body?: unknown) =>
    fetch(`${service.controlUrl}${path}`, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body ?? {}) });

  it("a setting made through one's control API holds on the other", async () => {
    await control(one, "/seed", { users: [{ email: "ann@example.com", timezone: "UTC" }] });
    expect((await control(one, "/config", { now: "2025-05-07T10:00:00Z" })).status).toBe(200);
    const token = (await (await control(other, "/sign-in", { user: "ann@example.com" })).json()).accessToken;
    const journal = await call(other.url, "GET", "/journal", undefined, token);
    expect(journal.body.data.today).toBe("2025-05-07");
  });

  it("a reset through one forgets the sign-in failures both counted", async () => {
    // Both services' clock stands still, so that the account's wait cannot run out before the test looks.
    vi.useFakeTimers({ toFake: ["Date"] });
    onTestFinished(() => void vi.useRealTimers());
    await control(one, "/seed", { users: [{ email: "eve@example.com", password: "password1" }] });
    for (let i = 0; i < 6; i++) await call(i % 2 ? one.url : other.url, "POST", "/auth/login", { email: "eve@example.com", password: "guess" });
    expect((await call(other.url, "POST", "/auth/login", { email: "eve@example.com", password: "password1" })).status).toBe(429);
    await control(other, "/reset");
    await control(one, "/seed", { users: [{ email: "eve@example.com", password: "password1" }] });
    expect((await call(one.url, "POST", "/auth/login", { email: "eve@example.com", password: "password1" })).status).toBe(200);
  });
});
