// Reading the entity replies and building the save body.
import { describe, expect, it } from "vitest";
import {
  entityColor,
  entityRequestBody,
  mapEntity,
  mapEntityDetail,
  mapEntitySettings,
  mapEntityTypes,
  otherNames,
  recentSummary,
} from "./records";

describe("mapEntity", () => {
  it.each([
    ["id from id", { id: 4, entity_id: 9 }, { id: 4 }],
    ["id from entity_id", { entity_id: "9" }, { id: 9 }],
    ["no id at all", {}, { id: 0 }],
    ["created_by model", { created_by: "model" }, { createdBy: "model" }],
    ["created_by Model is not model", { created_by: "Model" }, { createdBy: "user" }],
    ["created_by absent", {}, { createdBy: "user" }],
    ["aliases not a list", { aliases: "Mom" }, { aliases: [] }],
    ["aliases as texts in order", { aliases: ["Mom", 2, null] }, { aliases: ["Mom", "2", ""] }],
    ["empty description", { description: "" }, { description: null }],
    ["absent type fields", {}, { entityTypeId: 0, entityType: "", entityTypeCode: "", displayName: "" }],
  ])("%s", (_name, wire, expected) => {
    expect(mapEntity(wire)).toMatchObject(expected);
  });

  it("a reply that is no object reads as an empty entity", () => {
    expect(mapEntity("nope")).toEqual({
      id: 0,
      displayName: "",
      description: null,
      entityTypeId: 0,
      entityType: "",
      entityTypeCode: "",
      createdBy: "user",
      aliases: [],
    });
    expect(mapEntityTypes({ not: "a list" })).toEqual([]);
  });
});

describe("mapEntityDetail", () => {
  it("reads tasks and summaries in the service's order and the task sources; items that are no records are dropped", () => {
    const detail = mapEntityDetail({
      id: 1,
      display_name: "Amma",
      tasks: [{ id: 3, title: "Call", source: "voice" }, { id: 4, source: "" }, "junk"],
      summaries: [{ period_type: "week", period_key: "2025-W10", individual_summary: "  " }, { individual_summary: "Talked often" }],
    });
    expect(detail.tasks).toEqual([
      { id: 3, title: "Call", source: "voice" },
      { id: 4, title: "", source: null },
    ]);
    expect(detail.summaries[0]).toEqual({ periodType: "week", periodKey: "2025-W10", text: "  " });
    expect(recentSummary(detail)).toBe("Talked often");
    expect(recentSummary({ summaries: [{ periodType: "", periodKey: "", text: " " }] })).toBeNull();
  });

  it("mentions: bad dates dropped, newest first, equal dates in the service's order", () => {
    const detail = mapEntityDetail({
      journal_mentions: [
        { entry_date: "2025-03-01", mood: 4, excerpt: " first of March " },
        { entry_date: "2025-02-30", mood: 2, excerpt: "no such day" },
        { entry_date: "2025-03-09T08:00:00Z", mood: "9", excerpt: 12 },
        { entry_date: "yesterday", excerpt: "not a date" },
        { entry_date: "2025-03-01", mood: "3", excerpt: "   " },
        { entry_date: null },
      ],
    });
    expect(detail.journalMentions).toEqual([
      { date: "2025-03-09", mood: null, excerpt: null },
      { date: "2025-03-01", mood: 4, excerpt: "first of March" },
      { date: "2025-03-01", mood: 3, excerpt: null },
    ]);
  });
});

describe("mapEntitySettings", () => {
  it.each([
    [{ limit: 12, auto_create: true }, { limit: 12, autoCreate: true }],
    [{ limit: 0 }, { limit: 30, autoCreate: false }],
    [{}, { limit: 30, autoCreate: false }],
    [{ limit: "12", auto_create: "true" }, { limit: 30, autoCreate: false }],
    [{ limit: Number.NaN }, { limit: 30, autoCreate: false }],
    [{ limit: -5, auto_create: 1 }, { limit: 30, autoCreate: false }],
    [null, { limit: 30, autoCreate: false }],
  ])("%j reads %j", (wire, expected) => {
    expect(mapEntitySettings(wire)).toEqual(expected);
  });
});

describe("entityRequestBody", () => {
  it.each([
    [
      "other names cut, trimmed, empties dropped",
      { displayName: " Amma ", entityTypeId: 1, description: "My mother", aliases: " Mom ,, Mother".split(",") },
      { display_name: "Amma", entity_type_id: 1, description: "My mother", aliases: ["Mom", "Mother"] },
    ],
    [
      "a description of spaces is null",
      { displayName: "Gym", entityTypeId: 6, description: "   ", aliases: [""] },
      { display_name: "Gym", entity_type_id: 6, description: null, aliases: [] },
    ],
  ])("%s", (_name, input, expected) => {
    expect(entityRequestBody(input)).toEqual(expected);
  });

  it("does not add the display name to the aliases", () => {
    expect(entityRequestBody({ displayName: "Amma", entityTypeId: 1, description: "", aliases: ["Mom"] }).aliases).toEqual(["Mom"]);
  });
});

describe("otherNames and entityColor", () => {
  it.each([
    [" Amma ", ["amma", "Mom", "AMMA ", "Mother"], ["Mom", "Mother"]],
    ["Thesis", [], []],
    ["Gym", ["  ", "gym", " The gym "], [" The gym "]],
  ])("%j with aliases %j has other names %j", (displayName, aliases, expected) => {
    expect(otherNames({ displayName, aliases })).toEqual(expected);
  });

  it.each([
    ["person", "#3b82f6"],
    ["event", "#ef4444"],
    ["pet", "var(--teal-500)"],
    ["", "var(--teal-500)"],
    ["toString", "var(--teal-500)"],
  ])("%j is drawn in %s", (code, colour) => {
    expect(entityColor(code)).toBe(colour);
  });
});
