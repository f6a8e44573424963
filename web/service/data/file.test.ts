// @vitest-environment node
// The data file: a file of the first layout comes forward whole, a file the
// service cannot use is refused in plain words, and each request is one
// transaction (a refused one changes nothing).
import { createHash } from "node:crypto";
import { execFileSync, spawnSync } from "node:child_process";
import { chmodSync, copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import Database from "better-sqlite3";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { TOLVAR_APPLICATION_ID, backupFolder, backupsOf, dailyBackup, openDataFile } from "./file";
import { SCHEMA_VERSION } from "./layouts";
import { startService, type RunningService, type ServiceOptions } from "../server";
import { startTestService } from "../testing";
import { stateWithFirstRevisions, withFirstRevisions } from "../testing/older-replies";
import type { ServiceDb } from "../state";

let dir: string;
let file: string;
const opened: { close(): unknown }[] = [];

async function open(path = file): Promise<ServiceDb> {
  const db = await openDataFile(path);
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
const firstLayout = JSON.parse(readFileSync(new URL("../fixtures/data-v1.json", import.meta.url), "utf8")) as FirstLayout;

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
  // A sign-in now also gives the client a token of its device, which the recorded replies predate.
  const { device_token: _device, ...data } = reply.data;
  return { ...reply, data: { ...data, accessToken: typeof reply.data.accessToken, refreshToken: typeof reply.data.refreshToken } };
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
      firstLayout.calls.map((call) => ({ call: `${call.user} ${call.method} ${call.path}`, status: call.status, reply: withFirstRevisions(withoutTokens(call.reply)) })),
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

  it("stays as it was when it cannot be brought forward", async () => {
    const broken = { ...firstLayout.tables, notes: [...firstLayout.tables.notes, ["99", "{not json"]] as [string, string][] };
    writeFirstLayout(file, broken);
    await expect(open()).rejects.toThrow(/cannot be opened/);
    const raw = new Database(file, { readonly: true });
    expect(raw.pragma("user_version", { simple: true })).toBe(1);
    for (const [table, rows] of Object.entries(broken)) {
      expect(raw.prepare(`SELECT key, value FROM ${table} ORDER BY rowid`).raw().all(), table).toEqual(rows);
    }
    raw.close();
  });
});

/**
 * A data file written by the service of the fourth layout (scripts/make-data-fixture.ts):
 * a bit of every kind of record, the tokens of its sessions, the replies that
 * service gave to the calls listed, and the whole state as the control API read it.
 */
interface FourthLayout {
  tokens: Record<string, string>;
  calls: { user: string; method: string; path: string; status: number; reply: unknown }[];
  state: Record<string, unknown>;
}
const fourthLayout = JSON.parse(readFileSync(new URL("../fixtures/data-v4.json", import.meta.url), "utf8")) as FourthLayout;

describe("a data file of the fourth layout", { timeout: 60_000 }, () => {
  it("opens with nothing lost: every record reads back as it did", async () => {
    copyFileSync(fileURLToPath(new URL("../fixtures/data-v4.db", import.meta.url)), file);
    const service = await start({ data: file }, startTestService);
    const replies = [];
    for (const call of fourthLayout.calls) {
      const reply = await fetch(`${service.url}${call.path}`, { method: call.method, headers: { Authorization: `Bearer ${fourthLayout.tokens[call.user]}` } });
      replies.push({ call: `${call.user} ${call.method} ${call.path}`, status: reply.status, reply: await reply.json() });
    }
    expect(replies).toEqual(fourthLayout.calls.map((call) => ({ call: `${call.user} ${call.method} ${call.path}`, status: call.status, reply: withFirstRevisions(call.reply) })));
    expect(await (await fetch(`${service.controlUrl}/state`)).json()).toEqual(stateWithFirstRevisions(fourthLayout.state));
  });
});

