// @vitest-environment node
// The data file: a file of the first layout comes forward whole, a file the
// service cannot use is refused in plain words, and each request is one
// transaction (a refused one changes nothing).
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import Database from "better-sqlite3";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { openDataFile } from "./data-file";
import { SCHEMA_VERSION } from "./schema";
import { startService, type RunningService, type ServiceOptions } from "./server";
import { startTestService } from "./testing";
import type { ServiceDb } from "./state";

let dir: string;
let file: string;
const opened: { close(): unknown }[] = [];

function open(path = file): ServiceDb {
  const db = openDataFile(path);
  opened.push(db);
  return db;
}

async function start<T extends RunningService>(options: Omit<ServiceOptions, "hooks">, how: (o: Omit<ServiceOptions, "hooks">) => Promise<T> = startService as never): Promise<T> {
  const service = await how({ port: 0, ...options });
  opened.push(service);
  return service;
}

beforeEach(() => {
  dir = mkdtempSync(join(tmpdir(), "tolvar-store-"));
  file = join(dir, "tolvar.db");
});

afterEach(async () => {
  for (const thing of opened.splice(0)) await thing.close();
  rmSync(dir, { recursive: true, force: true });
});

/**
 * A data file written by the service of the first layout: every kind of record
 * (users and their tokens, tasks with series, occurrences, statuses, removed
 * dates and ends, shared tasks, flights, focus days and leave, friends and
 * requests, notes, suggestions and scans, journal entries and links, entities
 * with links, settings and rejected names, voice use, the settings), and the
 * replies that service gave to the calls listed, in order, on that file.
 */
interface FirstLayout {
  version: number;
  tokens: Record<string, string>;
  tables: Record<string, [string, string][]>;
  calls: { user: string; method: string; path: string; body?: unknown; status: number; reply: any }[];
}
const firstLayout = JSON.parse(readFileSync(new URL("./fixtures/data-v1.json", import.meta.url), "utf8")) as FirstLayout;

function writeFirstLayout(path: string, tables = firstLayout.tables): void {
  const raw = new Database(path);
  for (const [table, rows] of Object.entries(tables)) {
    raw.exec(`CREATE TABLE ${table} (key TEXT PRIMARY KEY, value TEXT NOT NULL)`);
    const insert = raw.prepare(`INSERT INTO ${table} (key, value) VALUES (?, ?)`);
    for (const [key, value] of rows) insert.run(key, value);
  }
  raw.pragma(`user_version = ${firstLayout.version}`);
  raw.close();
}

/** Fresh tokens are random: a reply shows only that it carried them. */
function withoutTokens(reply: any): unknown {
  if (reply?.data?.accessToken === undefined) return reply;
  return { ...reply, data: { ...reply.data, accessToken: typeof reply.data.accessToken, refreshToken: typeof reply.data.refreshToken } };
}

describe("a data file of the first layout", { timeout: 60_000 }, () => {
  it("answers every call as it did before it was brought forward", async () => {
    expect(firstLayout.version).toBe(1);
    writeFirstLayout(file);
    const service = await start({ data: file });
    const replies = [];
    for (const call of firstLayout.calls) {
      const token = firstLayout.tokens[call.user];
      const headers: Record<string, string> = token ? { Authorization: `Bearer ${token}` } : {};
      if (call.body !== undefined) headers["Content-Type"] = "application/json";
      const reply = await fetch(`${service.url}${call.path}`, { method: call.method, headers, body: call.body === undefined ? undefined : JSON.stringify(call.body) });
      replies.push({ call: `${call.user} ${call.method} ${call.path}`, status: reply.status, reply: withoutTokens(await reply.json()) });
    }
    expect(replies).toEqual(
      firstLayout.calls.map((call) => ({ call: `${call.user} ${call.method} ${call.path}`, status: call.status, reply: withoutTokens(call.reply) })),
    );
    opened.splice(opened.indexOf(service), 1);
    await service.close();

    const raw = new Database(file, { readonly: true });
    expect(raw.pragma("user_version", { simple: true })).toBe(SCHEMA_VERSION);
    const tables = (raw.prepare("SELECT name FROM sqlite_master WHERE type = 'table'").all() as { name: string }[]).map((t) => t.name);
    expect(tables).not.toContain("v1_tasks");
    expect(tables).not.toContain("journal");
    raw.close();
  });

  it("stays as it was when it cannot be brought forward", () => {
    const broken = { ...firstLayout.tables, notes: [...firstLayout.tables.notes, ["99", "{not json"]] as [string, string][] };
    writeFirstLayout(file, broken);
    expect(() => open()).toThrow(/cannot be opened/);
    const raw = new Database(file, { readonly: true });
    expect(raw.pragma("user_version", { simple: true })).toBe(1);
    for (const [table, rows] of Object.entries(broken)) {
      expect(raw.prepare(`SELECT key, value FROM ${table} ORDER BY rowid`).raw().all(), table).toEqual(rows);
    }
    raw.close();
  });
});

describe("the data file", () => {
  it("makes a new file and its folder readable by the user alone", () => {
    const nested = join(dir, "data", "tolvar", "tolvar.db");
    open(nested);
    expect(statSync(nested).mode & 0o777).toBe(0o600);
    expect(statSync(join(dir, "data", "tolvar")).mode & 0o777).toBe(0o700);
  });

  it("brings an empty file forward and stamps the version", () => {
    new Database(file).close();
    open();
    opened.pop()!.close();
    const raw = new Database(file, { readonly: true });
    expect(raw.pragma("user_version", { simple: true })).toBe(SCHEMA_VERSION);
    expect(raw.prepare("SELECT name FROM sqlite_master WHERE name = 'tasks'").get()).toBeTruthy();
    raw.close();
  });

  const refusals: [string, () => void, RegExp][] = [
    ["a file from a newer version", () => {
      const raw = new Database(file);
      raw.pragma(`user_version = ${SCHEMA_VERSION + 1}`);
      raw.close();
    }, /written by a newer Tolvar/],
    ["a file that is not a database", () => writeFileSync(file, "notes to self\n".repeat(100)), /is not a Tolvar data file/],
    ["a file another service has open", () => void open(), /is in use by another Tolvar service/],
  ];
  it.each(refusals)("refuses %s", (_what, prepare, message) => {
    prepare();
    expect(() => open()).toThrow(message);
  });
});

describe("a request", () => {
  it.each([["in memory", false], ["on a data file", true]])("%s changes nothing when it is refused", async (_where, onFile) => {
    const service = await start({ data: onFile ? file : undefined }, startTestService);
    const control = async (path: string, body?: unknown, method = "POST") => {
      const reply = await fetch(`${service.controlUrl}${path}`, { method, headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) });
      return { status: reply.status, body: await reply.json() };
    };
    // The users are seeded before the tasks are read, and the bad task refuses the whole call.
    const refused = await control("/seed", { users: [{ email: "ann@example.com" }], tasks: [{ owner: "ann@example.com", title: "Run", dueDate: "someday" }] });
    expect(refused.status).toBe(400);
    expect((await control("/state", undefined, "GET")).body.users).toEqual([]);
    const seeded = await control("/seed", { users: [{ email: "ann@example.com" }] });
    expect(seeded.body.users[0].id).toBe(1);
  });
});
