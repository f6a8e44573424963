// The two engines the data layer speaks through Kysely: SQLite (a file or
// memory, through better-sqlite3) and PostgreSQL (through pg's pool), and the
// migrations they share (./migrations, in order by name).
import type Database from "better-sqlite3";
import { Kysely, PostgresDialect, SqliteDialect } from "kysely";
import { Migrator, type Migration, type MigrationResultSet } from "kysely/migration";
import pg from "pg";
import { migrate } from "./layouts";
import * as tables from "./migrations/0001-tables";
import * as journalExcerpts from "./migrations/0002-journal-excerpts";
import * as postgresOrder from "./migrations/0003-postgres-order-and-search";
import * as sharedLimits from "./migrations/0004-shared-limits";
import * as revisions from "./migrations/0005-revisions";
import * as formerFriends from "./migrations/0006-former-friends-unshared";
import * as tasksInPlace from "./migrations/0007-postgres-tasks-updated-in-place";

export { engineOf, type Engine } from "./dialect";
import { connectionLost } from "./lost";
export { connectionLost };

/** Every migration, by name; names sort in the order they run. */
export const MIGRATIONS: Record<string, Migration> = {
  "0001-tables": tables,
  "0002-journal-excerpts": journalExcerpts,
  "0003-postgres-order-and-search": postgresOrder,
  "0004-shared-limits": sharedLimits,
  "0005-revisions": revisions,
  "0006-former-friends-unshared": formerFriends,
  "0007-postgres-tasks-updated-in-place": tasksInPlace,
};

/**
 * Kysely over an open better-sqlite3 database. Kysely asks for a statement
 * anew for every query; preparing costs more than most of the service's
 * queries take to run, so each text is prepared once and kept.
 */
export function sqliteKysely(database: Database.Database): Kysely<any> {
  const statements = new Map<string, Database.Statement>();
  return new Kysely<any>({
    dialect: new SqliteDialect({
      database: {
        close: () => database.close(),
        prepare(text: string) {
          let statement = statements.get(text);
          if (!statement) {
            statement = database.prepare(text);
            statements.set(text, statement);
          }
          return statement as never;
        },
      },
    }),
  });
}

// 64-bit whole numbers (ids, instants in milliseconds) read as numbers, as SQLite gives them.
pg.types.setTypeParser(pg.types.builtins.INT8, (text) => Number(text));
// Sums of them (numeric) too.
pg.types.setTypeParser(pg.types.builtins.NUMERIC, (text) => Number(text));

/**
 * A pool that never hands out a connection the server has dropped: a query
 * that fails for a lost connection marks its connection, and the pool closes
 * it when it comes back instead of keeping it (the next request connects
 * afresh). The pool's own check sees a dropped connection only once its
 * socket has closed, which can come after the failed query was answered.
 */
class HealingPool extends pg.Pool {
  /** Whether a connection's query failed for a lost connection since it was last checked out. */
  private readonly lost = new WeakMap<pg.PoolClient, { lost: boolean }>();

  override async connect(): Promise<pg.PoolClient> {
    const client = await super.connect();
    let mark = this.lost.get(client);
    if (mark) mark.lost = false;
    else {
      // A pooled connection serves many checkouts: its query is watched once,
      // when first seen, not once more on each.
      const watched = { lost: false };
      mark = watched;
      this.lost.set(client, watched);
      const query = client.query.bind(client) as (...args: unknown[]) => unknown;
      client.query = ((...args: unknown[]) => {
        const result = query(...args);
        if (result && typeof (result as Promise<unknown>).then === "function") {
          (result as Promise<unknown>).catch((error: unknown) => {
            if (connectionLost(error)) watched.lost = true;
          });
        }
        return result;
      }) as typeof client.query;
    }
    // The pool gives each checkout a release of its own.
    const release = client.release;
    const watched = mark;
    client.release = (error?: Error | boolean) => release(error || (watched.lost ? new Error("The connection to the database was lost.") : undefined));
    return client;
  }
}

/** Kysely over a pool of connections to the PostgreSQL database the URL names. */
export function postgresKysely(url: string, options: { max?: number } = {}): { db: Kysely<any>; pool: pg.Pool } {
  const pool = new HealingPool({ connectionString: url, max: options.max ?? 10 });
  // A connection the server drops fails the query that was using it (or,
  // while idle, is replaced on the next use); its error event must not bring
  // the process down.
  pool.on("error", () => {});
  pool.on("connect", (client) => client.on("error", () => {}));
  return { db: new Kysely<any>({ dialect: new PostgresDialect({ pool }) }), pool };
}

/** Brings the database to the newest layout; throws with the migration that failed. */
export async function migrateToLatest(db: Kysely<any>): Promise<MigrationResultSet> {
  const migrator = new Migrator({ db, provider: { getMigrations: async () => MIGRATIONS } });
  const result = await migrator.migrateToLatest();
  if (result.error) {
    const failed = result.results?.find((r) => r.status === "Error")?.migrationName;
    const reason = result.error instanceof Error ? result.error.message : String(result.error);
    throw new Error(failed ? `migration ${failed} failed: ${reason}` : reason);
  }
  return result;
}

/**
 * Brings a SQLite database of any layout the service has written to the
 * newest one. The first migration describes the layout the data file has had
 * since its fourth version; a file (or a new database) gets there the way it
 * always has (layouts.ts: PRAGMA user_version and the steps from each earlier
 * layout), and is then recorded as migrated that far, so that later
 * migrations run on it as on PostgreSQL.
 */
export async function migrateSqlite(database: Database.Database, db: Kysely<any>): Promise<void> {
  migrate(database);
  const recorded = database.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'kysely_migration'").get() !== undefined;
  if (!recorded) {
    const adopted = new Migrator({ db, provider: { getMigrations: async () => ({ [FIRST]: { up: async () => {} } }) } });
    const result = await adopted.migrateToLatest();
    if (result.error) throw result.error;
  }
  await migrateToLatest(db);
}

const FIRST = Object.keys(MIGRATIONS).sort()[0];

/** A URL as it may be shown: without its password. */
export function redactedUrl(url: string): string {
  try {
    const parsed = new URL(url);
    if (parsed.password !== "") parsed.password = "***";
    return parsed.toString();
  } catch {
    return "(an address that is not a URL)";
  }
}
