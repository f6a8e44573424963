import { describe, expect, it, vi, afterEach } from "vitest";
import { HttpError, type RouteContext } from "../http";
import { ServiceDb } from "../state";
import { closeTestStates, testState } from "../testing/postgres";
import { journalRoutes } from "./journal";
import { controlJournalLink, seedJournal } from "../testing/journal";
import { entityRoutes } from "./entities";
import { seedEntities } from "../testing/entities";

afterEach(closeTestStates);

async function setUp() {
  const db = await testState();
  await db.configure({ fixedNow: Date.parse("2025-03-15T23:30:00Z") });
  // Already the 16th in Auckland.
  const user = await db.addUser({ email: "ann@example.com", timezone: "Pacific/Auckland" });
  const call = async (method: string, path: string, params: Record<string, string> = {}, body?: unknown, query = "") => {
    const route = journalRoutes.find((r) => r.method === method && r.path === path)!;
    return (await route.handle({ db, user, body, params, query: new URLSearchParams(query), accessToken: null } as RouteContext)) as Record<string, unknown>;
  };
  return { db, user, call };
}

async function detailOf(db: ServiceDb, user: RouteContext["user"], id: number) {
  const route = entityRoutes.find((r) => r.method === "GET" && r.path === "/entities/:id")!;
  return (await route.handle({ db, user, params: { id: String(id) }, query: new URLSearchParams() } as unknown as RouteContext)) as {
    journal_mentions: { entry_date: string; mood: number | null; excerpt: string }[];
  };
}

async function entityCall(db: ServiceDb, user: RouteContext["user"], method: string, path: string, params: Record<string, string>, body: unknown) {
  const route = entityRoutes.find((r) => r.method === method && r.path === path)!;
  return (await route.handle({ db, user, params, body, query: new URLSearchParams() } as unknown as RouteContext)) as { id: number };
}

async function status(run: () => Promise<unknown>): Promise<number | null> {
  try {
    await run();
    return null;
  } catch (error) {
    return error instanceof HttpError ? error.status : -1;
  }
}

describe("the journal", () => {
  it("lists the 60 days ending the user's today, or the window asked for, newest first", async () => {
    const { db, user, call } = await setUp();
    await seedJournal(db, ["2025-03-16", "2025-01-16", "2025-01-15", "2024-12-01"].map((date) => ({ user: user.id, date, body: "a  b\nc" })));
    const list = await call("GET", "/journal");
    expect(list.today).toBe("2025-03-16");
    expect((list.entries as { entry_date: string }[]).map((e) => e.entry_date)).toEqual(["2025-03-16", "2025-01-16"]);
    expect((list.entries as Record<string, unknown>[])[0]).toMatchObject({ preview: "a b c", word_count: 3, mood: null });
    const older = await call("GET", "/journal", {}, undefined, "from=2024-11-17&to=2025-01-15");
    expect((older.entries as { entry_date: string }[]).map((e) => e.entry_date)).toEqual(["2025-01-15", "2024-12-01"]);
    expect(await status(() => call("GET", "/journal", {}, undefined, "from=2025-13-01"))).toBe(400);
  });

  it("saves, answers deleted for a blank body without a mood, and 404s a missing entry", async () => {
    const { call } = await setUp();
    const params = { date: "2025-03-14" };
    expect(await status(() => call("GET", "/journal/:date", params))).toBe(404);
    const saved = await call("PUT", "/journal/:date", params, { body: "  ", mood: 4 });
    expect(saved).toMatchObject({ entry_date: "2025-03-14", body: "  ", mood: 4, word_count: 0, entities: [] });
    expect(await call("PUT", "/journal/:date", params, { body: " ", mood: null })).toMatchObject({ deleted: true });
    expect(await status(() => call("DELETE", "/journal/:date", params))).toBe(404);
    expect(await status(() => call("PUT", "/journal/:date", params, { body: "x", mood: 6 }))).toBe(400);
    expect(await status(() => call("PUT", "/journal/:date", { date: "2025-02-30" }, { body: "x", mood: null }))).toBe(400);
  });

  it("links entities by seed and control call, unlinks one, and keeps links across saves", async () => {
    const { db, user, call } = await setUp();
    await seedEntities(db, [
      { user: user.id, name: "Amma" },
      { user: user.id, name: "Gym", type: "place" },
    ]);
    await seedJournal(db, [{ user: user.id, date: "2025-03-14", body: "Lunch", entities: ["Amma"] }]);
    const params = { date: "2025-03-14" };
    await controlJournalLink(db, { user: user.id, date: "2025-03-14", entity: "Gym" });
    const names = async () => ((await call("GET", "/journal/:date", params)).entities as { display_name: string }[]).map((e) => e.display_name);
    expect(await names()).toEqual(["Amma", "Gym"]);
    const amma = ((await call("GET", "/journal/:date", params)).entities as { entity_id: number }[])[0].entity_id;
    await call("DELETE", "/journal/:date/entities/:entityId", { ...params, entityId: String(amma) });
    await call("PUT", "/journal/:date", params, { body: "Lunch again", mood: null });
    expect(await names()).toEqual(["Gym"]);
    expect(await status(() => controlJournalLink(db, { user: user.id, date: "2025-03-01", entity: "Gym" }))).toBe(400);
  });

  it("links the entities an entry mentions when it is saved, and the entity's detail shows the mention", async () => {
    const { db, user, call } = await setUp();
    const [amma, jose, gym] = await seedEntities(db, [
      { user: user.id, name: "Amma", aliases: ["Mom"] },
      { user: user.id, name: "José" },
      { user: user.id, name: "Gym", type: "place" },
    ]);
    await seedEntities(db, [{ user: (await db.addUser({ email: "bo@example.com" })).id, name: "Amma" }]);
    const linked = async (date: string) => ((await call("GET", "/journal/:date", { date })).entities as { entity_id: number }[]).map((e) => e.entity_id);
    const detail = (id: number) => detailOf(db, user, id);

    const saved = await call("PUT", "/journal/:date", { date: "2025-03-14" }, { body: "Called MOM after the gymnastics class. Coffee with jose.", mood: 4 });
    expect((saved.entities as { entity_id: number }[]).map((e) => e.entity_id)).toEqual([amma, jose]);
    await call("PUT", "/journal/:date", { date: "2025-03-15" }, { body: "Gym, then dinner with Amma.", mood: null });
    expect(await linked("2025-03-15")).toEqual([amma, gym]);
    expect((await detail(amma)).journal_mentions).toEqual([
      { entry_date: "2025-03-15", mood: null, excerpt: "Gym, then dinner with Amma." },
      { entry_date: "2025-03-14", mood: 4, excerpt: "Called MOM after the gymnastics class. Coffee with jose." },
    ]);

    // The mention gone, the link goes; one the user removed stays removed while the name stays.
    await call("PUT", "/journal/:date", { date: "2025-03-14" }, { body: "Coffee with José.", mood: 4 });
    expect(await linked("2025-03-14")).toEqual([jose]);
    await call("DELETE", "/journal/:date/entities/:entityId", { date: "2025-03-15", entityId: String(gym) });
    await call("PUT", "/journal/:date", { date: "2025-03-15" }, { body: "Gym, then dinner with Amma and José.", mood: 2 });
    expect(await linked("2025-03-15")).toEqual([amma, jose]);
    expect((await detail(amma)).journal_mentions).toEqual([{ entry_date: "2025-03-15", mood: 2, excerpt: "Gym, then dinner with Amma and José." }]);
    expect((await detail(gym)).journal_mentions).toEqual([]);
    // A deleted entry takes its mentions with it.
    await call("DELETE", "/journal/:date", { date: "2025-03-15" });
    expect((await detail(amma)).journal_mentions).toEqual([]);
  });
});

