import { describe, expect, it } from "vitest";
import { clip } from "../../src/api";
import { mapNote, mapNoteSummary } from "../../src/features/notes/api";
import { mapJournalEntry } from "../../src/features/journal/api";
import { errorText } from "../../src/ui";

describe("clip", () => {
  it.each([
    ["short", 10, "short"],
    ["exactly ten", 11, "exactly ten"],
    ["a longer text", 8, "a longe…"],
    ["ab😀cd", 4, "ab…"],
    ["", 3, ""],
  ])("%j at %d gives %j", (text, limit, clipped) => {
    expect(clip(text, limit)).toBe(clipped);
  });
});

describe("one huge service text is cut where it is read", () => {
  const huge = "x".repeat(1_000_000);
  it.each([
    ["an error's text", () => errorText(new Error(huge), "fallback"), 300],
    ["a note list's preview", () => mapNoteSummary({ id: 1, preview: huge }).preview, 500],
  ])("%s", (_what, read, limit) => {
    const text = read();
    expect(text).toHaveLength(limit);
    expect(text.endsWith("x…")).toBe(true);
  });

  // What an editor sends back must be what it read: its texts are cut only where shown.
  it.each([
    ["a note's title", () => mapNote({ id: 1, title: huge }).title ?? ""],
    ["a note's body", () => mapNote({ id: 1, body: huge }).body],
    ["a journal day's body", () => mapJournalEntry({ entry_date: "2025-05-01", body: huge }).body],
  ])("%s is held whole for its editor", (_what, read) => {
    expect(read()).toBe(huge);
  });
});
