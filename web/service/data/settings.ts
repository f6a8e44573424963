// The service's own settings (its one row of service_settings) and the
// counter every record's id comes from.
import type Database from "better-sqlite3";
import { sql, type Kysely } from "kysely";
import { DEFAULT_SETTINGS, DEFAULT_TRANSCRIPT } from "./layouts";
import type { ServiceDb } from "../state";
import type { Row } from "./database";
import { TABLES } from "./tables";

/** The service's own settings, kept in its one row of service_settings. */
export interface ServiceSettings {
  accessTtlSeconds: number;
  /** A fixed "now" (ms since the epoch); null for the real clock. */
  fixedNow: number | null;
  /** Notes per page of GET /notes. */
  notesPageSize: number;
  /** Scans a user may run per day (in the user's zone); null for no limit. */
  noteScanLimit: number | null;
  /** What POST /transcribe answers. */
  transcriptText: string;
}

export const SETTING_COLUMNS: Record<keyof ServiceSettings, string> = {
  accessTtlSeconds: "access_ttl_seconds",
  fixedNow: "fixed_now",
  notesPageSize: "notes_page_size",
  noteScanLimit: "note_scan_limit",
  transcriptText: "transcript_text",
};

export function settingsFrom(row: Row): ServiceSettings {
  const settings = {} as Record<string, unknown>;
  for (const [name, column] of Object.entries(SETTING_COLUMNS)) settings[name] = row[column];
  return settings as unknown as ServiceSettings;
}

/** The settings of a SQLite database, read at once. */
export function sqliteSettings(sqlite: Database.Database): ServiceSettings {
  return settingsFrom(sqlite.prepare("SELECT * FROM service_settings").get() as Row);
}

/** The settings row of a PostgreSQL database, made with the defaults when it has none yet. */
export async function firstSettings(kysely: Kysely<any>): Promise<ServiceSettings> {
  const read = async () => (await sql<Row>`SELECT * FROM service_settings`.execute(kysely)).rows[0];
  const row = await read();
  if (row) return settingsFrom(row);
  await sql`INSERT INTO service_settings (id, next_id, access_ttl_seconds, fixed_now, notes_page_size, note_scan_limit, transcript_text)
    VALUES (1, 1, 3600, NULL, 20, 20, ${DEFAULT_TRANSCRIPT}) ON CONFLICT (id) DO NOTHING`.execute(kysely);
  return settingsFrom((await read())!);
}

/** Empties every table and starts the settings and the id counter afresh; the settings as they now are. */
export async function clearAll(db: ServiceDb): Promise<ServiceSettings> {
  for (const table of TABLES) await db.q(`DELETE FROM ${table.name}`).run();
  await db.q(DEFAULT_SETTINGS).run(DEFAULT_TRANSCRIPT);
  if (db.engine === "postgres") await db.q("SELECT setval('record_ids', 1, false)").run();
  return currentSettings(db);
}

/** The settings as the database now has them. */
export async function currentSettings(db: ServiceDb): Promise<ServiceSettings> {
  return settingsFrom((await db.q("SELECT * FROM service_settings").get())!);
}

/** Keeps one setting. */
export async function saveSetting(db: ServiceDb, name: keyof ServiceSettings, value: unknown): Promise<void> {
  await db.q(`UPDATE service_settings SET ${SETTING_COLUMNS[name]} = ?`).run(value);
}

/**
 * A new id, from the one counter every kind of record shares. On PostgreSQL
 * the counter is a sequence: requests side by side take numbers without
 * waiting on (or failing over) one row.
 */
export async function nextId(db: ServiceDb): Promise<number> {
  const next = db.pick({
    sqlite: "UPDATE service_settings SET next_id = next_id + 1 RETURNING next_id - 1 AS id",
    postgres: "SELECT nextval('record_ids') AS id",
  });
  return (await db.q(next).get())!.id;
}

/** Makes sure the counter gives no id up to `id` again. */
export async function idsAfter(db: ServiceDb, id: number): Promise<void> {
  await db.q(
    db.pick({
      sqlite: "UPDATE service_settings SET next_id = CASE WHEN next_id > @next THEN next_id ELSE @next END",
      postgres: "SELECT setval('record_ids', GREATEST((SELECT last_value FROM record_ids), @next - 1))",
    }),
  ).run({ next: id + 1 });
}