describe("entities added or renamed after the entries that name them", () => {

  it("links the entries that already name a new entity, an added alias or a new name, but not one the user removed", async () => {
    const { db, user, call } = await setUp();
    const linked = async (date: string) => ((await call("GET", "/journal/:date", { date })).entities as { display_name: string }[]).map((e) => e.display_name);
    const entries: [string, string][] = [
      ["2025-03-10", "Dinner with PRIYA at Café Nour."],
      ["2025-03-11", "Priyanka called; priya@example.com wrote."],
      ["2025-03-12", "Priya's birthday."],
      ["2025-03-13", "Lunch with Dr Shah."],
      ["2025-03-14", "Coffee at cafe nour, alone."],
    ];
    for (const [date, body] of entries) await call("PUT", "/journal/:date", { date }, { body, mood: 3 });
    const other = await db.addUser({ email: "bo@example.com" });
    await seedJournal(db, [{ user: other.id, date: "2025-03-10", body: "Priya came over." }]);

    const priya = (await entityCall(db, user, "POST", "/entities", {}, { display_name: "Priya", entity_type_id: 1 })).id;
    const nour = (await entityCall(db, user, "POST", "/entities", {}, { display_name: "Cafe Nour", entity_type_id: 5 })).id;
    expect(await Promise.all(entries.map(([date]) => linked(date)))).toEqual([["Priya", "Cafe Nour"], [], ["Priya"], [], ["Cafe Nour"]]);
    expect((await detailOf(db, user, priya)).journal_mentions).toEqual([
      { entry_date: "2025-03-12", mood: 3, excerpt: "Priya's birthday." },
      { entry_date: "2025-03-10", mood: 3, excerpt: "Dinner with PRIYA at Café Nour." },
    ]);
    expect((await detailOf(db, user, nour)).journal_mentions.map((m) => m.entry_date)).toEqual(["2025-03-14", "2025-03-10"]);

    // Taken off one entry, the entity stays off it when the user gives it another name.
    await call("DELETE", "/journal/:date/entities/:entityId", { date: "2025-03-12", entityId: String(priya) });
    await entityCall(db, user, "PUT", "/entities/:id", { id: String(priya) }, { display_name: "Priya", entity_type_id: 1, aliases: ["Shah"] });
    expect(await Promise.all(entries.map(async ([date]) => (await linked(date)).includes("Priya")))).toEqual([true, false, false, true, false]);
    expect((await detailOf(db, user, priya)).journal_mentions).toEqual([
      { entry_date: "2025-03-13", mood: 3, excerpt: "Lunch with Dr Shah." },
      { entry_date: "2025-03-10", mood: 3, excerpt: "Dinner with PRIYA at Café Nour." },
    ]);

    // Renamed so that an entry no longer names it, that entry's link goes, as a save of the entry would take it.
    await entityCall(db, user, "PUT", "/entities/:id", { id: String(priya) }, { display_name: "Priya Shah", entity_type_id: 1, aliases: ["Shah"] });
    expect((await detailOf(db, user, priya)).journal_mentions.map((m) => m.entry_date)).toEqual(["2025-03-13"]);
    // Another user's entries are never read for this user's entities.
    expect(await db.q("SELECT count(*) AS n FROM journal_entities WHERE user_id = ?").get(other.id)).toEqual({ n: 0 });
  });

  it("a link kept otherwise (seeded) stays as it was when the entity is renamed", async () => {
    const { db, user, call } = await setUp();
    const [amma] = await seedEntities(db, [{ user: user.id, name: "Amma" }]);
    await seedJournal(db, [{ user: user.id, date: "2025-03-14", body: "Lunch", entities: ["Amma"] }]);
    await entityCall(db, user, "PUT", "/entities/:id", { id: String(amma) }, { display_name: "Mother", entity_type_id: 1 });
    expect(((await call("GET", "/journal/:date", { date: "2025-03-14" })).entities as { entity_id: number }[]).map((e) => e.entity_id)).toEqual([amma]);
  });
});

