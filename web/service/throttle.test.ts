// @vitest-environment node
// The throttle, the known clients and the quotas as the database keeps them
// (on SQLite, and on PostgreSQL under the tests' cluster), on a clock the
// test moves: the waits they answer, what they forget and when, and that
// failures arriving at once each count.
import { afterEach, describe, expect, it } from "vitest";
import { closeTestStates, testState } from "./testing/postgres";
import { ACCOUNT_RULE, KnownDevices, Quota, Throttle, type Lane, type ThrottleRule } from "./throttle";
import type { ServiceDb } from "./state";

afterEach(closeTestStates);

/** A clock that moves only when told. */
function clock(start = Date.UTC(2025, 4, 7, 9)) {
  let now = start;
  return { now: () => now, pass: (ms: number) => void (now += ms) };
}

const ANN: Lane = { key: "account:ann@example.com", device: "" };

async function count(db: ServiceDb, table: string): Promise<number> {
  return Number((await db.q(`SELECT count(*) AS n FROM ${table}`).get())!.n);
}

describe("the throttle", () => {
  it.each<[string, ThrottleRule, number[]]>([
    // The waits (in s) after each failure in a row.
    ["the accounts' rule: five free, then doubling up to five minutes", ACCOUNT_RULE, [0, 0, 0, 0, 0, 1, 2, 4, 8, 16, 32, 64, 128, 256, 300, 300]],
    ["none free", { free: 0, capMs: 60_000, forgetMs: 15 * 60_000 }, [1, 2, 4, 8, 16, 32, 60, 60]],
    ["a cap below the first wait", { free: 1, capMs: 500, forgetMs: 15 * 60_000 }, [0, 0.5, 0.5, 0.5]],
  ])("%s", async (_rule, rule, waits) => {
    const db = await testState();
    const time = clock();
    const throttle = new Throttle(db, rule, time.now);
    const seen: number[] = [];
    for (let i = 0; i < waits.length; i++) {
      await throttle.failed(ANN);
      seen.push((await throttle.waitFor(ANN)) / 1000);
      // Each failure comes once the wait before it is over.
      time.pass(seen.at(-1)! * 1000);
    }
    expect(seen).toEqual(waits);
  });

  it("forgets a key's failures after a quiet spell or a success, never while it still waits, and keeps lanes apart", async () => {
    const db = await testState();
    const time = clock();
    const rule: ThrottleRule = { free: 1, capMs: 60 * 60_000, forgetMs: 15 * 60_000 };
    const throttle = new Throttle(db, rule, time.now);
    const app: Lane = { key: ANN.key, device: "the app's token hash" };
    const bo: Lane = { key: "account:bo@example.com", device: "" };
    for (let i = 0; i < 7; i++) await throttle.failed(ANN);
    // Six over the free one: 32 s. Another lane of the key, and another key, are not held.
    expect(await throttle.waitFor(ANN)).toBe(32_000);
    expect(await throttle.waitFor(app)).toBe(0);
    expect(await throttle.waitFor(bo)).toBe(0);

    // Fourteen quiet minutes: still counted, so the next failure doubles.
    time.pass(14 * 60_000);
    await throttle.failed(ANN);
    expect(await throttle.waitFor(ANN)).toBe(64_000);
    // Past fifteen: forgotten, and the next failure is the first again.
    time.pass(15 * 60_000 + 1);
    expect(await throttle.waitFor(ANN)).toBe(0);
    await throttle.failed(ANN);
    expect(await throttle.waitFor(ANN)).toBe(0);
    await throttle.failed(ANN);
    expect(await throttle.waitFor(ANN)).toBe(1000);

    // A wait longer than the quiet spell (here the cap, an hour) is kept to its end.
    for (let i = 0; i < 12; i++) await throttle.failed(ANN);
    time.pass(20 * 60_000);
    expect(await throttle.waitFor(ANN)).toBe(40 * 60_000);

    await throttle.succeeded(ANN);
    expect(await throttle.waitFor(ANN)).toBe(0);
    await throttle.failed(ANN);
    expect(await throttle.waitFor(ANN)).toBe(0);
  });

  it("counts every one of many failures at once", async () => {
    const db = await testState();
    const time = clock();
    const throttle = new Throttle(db, ACCOUNT_RULE, time.now);
    await Promise.all(Array.from({ length: 30 }, () => throttle.failed(ANN)));
    const row = await db.q("SELECT failures, wait_ms FROM sign_in_failures WHERE key = ? AND lane = ?").get(ANN.key, "");
    expect(row).toEqual({ failures: 30, wait_ms: 300_000 });
    expect(await throttle.waitFor(ANN)).toBe(300_000);
  });

  it("removes what no longer counts now and then, so its tables stay small", async () => {
    const db = await testState();
    const time = clock();
    const throttle = new Throttle(db, ACCOUNT_RULE, time.now);
    const devices = new KnownDevices(db, time.now);
    const quota = new Quota(db, "codes", { max: 3, windowMs: 10 * 60_000 }, time.now);
    for (let i = 0; i < 50; i++) {
      await throttle.failed({ key: `account:guess-${i}@example.com`, device: "" });
      await quota.use(`phone:+9477000${i}`);
    }
    await devices.issue(ANN.key);
    // Twenty quiet minutes, then one more failure of one key: the others' rows go, and the quota's used ones.
    time.pass(20 * 60_000);
    await throttle.failed(ANN);
    expect({ failures: await count(db, "sign_in_failures"), uses: await count(db, "quota_uses"), devices: await count(db, "known_devices") }).toEqual({
      failures: 1,
      uses: 0,
      devices: 1,
    });
    // A client known for ninety days goes after them.
    time.pass(90 * 24 * 60 * 60_000);
    await throttle.succeeded(ANN);
    expect(await count(db, "known_devices")).toBe(0);
  });
});

