// Measures what the SQL builder costs on SQLite: the day view's lookups (a
// task by id, a user's tasks on a date, a task's participants, an
// occurrence's id) run straight on better-sqlite3's prepared statements, and
// the same queries built with Kysely, with and without the data layer's cache
// of prepared statements.
//
//   npx tsx scripts/measure-sqlite-builder.ts [--tasks 50000] [--runs 20000]
//
// A figure, not a verdict: nothing here fails on a slow machine.
import { performance } from "node:perf_hooks";
import Database from "better-sqlite3";
import { CompiledQuery, Kysely, SqliteDialect } from "kysely";
import { migrateToLatest, sqliteKysely } from "../service/data/engine";

function option(name: string, fallback: number): number {
  const at = process.argv.indexOf(`--${name}`);
  return at >= 0 ? Number(process.argv[at + 1]) : fallback;
}

const TASKS = option("tasks", 50_000);
const RUNS = option("runs", 20_000);
const DAY = "2025-06-16";

const raw = new Database(":memory:");
const cached = sqliteKysely(raw);
await migrateToLatest(cached);
const uncached = new Kysely<any>({ dialect: new SqliteDialect({ database: raw }) });

const insert = raw.prepare(
  `INSERT INTO tasks (id, owner_id, title, description, notes, due_date, due_time, frequency, days_of_week, status, tags, created_at)
   VALUES (?, 1, ?, '', '', ?, '09:00', '', '', 'Pending', '[]', '2025-01-01T00:00:00Z')`,
);
raw.transaction(() => {
  for (let i = 1; i <= TASKS; i++) {
    const date = new Date(Date.UTC(2024, 0, 1 + (i % 730))).toISOString().slice(0, 10);
    // The day measured holds 10 tasks, whatever the size.
    insert.run(i, `Task ${i}`, i % Math.floor(TASKS / 10) === 0 ? DAY : date);
  }
  raw.prepare("INSERT INTO task_participants (task_id, user_id, position) VALUES (5000, 2, 0)").run();
  raw.prepare("INSERT INTO task_occurrences (id, task_id, date) VALUES (900000, 5000, ?)").run(DAY);
})();

const statements = {
  byId: raw.prepare("SELECT * FROM tasks WHERE id = ?"),
  onDate: raw.prepare("SELECT * FROM tasks WHERE owner_id = ? AND frequency = '' AND due_date = ? ORDER BY id"),
  participants: raw.prepare("SELECT user_id FROM task_participants WHERE task_id = ? ORDER BY position"),
  occurrence: raw.prepare("SELECT id FROM task_occurrences WHERE task_id = ? AND date = ?"),
};

async function direct(i: number): Promise<void> {
  statements.byId.get((i % TASKS) + 1);
  statements.onDate.all(1, DAY);
  statements.participants.all(5000);
  statements.occurrence.get(5000, DAY);
}

function built(db: Kysely<any>) {
  return async (i: number): Promise<void> => {
    await db.selectFrom("tasks").selectAll().where("id", "=", (i % TASKS) + 1).executeTakeFirst();
    await db.selectFrom("tasks").selectAll().where("owner_id", "=", 1).where("frequency", "=", "").where("due_date", "=", DAY).orderBy("id").execute();
    await db.selectFrom("task_participants").select("user_id").where("task_id", "=", 5000).orderBy("position").execute();
    await db.selectFrom("task_occurrences").select("id").where("task_id", "=", 5000).where("date", "=", DAY).executeTakeFirst();
  };
}

/** The same queries built and compiled once, then run with each call's values. */
function compiledOnce(db: Kysely<any>) {
  const text = (query: { compile(): CompiledQuery }) => query.compile().sql;
  const byId = text(db.selectFrom("tasks").selectAll().where("id", "=", 0));
  const onDate = text(db.selectFrom("tasks").selectAll().where("owner_id", "=", 0).where("frequency", "=", "").where("due_date", "=", "").orderBy("id"));
  const participants = text(db.selectFrom("task_participants").select("user_id").where("task_id", "=", 0).orderBy("position"));
  const occurrence = text(db.selectFrom("task_occurrences").select("id").where("task_id", "=", 0).where("date", "=", ""));
  return async (i: number): Promise<void> => {
    await db.executeQuery(CompiledQuery.raw(byId, [(i % TASKS) + 1]));
    await db.executeQuery(CompiledQuery.raw(onDate, [1, "", DAY]));
    await db.executeQuery(CompiledQuery.raw(participants, [5000]));
    await db.executeQuery(CompiledQuery.raw(occurrence, [5000, DAY]));
  };
}

async function time(name: string, run: (i: number) => Promise<void>): Promise<number> {
  for (let i = 0; i < 1000; i++) await run(i);
  const t0 = performance.now();
  for (let i = 0; i < RUNS; i++) await run(i);
  const perRun = ((performance.now() - t0) / RUNS) * 1000;
  console.log(`${name.padEnd(44)} ${perRun.toFixed(1).padStart(8)} µs per day view's four lookups`);
  return perRun;
}

console.log(`${TASKS.toLocaleString("en-US")} tasks, ${RUNS.toLocaleString("en-US")} runs each.`);
const base = await time("better-sqlite3, prepared once", direct);
const withCache = await time("Kysely, statements prepared once (data layer)", built(cached));
const withoutCache = await time("Kysely, statements prepared per query", built(uncached));
const compiled = await time("Kysely, compiled once, prepared once", compiledOnce(cached));
console.log(
  `\nKysely with the cache: ${(withCache / base).toFixed(2)}× the direct cost; without it: ${(withoutCache / base).toFixed(2)}×; compiled once: ${(compiled / base).toFixed(2)}×.`,
);
await cached.destroy();
