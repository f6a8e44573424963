// Measures the local service's requests as the user's history grows: one
// user, one day's view, the service on a data file (as the run command keeps
// it) in this process.
//
//   npx tsx scripts/measure-service.ts [--kinds tasks,notes,journal,focus] [--runs 20] [--sizes 1000,50000] [--memory] [--database <url>] [--quick 1]
//
// Each kind starts from an empty service and grows in steps; at each size every
// request below is timed `runs` times (after a few untimed calls) and the
// median and 95th percentile printed, with the median's ratio to the smallest
// size, and the median CPU time this process (client and service) spent per
// call, with its ratio: on a machine busy with other work the wall time
// mostly measures the waits for a core, the CPU time what the call costs.
// Sizes: --quick 1 measures two small ones, to try the script out; --sizes
// names them (every kind measured gets the same).
//   tasks   — 1,000 … 50,000 tasks over two years (a tenth done), seeded through
//             the control API in batches; the day measured always holds the
//             same 10 tasks and 3 repeating ones. GET /tasks/by-date, a day's
//             GET /tasks/by-date for a day of history, POST /tasks, PUT /tasks/{id}.
//   notes   — 1,000 … 10,000 notes over two years. GET /notes (the first page),
//             GET /notes/{id}, POST /notes, PUT /notes/{id}.
//   journal — 100 … 2,000 days of entries. GET /journal (the last 60 days),
//             GET /journal/{date}, PUT /journal/{date}.
//   focus   — 1,000 … 10,000 flights over two years, each flown through the API
//             (start, then stop) on its own day. GET /focus-sessions/streak,
//             GET /focus-sessions/leaderboard, POST /focus-sessions, PATCH …/stop.
// --memory measures the in-memory service instead of a data file; --database
// the service on that PostgreSQL database (postgres://user:password@host:port/name:
// an empty one, which it brings to the current layout; under
// scripts/with-postgres.sh, --database cluster makes one on the cluster given).

// A figure, not a verdict: nothing here fails on a slow machine.
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { performance } from "node:perf_hooks";
import { startTestService } from "../service/testing";

const TODAY = "2025-12-31";
const NOW = `${TODAY}T10:00:00Z`;
/** The day view measured: it holds the same tasks at every size. */
const DAY = "2025-06-16";
/** A day of history measured beside it. */
const BUSY_DAY = "2025-03-12";
const TWO_YEARS = 730;
const SEED_BATCH = 2000;

function option(name: string): string | undefined {
  const at = process.argv.indexOf(`--${name}`);
  return at >= 0 ? process.argv[at + 1] : undefined;
}

function addDays(date: string, n: number): string {
  const [y, m, d] = date.split("-").map(Number);
  return new Date(Date.UTC(y, m - 1, d + n)).toISOString().slice(0, 10);
}

interface Service {
  url: string;
  controlUrl: string;
}