describe("the data file", () => {
  it("makes a new file and its folder readable by the user alone", async () => {
    const nested = join(dir, "data", "tolvar", "tolvar.db");
    await open(nested);
    expect(statSync(nested).mode & 0o777).toBe(0o600);
    expect(statSync(join(dir, "data", "tolvar")).mode & 0o777).toBe(0o700);
  });

  it("brings an empty file forward and stamps the version", async () => {
    new Database(file).close();
    await open();
    await opened.pop()!.close();
    const raw = new Database(file, { readonly: true });
    expect(raw.pragma("user_version", { simple: true })).toBe(SCHEMA_VERSION);
    expect(raw.prepare("SELECT name FROM sqlite_master WHERE name = 'tasks'").get()).toBeTruthy();
    raw.close();
  });

  const refusals: [string, () => unknown, RegExp][] = [
    ["a file from a newer version", () => {
      const raw = new Database(file);
      raw.pragma(`application_id = ${TOLVAR_APPLICATION_ID}`);
      raw.pragma(`user_version = ${SCHEMA_VERSION + 1}`);
      raw.close();
    }, /written by a newer Tolvar/],
    ["a file that is not a database", () => writeFileSync(file, "notes to self\n".repeat(100)), /is not a Tolvar data file/],
    ["a file another service has open", () => open(), /is in use by another Tolvar service/],
  ];
  it.each(refusals)("refuses %s", async (_what, prepare, message) => {
    await prepare();
    await expect(open()).rejects.toThrow(message);
  });
});

describe("what the data file holds", () => {
  const sha = (path: string) => createHash("sha256").update(readFileSync(path)).digest("hex");

  it("another program's SQLite file is refused and left as it was", async () => {
    const other = new Database(file);
    other.exec("CREATE TABLE photos (id INTEGER PRIMARY KEY, path TEXT); INSERT INTO photos (path) VALUES ('a.jpg')");
    other.pragma("user_version = 3");
    other.close();
    const before = sha(file);
    await expect(open()).rejects.toThrow(`${file} is not a Tolvar data file. Tolvar has not changed it; choose another file.`);
    expect(sha(file)).toBe(before);
    const raw = new Database(file, { readonly: true });
    expect((raw.prepare("SELECT name FROM sqlite_master").all() as { name: string }[]).map((t) => t.name)).toEqual(["photos"]);
    raw.close();
  });

  it("a new file is marked as Tolvar's, and so is one written before the mark", async () => {
    await open();
    await opened.pop()!.close();
    const older = join(dir, "older.db");
    writeFirstLayout(older);
    await open(older);
    await opened.pop()!.close();
    for (const path of [file, older]) {
      const raw = new Database(path, { readonly: true });
      expect(raw.pragma("application_id", { simple: true }), path).toBe(TOLVAR_APPLICATION_ID);
      raw.close();
    }
  });

  it("a change of layout is preceded by a backup of the file as it was, readable by the user alone", async () => {
    writeFirstLayout(file);
    await open();
    const [backup] = backupsOf(file);
    expect(backup).toMatch(new RegExp(`backups/tolvar-before-v${SCHEMA_VERSION}-\\d{4}-\\d{2}-\\d{2}\\.db$`));
    expect(statSync(backup).mode & 0o777).toBe(0o600);
    expect(statSync(backupFolder(file)).mode & 0o777).toBe(0o700);
    const raw = new Database(backup, { readonly: true });
    expect(raw.pragma("user_version", { simple: true })).toBe(1);
    expect(raw.prepare("SELECT count(*) AS n FROM tasks").get()).toEqual({ n: firstLayout.tables.tasks.length });
    raw.close();
  });

  it("keeps one backup a day, the last seven", async () => {
    const db = await open();
    for (let day = 1; day <= 9; day++) await dailyBackup(db.sqlite!, file, new Date(Date.UTC(2026, 0, day, 12)));
    await dailyBackup(db.sqlite!, file, new Date(Date.UTC(2026, 0, 9, 18)));
    const kept = backupsOf(file).map((path) => path.slice(-13, -3)).sort();
    expect(kept).toEqual(["2026-01-03", "2026-01-04", "2026-01-05", "2026-01-06", "2026-01-07", "2026-01-08", "2026-01-09"]);
  });

  it("a damaged file is refused at start, untouched, naming the newest backup", async () => {
    await damage(file);
    const before = sha(file);
    const [newest] = backupsOf(file);
    expect(newest).toBeDefined();
    await expect(start({ data: file })).rejects.toThrow(new RegExp(`${file} is damaged .*Tolvar has not changed it\\. Your newest backup is ${newest}`));
    expect(sha(file)).toBe(before);
  });
});

