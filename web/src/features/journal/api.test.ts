// The journal records read from odd replies, and what each request function
// sends and makes of the reply.
import { describe, expect, it } from "vitest";
import { http, HttpResponse } from "msw";
import { api, sent, server, useMswServer } from "../../../tests/support/msw";
import { UNREADABLE_REPLY_MESSAGE } from "../../api";
import { Overtaken } from "../../saving";
import {
  deleteJournalEntry,
  getJournalEntry,
  listJournal,
  mapJournalEntityLinks,
  mapJournalEntry,
  mapJournalEntrySummary,
  saveJournalEntry,
  unlinkJournalEntity,
} from "./api";

useMswServer();

const ok = (data: unknown) => HttpResponse.json({ status: true, data });

describe("records", () => {
  it.each([
    [
      "a full summary",
      { entry_date: "2025-03-14", preview: "Run", word_count: "12", mood: 4, updated_at: "u" },
      { date: "2025-03-14", preview: "Run", wordCount: 12, mood: 4, updatedAt: "u" },
    ],
    [
      "odd values",
      { entry_date: "2025-02-30", preview: null, word_count: "many", mood: 9 },
      { date: "", preview: "", wordCount: 0, mood: null, updatedAt: "" },
    ],
    ["not an object", "oops", { date: "", preview: "", wordCount: 0, mood: null, updatedAt: "" }],
  ])("JournalEntrySummary: %s", (_name, wire, record) => {
    expect(mapJournalEntrySummary(wire)).toEqual(record);
  });

  it.each([
    [
      "updated_at",
      { entry_date: "2025-03-14T08:00:00Z", body: "Hi", mood: "2", word_count: 1, created_at: "c", updated_at: "u", revision: 3 },
      { date: "2025-03-14", body: "Hi", mood: 2, wordCount: 1, createdAt: "c", updatedAt: "u", revision: 3, entities: [] },
    ],
    [
      "created_at standing in",
      { entry_date: "2025-03-14", created_at: "c", entities: "none", revision: 1.5 },
      { date: "2025-03-14", body: "", mood: null, wordCount: 0, createdAt: "c", updatedAt: "c", revision: null, entities: [] },
    ],
    [
      "nothing",
      [],
      { date: "", body: "", mood: null, wordCount: 0, createdAt: "", updatedAt: "", revision: null, entities: [] },
    ],
  ])("JournalEntry: %s", (_name, wire, record) => {
    expect(mapJournalEntry(wire)).toEqual(record);
  });

  it("links: entity_id else id, bad and repeated ids skipped, Untitled, the type code fallback", () => {
    const links = mapJournalEntityLinks([
      { entity_id: 5, id: 99, display_name: "  Amma ", entity_type: "Person", entity_type_code: " PERSON " },
      { id: "7", display_name: "", entity_type: " Place " },
      { entity_id: 0, display_name: "zero" },
      { entity_id: -3, display_name: "negative" },
      { entity_id: 2.5, display_name: "fraction" },
      { display_name: "no id" },
      { entity_id: true, display_name: "a flag" },
      { entity_id: 5, display_name: "Amma again" },
      "text",
      { entity_id: 8, display_name: "Gym", entity_type_code: "", entity_type: "Activity" },
      { entity_id: 9, display_name: "Bare" },
    ]);
    expect(links).toEqual([
      { entityId: 5, displayName: "Amma", entityType: "Person", entityTypeCode: "person" },
      { entityId: 7, displayName: "Untitled", entityType: " Place ", entityTypeCode: "place" },
      { entityId: 8, displayName: "Gym", entityType: "Activity", entityTypeCode: "activity" },
      { entityId: 9, displayName: "Bare", entityType: "", entityTypeCode: "" },
    ]);
  });
});

