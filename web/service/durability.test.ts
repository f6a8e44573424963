// @vitest-environment node
// The service with a data file, run as the run command runs it (its own
// process): what it answered survives a restart and a kill at any moment, and
// the control API is there only when asked for.
import { spawn, type ChildProcess } from "node:child_process";
import { mkdtempSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import Database from "better-sqlite3";
import { afterAll, afterEach, beforeEach, describe, expect, inject, it } from "vitest";
import { startService } from "./server";

const WEB = fileURLToPath(new URL("..", import.meta.url));
const running = new Set<ChildProcess>();
let dir: string;
let file: string;

beforeEach(() => {
  dir = mkdtempSync(join(tmpdir(), "tolvar-service-"));
  file = join(dir, "tolvar.db");
});

afterEach(() => rmSync(dir, { recursive: true, force: true }));

afterAll(() => {
  for (const child of running) child.kill("SIGKILL");
});

interface Running {
  child: ChildProcess;
  url: string;
  exited: Promise<void>;
}

/**
 * The service in a process of its own: its build, as it is installed and run
 * (tests/support/serviceProgram.ts), or a TypeScript entry named first (the
 * test service's) through tsx, as `npm run test-service` starts it.
 */
function startProcess(...args: string[]): Promise<Running> {
  const entry = args[0]?.endsWith(".ts") ? ["--import", "tsx", args.shift()!] : [inject("serviceProgram")];
  const child = spawn(process.execPath, [...entry, "--port", "0", ...args], {
    cwd: WEB,
    stdio: ["ignore", "pipe", "pipe"],
  });
  running.add(child);
  const exited = new Promise<void>((resolve) => child.once("exit", () => (running.delete(child), resolve())));
  return new Promise((resolve, reject) => {
    let out = "";
    let err = "";
    child.stdout!.on("data", (chunk: Buffer) => {
      out += chunk.toString();
      const found = /API (http:\/\/\S+\/api)/.exec(out);
      if (found) resolve({ child, url: found[1], exited });
    });
    child.stderr!.on("data", (chunk: Buffer) => (err += chunk.toString()));
    child.once("exit", (code) => reject(new Error(`the service ended (${code}) before listening: ${err}`)));
  });
}

async function stop(service: Running, signal: NodeJS.Signals = "SIGTERM"): Promise<void> {
  service.child.kill(signal);
  await service.exited;
}

function walSize(path: string): number {
  try {
    return statSync(`${path}-wal`).size;
  } catch {
    return 0;
  }
}

async function waitFor(done: () => boolean, what: string, ms = 20_000): Promise<void> {
  const until = Date.now() + ms;
  while (!done()) {
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

/** Calls the API as the client does; answers { status, body }. */
function client(base: string) {
  let token = "";
  const call = async (method: string, path: string, body?: unknown) => {
    const headers: Record<string, string> = token ? { Authorization: `Bearer ${token}` } : {};
    if (body !== undefined) headers["Content-Type"] = "application/json";
    const reply = await fetch(`${base}${path}`, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
    return { status: reply.status, body: (await reply.json()) as any };
  };
  const ok = async (method: string, path: string, body?: unknown) => {
    const reply = await call(method, path, body);
    if (reply.status !== 200) throw new Error(`${method} ${path}: ${reply.status} ${JSON.stringify(reply.body)}`);
    return reply.body.data;
  };
  return {
    call,
    ok,
    useToken: (value: string) => void (token = value),
    async signUp(email: string, username: string) {
      await ok("POST", "/auth/register", { email, password: "correct horse", username, first_name: username, last_name: "Test", timezone: "UTC" });
      return this.signIn(email);
    },
    async signIn(email: string) {
      const session = await ok("POST", "/auth/login", { email, password: "correct horse" });
      token = session.accessToken;
      return session;
    },
  };
}

// Each test starts the service's process once or twice; a small busy machine takes its time.
describe("the service with a data file", { timeout: 60_000 }, () => {
  it("keeps every write it answered when killed in the middle of a burst", async () => {
    const first = await startProcess("--data", file);
    const api = client(first.url);
    await api.signUp("ann@example.com", "ann");

    // Writers send tasks, notes and task changes side by side; the process is
    // killed while several are on the way.
    // Each write keeps the texts it may hold: while a rename is unanswered, either.
    const answered: { kind: "task" | "note"; id: number; texts: string[] }[] = [];
    let killed = false;
    const writer = async (w: number) => {
      for (let i = 0; !killed; i++) {
        const text = `writer ${w} item ${i}`;
        try {
          if (i % 3 === 0) {
            const note = await api.ok("POST", "/notes", { body: text });
            answered.push({ kind: "note", id: note.id, texts: [text] });
          } else {
            const task = await api.ok("POST", "/tasks", { title: text });
            const write = { kind: "task" as const, id: task.id, texts: [text] };
            answered.push(write);
            if (i % 3 === 2) {
              write.texts.push(`${text} (renamed)`);
              await api.ok("PUT", `/tasks/${task.id}`, { title: `${text} (renamed)` });
              write.texts = [`${text} (renamed)`];
            }
          }
        } catch {
          return; // the process is gone
        }
        if (!killed && answered.length >= 120) {
          killed = true;
          first.child.kill("SIGKILL");
        }
      }
    };
    await Promise.all([0, 1, 2, 3, 4, 5].map(writer));
    await first.exited;
    expect(answered.length).toBeGreaterThanOrEqual(120);

    const raw = new Database(file);
    expect(raw.pragma("integrity_check", { simple: true })).toBe("ok");
    raw.close();

    const second = await startProcess("--data", file);
    const again = client(second.url);
    await again.signIn("ann@example.com");
    const tasks = new Map<number, string>(
      (await again.ok("GET", "/tasks/undated?status=all")).map((t: any) => [t.id, t.title]),
    );
    for (const write of answered.filter((a) => a.kind === "task")) expect(write.texts, `task ${write.id}`).toContain(tasks.get(write.id));
    for (const write of answered.filter((a) => a.kind === "note")) {
      expect((await again.ok("GET", `/notes/${write.id}`)).note.body).toBe(write.texts[0]);
    }
    await stop(second);
  });

  it("writes the log into the file once idle, so a lost log after a crash loses nothing answered", async () => {
    const first = await startProcess("--data", file);
    const api = client(first.url);
    await api.signUp("ann@example.com", "ann");
    const made = await Promise.all([1, 2, 3, 4, 5].map((i) => api.ok("POST", "/tasks", { title: `task ${i}` })));
    // Idle a moment: the log is written into the file and emptied.
    await waitFor(() => walSize(file) === 0, "the log to be written into the file");
    first.child.kill("SIGKILL");
    await first.exited;
    // What a user who deletes the log (to start afresh, or by mistake) still has.
    rmSync(`${file}-wal`, { force: true });
    const second = await startProcess("--data", file);
    const again = client(second.url);
    await again.signIn("ann@example.com");
    const titles = (await again.ok("GET", "/tasks/undated?status=all")).map((t: any) => t.title).sort();
    expect(titles).toEqual(made.map((t) => t.title).sort());
    // Stopping writes the log into the file too.
    await again.ok("POST", "/tasks", { title: "at the end" });
    await stop(second);
    expect(walSize(file)).toBe(0);
  });

  it("gives back every kind of record after a restart, through the same calls", async () => {
    // The test service on the same file: its control API sets the clock and makes what no route makes.
    const first = await startProcess("service/testing/main.ts", "--data", file);
    const control = async (path: string, body: unknown) => {
      const reply = await fetch(`${first.url.replace(/\/api$/, "/__control")}${path}`, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(body),
      });
      expect(reply.status, path).toBe(200);
    };
    await control("/config", { now: "2025-05-02T10:00:00Z" });
    const ann = client(first.url);
    const bo = client(first.url);
    const cy = client(first.url);
    const annSession = await ann.signUp("ann@example.com", "ann");
    const boSession = await bo.signUp("bo@example.com", "bob");
    await cy.signUp("cy@example.com", "cyd");

    await ann.ok("PUT", "/auth/persona", { persona_id: 3 });
    const request = await bo.ok("POST", "/friends/requests", { username: "ann" });
    await ann.ok("PATCH", `/friends/requests/${request.id}/accept`);
    await cy.ok("POST", "/friends/requests", { username: "ann" });
    const run = await ann.ok("POST", "/tasks", { title: "Run", due_date: "2025-05-01", frequency: "daily", participant_ids: [] });
    const skipped = (await ann.ok("GET", "/tasks/by-date?date=2025-05-03"))[0];
    await ann.ok("DELETE", `/tasks/${skipped.id}?mode=single`);
    const occurrence = (await ann.ok("GET", "/tasks/by-date?date=2025-05-02"))[0];
    await ann.ok("PUT", `/tasks/${occurrence.id}`, { title: "Run", frequency: "daily", status: "Completed" });
    const single = await ann.ok("POST", "/tasks", { title: "Call Amma", due_date: "2025-05-02", participant_ids: [boSession.user.id] });
    const flight = await ann.ok("POST", "/focus-sessions", { taskTitle: "Run", taskId: run.id, occurrenceId: occurrence.id, plannedDurationSeconds: 1500 });
    // The flight has only just taken off: it may count no more than the clock's slack.
    await ann.ok("PATCH", `/focus-sessions/${flight.id}/stop`, { activeElapsedSeconds: 30 });
    await ann.ok("POST", "/focus-sessions", { taskTitle: "Read", plannedDurationSeconds: 900 });
    const note = await ann.ok("POST", "/notes", { title: "Plan", body: "Week\n- buy milk\n- fix bike" });
    const scan = await ann.ok("POST", `/notes/${note.id}/scan`);
    await ann.ok("POST", `/notes/${note.id}/suggestions/${scan.suggestions[0].id}/add`, { text: "Buy milk", due_date: "2025-05-03" });
    await ann.ok("POST", `/notes/${note.id}/suggestions/${scan.suggestions[1].id}/dismiss`);
    const amma = await ann.ok("POST", "/entities", { display_name: "Amma", entity_type_id: 1, aliases: ["Mom"] });
    await ann.ok("PATCH", "/entities/settings", { auto_create: false });
    await ann.ok("POST", `/tasks/${single.id}/entities`, { entity_id: amma.id });
    await ann.ok("PUT", "/journal/2025-05-02", { body: "Lunch with Amma", mood: 4 });
    await control("/journal-link", { user: "ann@example.com", date: "2025-05-02", entity: "Amma" });
    await control("/seed", { voice: [{ user: "ann@example.com", usedSeconds: 120 }] });

    const reads: [ReturnType<typeof client>, string][] = [
      [ann, "/tasks"],
      [ann, "/tasks/by-date?date=2025-05-02"],
      [ann, "/tasks/by-date?date=2025-05-03"],
      [ann, "/tasks/undated?status=all"],
      [bo, "/tasks/shared"],
      [ann, "/focus-sessions/active"],
      [ann, "/focus-sessions/streak"],
      [bo, "/focus-sessions/leaderboard"],
      [ann, "/notes"],
      [ann, `/notes/${note.id}`],
      [ann, "/journal?from=2025-04-01&to=2025-05-02"],
      [ann, "/journal/2025-05-02"],
      [ann, "/entities"],
      [ann, `/entities/${amma.id}`],
      [ann, "/entities/settings"],
      [ann, `/tasks/${single.id}/entities`],
      [ann, "/friends"],
      [ann, "/friends/requests/incoming"],
      [cy, "/friends/requests/outgoing"],
      [ann, "/usage/voice"],
    ];
    const before = await Promise.all(reads.map(([who, path]) => who.call("GET", path)));
    for (const [i, reply] of before.entries()) expect(reply.status, reads[i][1]).toBe(200);

    await stop(first);
    const second = await startProcess("service/testing/main.ts", "--data", file);
    const [ann2, bo2, cy2] = [client(second.url), client(second.url), client(second.url)];
    // The tokens handed out before the restart still work.
    ann2.useToken(annSession.accessToken);
    await bo2.signIn("bo@example.com");
    await cy2.signIn("cy@example.com");
    const same = new Map([[ann, ann2], [bo, bo2], [cy, cy2]]);
    const after = await Promise.all(reads.map(([who, path]) => same.get(who)!.call("GET", path)));
    for (const [i, reply] of after.entries()) expect(reply, reads[i][1]).toEqual(before[i]);

    // The password, the refresh token and the settings were kept, and new ids follow the kept ones.
    const refreshed = await ann2.ok("POST", "/auth/refresh", { refreshToken: annSession.refreshToken });
    expect(refreshed.accessToken).toBeTruthy();
    expect((await ann2.signIn("ann@example.com")).user.persona_id).toBe(3);
    const later = await ann2.ok("POST", "/notes", { body: "after the restart" });
    expect(later.id).toBeGreaterThan(Math.max(run.id, occurrence.id, single.id, flight.id, note.id, amma.id, ...scan.suggestions.map((x: any) => x.id)));
    await stop(second);
  });
});

describe("the control API", { timeout: 60_000 }, () => {
  const calls: [string, string][] = [
    ["POST", "/__control/reset"],
    ["POST", "/__control/seed"],
    ["POST", "/__control/sign-in"],
    ["GET", "/__control/state"],
    ["GET", "/__control/requests"],
    ["POST", "/__control/rules"],
  ];

  it.each(calls)("is not there on a service started without it: %s %s", async (method, path) => {
    const service = await startService({ port: 0 });
    try {
      const origin = service.url.replace(/\/api$/, "");
      const reply = await fetch(`${origin}${path}`, {
        method,
        headers: { "Content-Type": "application/json" },
        body: method === "GET" ? undefined : JSON.stringify({ users: [{ email: "eve@example.com" }], user: "eve@example.com" }),
      });
      expect(reply.status).toBe(404);
      // Nothing it asked for was done.
      const login = await fetch(`${service.url}/auth/login`, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ email: "eve@example.com", password: "password" }),
      });
      expect(login.status).toBe(401);
    } finally {
      await service.close();
    }
  });

  it("answers on a test service started as its own program", async () => {
    const service = await startProcess("service/testing/main.ts");
    const reply = await fetch(`${service.url.replace(/\/api$/, "")}/__control/state`);
    expect(reply.status).toBe(200);
    expect((await reply.json()).users).toEqual([]);
    await stop(service);
  });
});
