// @vitest-environment node
// On PostgreSQL a read that runs one statement sends it alone, without BEGIN
// and COMMIT; a read that turns out to run more runs again from its start in
// one transaction (its statements must share one snapshot), and is known to
// from then on. Needs the tests' PostgreSQL cluster; skipped without one.
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { Kysely } from "kysely";
import { freshDatabase, testDatabaseUrl, type TestDatabase } from "../testing/postgres";
import { migrateToLatest, postgresKysely } from "./engine";
import { SqlStore } from "./database";

const url = testDatabaseUrl();

describe.skipIf(url === undefined)("a read on PostgreSQL", () => {
  let database: TestDatabase;
  let db: Kysely<any>;
  let store: SqlStore;
  beforeAll(async () => {
    database = await freshDatabase(url!);
    db = postgresKysely(database.url, { max: 2 }).db;
    await migrateToLatest(db);
    store = new SqlStore(db, "postgres");
    await store.q("INSERT INTO notes (id, owner_id, title, body, task_count, created_at, updated_at) VALUES (1, 7, NULL, 'kept', 0, 't', 't')").run();
  }, 60_000);
  afterAll(async () => {
    await db?.destroy();
    await database?.drop();
  });

  /** What the work sends to the server, and what it answers. */
  async function sent<T>(work: () => Promise<T>, options: { reading?: boolean; shape?: object }) {
    const spy = vi.spyOn(Kysely.prototype, "executeQuery");
    try {
      const outcome = await store.transaction(work, options);
      return { outcome, texts: spy.mock.calls.map(([query]) => (query as { sql: string }).sql) };
    } finally {
      spy.mockRestore();
    }
  }

  const one = "SELECT body FROM notes WHERE id = $1";
  const other = "SELECT count(*) AS n FROM notes WHERE owner_id = $1";
  const begin = "BEGIN ISOLATION LEVEL REPEATABLE READ";
  const read = () => store.q(one.replace("$1", "?")).get(1);
  const count = () => store.q(other.replace("$1", "?")).get(7);

  it.each([
    ["one SELECT is sent alone", { reading: true, shape: {} }, read, [one], { body: "kept" }],
    ["without a shape, in a transaction as before", { reading: true }, read, [begin, one, "COMMIT"], { body: "kept" }],
    ["a write is not a read", { reading: false, shape: {} }, read, ["BEGIN ISOLATION LEVEL SERIALIZABLE", one, "COMMIT"], { body: "kept" }],
    [
      "a first statement that is not a SELECT gets BEGIN before it",
      { reading: true, shape: {} },
      () => store.q("UPDATE notes SET task_count = 0 WHERE id = ?").run(1),
      [begin, "UPDATE notes SET task_count = 0 WHERE id = $1", "COMMIT"],
      { rows: [], changes: 1 },
    ],
  ])("%s", async (_what, options, work, texts, value) => {
    const { outcome, texts: seen } = await sent(work as () => Promise<unknown>, options);
    expect(outcome).toEqual({ value });
    expect(seen).toEqual(texts);
  });

  it("runs a read of two statements again in one transaction, and in one from the start the next time", async () => {
    const shape = {};
    const both = async () => ({ ...(await read()), ...(await count()) });
    const first = await sent(both, { reading: true, shape });
    expect(first.outcome).toEqual({ value: { body: "kept", n: 1 } });
    expect(first.texts).toEqual([one, begin, one, other, "COMMIT"]);
    const next = await sent(both, { reading: true, shape });
    expect(next.texts).toEqual([begin, one, other, "COMMIT"]);
    // Another shape is still tried alone.
    expect((await sent(read, { reading: true, shape: {} })).texts).toEqual([one]);
  });

  it("runs again work that caught its stop, or ran its statements side by side", async () => {
    const caught = async () => {
      const body = (await read())!.body;
      const n = await count().then((row) => row!.n, () => "caught");
      return { body, n };
    };
    const together = async () => Promise.all([read(), count()]);
    for (const [work, value] of [
      [caught, { body: "kept", n: 1 }],
      [together, [{ body: "kept" }, { n: 1 }]],
    ] as const) {
      const { outcome, texts } = await sent(work as () => Promise<unknown>, { reading: true, shape: {} });
      expect(outcome).toEqual({ value });
      expect(texts.slice(-4)).toEqual([begin, one, other, "COMMIT"]);
    }
  });

  it("refuses as before when its one statement fails", async () => {
    await expect(sent(() => store.q("SELECT nothing FROM notes WHERE id = ?").get(1), { reading: true, shape: {} })).rejects.toThrow(/nothing/);
    // The connection is left as it was: the next read is answered.
    expect((await sent(read, { reading: true, shape: {} })).outcome).toEqual({ value: { body: "kept" } });
  });
});