describe("requests", () => {
  it.each([
    [[], "GET /journal"],
    [["2025-01-01", "2025-02-01"], "GET /journal?from=2025-01-01&to=2025-02-01"],
    [[undefined, "2025-02-01"], "GET /journal?to=2025-02-01"],
    [["2025-01-01"], "GET /journal?from=2025-01-01"],
  ])("listJournal(%j) sends %s", async (args, request) => {
    server.use(http.get(api("/journal"), () => ok({ today: "2025-03-15", entries: [] })));
    await listJournal(...(args as [string?, string?]));
    expect(sent).toEqual([request]);
  });

  it("listJournal reads today and drops entries without a valid date", async () => {
    server.use(
      http.get(api("/journal"), () =>
        ok({ today: "not a day", entries: [{ entry_date: "2025-03-14", preview: "x" }, { entry_date: "bad" }, "junk"] }),
      ),
    );
    const list = await listJournal();
    expect(list.today).toBeNull();
    expect(list.entries.map((e) => e.date)).toEqual(["2025-03-14"]);
  });

  it("getJournalEntry: 404 is none, any other failure is raised", async () => {
    server.use(http.get(api("/journal/2025-03-14"), () => HttpResponse.json({ status: false, error: "No entry" }, { status: 404 })));
    expect(await getJournalEntry("2025-03-14")).toBeNull();
    server.use(http.get(api("/journal/2025-03-14"), () => HttpResponse.json({ status: false, error: "Down" }, { status: 500 })));
    await expect(getJournalEntry("2025-03-14")).rejects.toMatchObject({ status: 500 });
  });

  it("saveJournalEntry sends the text untrimmed and the mood; deleted is none", async () => {
    const bodies: unknown[] = [];
    server.use(
      http.put(api("/journal/2025-03-14"), async ({ request }) => {
        const body = (await request.json()) as { body: string };
        bodies.push(body);
        return ok(body.body === "" ? { deleted: true } : { entry_date: "2025-03-14", body: body.body, mood: 3 });
      }),
    );
    const saved = await saveJournalEntry("2025-03-14", "  hi \n", 3);
    expect(saved).toMatchObject({ date: "2025-03-14", body: "  hi \n", mood: 3 });
    expect(await saveJournalEntry("2025-03-14", "", null)).toBeNull();
    expect(bodies).toEqual([{ body: "  hi \n", mood: 3 }, { body: "", mood: null }]);
  });

  it.each([
    ["an entry", { entry_date: "2025-03-14", body: "Theirs", revision: 2 }, { body: "Theirs", revision: 2 }],
    ["none (the day was removed)", null, null],
  ])("saveJournalEntry over a revision sends it; refused for another version, %s, it fails with that version", async (_, held, expected) => {
    const bodies: unknown[] = [];
    server.use(
      http.put(api("/journal/2025-03-14"), async ({ request }) => {
        bodies.push(await request.json());
        return HttpResponse.json({ status: false, error: "Changed elsewhere", entry: held }, { status: 409 });
      }),
    );
    const error = await saveJournalEntry("2025-03-14", "Mine", 2, 1).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(Overtaken);
    if (expected === null) expect((error as Overtaken<unknown>).record).toBeNull();
    else expect((error as Overtaken<unknown>).record).toMatchObject(expected);
    expect(bodies).toEqual([{ body: "Mine", mood: 2, revision: 1 }]);
  });

  // A 2xx reply with nothing readable is a failure, never an empty day that a later save would write over.
  it.each([
    ["an empty body", () => new HttpResponse(null, { status: 200 })],
    ["data null", () => ok(null)],
    ["data \"ok\"", () => ok("ok")],
    ["an entry without its date", () => ok({ body: "hi", mood: 3 })],
    ["an entry whose date is no date", () => ok({ entry_date: "soon", body: "hi" })],
  ])("a load or save answered with %s fails", async (_, reply) => {
    server.use(http.get(api("/journal/2025-03-14"), reply), http.put(api("/journal/2025-03-14"), reply));
    await expect(getJournalEntry("2025-03-14")).rejects.toMatchObject({ message: UNREADABLE_REPLY_MESSAGE });
    await expect(saveJournalEntry("2025-03-14", "hi", null)).rejects.toMatchObject({ message: UNREADABLE_REPLY_MESSAGE });
  });

  // An entry is its date: a missing or null text reads as empty.
  it.each([
    ["an entry without its text", { entry_date: "2025-03-14", mood: 3 }],
    ["a null text", { entry_date: "2025-03-14", body: null, mood: 3 }],
  ])("a load or save answered with %s reads as an empty text", async (_, data) => {
    server.use(http.get(api("/journal/2025-03-14"), () => ok(data)), http.put(api("/journal/2025-03-14"), () => ok(data)));
    expect(await getJournalEntry("2025-03-14")).toMatchObject({ date: "2025-03-14", body: "", mood: 3 });
    expect(await saveJournalEntry("2025-03-14", "hi", 3)).toMatchObject({ date: "2025-03-14", body: "", mood: 3 });
  });

  it("an entry's text is held whole, however long", () => {
    const body = "w".repeat(50_010);
    expect(mapJournalEntry({ entry_date: "2025-03-14", body }).body).toBe(body);
  });

  it("delete and unlink send DELETE to their paths", async () => {
    server.use(
      http.delete(api("/journal/2025-03-14"), () => ok(null)),
      http.delete(api("/journal/2025-03-14/entities/5"), () => ok(null)),
    );
    await deleteJournalEntry("2025-03-14");
    await unlinkJournalEntity("2025-03-14", 5);
    expect(sent).toEqual(["DELETE /journal/2025-03-14", "DELETE /journal/2025-03-14/entities/5"]);
  });
});
