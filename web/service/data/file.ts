// The service's state in a SQLite file, as the run command keeps it. Each
// request is one transaction, committed before its reply. The file keeps a
// write-ahead log with synchronous=NORMAL: a commit writes the log without
// waiting for the disk, and the log is flushed to the disk off the event loop
// before the change is answered (`flushLog`), so neither a killed process nor
// a power cut loses anything answered, and the file is left one SQLite opens
// and recovers.
//
// The file is marked as Tolvar's (PRAGMA application_id): a file of another
// program is refused untouched, and so is a damaged one (SQLite's quick check
// at start), naming the newest backup. Backups are made with SQLite's online
// backup before each change of layout and once a day (the last seven kept),
// in `backups/` beside the file.
import { open } from "node:fs/promises";
import { chmodSync, closeSync, existsSync, mkdirSync, openSync, readdirSync, statSync, statfsSync, unlinkSync, type Stats } from "node:fs";
import { basename, dirname, join, resolve } from "node:path";
import Database from "better-sqlite3";
import { DataFileError, SCHEMA_VERSION, migrate } from "./layouts";
import { ServiceDb } from "../state";
import { migrateSqlite } from "./engine";

export { DataFileError } from "./layouts";

/** "Tolv": the mark in the file's header that says it is a Tolvar data file. */
export const TOLVAR_APPLICATION_ID = 0x546f6c76;
/** Daily backups kept. */
export const DAILY_BACKUPS_KEPT = 7;

/** Where a user's data file usually lives, named in advice. */
const USUAL_PLACE = "~/.local/share/tolvar/tolvar.db";

/** The kernel's own file systems (by statfs type): their files are views of the system, not storage, and reading one may never end. */
const KERNEL_FILE_SYSTEMS = new Map<number, string>([
  [0x9fa0, "proc"],
  [0x62656572, "sysfs"],
  [0x1cd1, "devpts"],
  [0x64626720, "debugfs"],
  [0x74726163, "tracefs"],
  [0x27e0eb, "cgroup"],
  [0x63677270, "cgroup2"],
  [0x73636673, "securityfs"],
  [0xcafe4a11, "bpf"],
  [0x6165676c, "pstore"],
  [0x42494e4d, "binfmt_misc"],
  [0x6e736673, "nsfs"],
  [0x65735546, "fuse control"],
]);

/**
 * Refuses, before anything is opened, a place that cannot hold a data file:
 * a folder, a device, a pipe or a socket (opening a pipe waits for a writer
 * for ever), or anything on the kernel's own file systems (/proc, /sys).
 */
function checkPlace(file: string): void {
  let stat: Stats | undefined;
  try {
    stat = statSync(file);
  } catch {
    stat = undefined;
  }
  if (stat?.isDirectory()) {
    throw new DataFileError(`${file} is a folder, not a file. Name a file for Tolvar's data, such as ${join(file, "tolvar.db")}.`);
  }
  if (stat && !stat.isFile()) {
    throw new DataFileError(`${file} is not a regular file (it is a device, a pipe or a socket). Name a file in a folder of yours, such as ${USUAL_PLACE}.`);
  }
  let folder = dirname(resolve(file));
  while (!existsSync(folder) && dirname(folder) !== folder) folder = dirname(folder);
  if (!statSync(folder).isDirectory()) {
    throw new DataFileError(`${file} cannot be made: a part of its folder's path is a file, not a folder. Name a file in a folder of yours, such as ${USUAL_PLACE}.`);
  }
  let type: number | undefined;
  try {
    type = statfsSync(folder).type;
  } catch {
    type = undefined;
  }
  const system = type === undefined ? undefined : KERNEL_FILE_SYSTEMS.get(type);
  if (system !== undefined) {
    throw new DataFileError(`${file} is on the kernel's ${system} file system, which keeps no files. Name a file in a folder of yours, such as ${USUAL_PLACE}.`);
  }
}

