// Marking a task done changes one row of `tasks`. On PostgreSQL a change to a
// row that touches no indexed column, and finds room on the row's own page,
// is made in place ("heap-only"): no index gets a new entry. Otherwise every
// index of the table gets one, and serialisable transactions, whose checks
// track what was read by whole index pages, see that entry as a write into
// what others read: people marking their own tasks done at the same moment
// made each other run again (and, after eight tries, answered 409).
//
// So the tasks keep room on each page for changed rows, and the index on
// owner and status, which no statement reads by, goes: a task's status is one
// of the columns a change most often sets. Rows already kept get the room as
// their pages are next rewritten. Nothing changes on SQLite, whose
// transactions take turns.
import { sql, type Kysely } from "kysely";
import { engineOf } from "../dialect";

/** The share of each page of `tasks` that new rows fill, the rest kept for their changes. */
export const TASKS_FILL_FACTOR = 85;

export async function up(db: Kysely<any>): Promise<void> {
  if (engineOf(db) !== "postgres") return;
  await sql`DROP INDEX IF EXISTS tasks_owner_status`.execute(db);
  await sql`ALTER TABLE tasks SET (fillfactor = ${sql.raw(String(TASKS_FILL_FACTOR))})`.execute(db);
}

export async function down(db: Kysely<any>): Promise<void> {
  if (engineOf(db) !== "postgres") return;
  await sql`ALTER TABLE tasks RESET (fillfactor)`.execute(db);
  await sql`CREATE INDEX IF NOT EXISTS tasks_owner_status ON tasks (owner_id, status)`.execute(db);
}
