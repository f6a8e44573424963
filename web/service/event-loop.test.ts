// @vitest-environment node
// The service is one event loop: work that grows (hashing passwords, reading
// a long note for tasks) runs off it, so a cheap request is answered while
// that work goes on. Nothing here depends on the machine's speed: a cheap
// request must be answered before the slow ones, and the loop's longest
// block must stay well below what one piece of that work takes on this
// machine when it runs on the loop.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { monitorEventLoopDelay } from "node:perf_hooks";
import { scryptSync } from "node:crypto";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { PASSWORD_COST, hashPassword, verifyPassword } from "./passwords";
import { startService, type RunningService } from "./server";
import { startTestService } from "./testing";
import { findTasks } from "./understanding/scan";
import { entriesNaming } from "./understanding/mentions";
import { runScan, workersRunning } from "./workers";

// The other tests keep the text work on their own thread; here it runs in the pool.
process.env.TOLVAR_TEXT_WORKERS = "on";

// The shared clean-up after each test clears the page storage.
for (const name of ["localStorage", "sessionStorage"]) {
  if (!(name in globalThis)) Object.defineProperty(globalThis, name, { value: { clear() {} }, configurable: true });
}

let dir: string;
const running: RunningService[] = [];
beforeEach(() => {
  dir = mkdtempSync(join(tmpdir(), "tolvar-loop-"));
});
afterEach(async () => {
  for (const service of running.splice(0)) await service.close();
  rmSync(dir, { recursive: true, force: true });
});

/** How long `work` holds the thread, in ms. */
function timed(work: () => unknown): number {
  const start = performance.now();
  work();
  return performance.now() - start;
}

/**
 * Runs `slow` (several requests) and, once they are on their way, a cheap
 * request; answers the order the replies came in ("cheap" among them) and
 * the event loop's longest block meanwhile.
 */
async function race(slow: (() => Promise<unknown>)[], cheap: () => Promise<unknown>): Promise<{ order: string[]; longestBlockMs: number }> {
  const order: string[] = [];
  const loop = monitorEventLoopDelay({ resolution: 5 });
  loop.enable();
  const slowOnes = slow.map((call, i) => call().then(() => void order.push(`slow ${i}`)));
  // The slow requests have reached the service before the cheap one is sent.
  await new Promise((resolve) => setTimeout(resolve, 0));
  const cheapOne = cheap().then(() => void order.push("cheap"));
  await Promise.all([...slowOnes, cheapOne]);
  loop.disable();
  return { order, longestBlockMs: loop.max / 1e6 };
}

