// Puts the service under the load of many people at once, through its real
// routes over HTTP, and says how much it answered, how fast, and whether it
// kept every write it acknowledged.
//
//   npx tsx scripts/load-service.ts [--engine sqlite|postgres] [--processes 1] [--database <url>|cluster]
//       [--users 1000] [--at-once 100] [--seconds 30] [--warm-up 5] [--statements] [--keep] [--json]
//
// TOLVAR_LOAD_NODE_ARGS gives node's own flags to the services it starts, e.g.
// "--cpu-prof --cpu-prof-dir=/tmp/profiles" for a profile of each.
//
// Setup (not measured): the users are made on the database the service will
// use, each with a small history (tasks over the last two months, a few of
// them on the day measured and one repeating daily, notes, a journal day, two
// friends, one task a friend shares, some days of focus), through a test
// service's control API on that database; each is signed in once there, and
// the tokens are reused, so neither password hashing nor the sign-in
// throttles are measured. Then the test service is closed and the service
// itself is started, the program users run (`service/main.ts`), once on a
// SQLite data file, or `--processes` times on one PostgreSQL database, each
// on a port of its own (the load is spread over them as a proxy keeping each
// client on one process would). `--database cluster` makes a database on the
// cluster of scripts/with-postgres.sh.
//
// Load: `--at-once` people use the app at the same time, for `--warm-up`
// seconds not counted and then `--seconds` counted. Each runs the app's mix
// in a loop, as a different one of the users each round: the loads the app
// makes when it opens (the day, the undated and shared tasks, the flight in
// the air, the streak, the week's board, friends and their requests), the
// days before and after, a task of the day marked done or open again, a note
// written or changed, the friends and the week's board again.
//
// It prints requests per second, the median and 99th percentile latency (of
// the requests begun in the counted seconds), the errors (any reply that is
// not a 2xx, or none) and, after the service has stopped, what of the
// acknowledged writes the database lacks ("lost"). Over the counted seconds it
// also says where the CPU went (./cpu-accounting.ts): each service process,
// the load generator itself, PostgreSQL's server when it runs here, and the
// busy time of the cores this process may use (its affinity, e.g. from
// taskset), each in all and per request, and the most requests a second
// those cores could give at that CPU per request. A figure, not a verdict:
// it fails only when it could not run.
//
// `--statements` (PostgreSQL with pg_stat_statements loaded, e.g. through
// scripts/with-postgres.sh's TOLVAR_POSTGRES_OPTIONS) also prints where the
// server's time went over the counted seconds, per statement (calls, execution
// and planning time, rows, shared blocks), and how many statements each kind of
// request of the mix sends, one person's requests run one at a time afterwards.
// `--keep` leaves a database made on the cluster in place (and prints its
// address), e.g. to EXPLAIN its statements while the cluster runs.
import { spawn, type ChildProcess } from "node:child_process";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { performance } from "node:perf_hooks";
import Database from "better-sqlite3";
import pg from "pg";
import { startTestService } from "../service/testing";
import { freshDatabase, testDatabaseUrl } from "../service/testing/postgres";
import { LIGHT_PASSWORD_COST } from "../service/state";
import { allowedCores, cpuFigures, sampleCpu, type CpuFigures, type CpuSample } from "./cpu-accounting";

const WEB = fileURLToPath(new URL("..", import.meta.url));

export interface LoadOptions {
  engine: "sqlite" | "postgres";
  /** Service processes on the one database (SQLite: one). */
  processes: number;
  /** A PostgreSQL address, or "cluster" for a new database on the tests' cluster. */
  database?: string;
  users: number;
  atOnce: number;
  seconds: number;
  warmUp: number;
  /** Progress lines as it goes. */
  log?: (line: string) => void;
  /** Where the server's time went, per statement and per kind of request (PostgreSQL with pg_stat_statements). */
  statements?: boolean;
  /** Leave the database made on the cluster. */
  keep?: boolean;
}

/** A statement as pg_stat_statements saw it over the counted seconds. */
export interface StatementFigure {
  query: string;
  calls: number;
  totalMs: number;
  meanMs: number;
  planMs: number;
  rows: number;
  sharedHit: number;
  sharedRead: number;
}