async function send(url: string, method: string, body?: unknown, token?: string): Promise<any> {
  const headers: Record<string, string> = {};
  if (token) headers.Authorization = `Bearer ${token}`;
  if (body !== undefined) headers["Content-Type"] = "application/json";
  const reply = await fetch(url, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
  const text = await reply.text();
  if (!reply.ok) throw new Error(`${method} ${url}: ${reply.status} ${text.slice(0, 200)}`);
  return text === "" ? null : JSON.parse(text);
}

/** The signed-in user's calls. */
function client(service: Service, token: string) {
  return {
    call: async (method: string, path: string, body?: unknown) => (await send(`${service.url}${path}`, method, body, token)).data,
    control: (path: string, body?: unknown, method = "POST") => send(`${service.controlUrl}${path}`, method, body),
  };
}

type Client = ReturnType<typeof client>;

async function newUser(service: Service): Promise<{ api: Client; id: number }> {
  const control = (path: string, body?: unknown) => send(`${service.controlUrl}${path}`, "POST", body);
  await control("/reset");
  await control("/config", { now: NOW, accessTtlSeconds: 86_400 });
  const seeded = await control("/seed", { users: [{ email: "ann@example.com", firstName: "Ann", timezone: "UTC" }] });
  const { accessToken } = await control("/sign-in", { user: "ann@example.com" });
  return { api: client(service, accessToken), id: seeded.users[0].id };
}

interface Probe {
  name: string;
  /** One timed call; `i` counts the calls, so writes can differ. */
  run(i: number): Promise<unknown>;
}

interface Figure {
  median: number;
  p95: number;
  /** The median CPU time of this process (client and service) per call: steadier than the wall's on a busy machine. */
  cpu: number;
}

function percentile(sorted: number[], p: number): number {
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

/** Calls not timed before each request's runs, so the first size is not timed cold. */
const WARM_UP = 5;

async function measure(probe: Probe, runs: number): Promise<Figure> {
  for (let i = -WARM_UP; i < 0; i++) await probe.run(i);
  const times: number[] = [];
  const cpu: number[] = [];
  for (let i = 0; i < runs; i++) {
    const c0 = process.cpuUsage();
    const t0 = performance.now();
    await probe.run(i);
    times.push(performance.now() - t0);
    const used = process.cpuUsage(c0);
    cpu.push((used.user + used.system) / 1000);
  }
  times.sort((a, b) => a - b);
  cpu.sort((a, b) => a - b);
  return { median: percentile(times, 50), p95: percentile(times, 95), cpu: percentile(cpu, 50) };
}

interface Kind {
  name: string;
  unit: string;
  sizes: number[];
  /** Starts from an empty service; answers the probes and a way to grow to a size. */
  prepare(service: Service): Promise<{ grow(from: number, to: number): Promise<void>; probes: Probe[] }>;
}

/** The sizes --sizes names (the same for every kind measured), else a kind's own. */
function sizesOr(own: number[]): number[] {
  const named = option("sizes");
  if (named === undefined) return own;
  const sizes = named.split(",").map(Number);
  if (sizes.some((n) => !Number.isInteger(n) || n <= 0)) throw new Error(`--sizes must be whole numbers, as 1000,50000, not "${named}"`);
  return sizes;
}

/** Dates over two years before today, leaving out the measured days. */
function historyDate(i: number): string {
  let date = addDays(TODAY, -1 - (i % TWO_YEARS));
  if (date === DAY || date === BUSY_DAY) date = addDays(date, -1);
  return date;
}

const kinds: Kind[] = [
  {
    name: "tasks",
    unit: "tasks",
    sizes: sizesOr(option("quick") ? [100, 300] : [1000, 5000, 20000, 50000]),
    async prepare(service) {
      const { api, id } = await newUser(service);
      const day = Array.from({ length: 10 }, (_, i) => ({ owner: id, title: `Day task ${i}`, dueDate: DAY, dueTime: `${String(8 + i).padStart(2, "0")}:00` }));
      const repeating = [
        { owner: id, title: "Stretch", dueDate: "2024-01-01", frequency: "daily" },
        { owner: id, title: "Plan the week", dueDate: "2024-01-01", frequency: "weekly", daysOfWeek: "1" },
        { owner: id, title: "Pay rent", dueDate: "2024-01-16", frequency: "monthly" },
      ];
      const busy = Array.from({ length: 10 }, (_, i) => ({ owner: id, title: `Busy task ${i}`, dueDate: BUSY_DAY }));
      const seeded = await api.control("/seed", { tasks: [...day, ...repeating, ...busy] });
      const editable: number = seeded.tasks[0];
      return {
        async grow(from, to) {
          const fixed = day.length + repeating.length + busy.length;
          for (let at = Math.max(from, fixed); at < to; at += SEED_BATCH) {
            const tasks = Array.from({ length: Math.min(SEED_BATCH, to - at) }, (_, k) => {
              const i = at + k;
              return {
                owner: id,
                title: `Task ${i}`,
                dueDate: historyDate(i),
                dueTime: `${String(6 + (i % 14)).padStart(2, "0")}:${String(i % 60).padStart(2, "0")}`,
                status: i % 10 === 0 ? "Completed" : "Pending",
                taskTypeId: (i % 10) + 1,
              };
            });
            await api.control("/seed", { tasks });
          }
        },
        probes: [
          { name: "GET /tasks/by-date (the day)", run: () => api.call("GET", `/tasks/by-date?date=${DAY}`) },
          { name: "GET /tasks/by-date (history)", run: () => api.call("GET", `/tasks/by-date?date=${BUSY_DAY}`) },
          {
            name: "POST /tasks",
            run: (i) => api.call("POST", "/tasks", { title: `New ${i}`, due_date: addDays(TODAY, 1), due_time: "09:00", frequency: "", status: "Pending", tags: [] }),
          },
          {
            name: "PUT /tasks/{id}",
            run: (i) =>
              api.call("PUT", `/tasks/${editable}`, { title: "Day task 0", due_date: DAY, due_time: "08:00", frequency: "", status: i % 2 ? "Completed" : "Pending", tags: [] }),
          },
        ],
      };
    },
  },
  {
    name: "notes",
    unit: "notes",
    sizes: sizesOr(option("quick") ? [100, 300] : [1000, 5000, 10000]),
    async prepare(service) {
      const { api, id } = await newUser(service);
      const first = await api.call("POST", "/notes", { title: null, body: "Shopping\n- milk\n- bread" });
      return {
        async grow(from, to) {
          for (let at = Math.max(from, 1); at < to; at += SEED_BATCH) {
            const notes = Array.from({ length: Math.min(SEED_BATCH, to - at) }, (_, k) => {
              const i = at + k;
              const at0 = `${historyDate(i)}T${String(i % 24).padStart(2, "0")}:00:00Z`;
              return { owner: id, title: i % 3 ? null : `Note ${i}`, body: `Thoughts ${i}\n${"Something to remember later. ".repeat(6)}`, updatedAt: at0, createdAt: at0 };
            });
            await api.control("/seed", { notes });
          }
        },
        probes: [
          { name: "GET /notes", run: () => api.call("GET", "/notes") },
          { name: "GET /notes/{id}", run: () => api.call("GET", `/notes/${first.id}`) },
          { name: "POST /notes", run: (i) => api.call("POST", "/notes", { title: null, body: `New note ${i}\nwith a line` }) },
          { name: "PUT /notes/{id}", run: (i) => api.call("PUT", `/notes/${first.id}`, { title: null, body: `Shopping ${i}\n- milk\n- bread` }) },
        ],
      };
    },
  },
  {
    name: "journal",
    unit: "days",
    sizes: sizesOr(option("quick") ? [100, 300] : [100, 1000, 2000]),
    async prepare(service) {
      const { api, id } = await newUser(service);
      return {
        async grow(from, to) {
          for (let at = from; at < to; at += SEED_BATCH) {
            const journal = Array.from({ length: Math.min(SEED_BATCH, to - at) }, (_, k) => {
              const i = at + k;
              return { user: id, date: addDays(TODAY, -1 - i), body: `Day ${i}. ${"A walk, some work, a call home. ".repeat(8)}`, mood: (i % 5) + 1 };
            });
            await api.control("/seed", { journal });
          }
        },
        probes: [
          { name: "GET /journal", run: () => api.call("GET", "/journal") },
          { name: "GET /journal/{date}", run: () => api.call("GET", `/journal/${addDays(TODAY, -3)}`) },
          { name: "PUT /journal/{date}", run: (i) => api.call("PUT", `/journal/${TODAY}`, { body: `Today ${i}, a quiet day.`, mood: 3 }) },
        ],
      };
    },
  },
  {
    name: "focus",
    unit: "flights",
    sizes: sizesOr(option("quick") ? [100, 300] : [1000, 5000, 10000]),
    async prepare(service) {
      const { api } = await newUser(service);
      // Fourteen flights a day, going back from yesterday; every seventh day has none.
      const PER_DAY = 14;
      const dayOf = (i: number) => Math.floor(i / PER_DAY) + Math.floor(Math.floor(i / PER_DAY) / 6) + 1;
      const fly = async () => {
        const flight = await api.call("POST", "/focus-sessions", { taskTitle: "Deep work", plannedDurationSeconds: 1800, originCode: "CMB", destinationCode: "SIN" });
        return flight.id as number;
      };
      return {
        async grow(from, to) {
          for (let i = from; i < to; i++) {
            if (i === from || dayOf(i) !== dayOf(i - 1)) await api.control("/config", { now: `${addDays(TODAY, -dayOf(i))}T10:00:00Z` });
            await api.call("PATCH", `/focus-sessions/${await fly()}/stop`, { activeElapsedSeconds: 600, cancelled: false });
          }
          await api.control("/config", { now: NOW });
        },
        probes: [
          { name: "GET /focus-sessions/streak", run: () => api.call("GET", "/focus-sessions/streak") },
          { name: "GET /focus-sessions/leaderboard", run: () => api.call("GET", "/focus-sessions/leaderboard?period=week") },
          {
            name: "POST /focus-sessions + PATCH stop",
            run: async () => api.call("PATCH", `/focus-sessions/${await fly()}/stop`, { activeElapsedSeconds: 60, cancelled: false }),
          },
        ],
      };
    },
  },
];

const ms = (value: number) => (value < 10 ? value.toFixed(2) : value.toFixed(1)).padStart(8);

async function main() {
  const runs = Number(option("runs") ?? "20");
  const wanted = (option("kinds") ?? kinds.map((k) => k.name).join(",")).split(",");
  const memory = process.argv.includes("--memory");
  const databaseOption = option("database");
  // Loaded only for PostgreSQL, so that the script also runs on a checkout from before it.
  const postgres = databaseOption ? await import("../service/testing/postgres") : null;
  const cluster = databaseOption === "cluster" ? postgres!.testDatabaseUrl() : undefined;
  if (databaseOption === "cluster" && !cluster) throw new Error("--database cluster needs scripts/with-postgres.sh around the script");
  const made = cluster ? await postgres!.freshDatabase(cluster) : null;
  const { LIGHT_PASSWORD_COST } = await import("../service/state");
  const database = made?.url ?? databaseOption;
  const work = await mkdtemp(join(tmpdir(), "tolvar-measure-service-"));
  const service = await startTestService({
    port: 0,
    ...(database ? { database, passwordCost: LIGHT_PASSWORD_COST } : { data: memory ? undefined : join(work, "tolvar.db") }),
  });
  const where = database ? "PostgreSQL" : memory ? "memory" : "a data file";
  console.log(`The service on ${where}; ${runs} runs per request; milliseconds.`);
  try {
    for (const kind of kinds.filter((k) => wanted.includes(k.name))) {
      const { grow, probes } = await kind.prepare(service);
      const base = new Map<string, number>();
      console.log(`\n${kind.unit.padStart(8)}  ${"request".padEnd(36)}  median      p95   ratio     cpu   ratio`);
      let size = 0;
      for (const next of kind.sizes) {
        await grow(size, next);
        size = next;
        for (const probe of probes) {
          const figure = await measure(probe, runs);
          if (!base.has(probe.name)) base.set(probe.name, figure.median);
          if (!base.has(`${probe.name} cpu`)) base.set(`${probe.name} cpu`, figure.cpu);
          const ratio = figure.median / base.get(probe.name)!;
          const cpuRatio = figure.cpu / base.get(`${probe.name} cpu`)!;
          console.log(
            `${String(size).padStart(8)}  ${probe.name.padEnd(36)}${ms(figure.median)} ${ms(figure.p95)}  ${ratio.toFixed(2).padStart(6)}` +
              `${ms(figure.cpu)}  ${cpuRatio.toFixed(2).padStart(6)}`,
          );
        }
      }
    }
  } finally {
    await service.close();
    await made?.drop();
    await rm(work, { recursive: true, force: true });
  }
}

await main();
