import { afterEach, describe, expect, it, vi } from "vitest";
import {
  addDays,
  canonicalTimeZone,
  deviceTimeZone,
  formatClock,
  formatDuration,
  fullName,
  isPlaceholderName,
  parseIsoDate,
  sameTimeZone,
  shortDate,
  timeZoneList,
  todayInZone,
} from "../../src/api";

afterEach(() => {
  vi.useRealTimers();
});

describe("calendar dates", () => {
  it.each([
    ["2024-02-30", null],
    ["2024-02-29T10:00", "2024-02-29"],
    ["2024-05-01T09:00:00Z", "2024-05-01"],
    ["2023-02-29", null],
    ["2024-5-1", null],
    [20240501, null],
    [null, null],
  ])("parseIsoDate(%j) is %j", (value, expected) => {
    expect(parseIsoDate(value)).toBe(expected);
  });

  it.each([
    ["2024-12-31", 1, "2025-01-01"],
    ["2024-03-01", -1, "2024-02-29"],
    ["2024-03-30", 2, "2024-04-01"],
    ["2024-01-05", -10, "2023-12-26"],
  ])("addDays(%s, %i) is %s", (date, n, expected) => {
    expect(addDays(date, n)).toBe(expected);
  });

  it("todayInZone reads the date in the zone, UTC for an unknown zone, the device's for none", () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date("2024-05-01T22:30:00Z"));
    expect(todayInZone("Asia/Colombo")).toBe("2024-05-02");
    expect(todayInZone("America/Los_Angeles")).toBe("2024-05-01");
    expect(todayInZone("Mars/Olympus")).toBe("2024-05-01");
    const device = new Date();
    const deviceDate = `${device.getFullYear()}-${String(device.getMonth() + 1).padStart(2, "0")}-${String(device.getDate()).padStart(2, "0")}`;
    expect(todayInZone("")).toBe(deviceDate);
    expect(todayInZone()).toBe(deviceDate);
  });

  it("todayInZone writes year-month-day even where the formatter's pattern is month/day/year", () => {
    // The system ICU under WebKitGTK formats "en-CA" as 12/13/2026.
    const Real = Intl.DateTimeFormat;
    class MonthFirst extends Real {
      formatToParts(date?: Date | number) {
        const parts = super.formatToParts(date);
        const get = (type: string) => parts.find((p) => p.type === type)!;
        return [get("month"), { type: "literal", value: "/" }, get("day"), { type: "literal", value: "/" }, get("year")] as Intl.DateTimeFormatPart[];
      }
      format(date?: Date | number) {
        return this.formatToParts(date).map((p) => p.value).join("");
      }
    }
    vi.stubGlobal("Intl", { ...Intl, DateTimeFormat: MonthFirst });
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date("2026-12-13T10:00:00Z"));
    try {
      expect(todayInZone("Europe/London")).toBe("2026-12-13");
      expect(todayInZone("Pacific/Kiritimati")).toBe("2026-12-14");
    } finally {
      vi.unstubAllGlobals();
      vi.useRealTimers();
    }
  });

  it("shortDate reads the date as a local calendar day", () => {
    expect(shortDate("2024-01-05")).toBe(
      new Date(2024, 0, 5).toLocaleDateString(undefined, { weekday: "short", month: "short", day: "numeric" }),
    );
  });
});

describe("clock texts", () => {
  it.each([
    [3725, "1:02:05"],
    [59.9, "00:59"],
    [-5, "00:00"],
    [0, "00:00"],
    [600, "10:00"],
    [36000, "10:00:00"],
  ])("formatClock(%d) is %s", (seconds, expected) => {
    expect(formatClock(seconds)).toBe(expected);
  });

  it.each([
    [89, "1m"],
    [29, "0m"],
    [30, "1m"],
    [3570, "1h"],
    [5400, "1h 30m"],
    [7200, "2h"],
  ])("formatDuration(%d) is %s", (seconds, expected) => {
    expect(formatDuration(seconds)).toBe(expected);
  });
});

describe("names", () => {
  it.each([
    ["  APPLE \t  User  ", true],
    ["Tolvar User", true],
    ["", true],
    ["user user", true],
    ["Anonymous", true],
    ["Ann", false],
    ["Apple Seed", false],
  ])("isPlaceholderName(%j) is %s", (text, expected) => {
    expect(isPlaceholderName(text)).toBe(expected);
  });

  it.each([
    ["Ann", "Lee", "Ann Lee"],
    ["Ann", "", "Ann"],
    ["", "Lee", "Lee"],
    [null, undefined, ""],
  ])("fullName(%j, %j) is %j", (first, last, expected) => {
    expect(fullName(first, last)).toBe(expected);
  });
});

describe("time zones", () => {
  it.each([
    ["Asia/Calcutta", "Asia/Kolkata"],
    ["Europe/Kiev", "Europe/Kyiv"],
    ["Pacific/Enderbury", "Pacific/Kanton"],
    ["Europe/London", "Europe/London"],
    ["toString", "toString"],
  ])("canonicalTimeZone(%s) is %s", (zone, expected) => {
    expect(canonicalTimeZone(zone)).toBe(expected);
  });

  it.each([
    ["UTC", "Etc/UTC", true],
    ["Etc/UCT", "UTC", true],
    ["GMT", "Etc/UTC", true],
    ["Asia/Calcutta", "Asia/Kolkata", true],
    ["Europe/London", "Europe/London", true],
    ["Europe/London", "UTC", false],
    ["Europe/Dublin", "Europe/London", false],
    ["Not/AZone", "UTC", false],
  ])("sameTimeZone(%s, %s) is %s", (a, b, same) => {
    expect([sameTimeZone(a, b), sameTimeZone(b, a)]).toEqual([same, same]);
  });

  it("deviceTimeZone is canonical", () => {
    vi.spyOn(Intl.DateTimeFormat.prototype, "resolvedOptions").mockReturnValue({
      timeZone: "Asia/Saigon",
    } as Intl.ResolvedDateTimeFormatOptions);
    expect(deviceTimeZone()).toBe("Asia/Ho_Chi_Minh");
  });

  it("timeZoneList lists canonical zones without repeats", () => {
    vi.spyOn(Intl, "supportedValuesOf").mockReturnValue(["UTC", "Asia/Calcutta", "Asia/Kolkata", "Europe/Kiev"]);
    expect(timeZoneList()).toEqual(["UTC", "Asia/Kolkata", "Europe/Kyiv"]);
  });

  it("timeZoneList falls back to seven zones when the listing fails", () => {
    vi.spyOn(Intl, "supportedValuesOf").mockImplementation(() => {
      throw new RangeError("no");
    });
    expect(timeZoneList()).toEqual([
      "UTC",
      "Asia/Colombo",
      "Asia/Kolkata",
      "Asia/Singapore",
      "Europe/London",
      "America/New_York",
      "America/Los_Angeles",
    ]);
  });
});