export interface LoadReport {
  setup: string;
  users: number;
  atOnce: number;
  seconds: number;
  requests: number;
  perSecond: number;
  p50: number;
  p99: number;
  errors: number;
  /** The first few errors, as said. */
  errorSamples: string[];
  /** Acknowledged writes checked in the database afterwards, and those missing. */
  checked: number;
  lost: number;
  /** On PostgreSQL on this machine: the CPU time its server spent over the counted seconds, in seconds (null elsewhere). */
  databaseCpu: number | null;
  /** The slowest request, in ms. */
  max: number;
  /**
   * Over the counted seconds: the CPU of each service process, the load
   * generator, PostgreSQL's server (where it runs here) and the busy time of
   * the cores this run may use, and the most requests a second those cores
   * could answer at that CPU per request.
   */
  cpu: CpuFigures | null;
  /** Requests answered in each counted second (by when they began). */
  perSecondSeries: number[];
  /** Per kind of request: count, median and 99th percentile. */
  byRequest: Record<string, { count: number; p50: number; p99: number }>;
  /** With `statements`: the top statements by total time, and the statements each kind of request sends. */
  topStatements?: StatementFigure[];
  /** With `statements`: every statement's figures added up. */
  statementTotals?: { calls: number; totalMs: number; planMs: number };
  statementsPerRequest?: Record<string, string>;
  /** With `keep`: the database left. */
  kept?: string;
}

function addDays(date: string, n: number): string {
  const [y, m, d] = date.split("-").map(Number);
  return new Date(Date.UTC(y, m - 1, d + n)).toISOString().slice(0, 10);
}

function percentile(sorted: number[], p: number): number {
  if (sorted.length === 0) return 0;
  return sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil((p / 100) * sorted.length) - 1))];
}

async function control(base: string, path: string, body?: unknown): Promise<any> {
  const reply = await fetch(`${base}${path}`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(body ?? {}),
  });
  const text = await reply.text();
  if (!reply.ok) throw new Error(`control ${path}: ${reply.status} ${text.slice(0, 300)}`);
  return JSON.parse(text);
}

/** A task of the day measured as the user's app would send it back, marked done or open. */
export interface DayTask {
  id: number;
  title: string;
  dueTime: string;
  /** The status last acknowledged. */
  status: "Pending" | "Completed";
}

export interface Person {
  id: number;
  email: string;
  token: string;
  dayTasks: DayTask[];
  /** Notes the service holds for them, by what was acknowledged. */
  notes: number;
  noteIds: number[];
  /** Per note changed, the body last acknowledged. */
  noteBodies: Map<number, string>;
}

const TASKS_EACH = 30;
const DAY_TASKS = 5;
const NOTES_EACH = 8;
const SEED_USERS_PER_CALL = 50;