/** The refusal for a file or folder the system will not let Tolvar make or write, saying what to do. */
function placeRefusal(file: string, error: unknown): DataFileError | null {
  const code = (error as { code?: string }).code;
  const where = existsSync(file) ? file : dirname(resolve(file));
  switch (code?.startsWith("SQLITE_READONLY") ? "EACCES" : code) {
    case "EACCES":
    case "EPERM":
      return new DataFileError(
        `Tolvar may not write ${where} (permission denied). Name a file in a folder of yours with --data (such as ${USUAL_PLACE}), or give your user write access to ${where}.`,
      );
    case "EROFS":
      return new DataFileError(`${where} is on a file system that is read-only. Name a file in a folder you can write, such as ${USUAL_PLACE}.`);
    case "ENOTDIR":
      return new DataFileError(`${file} cannot be made: a part of its folder's path is a file, not a folder. Name a file in a folder of yours, such as ${USUAL_PLACE}.`);
    case "EISDIR":
      return new DataFileError(`${file} is a folder, not a file. Name a file for Tolvar's data, such as ${join(file, "tolvar.db")}.`);
    case "ENOSPC":
    case "EDQUOT":
      return new DataFileError(`There is no room left for ${file}. Free some space on that disk, or name a file on another one.`);
    default:
      return null;
  }
}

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

/** What the user can do with a damaged file that has no backup. */
function noBackupAdvice(file: string): string {
  return (
    `No backup of it was found in ${backupFolder(file)}. To keep what can still be read, close Tolvar and run ` +
    `"sqlite3 ${file} .recover | sqlite3 recovered.db", then move ${file} aside and put recovered.db in its place; ` +
    `to start afresh instead, move ${file} aside and Tolvar makes a new, empty one.`
  );
}

/** Refuses a damaged file, naming the newest backup. */
function quickCheck(db: Database.Database, file: string): void {
  const problems = (db.pragma("quick_check(3)") as { quick_check: string }[]).map((row) => row.quick_check);
  if (problems.length === 1 && problems[0] === "ok") return;
  const newest = backupsOf(file)[0];
  const advice = newest
    ? `Your newest backup is ${newest} (${statSync(newest).mtime.toISOString().slice(0, 16).replace("T", " ")}): close Tolvar, move ${file} aside and copy the backup in its place.`
    : noBackupAdvice(file);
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
  checkPlace(file);
  try {
    createPrivately(file);
  } catch (error) {
    throw placeRefusal(file, error) ?? new DataFileError(`${file} cannot be made: ${error instanceof Error ? error.message : String(error)}`);
  }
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
    // The log's flush is the service's own, off the event loop (flushLog).
    db.pragma("synchronous = NORMAL");
    // What is deleted is overwritten, not left in free pages: a cleared
    // conversation or a deleted account leaves none of its words in the file.
    db.pragma("secure_delete = ON");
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
      throw new DataFileError(`${file} is damaged (${(error as Error).message}). Tolvar has not changed it. ${newest ? `Your newest backup is ${newest}.` : noBackupAdvice(file)}`);
    }
    throw placeRefusal(file, error) ?? new DataFileError(`${file} cannot be opened: ${error instanceof Error ? error.message : String(error)}`);
  }
}

/**
 * Flushes the file's write-ahead log (`<file>-wal`, there while the file is
 * open in WAL mode) to the disk on libuv's thread pool: what was committed is
 * then on the disk, without the event loop waiting for it.
 */
export function flushLog(file: string): () => Promise<void> {
  const log = `${file}-wal`;
  return async () => {
    const handle = await open(log, "r+");
    try {
      await handle.sync();
    } finally {
      await handle.close();
    }
  };
}

/** Writes what the log holds into the file itself, once the work already begun on it is done. */
export async function checkpoint(db: ServiceDb): Promise<void> {
  const file = db.sqlite;
  await db.exclusive(() => {
    if (file?.open) file.pragma("wal_checkpoint(TRUNCATE)");
  });
}

/** The state kept in `file` (made, or brought forward to the current layout, first). */
export async function openDataFile(file: string): Promise<ServiceDb> {
  const db = await openDatabase(file);
  try {
    chmodSync(file, 0o600);
  } catch {
    // A file the user made readable to others stays so if it cannot be changed.
  }
  const state = new ServiceDb(undefined, db);
  state.flushCommitsWith(flushLog(resolve(file)));
  try {
    // The migrations both engines share, from here on (the file's own
    // layout steps above brought it to the first of them).
    await migrateSqlite(db, state.kysely);
  } catch (error) {
    db.close();
    throw new DataFileError(`${file} could not be brought to this version's layout: ${error instanceof Error ? error.message : String(error)}`);
  }
  return state;
}
