// The journal's day functions: calendar checks, word counts, previews, the
// labels of a day and the strip's window.
import { describe, expect, it } from "vitest";
import { countWords, entryPreview, isIsoDate, longDayTitle, relativeDayLabel, stripDays, weekdayShort } from "./days";

describe("isIsoDate", () => {
  it.each([
    ["2024-02-29", true],
    ["2023-02-29", false],
    ["2024-13-01", false],
    ["2024-02-30", false],
    ["2024-1-01", false],
    ["2024-01-01T10:00:00Z", false],
    [" 2024-01-01", false],
    ["today", false],
    [20240101, false],
    [null, false],
  ])("%j → %s", (value, expected) => {
    expect(isIsoDate(value)).toBe(expected);
  });
});

describe("countWords", () => {
  it.each([
    ["", 0],
    [" \n\t ", 0],
    ["one", 1],
    ["  one   two \n three  ", 3],
    ["tab\tseparated\u00a0words", 3],
  ])("%j → %d", (text, n) => {
    expect(countWords(text)).toBe(n);
  });

  it("every character of white space separates words, and no other does", () => {
    const all = Array.from({ length: 0x10000 }, (_, code) => String.fromCharCode(code));
    const spaces = all.filter((c) => /\s/.test(c));
    const others = all.filter((c) => !/\s/.test(c));
    expect(countWords(`a${spaces.join("a")}a`)).toBe(spaces.length + 1);
    expect(countWords(others.join(""))).toBe(1);
  });
});

describe("entryPreview", () => {
  it("folds white space and trims", () => {
    expect(entryPreview("  Morning run.\n\n  Then   coffee\t ")).toBe("Morning run. Then coffee");
  });

  it("cuts a longer text to 140 characters and “…”, and keeps one of exactly 140", () => {
    const long = "abcdefghij".repeat(20);
    expect(entryPreview(long)).toBe(`${long.slice(0, 140)}…`);
    expect(entryPreview(long.slice(0, 140))).toBe(long.slice(0, 140));
  });
});

describe("day labels (en-US)", () => {
  it.each([
    ["2025-03-15", "Today"],
    ["2025-03-14", "Yesterday"],
    ["2025-03-13", "Thu, Mar 13"],
    ["2024-03-15", "Fri, Mar 15"],
  ])("relativeDayLabel %s → %s", (date, label) => {
    expect(relativeDayLabel(date, "2025-03-15")).toBe(label);
  });

  it("relativeDayLabel knows yesterday across a year", () => {
    expect(relativeDayLabel("2024-12-31", "2025-01-01")).toBe("Yesterday");
  });

  it.each([
    ["2025-03-03", "2025-03-15", "Monday, March 3"],
    ["2024-12-31", "2025-01-01", "Tuesday, December 31, 2024"],
    ["2025-01-01", "2025-01-01", "Wednesday, January 1"],
  ])("longDayTitle %s (today %s) → %s", (date, today, title) => {
    expect(longDayTitle(date, today)).toBe(title);
  });

  it("weekdayShort reads the date as a local calendar day", () => {
    expect(["2025-03-15", "2025-03-16"].map(weekdayShort)).toEqual(["Sat", "Sun"]);
  });
});

describe("the strip's window", () => {
  it.each([
    ["today", "2025-03-15", "2025-03-09", "2025-03-15"],
    ["yesterday", "2025-03-14", "2025-03-09", "2025-03-15"],
    ["ten days back", "2025-03-05", "2025-03-02", "2025-03-08"],
    ["across a month", "2025-03-01", "2025-02-26", "2025-03-04"],
  ])("selecting %s", (_name, selected, first, last) => {
    const days = stripDays(selected, "2025-03-15");
    expect(days).toHaveLength(7);
    expect([days[0], days[6]]).toEqual([first, last]);
    expect(days).toContain(selected);
  });
});
