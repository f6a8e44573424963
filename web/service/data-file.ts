// The service's state in a SQLite file, as the run command keeps it. Each
// request is one transaction, committed before its reply; the write-ahead log
// with synchronous=FULL means a killed process loses no committed transaction
// and leaves a file SQLite opens and recovers.
//
// The file is marked as Tolvar's (PRAGMA application_id): a file of another
// program is refused untouched, and so is a damaged one (SQLite's quick check
// at start), naming the newest backup. Backups are made with SQLite's online
// backup before each change of layout and once a day (the last seven kept),
// in `backups/` beside the file.
import { chmodSync, closeSync, mkdirSync, openSync, readdirSync, statSync, unlinkSync } from "node:fs";
import { basename, dirname, join } from "node:path";
import Database from "better-sqlite3";
import { DataFileError, SCHEMA_VERSION, migrate } from "./schema";
import { ServiceDb } from "./state";

export { DataFileError } from "./schema";

/** "Tolv": the mark in the file's header that says it is a Tolvar data file. */
export const TOLVAR_APPLICATION_ID = 0x546f6c76;
/** Daily backups kept. */
export const DAILY_BACKUPS_KEPT = 7;

function createPrivately(file: string): void {
  mkdirSync(dirname(file), { recursive: true, mode: 0o700 });
  // A new file is readable by its owner only; SQLite gives its log files the same mode.
  closeSync(openSync(file, "a", 0o600));
}

/** The folder of a data file's backups. */
export function backupFolder(file: string): string {
  return join(dirname(file), "backups");
}

/** The backups of a data file, newest first. */
export function backupsOf(file: string): string[] {
  const folder = backupFolder(file);
  let names: string[];
  try {
    names = readdirSync(folder);
  } catch {
    return [];
  }
  const stem = basename(file).replace(/\.db$/, "");
  return names
    .filter((name) => name.startsWith(`${stem}-`) && name.endsWith(".db"))
    .map((name) => join(folder, name))
    .sort((a, b) => statSync(b).mtimeMs - statSync(a).mtimeMs);
}

/** Copies the open database into `backups/` with SQLite's online backup; the copy is the user's alone. */
export async function backUp(db: Database.Database, file: string, label: string): Promise<string> {
  const folder = backupFolder(file);
  mkdirSync(folder, { recursive: true, mode: 0o700 });
  const target = join(folder, `${basename(file).replace(/\.db$/, "")}-${label}.db`);
  createPrivately(target);
  unlinkSync(target);
  await db.backup(target);
  chmodSync(target, 0o600);
  return target;
}

/** Makes today's backup unless there is one, and keeps the last seven daily ones. */
export async function dailyBackup(db: Database.Database, file: string, today = new Date()): Promise<void> {
  const day = today.toISOString().slice(0, 10);
  const daily = (path: string) => /-daily-\d{4}-\d{2}-\d{2}\.db$/.test(path);
  if (!backupsOf(file).some((path) => path.endsWith(`-daily-${day}.db`))) await backUp(db, file, `daily-${day}`);
  const kept = backupsOf(file)
    .filter(daily)
    .sort()
    .reverse();
  for (const old of kept.slice(DAILY_BACKUPS_KEPT)) unlinkSync(old);
}

type Kind = "fresh" | "tolvar" | "older-tolvar";

/** What the file is, read before anything is written to it. */
function kindOf(db: Database.Database, file: string): Kind {
  const applicationId = db.pragma("application_id", { simple: true }) as number;
  if (applicationId === TOLVAR_APPLICATION_ID) return "tolvar";
  const version = db.pragma("user_version", { simple: true }) as number;
  const tables = new Set((db.prepare("SELECT name FROM sqlite_master WHERE type = 'table'").all() as { name: string }[]).map((t) => t.name));
  if (applicationId === 0 && version === 0 && tables.size === 0) return "fresh";
  // Files written before the mark: the first layout's key-value tables, or the second's.
  const firstLayout = version === 1 && tables.has("settings") && tables.has("tasks") && tables.has("journal");
  const secondLayout = version === 2 && tables.has("service_settings") && tables.has("tasks") && tables.has("sessions");
  if (applicationId === 0 && (firstLayout || secondLayout)) return "older-tolvar";
  throw new DataFileError(`${file} is not a Tolvar data file. Tolvar has not changed it; choose another file.`);
}

/** Refuses a damaged file, naming the newest backup. */
function quickCheck(db: Database.Database, file: string): void {
  const problems = (db.pragma("quick_check(3)") as { quick_check: string }[]).map((row) => row.quick_check);
  if (problems.length === 1 && problems[0] === "ok") return;
  const newest = backupsOf(file)[0];
  const advice = newest
    ? `Your newest backup is ${newest} (${statSync(newest).mtime.toISOString().slice(0, 16).replace("T", " ")}): close Tolvar, move ${file} aside and copy the backup in its place.`
    : `No backup of it was found in ${backupFolder(file)}.`;
  const found = problems
    .join("\n")
    .split("\n")
    .map((line) => line.replace(/\*\*\* in database \w+ \*\*\*/, "").trim())
    .filter((line) => line !== "")
    .slice(0, 3)
    .join("; ");
  throw new DataFileError(`${file} is damaged (SQLite found: ${found}). Tolvar has not changed it. ${advice}`);
}

async function openDatabase(file: string): Promise<Database.Database> {
  createPrivately(file);
  let db: Database.Database | undefined;
  try {
    db = new Database(file, { timeout: 2000 });
    // One service per file: a second one would overwrite the first one's
    // writes. Taken before the log is opened, so no shared-memory file is used.
    db.pragma("locking_mode = EXCLUSIVE");
    const kind = kindOf(db, file);
    if (kind !== "fresh") quickCheck(db, file);
    const version = db.pragma("user_version", { simple: true }) as number;
    if (kind !== "fresh" && version < SCHEMA_VERSION) await backUp(db, file, `before-v${SCHEMA_VERSION}-${new Date().toISOString().slice(0, 10)}`);
    db.pragma("journal_mode = WAL");
    db.pragma("synchronous = FULL");
    migrate(db);
    db.pragma(`application_id = ${TOLVAR_APPLICATION_ID}`);
    return db;
  } catch (error) {
    db?.close();
    if (error instanceof DataFileError) throw error;
    const code = (error as { code?: string }).code;
    if (code === "SQLITE_BUSY") throw new DataFileError(`${file} is in use by another Tolvar service.`);
    if (code === "SQLITE_NOTADB") throw new DataFileError(`${file} is not a Tolvar data file. Tolvar has not changed it; choose another file.`);
    if (code === "SQLITE_CORRUPT") {
      const newest = backupsOf(file)[0];
      throw new DataFileError(`${file} is damaged (${(error as Error).message}). Tolvar has not changed it.${newest ? ` Your newest backup is ${newest}.` : ""}`);
    }
    throw new DataFileError(`${file} cannot be opened: ${error instanceof Error ? error.message : String(error)}`);
  }
}

/** The state kept in `file` (made, or brought forward to the current layout, first). */
export async function openDataFile(file: string): Promise<ServiceDb> {
  const db = await openDatabase(file);
  try {
    chmodSync(file, 0o600);
  } catch {
    // A file the user made readable to others stays so if it cannot be changed.
  }
  return new ServiceDb(undefined, db);
}