const post = (url: string, body: unknown, token?: string) =>
  fetch(url, {
    method: "POST",
    headers: { "Content-Type": "application/json", ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: JSON.stringify(body),
  }).then(async (reply) => {
    await reply.arrayBuffer();
    return reply.status;
  });

// Starting the pool's threads (each loads the language model) takes a busy machine a while.
describe("passwords", { timeout: 60_000 }, () => {
  it("are hashed off the loop: twenty hashes at once never hold it for one hash's time", async () => {
    // What one hash at the service's cost takes on this machine's event loop.
    const oneHashMs = timed(() => scryptSync("password1", Buffer.alloc(16), 32, { N: PASSWORD_COST, maxmem: 256 * PASSWORD_COST * 8 }));
    const loop = monitorEventLoopDelay({ resolution: 5 });
    loop.enable();
    const hashes = await Promise.all(Array.from({ length: 20 }, (_, i) => hashPassword(`password${i}`)));
    loop.disable();
    expect(new Set(hashes).size).toBe(20);
    expect(loop.max / 1e6).toBeLessThan(oneHashMs);
  });

  it("are hashed and checked as before, and a stored value that is no hash never matches", async () => {
    const stored = await hashPassword("password1", 1024);
    expect(stored).toMatch(/^scrypt\$1024\$[^$]+\$[^$]+$/);
    expect(await verifyPassword("password1", stored)).toBe(true);
    // The same text in another Unicode form is the same password.
    const composed = await hashPassword("caf\u00e9-pass", 1024);
    expect(await verifyPassword("cafe\u0301-pass", composed)).toBe(true);
    for (const [given, kept] of [
      ["password2", stored],
      [12345678, stored],
      ["password1", "none"],
      ["password1", "scrypt$3$AAAA$AAAA"],
      ["password1", "scrypt$1099511627776$AAAA$AAAA"],
      ["password1", "scrypt$1024$AAAA$"],
    ] as const) {
      expect(await verifyPassword(given, kept), `${String(given)} against ${kept}`).toBe(false);
    }
  });

  it("twenty sign-ups at once leave a cheap request answered before most of them", async () => {
    // A data file: the passwords get the cost users' accounts get, and each
    // sign-up's commit is flushed to the disk (off the loop) before its reply.
    const service = await startService({ port: 0, data: join(dir, "tolvar.db") });
    running.push(service);
    const signUps = Array.from({ length: 20 }, (_, i) => () =>
      post(`${service.url}/auth/register`, {
        email: `user${i}@example.com`,
        password: "password1",
        username: `user${i}`,
        first_name: "U",
        last_name: "Ser",
        timezone: "UTC",
      }).then((status) => expect(status).toBe(200)),
    );
    const cheap = () => fetch(`${service.url}/tasks`).then((reply) => expect(reply.status).toBe(401));
    // Each kind of request once before the race, so that what it measures is
    // how the service takes turns, not how long a busy machine takes to
    // compile the code each request runs the first time.
    await cheap();
    expect(await post(`${service.url}/auth/register`, { email: "first@example.com", password: "password1", username: "first", first_name: "F", last_name: "Irst", timezone: "UTC" })).toBe(200);
    const { order } = await race(signUps, cheap);
    expect(order.indexOf("cheap"), order.join(", ")).toBeLessThan(10);
    // The accounts work.
    expect(await post(`${service.url}/auth/login`, { email: "user7@example.com", password: "password1" })).toBe(200);
    expect(await post(`${service.url}/auth/login`, { email: "user7@example.com", password: "password2" })).toBe(401);
  });
});

describe("the note scan", { timeout: 60_000 }, () => {
  /** About 50,000 characters of notes, with tasks among them. */
  const longNote = Array.from({ length: 700 }, (_, i) => `- Remember to call supplier ${i} about the order on Friday, then file it`).join("\n").slice(0, 50_000);

  it("runs in the worker pool and finds what it finds on the service's own thread", async () => {
    expect(workersRunning()).toBe(true);
    const now = new Date("2025-05-07T09:00:00Z");
    const body = "Groceries:\n- buy milk tomorrow\nI need to call the dentist on Friday at 5";
    expect(await runScan("findTasks", body, now, "Asia/Colombo")).toEqual(findTasks(body, now, "Asia/Colombo"));
  });

  it("of a 50,000-character note leaves a cheap request answered first, the loop never held for the scan's time", async () => {
    const now = new Date("2025-05-07T09:00:00Z");
    const scanMs = timed(() => findTasks(longNote, now, "UTC"));
    const service = await startTestService({ port: 0 });
    running.push(service);
    const control = (path: string, body: unknown) => post(`${service.controlUrl}${path}`, body);
    await control("/config", { now: now.toISOString(), noteScanLimit: null });
    const seeded = await fetch(`${service.controlUrl}/seed`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ users: [{ id: 7, email: "ann@example.com" }], notes: [{ owner: 7, title: null, body: longNote }] }),
    }).then((reply) => reply.json() as Promise<{ notes: number[] }>);
    const token = ((await fetch(`${service.controlUrl}/sign-in`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ user: 7 }),
    }).then((reply) => reply.json())) as { accessToken: string }).accessToken;
    // A first scan starts the pool's threads.
    await runScan("findTasks", "call Bo", now, "UTC");
    const { order, longestBlockMs } = await race(
      [() => post(`${service.url}/notes/${seeded.notes[0]}/scan`, {}, token).then((status) => expect(status).toBe(200))],
      () => fetch(`${service.url}/tasks`).then((reply) => expect(reply.status).toBe(401)),
    );
    expect(order).toEqual(["cheap", "slow 0"]);
    expect(longestBlockMs).toBeLessThan(scanMs / 2);
  });
});

