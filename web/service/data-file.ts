// The service's state in a SQLite file, as the run command keeps it. Each
// request is one transaction, committed before its reply; the write-ahead log
// with synchronous=FULL means a killed process loses no committed transaction
// and leaves a file SQLite opens and recovers.
import { chmodSync, closeSync, mkdirSync, openSync } from "node:fs";
import { dirname } from "node:path";
import Database from "better-sqlite3";
import { DataFileError, migrate } from "./schema";
import { ServiceDb } from "./state";

export { DataFileError } from "./schema";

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

/** The state kept in `file` (made, or brought forward to the current layout, first). */
export function openDataFile(file: string): ServiceDb {
  const db = openDatabase(file);
  try {
    chmodSync(file, 0o600);
  } catch {
    // A file the user made readable to others stays so if it cannot be changed.
  }
  return new ServiceDb(undefined, db);
}