describe("an entity's journal mentions", () => {
  /** Runs `read`, noting each statement it runs and the dates of the entries whose words it brought back. */
  async function watched<T>(read: () => Promise<T>) {
    const texts = new Set<string>();
    const bodies: string[] = [];
    const q = ServiceDb.prototype.q;
    const spy = vi.spyOn(ServiceDb.prototype, "q").mockImplementation(function (this: ServiceDb, text: string) {
      texts.add(text);
      const statement = q.call(this, text);
      return new Proxy(statement, {
        get(target, key) {
          const value = Reflect.get(target, key) as unknown;
          if (typeof value !== "function") return value;
          if (key !== "all" && key !== "get") return value.bind(target);
          return async (...args: unknown[]) => {
            const out = await (value.apply(target, args) as Promise<unknown>);
            for (const row of [out].flat()) if (row && typeof (row as { body?: unknown }).body === "string") bodies.push((row as { date: string }).date);
            return out;
          };
        },
      });
    });
    try {
      return { result: await read(), texts, bodies };
    } finally {
      spy.mockRestore();
    }
  }

  it("are read from the links the entries' saves made, touching no entry's words and no other entry", async () => {
    const { db, user, call } = await setUp();
    const [amma] = await seedEntities(db, [{ user: user.id, name: "Amma", aliases: ["Mom"] }]);
    const days = ["2025-03-01", "2025-03-02", "2025-03-03", "2025-03-04", "2025-03-05", "2025-03-06"];
    for (const [i, date] of days.entries()) {
      const words = i % 3 === 0 ? `Day ${i}: long walk. ${"Quiet. ".repeat(20)}Tea with mom, then home.` : `Day ${i}: nobody called.`;
      await call("PUT", "/journal/:date", { date }, { body: words, mood: 1 + (i % 5) });
    }
    const detail = () => detailOf(db, user, amma);

    const { result, texts, bodies } = await watched(detail);
    expect(result.journal_mentions).toEqual([
      { entry_date: "2025-03-04", mood: 4, excerpt: "…Quiet. Quiet. Quiet. Quiet. Quiet. Quiet. Quiet. Tea with mom, then home." },
      { entry_date: "2025-03-01", mood: 1, excerpt: "…Quiet. Quiet. Quiet. Quiet. Quiet. Quiet. Quiet. Tea with mom, then home." },
    ]);
    expect(bodies).toEqual([]);
    // Every statement finds its rows by key or index: none goes through the journal's tables.
    if (db.sqlite) for (const text of texts) {
      const plan = (db.sqlite.prepare(`EXPLAIN QUERY PLAN ${text}`).all(...(text.match(/\?/g) ?? []).map(() => null)) as { detail: string }[]).map((r) => r.detail);
      expect(plan.filter((step) => /^SCAN journal_/.test(step)), text).toEqual([]);
    }

    // A mood changed later shows; a link kept before the words were is read from its own entry, and only that one.
    await call("PUT", "/journal/:date", { date: "2025-03-04" }, { body: `Day 3: long walk. ${"Quiet. ".repeat(20)}Tea with mom, then home.`, mood: 2 });
    await db.q("UPDATE journal_entities SET excerpt = NULL WHERE date = '2025-03-01'").run();
    const again = await watched(detail);
    expect(again.result).toEqual({ ...result, journal_mentions: [{ ...result.journal_mentions[0], mood: 2 }, result.journal_mentions[1]] });
    expect(again.bodies).toEqual(["2025-03-01"]);
  });
});