/** Makes the users and their histories through a test service on the database; answers them signed in. */
async function seedUsers(count: number, day: string, where: { data?: string; database?: string }, log: (line: string) => void): Promise<Person[]> {
  const service = await startTestService({ port: 0, passwordCost: LIGHT_PASSWORD_COST, ...where });
  try {
    // A day's token lifetime, the real clock: the service started next reads both.
    await control(service.controlUrl, "/config", { accessTtlSeconds: 86_400, now: null });
    const people: Person[] = [];
    const email = (i: number) => `user${i}@example.com`;
    for (let from = 0; from < count; from += SEED_USERS_PER_CALL) {
      const batch = Array.from({ length: Math.min(SEED_USERS_PER_CALL, count - from) }, (_, k) => from + k);
      const { users } = await control(service.controlUrl, "/seed", {
        users: batch.map((i) => ({ email: email(i), firstName: `User${i}`, lastName: "Load", username: `user${i}`, timezone: "UTC" })),
      });
      batch.forEach((i, k) =>
        people.push({ id: users[k].id, email: email(i), token: "", dayTasks: [], notes: NOTES_EACH, noteIds: [], noteBodies: new Map() }),
      );
    }
    for (let from = 0; from < count; from += SEED_USERS_PER_CALL) {
      const batch = people.slice(from, from + SEED_USERS_PER_CALL);
      const index = (p: Person) => people.indexOf(p);
      const friendOf = (p: Person, n: number) => people[(index(p) + n) % count];
      const tasks = batch.flatMap((p) =>
        Array.from({ length: TASKS_EACH }, (_, t) => {
          const onDay = t < DAY_TASKS;
          return {
            owner: p.id,
            title: onDay ? `Today ${t}` : `Task ${t}`,
            dueDate: onDay ? day : addDays(day, -1 - ((t * 7) % 60)),
            dueTime: `${String(7 + t % 12).padStart(2, "0")}:00`,
            status: !onDay && t % 3 === 0 ? "Completed" : "Pending",
            tags: t % 4 === 0 ? ["Work"] : [],
            ...(t === 1 && count > 1 ? { participants: [friendOf(p, 1).id] } : {}),
          };
        }).concat([{ owner: p.id, title: "Stretch", dueDate: addDays(day, -30), dueTime: "06:30", status: "Pending", tags: [], frequency: "daily" } as any]),
      );
      const seeded = await control(service.controlUrl, "/seed", {
        tasks,
        friends: count > 2 ? batch.flatMap((p) => [[p.id, friendOf(p, 1).id], [p.id, friendOf(p, 2).id]]) : [],
        notes: batch.flatMap((p) =>
          Array.from({ length: NOTES_EACH }, (_, n) => {
            const at = `${addDays(day, -n * 3)}T08:00:00Z`;
            return { owner: p.id, title: n % 2 ? null : `Note ${n}`, body: `Thoughts ${n}\n- one thing\n- another`, updatedAt: at, createdAt: at };
          }),
        ),
        journal: batch.map((p) => ({ user: p.id, date: addDays(day, -1), body: "A long walk, then work on the garden.", mood: 4 })),
        focus: batch.map((p) => ({ user: p.id, days: Object.fromEntries([1, 2, 3, 5, 8].map((d) => [addDays(day, -d), 900 + d * 60])) })),
      });
      // The seed answers task ids in the order given: the first DAY_TASKS of each user's are on the day.
      batch.forEach((p, k) => {
        const ids: number[] = seeded.tasks.slice(k * (TASKS_EACH + 1), (k + 1) * (TASKS_EACH + 1));
        p.dayTasks = ids.slice(0, DAY_TASKS).map((id, t) => ({ id, title: `Today ${t}`, dueTime: `${String(7 + t).padStart(2, "0")}:00`, status: "Pending" }));
        p.noteIds = seeded.notes.slice(k * NOTES_EACH, (k + 1) * NOTES_EACH);
      });
      log(`  made ${Math.min(from + SEED_USERS_PER_CALL, count)} of ${count} users`);
    }
    for (const p of people) p.token = (await control(service.controlUrl, "/sign-in", { user: p.id })).accessToken;
    return people;
  } finally {
    await service.close();
  }
}

interface Running {
  url: string;
  child: ChildProcess;
}

/** The service users run, started on the database; answers its API address once it listens. */
function startProgram(args: string[]): Promise<Running> {
  // TOLVAR_LOAD_NODE_ARGS: node's own flags for the service, e.g. "--cpu-prof --cpu-prof-dir=/tmp/prof".
  const nodeArgs = (process.env.TOLVAR_LOAD_NODE_ARGS ?? "").split(/\s+/).filter((arg) => arg !== "");
  const child = spawn(process.execPath, [...nodeArgs, "--import", "tsx", "service/main.ts", "--port", "0", ...args], {
    cwd: WEB,
    stdio: ["ignore", "pipe", "pipe"],
    env: { ...process.env, TOLVAR_DATABASE_URL: "" },
  });
  let said = "";
  return new Promise((resolve, reject) => {
    const listening = (chunk: Buffer) => {
      said += chunk.toString();
      const match = said.match(/API (http:\/\/\S+?\/api)\b/);
      if (match) {
        child.stdout!.off("data", listening);
        child.stdout!.resume();
        resolve({ url: match[1], child });
      }
    };
    child.stdout!.on("data", listening);
    child.stderr!.on("data", (chunk: Buffer) => (said += chunk.toString()));
    child.once("exit", (code) => reject(new Error(`the service ended (${code}) before it listened: ${said.slice(-800)}`)));
  });
}

function stopProgram(running: Running): Promise<void> {
  return new Promise((resolve) => {
    if (running.child.exitCode !== null) return resolve();
    running.child.once("exit", () => resolve());
    running.child.kill("SIGTERM");
  });
}

interface Sample {
  name: string;
  at: number;
  ms: number;
}

