// An entity added or renamed is linked to the entries that name it from a
// scan of the journal made before the request's transaction: entries saved,
// made or removed between the scan and the transaction end up linked by the
// words they have then, as a full pass over the journal would link them.
import { afterEach, describe, expect, it } from "vitest";
import { closeTestStates, testState } from "../testing/postgres";
import { addEntity, putEntity } from "../data/entities";
import { deleteEntry, putJournalEntry } from "../data/journal";
import { entriesNaming } from "./mentions";
import { namesOf, relinkEntityFromScan, relinkEntityInJournal, scanJournalFor } from "./links";

afterEach(closeTestStates);

async function setUp(entries: Record<string, string>) {
  const db = await testState();
  await db.configure({ fixedNow: Date.parse("2025-05-07T03:30:00Z") });
  const user = await db.addUser({ email: "ann@example.com", timezone: "UTC" });
  const write = (date: string, body: string) => db.write(() => putJournalEntry(db, user, date, { body, mood: null }));
  for (const [date, body] of Object.entries(entries)) await write(date, body);
  /** The entity's links the words made: date and the words kept. */
  const links = async (entityId: number) =>
    (await db.q("SELECT date, excerpt FROM journal_entities WHERE entity_id = ? AND found = 1 ORDER BY date").all(entityId)).map((r) => [r.date, r.excerpt]);
  /** What the entries say now, as saving each would link them. */
  const expected = async (names: string[]) =>
    entriesNaming(
      (await db.q("SELECT date, body FROM journal_entries WHERE user_id = ? ORDER BY date").all(user.id)) as { date: string; body: string }[],
      names,
    ).map((e) => [e.date, e.excerpt]);
  return { db, user, write, links, expected };
}

describe("linking an entity from a scan of the journal made before the transaction", () => {
  it("links by the words each entry has when the links are written, for entries saved, made or removed meanwhile", async () => {
    const { db, user, write, links, expected } = await setUp({
      "2025-05-01": "Lunch with Sam Lee at the harbour.",
      "2025-05-02": "Sam Lee called about the boat.",
      "2025-05-03": "A quiet day.",
      "2025-05-04": "Sam Lee's birthday.",
    });
    const names = namesOf({ displayName: "Sam Lee", aliases: ["Sam Lee", "Samuel"] });
    const scan = await scanJournalFor(db, user.id, names);
    expect([...scan.named.keys()].sort()).toEqual(["2025-05-01", "2025-05-02", "2025-05-04"]);
    // Meanwhile (a moment later): one no longer names him, one now does, one is removed and made again without him, one is new.
    await db.configure({ fixedNow: Date.parse("2025-05-07T03:30:01Z") });
    await write("2025-05-02", "Nobody called.");
    await write("2025-05-03", "Samuel came round for tea.");
    await db.write(() => deleteEntry(db, user.id, "2025-05-04"));
    await write("2025-05-04", "A birthday.");
    await write("2025-05-05", "Dinner with Sam Lee.");
    const entity = await db.write(async () => {
      const added = await addEntity(db, user, { displayName: "Sam Lee", typeId: 1, description: null, aliases: ["Samuel"] });
      await relinkEntityFromScan(db, user, added, scan);
      return added;
    });
    expect(await links(entity.id)).toEqual(await expected(names));
    expect((await links(entity.id)).map(([date]) => date)).toEqual(["2025-05-01", "2025-05-03", "2025-05-05"]);
  });

  it("renaming relinks from the scan of the new names, and a scan of other names is not used", async () => {
    const { db, user, write, links, expected } = await setUp({
      "2025-05-01": "Walked with Bo.",
      "2025-05-02": "Bo Chen fixed the gate.",
    });
    const entity = await db.write(async () => {
      const added = await addEntity(db, user, { displayName: "Bo", typeId: 1, description: null, aliases: [] });
      await relinkEntityInJournal(db, user, added);
      return added;
    });
    expect((await links(entity.id)).map(([date]) => date)).toEqual(["2025-05-01", "2025-05-02"]);
    for (const scanned of [["Bo Chen"], ["Somebody else"]]) {
      const scan = await scanJournalFor(db, user.id, scanned);
      await write("2025-05-03", "Bo Chen again.");
      entity.displayName = "Bo Chen";
      entity.aliases = ["Bo Chen"];
      await db.write(async () => {
        await putEntity(db, entity);
        await relinkEntityFromScan(db, user, entity, scan);
      });
      expect(await links(entity.id), `scanned for ${scanned}`).toEqual(await expected(["Bo Chen"]));
      expect((await links(entity.id)).map(([date]) => date)).toEqual(["2025-05-02", "2025-05-03"]);
      await write("2025-05-03", "Nothing.");
    }
  });
});
