import { describe, expect, it } from "vitest";
import { reminderInstant } from "./reminderClock";

describe("reminderInstant", () => {
  it.each([
    ["winter wall clock in London", "2025-01-15T09:00:00", "Europe/London", "2025-01-15T09:00:00.000Z"],
    ["summer wall clock in London", "2025-07-15T09:00:00", "Europe/London", "2025-07-15T08:00:00.000Z"],
    ["half-hour zone, no seconds", "2025-05-01T09:55", "Asia/Colombo", "2025-05-01T04:25:00.000Z"],
    ["a space for the T, fractions", "2025-05-01 09:55:30.250", "Asia/Colombo", "2025-05-01T04:25:30.250Z"],
    ["a date alone is its midnight", "2025-05-01", "America/New_York", "2025-05-01T04:00:00.000Z"],
    ["the day after a change of offset", "2025-03-10T12:00:00", "America/New_York", "2025-03-10T16:00:00.000Z"],
    // A time the clocks skip reads forward, by the offset before the change, as the browser's parser does.
    ["in the spring-forward gap, west of UTC", "2025-03-09T02:30:00", "America/New_York", "2025-03-09T07:30:00.000Z"],
    ["in the spring-forward gap, east of UTC", "2025-03-30T02:30:00", "Europe/Berlin", "2025-03-30T01:30:00.000Z"],
    ["just before the gap", "2025-03-09T01:59:00", "America/New_York", "2025-03-09T06:59:00.000Z"],
    ["the gap's end", "2025-03-09T03:00:00", "America/New_York", "2025-03-09T07:00:00.000Z"],
    // A time the clocks show twice reads as the first of the two.
    ["in the repeated hour, west of UTC", "2025-11-02T01:30:00", "America/New_York", "2025-11-02T05:30:00.000Z"],
    ["in the repeated hour, east of UTC", "2025-10-26T02:30:00", "Europe/Berlin", "2025-10-26T00:30:00.000Z"],
    ["after the repeated hour", "2025-11-02T02:00:00", "America/New_York", "2025-11-02T07:00:00.000Z"],
    ["an explicit Z is kept", "2025-05-01T04:25:00Z", "Asia/Colombo", "2025-05-01T04:25:00.000Z"],
    ["an explicit offset is kept", "2025-05-01T09:55:00+05:30", "UTC", "2025-05-01T04:25:00.000Z"],
  ])("%s", (_name, text, zone, expected) => {
    expect(new Date(reminderInstant(text, zone)).toISOString()).toBe(expected);
  });

  it.each(["", "soon", "2025-13-01T09:00:00", "2025-00-10T09:00:00", "2025-05-01T24:00:00", "2025-05-01T09:60:00", "2025-05-01Tnoon"])(
    "%j is no instant",
    (text) => {
      expect(reminderInstant(text, "UTC")).toBeNaN();
    },
  );

  // The platform's own reading of a wall clock in the device's zone is the model.
  it.each([
    ["America/New_York", ["2025-03-09T02:30:00", "2025-03-09T02:00:00", "2025-11-02T01:30:00", "2025-11-02T01:00:00"]],
    ["Europe/Berlin", ["2025-03-30T02:30:00", "2025-10-26T02:30:00"]],
    ["Australia/Lord_Howe", ["2025-10-05T02:15:00", "2025-04-06T01:45:00"]],
  ])("in %s, agrees with the platform's parser for a device in that zone", (zone, texts) => {
    const deviceZone = process.env.TZ;
    process.env.TZ = zone;
    try {
      for (const text of texts) expect([text, reminderInstant(text, zone)]).toEqual([text, reminderInstant(text, null)]);
    } finally {
      process.env.TZ = deviceZone;
    }
  });

  it("reads the device's clock when the zone is missing or unknown", () => {
    const device = new Date(2025, 4, 1, 9, 55, 0).getTime();
    expect(reminderInstant("2025-05-01T09:55:00", null)).toBe(device);
    expect(reminderInstant("2025-05-01T09:55:00", "Mars/Olympus_Mons")).toBe(device);
  });
});
