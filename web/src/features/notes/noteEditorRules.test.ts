// The editor's button texts by note, body, hashes and scan state; the route
// ids; and how a reload's suggestions merge with the rows on screen.
import { describe, expect, it } from "vitest";
import { mapNoteSuggestion, type NoteSuggestion } from "./api";
import { findLabel, mergeSuggestions, noteIdOf, primaryLabel, type ScanState, type ScanView } from "./noteEditorRules";

const scanned = { bodyHash: "a", scannedHash: "a" };
const changed = { bodyHash: "b", scannedHash: "a" };
const never = { bodyHash: "a", scannedHash: null };

describe("the primary and find buttons", () => {
  it.each<[string, ScanView, ScanState, string, string | null]>([
    ["no note, blank body", { note: null, body: " \n", unsaved: false }, "idle", "Close", null],
    ["no note, only a title", { note: null, body: "", unsaved: true }, "idle", "Close", null],
    ["no note, a body", { note: null, body: "Call Bo", unsaved: true }, "idle", "Done", null],
    ["never scanned", { note: never, body: "x", unsaved: false }, "idle", "Done · find tasks", "Find tasks in this note"],
    ["changed since the scan", { note: changed, body: "x", unsaved: false }, "idle", "Done · find tasks", "Note changed — find new tasks"],
    ["scanned, unsaved edits", { note: scanned, body: "x", unsaved: true }, "idle", "Done · find tasks", "Note changed — find new tasks"],
    ["scanned, nothing new", { note: scanned, body: "x", unsaved: false }, "idle", "Close", "No changes since the last scan"],
    ["scanned, the scan done", { note: scanned, body: "x", unsaved: false }, "done", "Close", "No changes since the last scan"],
    ["scanned, the limit met", { note: scanned, body: "x", unsaved: false }, "limit", "Close", "No changes since the last scan"],
    ["scanned, the last scan failed", { note: scanned, body: "x", unsaved: false }, "failed", "Done · find tasks", "No changes since the last scan"],
  ])("%s", (_name, view, scan, primary, find) => {
    expect(primaryLabel(view, scan)).toBe(primary);
    if (find !== null) expect(findLabel(view)).toBe(find);
  });
});

describe("route ids", () => {
  it.each([
    ["12", 12],
    ["007", 7],
    ["new", null],
    ["abc", null],
    ["12a", null],
    ["-3", null],
    ["1.5", null],
    [undefined, null],
  ])("%s", (param, id) => {
    expect(noteIdOf(param)).toBe(id);
  });
});

describe("merging a reload's suggestions", () => {
  const now = 1_000_000;
  const wire = (id: number, status: string, text = `s${id}`) =>
    mapNoteSuggestion({ id, note_id: 5, text, status, due_date: null });
  const row = (id: number, status: string, extra: Partial<NoteSuggestion> = {}): NoteSuggestion => ({
    ...wire(id, status),
    draftText: `s${id}`,
    draftDate: null,
    ...extra,
  });
  const shape = (rows: NoteSuggestion[]) => rows.map((r) => `${r.id}:${r.status}:${r.draftText}:${r.draftDate ?? "-"}`);

  it.each<[string, NoteSuggestion[], NoteSuggestion[], string[]]>([
    [
      "recent additions first, then the service's open ones; its added and dismissed rows leave",
      [row(1, "added", { addedAt: now - 4999 })],
      [wire(2, "open"), wire(1, "added"), wire(3, "dismissed"), wire(4, "added")],
      ["1:added:s1:-", "2:open:s2:-"],
    ],
    [
      "an addition older than the undo window leaves",
      [row(1, "added", { addedAt: now - 5000 })],
      [wire(1, "added"), wire(2, "open")],
      ["2:open:s2:-"],
    ],
    [
      "a recent addition that the service lists as open again is not doubled",
      [row(1, "added", { addedAt: now - 100 })],
      [wire(1, "open")],
      ["1:added:s1:-"],
    ],
    [
      "open rows keep what the user typed and picked; new ones start from the service",
      [row(2, "open", { draftText: "Call Bo at 5", draftDate: "2025-03-20" })],
      [wire(2, "open"), wire(3, "open")],
      ["2:open:Call Bo at 5:2025-03-20", "3:open:s3:-"],
    ],
  ])("%s", (_name, current, reply, expected) => {
    expect(shape(mergeSuggestions(current, reply, now))).toEqual(expected);
  });

  it("keeps the busy mark of a row whose action still runs", () => {
    const merged = mergeSuggestions([row(2, "open", { busy: true })], [wire(2, "open")], now);
    expect(merged[0].busy).toBe(true);
  });
});
