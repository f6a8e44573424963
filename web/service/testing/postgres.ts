// A database of its own on the PostgreSQL cluster the tests were given
// (TOLVAR_TEST_DATABASE_URL, which scripts/with-postgres.sh sets), so that
// test files can run side by side.
import { randomBytes } from "node:crypto";
import pg from "pg";
import { postgresKysely } from "../data/engine";
import { LIGHT_PASSWORD_COST, ServiceDb } from "../state";

/** The cluster the tests may use; undefined when they run on SQLite only. */
export const testDatabaseUrl = (): string | undefined => process.env.TOLVAR_TEST_DATABASE_URL?.trim() || undefined;

export interface TestDatabase {
  url: string;
  drop(): Promise<void>;
}

/** Makes an empty database on the test cluster; `drop` ends its connections and removes it. */
export async function freshDatabase(baseUrl: string): Promise<TestDatabase> {
  const name = `tolvar_test_${randomBytes(6).toString("hex")}`;
  const admin = new pg.Client({ connectionString: baseUrl });
  await admin.connect();
  try {
    await admin.query(`CREATE DATABASE ${name}`);
  } finally {
    await admin.end();
  }
  const url = new URL(baseUrl);
  url.pathname = `/${name}`;
  return {
    url: url.toString(),
    async drop() {
      const client = new pg.Client({ connectionString: baseUrl });
      await client.connect();
      try {
        await client.query(`DROP DATABASE IF EXISTS ${name} WITH (FORCE)`);
      } finally {
        await client.end();
      }
    },
  };
}

const opened: ServiceDb[] = [];

/**
 * A state for a test that calls the data layer or the routes itself: on a
 * database of its own on the test cluster when there is one, else in memory.
 * `closeTestStates` (after each test) closes and removes them.
 */
export async function testState(): Promise<ServiceDb> {
  const base = testDatabaseUrl();
  if (!base) return new ServiceDb(LIGHT_PASSWORD_COST);
  const database = await freshDatabase(base);
  const db = await ServiceDb.onPostgres(postgresKysely(database.url, { max: 2 }).db, LIGHT_PASSWORD_COST);
  const close = db.close.bind(db);
  db.close = async () => {
    await close();
    await database.drop();
  };
  opened.push(db);
  return db;
}

export async function closeTestStates(): Promise<void> {
  for (const db of opened.splice(0)) await db.close();
}
