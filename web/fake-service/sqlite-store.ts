// The durable store: the state in a SQLite file, one table per collection
// (store.ts), each row a record's key and its JSON. A commit writes the rows
// that changed since the last one, in one transaction, before the reply goes
// out. The write-ahead log with synchronous=FULL means a killed process loses
// no committed transaction and leaves a file SQLite opens and recovers.
import { chmodSync, closeSync, mkdirSync, openSync } from "node:fs";
import { dirname } from "node:path";
import Database from "better-sqlite3";
import { FakeDb } from "./state";
import { COLLECTIONS, type Store } from "./store";

/**
 * Schema changes, in order: migration i takes a file from version i to i + 1
 * (PRAGMA user_version). A file is brought forward at start, in one transaction.
 */
export const MIGRATIONS: ((db: Database.Database) => void)[] = [
  (db) => {
    for (const { table } of COLLECTIONS) db.exec(`CREATE TABLE ${table} (key TEXT PRIMARY KEY, value TEXT NOT NULL)`);
  },
];

export const SCHEMA_VERSION = MIGRATIONS.length;

/** Why the file could not be used, in words for the person running the service. */
export class DataFileError extends Error {}

function createPrivately(file: string): void {
  mkdirSync(dirname(file), { recursive: true, mode: 0o700 });
  // A new file is readable by its owner only; SQLite gives its log files the same mode.
  closeSync(openSync(file, "a", 0o600));
}

function openDatabase(file: string): Database.Database {
  createPrivately(file);
  let db: Database.Database | undefined;
  try {
    db = new Database(file, { timeout: 2000 });
    // One service per file: a second one would overwrite the first one's
    // writes. Taken before the log is opened, so no shared-memory file is used.
    db.pragma("locking_mode = EXCLUSIVE");
    db.pragma("journal_mode = WAL");
    db.pragma("synchronous = FULL");
    migrate(db);
    return db;
  } catch (error) {
    db?.close();
    if (error instanceof DataFileError) throw error;
    const code = (error as { code?: string }).code;
    if (code === "SQLITE_BUSY") throw new DataFileError(`${file} is in use by another Tolvar service.`);
    if (code === "SQLITE_NOTADB" || code === "SQLITE_CORRUPT") throw new DataFileError(`${file} is not a Tolvar data file.`);
    throw new DataFileError(`${file} cannot be opened: ${error instanceof Error ? error.message : String(error)}`);
  }
}

function migrate(db: Database.Database): void {
  db.transaction(() => {
    const version = db.pragma("user_version", { simple: true }) as number;
    if (version > SCHEMA_VERSION) {
      throw new DataFileError(`${db.name} was written by a newer Tolvar (data version ${version}, this one knows ${SCHEMA_VERSION}).`);
    }
    for (let v = version; v < SCHEMA_VERSION; v++) MIGRATIONS[v](db);
    // Written even when unchanged: the first write takes the file's lock for good.
    db.pragma(`user_version = ${SCHEMA_VERSION}`);
  }).immediate();
}

export function sqliteStore(file: string): Store {
  const db = openDatabase(file);
  try {
    chmodSync(file, 0o600);
  } catch {
    // A file the user made readable to others stays so if it cannot be changed.
  }
  const statements = COLLECTIONS.map(({ table }) => ({
    all: db.prepare<[], { key: string; value: string }>(`SELECT key, value FROM ${table} ORDER BY rowid`),
    put: db.prepare(`INSERT INTO ${table} (key, value) VALUES (?, ?) ON CONFLICT (key) DO UPDATE SET value = excluded.value`),
    remove: db.prepare(`DELETE FROM ${table} WHERE key = ?`),
  }));
  /** Per collection, each key's JSON as last committed. */
  let kept: Map<string, string>[] = COLLECTIONS.map(() => new Map());

  const empty = () => new FakeDb();

  return {
    empty,
    load() {
      const state = empty();
      kept = COLLECTIONS.map((collection, i) => {
        const rows = statements[i].all.all();
        collection.restore(
          state,
          rows.map(({ key, value }) => [key, JSON.parse(value)]),
        );
        return new Map(rows.map(({ key, value }) => [key, value]));
      });
      return state;
    },
    commit(state) {
      const now = COLLECTIONS.map((collection) => {
        const rows = new Map<string, string>();
        for (const [key, value] of collection.rows(state)) rows.set(key, JSON.stringify(value ?? null));
        return rows;
      });
      const changes: (() => void)[] = [];
      now.forEach((rows, i) => {
        const before = kept[i];
        for (const [key, json] of rows) if (before.get(key) !== json) changes.push(() => statements[i].put.run(key, json));
        for (const key of before.keys()) if (!rows.has(key)) changes.push(() => statements[i].remove.run(key));
      });
      if (changes.length === 0) return;
      db.transaction(() => changes.forEach((change) => change()))();
      kept = now;
    },
    close() {
      if (db.open) db.close();
    },
  };
}