type Call = (person: Person, name: string, method: string, path: string, body?: unknown) => Promise<any>;

/**
 * One round of the app's mix for a person; `together` runs requests the app
 * sends side by side (all at once under load, one by one when counting).
 */
async function round(call: Call, p: Person, n: number, day: string, together: (calls: (() => Promise<unknown>)[]) => Promise<unknown>): Promise<void> {
  const get = (name: string, path: string) => () => call(p, name, "GET", path);
  // What the app loads when it opens, side by side as it asks.
  await together([
    get("GET /tasks/by-date", `/tasks/by-date?date=${day}`),
    get("GET /tasks/undated", "/tasks/undated?status=open"),
    get("GET /tasks/shared", "/tasks/shared"),
    get("GET /focus-sessions/active", "/focus-sessions/active"),
    get("GET /focus-sessions/streak", "/focus-sessions/streak"),
    get("GET /focus-sessions/leaderboard", "/focus-sessions/leaderboard?period=week"),
    get("GET /friends", "/friends"),
    get("GET /friends/requests/incoming", "/friends/requests/incoming"),
    get("GET /friends/requests/outgoing", "/friends/requests/outgoing"),
  ]);
  await get("GET /tasks/by-date", `/tasks/by-date?date=${addDays(day, 1)}`)();
  await get("GET /tasks/by-date", `/tasks/by-date?date=${addDays(day, -1)}`)();
  const task = p.dayTasks[n % p.dayTasks.length];
  const status = task.status === "Pending" ? "Completed" : "Pending";
  await call(p, "PUT /tasks/{id}", "PUT", `/tasks/${task.id}`, {
    title: task.title,
    due_date: day,
    due_time: task.dueTime,
    frequency: "",
    status,
    tags: [],
  });
  task.status = status;
  if (n % 2 === 0) {
    const body = `Round ${n}\n- call the bank\n- buy bread`;
    const note = await call(p, "POST /notes", "POST", "/notes", { title: null, body });
    p.notes += 1;
    p.noteBodies.set(note.id, body);
  } else {
    const id = p.noteIds[n % p.noteIds.length];
    const body = `Thoughts, again ${n}\n- one thing\n- another`;
    await call(p, "PUT /notes/{id}", "PUT", `/notes/${id}`, { title: null, body });
    p.noteBodies.set(id, body);
  }
  await get("GET /friends", "/friends")();
  await get("GET /focus-sessions/leaderboard", "/focus-sessions/leaderboard?period=week")();
}

