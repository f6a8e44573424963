// A journal link the entry's words made keeps the words around the mention
// (the data file's fifth layout). A SQLite file brought forward by its own
// layout steps has the column already, and is left as it is.
import { sql, type Kysely } from "kysely";
import { engineOf } from "../dialect";

/** The columns this migration adds, each at the end of its table. */
export const ADDED_COLUMNS = [{ table: "journal_entities", name: "excerpt" }];

async function hasExcerpt(db: Kysely<any>): Promise<boolean> {
  if (engineOf(db) === "postgres") return false;
  const { rows } = await sql<{ name: string }>`SELECT name FROM pragma_table_info('journal_entities') WHERE name = 'excerpt'`.execute(db);
  return rows.length > 0;
}

export async function up(db: Kysely<any>): Promise<void> {
  if (await hasExcerpt(db)) return;
  await db.schema.alterTable("journal_entities").addColumn("excerpt", "text").execute();
}

export async function down(db: Kysely<any>): Promise<void> {
  await db.schema.alterTable("journal_entities").dropColumn("excerpt").execute();
}
