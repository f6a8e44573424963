// @vitest-environment node
// The migrations both engines share: on SQLite they make exactly the layout
// the data file has today (the same columns, keys and indexes), and on
// PostgreSQL every table the service lists, with the same columns in the same
// order; running them again changes nothing.
import { copyFileSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import Database from "better-sqlite3";
import { afterAll, describe, expect, it } from "vitest";
import { openDataFile } from "./file";
import { SCHEMA_VERSION, migrate } from "./layouts";
import { freshDatabase, testDatabaseUrl, type TestDatabase } from "../testing/postgres";
import { MIGRATIONS, migrateSqlite, migrateToLatest, postgresKysely, sqliteKysely } from "./engine";
import { TABLE_LAYOUT } from "./migrations/0001-tables";
import { ADDED_COLUMNS } from "./migrations/0002-journal-excerpts";
import { IN_ADDED_ORDER } from "./migrations/0003-postgres-order-and-search";
import { ADDED_TABLES } from "./migrations/0004-shared-limits";
import { ADDED_COLUMNS as ADDED_REVISIONS } from "./migrations/0005-revisions";
import { TABLES } from "./tables";

const MIGRATOR_TABLES = ["kysely_migration", "kysely_migration_lock"];

/** A SQLite database's tables, columns, keys and indexes, named as they would be compared. */
function sqliteLayout(db: Database.Database): Record<string, unknown> {
  const tables = db.prepare("SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name").all() as { name: string; sql: string }[];
  const layout: Record<string, unknown> = {};
  for (const table of tables.filter((t) => !MIGRATOR_TABLES.includes(t.name))) {
    const columns = (db.prepare(`PRAGMA table_info(${table.name})`).all() as { name: string; type: string; notnull: number; dflt_value: string | null; pk: number }[]).map(
      (c) => `${c.name} ${c.type.toUpperCase()}${c.notnull ? " NOT NULL" : ""}${c.dflt_value !== null ? ` DEFAULT ${c.dflt_value}` : ""}${c.pk ? ` KEY ${c.pk}` : ""}`,
    );
    const indexes = (db.prepare(`PRAGMA index_list(${table.name})`).all() as { name: string; unique: number; origin: string; partial: number }[])
      .map((index) => {
        const keys = (db.prepare(`PRAGMA index_xinfo(${index.name})`).all() as { name: string | null; desc: number; coll: string; key: number }[])
          .filter((k) => k.key === 1)
          .map((k) => `${k.name ?? "(expression)"}${k.desc ? " DESC" : ""}${k.coll.toUpperCase() !== "BINARY" ? ` ${k.coll.toUpperCase()}` : ""}`);
        // Constraints' own indexes are named by SQLite in the order they were declared.
        const name = index.origin === "c" ? index.name : index.origin;
        return `${name}${index.unique ? " UNIQUE" : ""}${index.partial ? " PARTIAL" : ""} (${keys.join(", ")})`;
      })
      .sort();
    layout[table.name] = { withoutRowid: /without\s+rowid\s*$/i.test(table.sql), columns, indexes };
  }
  return layout;
}

describe("the migrations on SQLite", () => {
  it("make the layout today's data file has", async () => {
    const today = new Database(":memory:");
    migrate(today);
    const migrated = new Database(":memory:");
    const db = sqliteKysely(migrated);
    await migrateToLatest(db);
    expect(sqliteLayout(migrated)).toEqual(sqliteLayout(today));
    await db.destroy();
    today.close();
  });

  it("change nothing when run again", async () => {
    const raw = new Database(":memory:");
    const db = sqliteKysely(raw);
    await migrateToLatest(db);
    const before = sqliteLayout(raw);
    const again = await migrateToLatest(db);
    expect(again.results).toEqual([]);
    expect(sqliteLayout(raw)).toEqual(before);
    await db.destroy();
  });

  it("are listed in the order they run, and describe every table of the list", () => {
    const names = Object.keys(MIGRATIONS);
    expect(names).toEqual([...names].sort());
    expect(names.every((name) => /^\d{4}-[a-z-]+$/.test(name))).toBe(true);
    expect([...TABLE_LAYOUT, ...ADDED_TABLES].map((t) => t.name).sort()).toEqual(TABLES.map((t) => t.name).sort());
  });
});

const fixture = (name: string) => fileURLToPath(new URL(`../fixtures/${name}`, import.meta.url));

/** Every table's rows, in a stable order (of the tables the database has). */
function rowsOf(db: Database.Database): Record<string, unknown[]> {
  const has = (name: string) => db.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?").get(name) !== undefined;
  return Object.fromEntries(TABLES.filter((t) => has(t.name)).map((t) => [t.name, db.prepare(`SELECT * FROM ${t.name} ORDER BY 1, 2`).raw().all()]));
}

describe("a SQLite database of an earlier layout", () => {
  let dir: string | undefined;
  afterAll(() => {
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  /** The layout and the migrations recorded after migrateSqlite, run twice. */
  async function bringForward(raw: Database.Database) {
    const db = sqliteKysely(raw);
    await migrateSqlite(raw, db);
    const once = { layout: sqliteLayout(raw), rows: rowsOf(raw) };
    await migrateSqlite(raw, db);
    expect({ layout: sqliteLayout(raw), rows: rowsOf(raw) }).toEqual(once);
    const recorded = (raw.prepare("SELECT name FROM kysely_migration ORDER BY name").all() as { name: string }[]).map((m) => m.name);
    expect(recorded).toEqual(Object.keys(MIGRATIONS));
    expect(raw.pragma("user_version", { simple: true })).toBe(SCHEMA_VERSION);
    await db.destroy();
    return once;
  }

  async function freshLayout() {
    const raw = new Database(":memory:");
    const db = sqliteKysely(raw);
    await migrateToLatest(db);
    const layout = sqliteLayout(raw);
    await db.destroy();
    return layout;
  }

  it("a data file of the fourth layout keeps every row and takes the layout the migrations make", async () => {
    dir = mkdtempSync(join(tmpdir(), "tolvar-migrations-"));
    const file = join(dir, "tolvar.db");
    copyFileSync(fixture("data-v4.db"), file);
    const before = new Database(file, { readonly: true });
    const rows = rowsOf(before);
    before.close();
    expect(rows.tasks.length).toBeGreaterThan(0);
    const raw = new Database(file);
    const after = await bringForward(raw);
    raw.close();
    // Its journal links gain the words around the mention, empty until they are read again;
    // its notes and journal entries start counting their saves at 1.
    expect(rows.journal_entities.length).toBeGreaterThan(0);
    const gaining = (table: string, value: unknown) => rows[table].map((row) => [...(row as unknown[]), value]);
    // And the tables added since start empty.
    expect(after.rows).toEqual({
      ...rows,
      journal_entities: gaining("journal_entities", null),
      notes: gaining("notes", 1),
      journal_entries: gaining("journal_entries", 1),
      ...Object.fromEntries(ADDED_TABLES.map((t) => [t.name, []])),
    });
    expect(after.layout).toEqual(await freshLayout());
  });

  it("a data file of the first layout comes forward with its records", async () => {
    const first = JSON.parse(readFileSync(fixture("data-v1.json"), "utf8")) as { version: number; tables: Record<string, [string, string][]> };
    const raw = new Database(":memory:");
    for (const [table, rows] of Object.entries(first.tables)) {
      raw.exec(`CREATE TABLE ${table} (key TEXT PRIMARY KEY, value TEXT NOT NULL)`);
      for (const [key, value] of rows) raw.prepare(`INSERT INTO ${table} (key, value) VALUES (?, ?)`).run(key, value);
    }
    raw.pragma(`user_version = ${first.version}`);
    const after = await bringForward(raw);
    raw.close();
    expect(after.rows.tasks).toHaveLength(first.tables.tasks.length);
    expect(after.rows.notes).toHaveLength(first.tables.notes.length);
    expect(after.layout).toEqual(await freshLayout());
  });

  it("a data file the service opens has run every shared migration, and opens again as it was", async () => {
    dir ??= mkdtempSync(join(tmpdir(), "tolvar-migrations-"));
    const file = join(dir, "opened.db");
    copyFileSync(fixture("data-v4.db"), file);
    for (let open = 0; open < 2; open++) await (await openDataFile(file)).close();
    const raw = new Database(file, { readonly: true });
    const recorded = (raw.prepare("SELECT name FROM kysely_migration ORDER BY name").all() as { name: string }[]).map((m) => m.name);
    const layout = sqliteLayout(raw);
    raw.close();
    expect(recorded).toEqual(Object.keys(MIGRATIONS));
    expect(layout).toEqual(await freshLayout());
  });

  it("a new database gets the newest layout", async () => {
    const raw = new Database(":memory:");
    const after = await bringForward(raw);
    raw.close();
    expect(after.layout).toEqual(await freshLayout());
  });
});

const url = testDatabaseUrl();

describe.skipIf(url === undefined)("the migrations on PostgreSQL", () => {
  let database: TestDatabase | undefined;
  afterAll(async () => {
    await database?.drop();
  });

  it("make every table with its columns in order, once, and keep 64-bit whole numbers as numbers", { timeout: 30_000 }, async () => {
    database = await freshDatabase(url!);
    const { db } = postgresKysely(database.url, { max: 2 });
    try {
      await migrateToLatest(db);
      const rows = await db
        .selectFrom("information_schema.columns")
        .select(["table_name", "column_name", "is_nullable"])
        .where("table_schema", "=", "public")
        .orderBy("table_name")
        .orderBy("ordinal_position")
        .execute();
      const made: Record<string, string[]> = {};
      for (const row of rows) if (!MIGRATOR_TABLES.includes(row.table_name)) (made[row.table_name] ??= []).push(`${row.column_name}${row.is_nullable === "NO" ? " NOT NULL" : ""}`);
      const wanted = Object.fromEntries(
        [...TABLE_LAYOUT]
          .sort((a, b) => a.name.localeCompare(b.name))
          .map((t) => [t.name, t.columns.map((c) => `${c.name}${c.notNull || c.primaryKey || t.primaryKey?.includes(c.name) ? " NOT NULL" : ""}`)]),
      );
      for (const added of ADDED_COLUMNS) wanted[added.table].push(added.name);
      // What PostgreSQL is given for the order rows were added in (SQLite's rowid).
      for (const table of IN_ADDED_ORDER) wanted[table].push("seq NOT NULL");
      for (const table of ADDED_TABLES) wanted[table.name] = table.columns.map(([name]) => `${name} NOT NULL`);
      for (const added of ADDED_REVISIONS) wanted[added.table].push(`${added.name} NOT NULL`);
      expect(made).toEqual(wanted);
      expect((await migrateToLatest(db)).results).toEqual([]);

      const expiresAt = Date.UTC(2030, 0, 1);
      await db.insertInto("sessions").values({ access_hash: "a", refresh_hash: "r", user_id: 7, access_expires_at: expiresAt }).execute();
      expect(await db.selectFrom("sessions").selectAll().executeTakeFirst()).toEqual({ access_hash: "a", refresh_hash: "r", user_id: 7, access_expires_at: expiresAt });
    } finally {
      await db.destroy();
    }
  });
});