/** The load itself: `atOnce` loops over the people until the counted seconds are over. */
async function drive(urls: string[], people: Person[], day: string, options: LoadOptions) {
  const samples: Sample[] = [];
  const errors: string[] = [];
  let errorCount = 0;
  const start = performance.now();
  const countFrom = start + options.warmUp * 1000;
  const end = countFrom + options.seconds * 1000;

  async function call(base: string, person: Person, name: string, method: string, path: string, body?: unknown): Promise<any> {
    const at = performance.now();
    let failure: string | null = null;
    let data: any;
    try {
      const reply = await fetch(`${base}${path}`, {
        method,
        headers: { Authorization: `Bearer ${person.token}`, ...(body === undefined ? {} : { "Content-Type": "application/json" }) },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      const text = await reply.text();
      if (!reply.ok) failure = `${method} ${path}: ${reply.status} ${text.slice(0, 200)}`;
      else data = JSON.parse(text).data;
    } catch (error) {
      failure = `${method} ${path}: ${(error as Error).message}`;
    }
    const done = performance.now();
    if (at >= countFrom && at < end) samples.push({ name, at, ms: done - at });
    if (failure !== null) {
      errorCount += 1;
      if (errors.length < 10) errors.push(failure);
      throw new Error(failure);
    }
    return data;
  }

  // Each of the people at once keeps to one process and to the users whose
  // number is theirs modulo `atOnce`, so no two change one user's records.
  await Promise.all(
    Array.from({ length: Math.min(options.atOnce, people.length) }, async (_, k) => {
      const base = urls[k % urls.length];
      const mine = people.filter((_, i) => i % options.atOnce === k);
      for (let n = 0; performance.now() < end; n++) {
        const p = mine[n % mine.length];
        try {
          await round((...args) => call(base, ...args), p, Math.floor(n / mine.length), day, (calls) => Promise.all(calls.map((c) => c())));
        } catch {
          // Counted as an error; the next round goes on.
        }
      }
    }),
  );
  return { samples, errors, errorCount, countFrom };
}

/** Every acknowledged write, looked for in the database: notes per user, the bodies changed, each day task's status. */
export async function lostWrites(people: Person[], where: { data?: string; database?: string }): Promise<{ checked: number; lost: number; samples: string[] }> {
  let all: (text: string) => Promise<Record<string, any>[]>;
  let close: () => Promise<void>;
  if (where.data) {
    const sqlite = new Database(where.data, { readonly: true });
    all = async (text) => sqlite.prepare(text).all() as Record<string, any>[];
    close = async () => {
      sqlite.close();
    };
  } else {
    const client = new pg.Client({ connectionString: where.database });
    await client.connect();
    all = async (text) => (await client.query(text)).rows;
    close = () => client.end();
  }
  try {
    const notes = new Map((await all("SELECT owner_id, count(*) AS n FROM notes GROUP BY owner_id")).map((r) => [Number(r.owner_id), Number(r.n)]));
    const bodies = new Map((await all("SELECT id, body FROM notes")).map((r) => [Number(r.id), String(r.body)]));
    const statuses = new Map((await all("SELECT id, status FROM tasks")).map((r) => [Number(r.id), String(r.status)]));
    let checked = 0;
    const samples: string[] = [];
    const missing = (what: string) => {
      if (samples.length < 10) samples.push(what);
    };
    let lost = 0;
    for (const p of people) {
      checked += 1;
      if ((notes.get(p.id) ?? 0) < p.notes) {
        lost += p.notes - (notes.get(p.id) ?? 0);
        missing(`${p.email}: ${notes.get(p.id) ?? 0} notes of ${p.notes}`);
      }
      for (const [id, body] of p.noteBodies) {
        checked += 1;
        if (bodies.get(id) !== body) (lost += 1), missing(`${p.email}: note ${id} is not as last saved`);
      }
      for (const task of p.dayTasks) {
        checked += 1;
        if (statuses.get(task.id) !== task.status) (lost += 1), missing(`${p.email}: task ${task.id} is not ${task.status}`);
      }
    }
    return { checked, lost, samples };
  } finally {
    await close();
  }
}

export async function runLoad(options: LoadOptions): Promise<LoadReport> {
  const log = options.log ?? (() => undefined);
  const day = new Date().toISOString().slice(0, 10);
  const work = await mkdtemp(join(tmpdir(), "tolvar-load-"));
  let made: { url: string; drop(): Promise<void> } | null = null;
  const running: Running[] = [];
  const closing: (() => Promise<void>)[] = [];
  try {
    let where: { data?: string; database?: string };
    if (options.engine === "postgres") {
      const cluster = options.database === "cluster" || options.database === undefined ? testDatabaseUrl() : undefined;
      if (!cluster && (options.database === "cluster" || options.database === undefined)) {
        throw new Error("PostgreSQL needs --database <url>, or scripts/with-postgres.sh around the script for --database cluster");
      }
      made = cluster ? await freshDatabase(cluster) : null;
      where = { database: made?.url ?? options.database };
    } else {
      where = { data: join(work, "tolvar.db") };
    }
    const processes = options.engine === "sqlite" ? 1 : options.processes;
    const setup = options.engine === "sqlite" ? "SQLite, 1 process" : `PostgreSQL, ${processes} process${processes === 1 ? "" : "es"}`;
    log(`${setup}: making ${options.users} users…`);
    const people = await seedUsers(options.users, day, where, log);
    if (where.database) {
      // A database in use has its statistics from autovacuum; one just filled
      // at once may not yet, and its planner would read whole tables.
      const client = new pg.Client({ connectionString: where.database });
      await client.connect();
      await client.query("ANALYZE");
      await client.end();
    }
    const server = where.database ? await serverProcess(where.database) : null;
    let statistics: pg.Client | null = null;
    if (options.statements) {
      if (!where.database) throw new Error("--statements needs PostgreSQL");
      statistics = new pg.Client({ connectionString: where.database });
      await statistics.connect();
      closing.push(() => statistics!.end());
      const loaded = (await statistics.query("SELECT 1 FROM pg_settings WHERE name = 'shared_preload_libraries' AND setting ~ 'pg_stat_statements'")).rows.length > 0;
      if (!loaded) throw new Error("--statements needs the server started with shared_preload_libraries=pg_stat_statements (TOLVAR_POSTGRES_OPTIONS)");
      await statistics.query("CREATE EXTENSION IF NOT EXISTS pg_stat_statements");
    }
    for (let i = 0; i < processes; i++) {
      running.push(await startProgram(where.data ? ["--data", where.data] : ["--database", where.database!]));
    }
    // Everyone's CPU is read where the counted seconds begin and end.
    const services = running.map((r) => r.child.pid!);
    const cores = allowedCores();
    let sampleFrom: CpuSample | null = null;
    let sampleTo: CpuSample | null = null;
    const cpuTimers = [
      setTimeout(() => {
        sampleFrom = sampleCpu(services, server);
        void statistics?.query("SELECT pg_stat_statements_reset()");
      }, options.warmUp * 1000),
      setTimeout(() => (sampleTo = sampleCpu(services, server)), (options.warmUp + options.seconds) * 1000),
    ];
    log(`${setup}: ${options.atOnce} at once for ${options.warmUp} s, then ${options.seconds} s counted…`);
    const { samples, errors, errorCount, countFrom } = await drive(
      running.map((r) => r.url),
      people,
      day,
      options,
    );
    for (const timer of cpuTimers) clearTimeout(timer);
    const cpu = sampleFrom && sampleTo ? cpuFigures(sampleFrom, sampleTo, samples.length, cores) : null;
    let top: StatementFigure[] | undefined;
    let totals: LoadReport["statementTotals"];
    let perRequest: Record<string, string> | undefined;
    if (statistics) {
      top = await topStatements(statistics, 15);
      const sum = (await statistics.query(`SELECT sum(calls) AS calls, sum(total_exec_time) AS exec, sum(total_plan_time) AS plan FROM pg_stat_statements WHERE ${OWN}`)).rows[0];
      totals = { calls: Number(sum.calls), totalMs: Number(sum.exec), planMs: Number(sum.plan) };
      perRequest = await statementsPerRequest(statistics, running[0].url, people[0], day);
    }
    await Promise.all(running.splice(0).map(stopProgram));
    const check = await lostWrites(people, where);
    const times = samples.map((s) => s.ms).sort((a, b) => a - b);
    const byRequest: LoadReport["byRequest"] = {};
    for (const name of [...new Set(samples.map((s) => s.name))].sort()) {
      const these = samples.filter((s) => s.name === name).map((s) => s.ms).sort((a, b) => a - b);
      byRequest[name] = { count: these.length, p50: percentile(these, 50), p99: percentile(these, 99) };
    }
    const series = Array.from({ length: Math.ceil(options.seconds) }, () => 0);
    for (const sample of samples) series[Math.min(series.length - 1, Math.floor((sample.at - countFrom) / 1000))] += 1;
    return {
      setup,
      users: options.users,
      atOnce: options.atOnce,
      seconds: options.seconds,
      requests: samples.length,
      perSecond: samples.length / options.seconds,
      p50: percentile(times, 50),
      p99: percentile(times, 99),
      max: times.at(-1) ?? 0,
      databaseCpu: cpu?.database ?? null,
      cpu,
      perSecondSeries: samples.length > 0 ? series : [],
      errors: errorCount,
      errorSamples: [...errors, ...check.samples],
      checked: check.checked,
      lost: check.lost,
      byRequest,
      topStatements: top,
      statementTotals: totals,
      statementsPerRequest: perRequest,
      kept: options.keep ? made?.url : undefined,
    };
  } finally {
    for (const close of closing) await close().catch(() => undefined);
    await Promise.all(running.map(stopProgram));
    if (!options.keep) await made?.drop();
    await rm(work, { recursive: true, force: true });
  }
}

const OWN = "query NOT LIKE '%pg_stat_statements%'";

/** pg_stat_statements' figures since its last reset, the top `limit` by total time (its own statements left out). */
async function topStatements(client: pg.Client, limit: number): Promise<StatementFigure[]> {
  const { rows } = await client.query(
    `SELECT query, calls, total_exec_time, mean_exec_time, total_plan_time, rows, shared_blks_hit, shared_blks_read
     FROM pg_stat_statements WHERE ${OWN} ORDER BY total_exec_time + total_plan_time DESC LIMIT ${limit}`,
  );
  return rows.map((r) => ({
    query: String(r.query).replace(/\s+/g, " "),
    calls: Number(r.calls),
    totalMs: Number(r.total_exec_time),
    meanMs: Number(r.mean_exec_time),
    planMs: Number(r.total_plan_time),
    rows: Number(r.rows),
    sharedHit: Number(r.shared_blks_hit),
    sharedRead: Number(r.shared_blks_read),
  }));
}

/**
 * How many statements each kind of request of the mix sends (BEGIN and
 * COMMIT included): one round of a person's, one request at a time, each
 * counted by pg_stat_statements between two resets.
 */
async function statementsPerRequest(client: pg.Client, base: string, p: Person, day: string): Promise<Record<string, string>> {
  const counts: Record<string, number[]> = {};
  const call: Call = async (person, name, method, path, body) => {
    await client.query("SELECT pg_stat_statements_reset()");
    const reply = await fetch(`${base}${path}`, {
      method,
      headers: { Authorization: `Bearer ${person.token}`, ...(body === undefined ? {} : { "Content-Type": "application/json" }) },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await reply.text();
    if (!reply.ok) throw new Error(`${method} ${path}: ${reply.status} ${text.slice(0, 200)}`);
    const { rows } = await client.query(`SELECT coalesce(sum(calls), 0) AS n FROM pg_stat_statements WHERE ${OWN}`);
    (counts[name] ??= []).push(Number(rows[0].n));
    return JSON.parse(text).data;
  };
  for (let n = 0; n < 2; n++) {
    await round(call, p, 1000 + n, day, async (calls) => {
      for (const c of calls) await c();
    });
  }
  return Object.fromEntries(
    Object.entries(counts)
      .sort()
      .map(([name, list]) => [name, Math.min(...list) === Math.max(...list) ? String(list[0]) : `${Math.min(...list)}–${Math.max(...list)}`]),
  );
}

/** The PostgreSQL server's main process, when it runs on this machine (its data folder readable here); else null. */
async function serverProcess(database: string): Promise<number | null> {
  const client = new pg.Client({ connectionString: database });
  await client.connect();
  try {
    const folder = (await client.query("SHOW data_directory")).rows[0].data_directory as string;
    return Number((await readFile(join(folder, "postmaster.pid"), "utf8")).split("\n")[0]);
  } catch {
    return null;
  } finally {
    await client.end();
  }
}

function option(name: string): string | undefined {
  const at = process.argv.indexOf(`--${name}`);
  return at >= 0 ? process.argv[at + 1] : undefined;
}

function numberOption(name: string, fallback: number): number {
  const text = option(name);
  const value = text === undefined ? fallback : Number(text);
  if (!Number.isFinite(value) || value <= 0) throw new Error(`--${name} must be a positive number, not "${text}"`);
  return value;
}

const ms = (value: number) => (value < 10 ? value.toFixed(2) : value.toFixed(1));

/** Each party's CPU over the counted seconds, in all and per request, and the bound it implies beside what was reached. */
export function describeCpu(cpu: CpuFigures, perSecond: number): string[] {
  const per = cpu.perRequestMs;
  const servicesAll = cpu.services.reduce((sum, s) => sum + s, 0);
  const each = cpu.services.length > 1 ? `  (${cpu.services.map((s) => s.toFixed(1)).join(" + ")} s)` : "";
  const party = (name: string, seconds: number, perRequest: number, more = "") =>
    `    ${name.padEnd(20)} ${seconds.toFixed(1).padStart(6)} s  ${ms(perRequest).padStart(6)} ms per request${more}`;
  const cores = cpu.cores.length === 1 ? `core ${cpu.cores[0]}` : `cores ${cpu.cores.join(",")}`;
  return [
    `  CPU over the counted seconds, in all and per request:`,
    party(cpu.services.length === 1 ? "the service" : "the services", servicesAll, per.services, each),
    party("the load generator", cpu.load, per.load),
    ...(cpu.database === null ? [] : [party("PostgreSQL", cpu.database, per.database!)]),
    party("all of them", cpu.total, per.total),
    `    ${cores} busy ${cpu.machineBusy.toFixed(1)} s of ${cpu.machineAvailable.toFixed(1)} s (${((100 * cpu.machineBusy) / Math.max(1e-9, cpu.machineAvailable)).toFixed(0)}%, anyone's work), ${ms(per.machine)} ms per request`,
    `  bound: ${cpu.cores.length} core${cpu.cores.length === 1 ? "" : "s"} / ${ms(per.total)} ms per request = ${cpu.bound.toFixed(0)} requests/s at most; reached ${perSecond.toFixed(0)} (${cpu.bound > 0 ? ((100 * perSecond) / cpu.bound).toFixed(0) : "0"}%)`,
  ];
}

export function describeReport(report: LoadReport): string {
  const lines = [
    `${report.setup}: ${report.users} users, ${report.atOnce} at once, ${report.seconds} s counted`,
    `  ${report.requests} requests, ${report.perSecond.toFixed(0)} per second; p50 ${ms(report.p50)} ms, p99 ${ms(report.p99)} ms; ` +
      `${report.errors} errors; ${report.lost} of ${report.checked} acknowledged writes lost; slowest ${ms(report.max)} ms`,
    `  per second: ${report.perSecondSeries.join(" ")}`,
  ];
  if (report.databaseCpu !== null) {
    lines.push(`  PostgreSQL's CPU over the counted seconds: ${report.databaseCpu.toFixed(1)} s (${((report.databaseCpu * 1000) / Math.max(1, report.requests)).toFixed(2)} ms per request)`);
  }
  if (report.cpu) lines.push(...describeCpu(report.cpu, report.perSecond));
  for (const [name, figure] of Object.entries(report.byRequest)) {
    lines.push(`    ${name.padEnd(34)} ${String(figure.count).padStart(7)}  p50 ${ms(figure.p50).padStart(7)}  p99 ${ms(figure.p99).padStart(7)}`);
  }
  if (report.statementTotals) {
    const t = report.statementTotals;
    lines.push(`  all statements: ${t.calls} calls (${(t.calls / Math.max(1, report.requests)).toFixed(1)} per request), execution ${t.totalMs.toFixed(0)} ms, planning ${t.planMs.toFixed(0)} ms`);
  }
  if (report.topStatements) {
    lines.push("  top statements by PostgreSQL's time (execution + planning) over the counted seconds:");
    for (const st of report.topStatements) {
      lines.push(
        `    ${String(st.calls).padStart(7)} calls  total ${st.totalMs.toFixed(0).padStart(6)} ms  mean ${st.meanMs.toFixed(3)} ms  plan ${st.planMs.toFixed(0).padStart(5)} ms  ` +
          `rows ${String(st.rows).padStart(7)}  hit ${String(st.sharedHit).padStart(8)}  read ${String(st.sharedRead).padStart(5)}  ${st.query.slice(0, 400)}`,
      );
    }
  }
  if (report.statementsPerRequest) {
    lines.push("  statements per request (BEGIN and COMMIT included):");
    for (const [name, n] of Object.entries(report.statementsPerRequest)) lines.push(`    ${name.padEnd(34)} ${n}`);
  }
  if (report.kept) lines.push(`  the database is left: ${new URL(report.kept).pathname.slice(1)} at ${report.kept.replace(/:[^:@/]*@/, ":…@")}`);
  for (const sample of report.errorSamples) lines.push(`  ! ${sample}`);
  return lines.join("\n");
}

async function main() {
  const engine = option("engine") ?? "sqlite";
  if (engine !== "sqlite" && engine !== "postgres") throw new Error(`--engine must be sqlite or postgres, not "${engine}"`);
  const report = await runLoad({
    engine,
    processes: numberOption("processes", 1),
    database: option("database"),
    users: numberOption("users", 1000),
    atOnce: numberOption("at-once", 100),
    seconds: numberOption("seconds", 30),
    warmUp: numberOption("warm-up", 5),
    log: process.argv.includes("--json") ? undefined : (line) => console.log(line),
    statements: process.argv.includes("--statements"),
    keep: process.argv.includes("--keep"),
  });
  console.log(process.argv.includes("--json") ? JSON.stringify(report) : describeReport(report));
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  main().catch((error) => {
    console.error(`load-service: ${(error as Error).message}`);
    process.exit(1);
  });
}