/** Scribbles over a page of the tasks table of a file the service wrote. */
async function damage(path: string): Promise<void> {
  const service = await start({ data: path });
  const base = service.url;
  const headers = { "Content-Type": "application/json" };
  await fetch(`${base}/auth/register`, { method: "POST", headers, body: JSON.stringify({ email: "ann@example.com", password: "password1", username: "ann", first_name: "Ann", last_name: "Lee", timezone: "UTC" }) });
  const { accessToken } = (await (await fetch(`${base}/auth/login`, { method: "POST", headers, body: JSON.stringify({ email: "ann@example.com", password: "password1" }) })).json()).data;
  for (let i = 0; i < 150; i++) {
    await fetch(`${base}/tasks`, { method: "POST", headers: { ...headers, Authorization: `Bearer ${accessToken}` }, body: JSON.stringify({ title: `task ${i} ${"x".repeat(200)}` }) });
  }
  opened.splice(opened.indexOf(service), 1);
  await service.close();
  const raw = new Database(path, { readonly: true });
  const page = (raw.prepare("SELECT rootpage FROM sqlite_master WHERE name = 'tasks'").get() as { rootpage: number }).rootpage;
  const size = raw.pragma("page_size", { simple: true }) as number;
  raw.close();
  const bytes = readFileSync(path);
  bytes.fill(0x5a, (page - 1) * size + 8, (page - 1) * size + 200);
  writeFileSync(path, bytes);
}

describe("a place that cannot hold the data", () => {
  it("a damaged file without a backup is refused, saying what the user can do", async () => {
    await damage(file);
    rmSync(backupFolder(file), { recursive: true });
    await expect(start({ data: file })).rejects.toThrow(
      new RegExp(`${file} is damaged .*Tolvar has not changed it\\. No backup of it was found .*sqlite3 ${file} \\.recover.*to start afresh instead, move ${file} aside`),
    );
  });

  it.each([
    ["a folder", () => dir, /is a folder, not a file\. Name a file for Tolvar's data, such as .*tolvar\.db/],
    ["a device", () => "/dev/null", /\/dev\/null is not a regular file \(it is a device, a pipe or a socket\)/],
    ["a pipe, which would wait for a writer for ever", () => {
      const fifo = join(dir, "pipe.db");
      execFileSync("mkfifo", [fifo]);
      return fifo;
    }, /pipe\.db is not a regular file/],
    ["a file of the kernel's", () => "/proc/self/status", /is on the kernel's proc file system, which keeps no files/],
    ["a new file under /proc", () => "/proc/tolvar-none/tolvar.db", /is on the kernel's proc file system/],
    ["a new file under /sys", () => "/sys/tolvar.db", /is on the kernel's sysfs file system/],
    ["a file inside a file", () => {
      writeFileSync(join(dir, "plain"), "x");
      return join(dir, "plain", "tolvar.db");
    }, /a part of its folder's path is a file, not a folder/],
  ])("%s is refused at once, saying what to name instead", async (_what, place, message) => {
    await expect(start({ data: place() })).rejects.toThrow(message);
  });

  it("a folder the user may not write is refused, saying what to do", () => {
    const locked = join(dir, "locked");
    mkdirSync(locked);
    chmodSync(dir, 0o755);
    chmodSync(locked, 0o555);
    // Permissions do not hold for root: the check runs as nobody there.
    const asRoot = process.getuid?.() === 0;
    const script = `import("./service/data/file.ts").then((m) => m.openDataFile(${JSON.stringify(join(locked, "tolvar.db"))})).then(() => console.log("opened"), (e) => console.log(e.message));`;
    const run = spawnSync(process.execPath, ["--import", "tsx", "--input-type=module", "-e", script], {
      cwd: new URL("../..", import.meta.url).pathname,
      encoding: "utf8",
      env: { ...process.env, HOME: dir },
      ...(asRoot ? { uid: 65534, gid: 65534 } : {}),
    });
    expect(run.stdout.trim()).toBe(
      `Tolvar may not write ${locked} (permission denied). Name a file in a folder of yours with --data (such as ~/.local/share/tolvar/tolvar.db), or give your user write access to ${locked}.`,
    );
  });

  it.each(["0.0.0.0", "192.168.1.2", "::", "example.com"])("the service will not listen on %s, saying why", async (host) => {
    await expect(start({ host })).rejects.toThrow(/--host must be a loopback address \(127\.0\.0\.1, ::1 or localhost\).*answers only this computer/);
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
