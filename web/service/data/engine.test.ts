// @vitest-environment node
// PostgreSQL connections that go away: a query whose connection the server
// ends fails as a lost connection (not as a wrong query), the pool connects
// again for the next one, and a transaction cut off keeps nothing while one
// committed before stays.
import { afterAll, describe, expect, it } from "vitest";
import pg from "pg";
import { sql } from "kysely";
import { freshDatabase, testDatabaseUrl, type TestDatabase } from "../testing/postgres";
import { connectionLost, migrateToLatest, postgresKysely, redactedUrl } from "./engine";

describe("errors", () => {
  it.each([
    ["the server ended the connection", Object.assign(new Error("terminating connection due to administrator command"), { code: "57P01" }), true],
    ["the server is starting or stopping", Object.assign(new Error("the database system is shutting down"), { code: "57P03" }), true],
    ["a connection failure", Object.assign(new Error("connection failure"), { code: "08006" }), true],
    ["nobody listening", Object.assign(new Error("connect ECONNREFUSED 127.0.0.1:5432"), { code: "ECONNREFUSED" }), true],
    ["a connection the client saw end", new Error("Connection terminated unexpectedly"), true],
    ["a duplicate key", Object.assign(new Error("duplicate key value violates unique constraint"), { code: "23505" }), false],
    ["a wrong query", Object.assign(new Error("syntax error at or near"), { code: "42601" }), false],
    ["not an error", "text", false],
  ])("%s: lost %s", (_what, error, lost) => {
    expect(connectionLost(error)).toBe(lost);
  });

  it("shows an address without its password", () => {
    expect(redactedUrl("postgres://tolvar:s3cret@db.example.org:5432/tolvar")).toBe("postgres://tolvar:***@db.example.org:5432/tolvar");
    expect(redactedUrl("postgres://db.example.org/tolvar")).toBe("postgres://db.example.org/tolvar");
    expect(redactedUrl("not a url s3cret")).not.toContain("s3cret");
  });
});

const url = testDatabaseUrl();

describe.skipIf(url === undefined)("a PostgreSQL connection that the server ends", () => {
  let database: TestDatabase | undefined;
  afterAll(async () => {
    await database?.drop();
  });

  it("fails the query as a lost connection, connects again, and loses no committed write", { timeout: 60_000 }, async () => {
    database = await freshDatabase(url!);
    const { db } = postgresKysely(database.url, { max: 1 });
    const admin = new pg.Client({ connectionString: database.url });
    await admin.connect();
    try {
      await migrateToLatest(db);
      // The pid of the pool's one connection, whichever it is now.
      const pid = async () => (await sql<{ pid: number }>`SELECT pg_backend_pid() AS pid`.execute(db)).rows[0].pid;
      const terminate = (target: number) => admin.query("SELECT pg_terminate_backend($1)", [target]);

      await db.insertInto("notes").values({ id: 1, owner_id: 7, title: null, body: "kept", task_count: 0, created_at: "t", updated_at: "t" }).execute();

      // Ended in the middle of a transaction: nothing of it is kept.
      const cutOff = db.transaction().execute(async (trx) => {
        await trx.insertInto("notes").values({ id: 2, owner_id: 7, title: null, body: "lost", task_count: 0, created_at: "t", updated_at: "t" }).execute();
        const target = (await sql<{ pid: number }>`SELECT pg_backend_pid() AS pid`.execute(trx)).rows[0].pid;
        await terminate(target);
        await sql`SELECT 1`.execute(trx);
      });
      const error = await cutOff.then(
        () => null,
        (e: unknown) => e,
      );
      expect(connectionLost(error), String(error)).toBe(true);

      // Ended while the query runs.
      const before = await pid();
      // Its failure is taken as soon as it comes: the server may end it
      // before the call that asked for that has been answered.
      const sleeping = sql`SELECT pg_sleep(30)`.execute(db).then(
        () => null,
        (e: unknown) => e,
      );
      await expect.poll(async () => (await admin.query("SELECT count(*)::int AS n FROM pg_stat_activity WHERE pid = $1 AND query LIKE '%pg_sleep%'", [before])).rows[0].n).toBe(1);
      await terminate(before);
      expect(connectionLost(await sleeping)).toBe(true);

      // The pool connects again, and what was committed is there.
      expect(await pid()).not.toBe(before);
      expect((await db.selectFrom("notes").select(["id", "body"]).orderBy("id").execute())).toEqual([{ id: 1, body: "kept" }]);
    } finally {
      await admin.end();
      await db.destroy();
    }
  });

  it("keeps one connection as it is however often it is checked out, and still replaces it once lost", { timeout: 60_000 }, async () => {
    database ??= await freshDatabase(url!);
    const { pool } = postgresKysely(database.url, { max: 1 });
    const admin = new pg.Client({ connectionString: database.url });
    await admin.connect();
    try {
      const checkout = async () => {
        const client = await pool.connect();
        try {
          return { query: client.query, pid: (await client.query("SELECT pg_backend_pid() AS pid")).rows[0].pid as number };
        } finally {
          client.release();
        }
      };
      // Each checkout must not wrap the connection's query once more: a
      // connection used for many requests would otherwise run each query
      // through one layer per request it had served.
      const first = await checkout();
      for (let i = 0; i < 50; i++) {
        const again = await checkout();
        expect(again.pid).toBe(first.pid);
        expect(again.query).toBe(first.query);
      }
      // A query that fails for another reason keeps the connection.
      const client = await pool.connect();
      await expect(client.query("SELECT * FROM no_such_table")).rejects.toThrow();
      client.release();
      expect((await checkout()).pid).toBe(first.pid);
      // A lost one is replaced on the next checkout.
      const lost = await pool.connect();
      await admin.query("SELECT pg_terminate_backend($1)", [first.pid]);
      await expect(lost.query("SELECT 1")).rejects.toSatisfy(connectionLost);
      lost.release();
      expect((await checkout()).pid).not.toBe(first.pid);
    } finally {
      await admin.end();
      await pool.end();
    }
  });
});
