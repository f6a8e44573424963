// The home dashboard's derived texts and figures, as tables.
import { afterEach, describe, expect, it, vi } from "vitest";
import type { LeaderboardEntry, Streak } from "../../api";
import { dailyQuotes, greetingInZone, noteTimeLabel, ownRank, quoteOfTheDay, streakFigures, weekDots } from "./homeText";

afterEach(() => {
  vi.useRealTimers();
});

describe("greetingInZone", () => {
  // New York is UTC−4 in June.
  const cases: [string, string, string][] = [
    ["2024-06-03T15:59:00Z", "America/New_York", "Good morning"],
    ["2024-06-03T16:00:00Z", "America/New_York", "Good afternoon"],
    ["2024-06-03T20:59:00Z", "America/New_York", "Good afternoon"],
    ["2024-06-03T21:00:00Z", "America/New_York", "Good evening"],
    ["2024-06-03T03:30:00Z", "Asia/Tokyo", "Good afternoon"],
  ];
  it.each(cases)("at %s in %s says %s", (at, zone, greeting) => {
    expect(greetingInZone(zone, new Date(at))).toBe(greeting);
  });

  it("an unknown zone falls back to the device's own hour", () => {
    const at = new Date(2024, 5, 3, 18, 0, 0); // 18:00 on the device's clock
    expect(greetingInZone("Mars/Olympus", at)).toBe("Good evening");
    expect(greetingInZone(null, new Date(2024, 5, 3, 9, 0, 0))).toBe("Good morning");
  });
});

describe("quoteOfTheDay", () => {
  const cases: [string, string][] = [
    ["2024-06-03", "Clarity comes from action."], // 2033 % 15 = 8
    ["2024-06-04", "A calm mind gets more done."], // 2034 % 15 = 9
  ];
  it.each(cases)("%s → %s", (date, quote) => {
    expect(quoteOfTheDay(date)).toBe(quote);
  });

  it("uses the sum of year, month and day modulo the table's length", () => {
    expect(quoteOfTheDay("2025-01-01")).toBe(dailyQuotes[2027 % 15]);
    expect(quoteOfTheDay("2024-06-03", ["a", "b"])).toBe("b");
  });
});

describe("noteTimeLabel", () => {
  const zone = "America/New_York";
  it.each([
    ["changed today shows the time of day", "2024-06-03T14:05:00Z", "2024-06-03", zone, "10:05 AM"],
    ["changed on another day shows month and day", "2024-06-01T14:05:00Z", "2024-06-03", zone, "Jun 1"],
    ["the day is the zone's, not UTC's", "2024-06-04T02:00:00Z", "2024-06-03", zone, "10:00 PM"],
    ["an invalid time has no label", "not a time", "2024-06-03", zone, ""],
    ["a missing time has no label", "", "2024-06-03", zone, ""],
  ])("%s", (_name, at, today, z, label) => {
    expect(noteTimeLabel(at, today, z)).toBe(label);
  });

  it("an unknown zone shows month and day on the device's calendar", () => {
    const at = new Date(2024, 5, 3, 12, 0, 0);
    expect(noteTimeLabel(at.toISOString(), "2024-06-03", "Nowhere/Land")).toBe("Jun 3");
  });
});

describe("streakFigures", () => {
  it.each<[string, Streak, Partial<ReturnType<typeof streakFigures>>]>([
    ["qualifySeconds absent → a 15-minute goal", { todaySeconds: 300 }, { goalMinutes: 15, todayMinutes: 5, share: 300 / 900 }],
    ["qualifySeconds 0 → 15 minutes", { qualifySeconds: 0, todaySeconds: 0 }, { goalMinutes: 15, share: 0 }],
    ["the share is capped at 1", { qualifySeconds: 600, todaySeconds: 1800 }, { goalMinutes: 10, todayMinutes: 30, share: 1 }],
    [
      "missing or non-numeric figures read as 0",
      { currentStreak: "7" as unknown as number, annualLeaveRemaining: undefined },
      { current: 0, leaveRemaining: 0, todayMinutes: 0 },
    ],
    ["present figures are kept", { currentStreak: 4, annualLeaveRemaining: 3 }, { current: 4, leaveRemaining: 3 }],
  ])("%s", (_name, streak, expected) => {
    expect(streakFigures(streak)).toMatchObject(expected);
  });
});

describe("weekDots", () => {
  // Wednesday 5 June 2024.
  const today = "2024-06-05";
  it("the Wednesday example: done, missed, frozen, then future", () => {
    const dots = weekDots(today, [
      { date: "2024-06-03T00:00:00Z", qualified: true },
      { date: "2024-06-05", frozen: true },
    ]);
    expect(dots.map((d) => d.letter).join("")).toBe("MTWTFSS");
    expect(dots.map((d) => d.id)).toEqual([
      "2024-06-03",
      "2024-06-04",
      "2024-06-05",
      "2024-06-06",
      "2024-06-07",
      "2024-06-08",
      "2024-06-09",
    ]);
    expect(dots.map((d) => d.state)).toEqual(["done", "missed", "frozen", "future", "future", "future", "future"]);
  });

  it("a later entry for the same date wins", () => {
    const dots = weekDots(today, [
      { date: "2024-06-04", qualified: true },
      { date: "2024-06-04", qualified: false },
    ]);
    expect(dots[1].state).toBe("missed");
  });

  it("without days every past day is missed and today is today", () => {
    expect(weekDots(today, undefined).map((d) => d.state)).toEqual([
      "missed",
      "missed",
      "today",
      "future",
      "future",
      "future",
      "future",
    ]);
  });

  it("a Sunday belongs to the week that began on the Monday before", () => {
    const dots = weekDots("2024-06-09", []);
    expect(dots[0].id).toBe("2024-06-03");
    expect(dots[6].state).toBe("today");
  });
});

describe("ownRank", () => {
  const row = (fields: Partial<LeaderboardEntry>): LeaderboardEntry => ({
    userId: 1,
    rank: 1,
    displayName: "A",
    isCurrentUser: false,
    totalSeconds: 60,
    ...fields,
  });
  it("takes the user's own row only when it has focused time", () => {
    expect(ownRank([row({}), row({ rank: 2, isCurrentUser: true, totalSeconds: 600 })])?.rank).toBe(2);
    expect(ownRank([row({ isCurrentUser: true, totalSeconds: 0 })])).toBeNull();
    expect(ownRank([])).toBeNull();
  });
});