describe("adding or renaming an entity", { timeout: 120_000 }, () => {
  /** 120 days of about 50,000 characters, full of near-misses of 51 look-alike names, each naming one once near its end. */
  const DAYS = 120;
  const names = ["Sam Lee", ...Array.from({ length: 50 }, (_, i) => `Sam Lee ${i + 1}`)];
  const dateOf = (day: number) => new Date(Date.parse("2025-05-01T00:00:00Z") - day * 86_400_000).toISOString().slice(0, 10);
  const entryText = (day: number) => {
    const filler = `Sam Lees met Sam Leon, then Sam Leeward and sam ${day % 7}. `;
    const mention = day % 3 === 0 ? " The evening was quiet. " : ` In the evening Sam Lee ${1 + (day % 50)} called. `;
    return filler.repeat(Math.ceil(50_000 / filler.length)).slice(0, 50_000 - mention.length - 1) + mention;
  };
  const entries = Array.from({ length: DAYS }, (_, day) => ({ date: dateOf(day), body: entryText(day) }));

  /** A test service whose one user has those entries (and the entity settings given), signed in; and a cheap request. */
  async function journalOwner(entitySettings: unknown[] = []) {
    const service = await startTestService({ port: 0 });
    running.push(service);
    const control = (path: string, body: unknown) =>
      fetch(`${service.controlUrl}${path}`, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) }).then(
        (reply) => reply.json() as Promise<any>,
      );
    await control("/config", { now: "2025-05-01T10:00:00Z" });
    await control("/seed", { users: [{ id: 7, email: "ann@example.com", timezone: "UTC" }], entitySettings });
    // A piece at a time, each under the largest body the service reads.
    for (let at = 0; at < DAYS; at += 15) {
      await control("/seed", { journal: entries.slice(at, at + 15).map(({ date, body }) => ({ user: 7, date, body, mood: 3 })) });
    }
    const { accessToken } = await control("/sign-in", { user: 7 });
    const call = (method: string, path: string, body?: unknown) =>
      fetch(`${service.url}${path}`, {
        method,
        headers: { "Content-Type": "application/json", Authorization: `Bearer ${accessToken}` },
        body: body === undefined ? undefined : JSON.stringify(body),
      }).then(async (reply) => ({ status: reply.status, data: ((await reply.json()) as any).data }));
    const cheap = () => fetch(`${service.url}/tasks`).then((reply) => expect(reply.status).toBe(401));
    // The pool's threads started before the race.
    await runScan("entriesNaming", [{ date: "2025-01-01", body: "Sam Lee" }], ["Sam Lee"]);
    return { call, cheap };
  }

  it("goes through the journal off the loop: a cheap request is answered first, and the links are right, an entry saved meanwhile too", async () => {
    const relinkMs = timed(() => entriesNaming(entries, names));
    const { call, cheap } = await journalOwner();
    // Each request once before the race.
    expect((await call("POST", "/entities", { display_name: "Warm Up", entity_type_id: 1 })).status).toBe(200);
    await cheap();

    let entityId = 0;
    const { order, longestBlockMs } = await race(
      [
        () =>
          call("POST", "/entities", { display_name: "Sam Lee", entity_type_id: 1, aliases: names.slice(1) }).then(({ status, data }) => {
            expect(status).toBe(200);
            entityId = data.id;
          }),
        // Saved while the entity is being added: no longer names any of them.
        () => call("PUT", `/journal/${dateOf(1)}`, { body: "Nobody came.", mood: 2 }).then(({ status }) => expect(status).toBe(200)),
      ],
      cheap,
    );
    expect(order.indexOf("cheap"), order.join(", ")).toBeLessThan(order.indexOf("slow 0"));
    expect(longestBlockMs).toBeLessThan(relinkMs / 2);

    const now = entries.map((entry, day) => (day === 1 ? { ...entry, body: "Nobody came." } : entry));
    const mentions = (await call("GET", `/entities/${entityId}`)).data.journal_mentions.map((m: any) => [m.entry_date, m.excerpt]);
    const expected = entriesNaming(now, names).map((e) => [e.date, e.excerpt]);
    expect(expected.length).toBe(DAYS - Math.ceil(DAYS / 3) - 1);
    expect(mentions).toEqual(expected);

    // Renamed: the links follow the new names.
    const renamed = await race(
      [() => call("PUT", `/entities/${entityId}`, { display_name: "Sam Lee 7", entity_type_id: 1 }).then(({ status }) => expect(status).toBe(200))],
      cheap,
    );
    expect(renamed.order).toEqual(["cheap", "slow 0"]);
    const after = (await call("GET", `/entities/${entityId}`)).data.journal_mentions.map((m: any) => m.entry_date);
    expect(after).toEqual(entriesNaming(now, ["Sam Lee 7"]).map((e) => e.date));
    expect(after.length).toBeGreaterThan(0);
  });

  it("a task that names someone new, with Tolvar adding entities, links the journal after its change: a cheap request is answered first", async () => {
    const relinkMs = timed(() => entriesNaming(entries, ["Sam Lee"]));
    const { call, cheap } = await journalOwner([{ user: 7, autoCreate: true }]);
    // Each request once before the race.
    expect((await call("POST", "/tasks", { title: "Water the plants" })).status).toBe(200);
    await cheap();

    const { order, longestBlockMs } = await race(
      [() => call("POST", "/tasks", { title: "Lunch with Sam Lee" }).then(({ status }) => expect(status).toBe(200))],
      cheap,
    );
    expect(order).toEqual(["cheap", "slow 0"]);
    expect(longestBlockMs).toBeLessThan(relinkMs / 2);

    // The entity Tolvar added is linked to every day that names it, once the task's reply has come.
    const added = ((await call("GET", "/entities")).data as any[]).find((e) => e.display_name === "Sam Lee");
    expect(added?.created_by).toBe("model");
    const mentions = (await call("GET", `/entities/${added.id}`)).data.journal_mentions.map((m: any) => m.entry_date);
    const expected = entriesNaming(entries, ["Sam Lee"]).map((e) => e.date);
    expect(expected.length).toBeGreaterThan(DAYS / 2);
    expect(mentions).toEqual(expected);
  });
});
