// A note and a journal entry count the saves of their words: each save makes
// the next revision. A device sends the revision it last saw, and a save over
// one the service no longer holds is refused instead of replacing words the
// device never saw. Rows already kept start at 1. (A SQLite file brought
// forward by its own layout steps has the columns already, and is left as it
// is.)
import { sql, type Kysely } from "kysely";
import { engineOf } from "../dialect";

/** The columns this migration adds, each at the end of its table. */
export const ADDED_COLUMNS = [
  { table: "notes", name: "revision" },
  { table: "journal_entries", name: "revision" },
];

async function has(db: Kysely<any>, table: string, name: string): Promise<boolean> {
  if (engineOf(db) === "postgres") return false;
  const { rows } = await sql<{ name: string }>`SELECT name FROM pragma_table_info(${table}) WHERE name = ${name}`.execute(db);
  return rows.length > 0;
}

export async function up(db: Kysely<any>): Promise<void> {
  for (const { table, name } of ADDED_COLUMNS) {
    if (await has(db, table, name)) continue;
    await db.schema.alterTable(table).addColumn(name, "integer", (column) => column.notNull().defaultTo(1)).execute();
  }
}

export async function down(db: Kysely<any>): Promise<void> {
  for (const { table, name } of ADDED_COLUMNS) await db.schema.alterTable(table).dropColumn(name).execute();
}