describe("the known clients", () => {
  it("give a client that signed in a lane of its own, for that account only, for ninety days after its last sign-in; ten per account", async () => {
    const db = await testState();
    const time = clock();
    const devices = new KnownDevices(db, time.now);
    const first = await devices.issue(ANN.key);
    expect(Buffer.from(first, "base64url")).toHaveLength(32);
    const lane = await devices.laneOf(ANN.key, first);
    expect(lane.key).toBe(ANN.key);
    expect(lane.device).not.toBe("");
    expect(lane.device).not.toContain(first);
    // Another account, a made-up token, something other than a token: the account's own lane.
    for (const [key, token] of [
      ["account:bo@example.com", first],
      [ANN.key, "A".repeat(43)],
      [ANN.key, 42],
      [ANN.key, "x".repeat(101)],
    ] as const) {
      expect(await devices.laneOf(key, token)).toEqual({ key, device: "" });
    }

    time.pass(90 * 24 * 60 * 60_000);
    expect(await devices.laneOf(ANN.key, first)).toEqual(lane);
    time.pass(1);
    expect(await devices.laneOf(ANN.key, first)).toEqual({ key: ANN.key, device: "" });

    // The ten newest of an account are kept.
    const tokens: string[] = [];
    for (let i = 0; i < 11; i++) {
      time.pass(1000);
      tokens.push(await devices.issue(ANN.key));
    }
    const known = await Promise.all(tokens.map(async (token) => (await devices.laneOf(ANN.key, token)).device !== ""));
    expect(known).toEqual([false, ...Array(10).fill(true)]);
  });
});

describe("a quota", () => {
  it("allows so many uses in any window, and says how long until the next", async () => {
    const db = await testState();
    const time = clock();
    const quota = new Quota(db, "codes", { max: 3, windowMs: 10 * 60_000 }, time.now);
    const other = new Quota(db, "other", { max: 1, windowMs: 10 * 60_000 }, time.now);
    for (let i = 0; i < 3; i++) {
      expect(await quota.waitFor("phone:1")).toBe(0);
      await quota.use("phone:1");
      time.pass(60_000);
    }
    // The first use counts for ten minutes from when it was made: seven more.
    expect(await quota.waitFor("phone:1")).toBe(7 * 60_000);
    expect(await quota.waitFor("phone:2")).toBe(0);
    expect(await other.waitFor("phone:1")).toBe(0);
    time.pass(7 * 60_000 - 1);
    expect(await quota.waitFor("phone:1")).toBe(1);
    time.pass(1);
    expect(await quota.waitFor("phone:1")).toBe(0);
    await quota.use("phone:1");
    // The second use still counts for another minute.
    expect(await quota.waitFor("phone:1")).toBe(60_000);
  });
});

describe("deleting an account", () => {
  it("forgets the tries at its e-mail and number, its known clients and the codes sent to it, and no one else's", async () => {
    const db = await testState();
    const time = clock();
    const throttle = new Throttle(db, ACCOUNT_RULE, time.now);
    const devices = new KnownDevices(db, time.now);
    const quota = new Quota(db, "codes", { max: 3, windowMs: 10 * 60_000 }, time.now);
    const ann = await db.write(() => db.addUser({ email: "Ann@Example.com", phoneNumber: "+94770000001" }));
    await db.write(() => db.addUser({ email: "bo@example.com", phoneNumber: "+94770000002" }));
    for (const who of ["ann", "bo"]) {
      const n = who === "ann" ? 1 : 2;
      const token = await devices.issue(`account:${who}@example.com`);
      const lane = await devices.laneOf(`account:${who}@example.com`, token);
      for (const tried of [{ key: `account:${who}@example.com`, device: "" }, lane, { key: `phone:+9477000000${n}`, device: "" }]) await throttle.failed(tried);
      await quota.use(`reset:${who}@example.com`);
      await quota.use(`phone:+9477000000${n}`);
    }
    await quota.use("all");

    await db.write(() => db.deleteUser(ann.id));
    const left = async (table: string, column: string) => (await db.q(`SELECT ${column} AS v FROM ${table} ORDER BY 1`).all()).map((row) => row.v);
    expect(await left("sign_in_failures", "key")).toEqual(["account:bo@example.com", "account:bo@example.com", "phone:+94770000002"]);
    expect(await left("known_devices", "account")).toEqual(["account:bo@example.com"]);
    expect(await left("quota_uses", "key")).toEqual(["all", "phone:+94770000002", "reset:bo@example.com"]);
  });
});
