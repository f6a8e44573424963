// What slows guessing and bounds how often codes are sent, kept in the
// database rather than in a process's memory, so that several service
// processes on one database hold one count: failed sign-ins per account or
// number (and per known client's lane), the clients known to have signed in
// to each account, and each quota's recent uses. A SQLite database gets the
// same tables from its own layout steps (the sixth layout) and is left as it is.
import { sql, type Kysely } from "kysely";
import { engineOf, type Engine } from "../dialect";

interface AddedTable {
  name: string;
  /** Every column is required: text, or a whole number (instants in milliseconds). */
  columns: [name: string, kind: "text" | "integer"][];
  /** Its key, when it has one (and then, on SQLite, no row id). */
  primaryKey?: string[];
  indexes: { name: string; columns: string[] }[];
}

/** The tables this migration makes. */
export const ADDED_TABLES: AddedTable[] = [
  {
    name: "sign_in_failures",
    columns: [["key", "text"], ["lane", "text"], ["failures", "integer"], ["wait_ms", "integer"], ["wait_until", "integer"], ["last_failure", "integer"]],
    primaryKey: ["key", "lane"],
    indexes: [{ name: "sign_in_failures_last", columns: ["last_failure"] }],
  },
  {
    name: "known_devices",
    columns: [["account", "text"], ["token_hash", "text"], ["signed_in_at", "integer"]],
    primaryKey: ["account", "token_hash"],
    indexes: [{ name: "known_devices_signed_in", columns: ["signed_in_at"] }],
  },
  {
    name: "quota_uses",
    columns: [["quota", "text"], ["key", "text"], ["counts_until", "integer"]],
    indexes: [{ name: "quota_uses_key", columns: ["quota", "key", "counts_until"] }],
  },
];

/** The statements that make the tables on either engine (whole numbers are 64-bit on PostgreSQL). */
export function sharedLimitStatements(engine: Engine): string[] {
  const type = (kind: "text" | "integer") => (kind === "text" ? "TEXT" : engine === "postgres" ? "BIGINT" : "INTEGER");
  return ADDED_TABLES.flatMap((table) => {
    const lines = table.columns.map(([name, kind]) => `${name} ${type(kind)} NOT NULL`);
    if (table.primaryKey) lines.push(`PRIMARY KEY (${table.primaryKey.join(", ")})`);
    const withoutRowid = table.primaryKey && engine === "sqlite" ? " WITHOUT ROWID" : "";
    return [
      `CREATE TABLE ${table.name} (${lines.join(", ")})${withoutRowid}`,
      ...table.indexes.map((index) => `CREATE INDEX ${index.name} ON ${table.name} (${index.columns.join(", ")})`),
    ];
  });
}

async function made(db: Kysely<any>): Promise<boolean> {
  if (engineOf(db) === "postgres") return false;
  const { rows } = await sql`SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'sign_in_failures'`.execute(db);
  return rows.length > 0;
}

export async function up(db: Kysely<any>): Promise<void> {
  if (await made(db)) return;
  for (const statement of sharedLimitStatements(engineOf(db))) await sql.raw(statement).execute(db);
}

export async function down(db: Kysely<any>): Promise<void> {
  for (const table of [...ADDED_TABLES].reverse()) await db.schema.dropTable(table.name).execute();
}
