// When a task's reminder falls due. The service writes a reminder as a
// wall-clock date-time ("2025-05-01T07:00:00") in the account's time zone,
// the zone that the user's day, reminders and streaks follow; a text with an
// explicit offset names its instant itself.

import { dateFormatter } from "../../api";

const WALL_CLOCK = /^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,9}))?)?)?$/;
const HAS_OFFSET = /(?:Z|[+-]\d{2}(?::?\d{2})?)$/i;

function formatterFor(zone: string): Intl.DateTimeFormat {
  return dateFormatter("en-US", {
    timeZone: zone,
    hourCycle: "h23",
    year: "numeric",
    month: "numeric",
    day: "numeric",
    hour: "numeric",
    minute: "numeric",
    second: "numeric",
  });
}

// How far the zone's wall clock is ahead of UTC at this instant, in ms.
function zoneOffset(instant: number, zone: string): number {
  const parts = formatterFor(zone).formatToParts(new Date(instant));
  const part = (type: Intl.DateTimeFormatPartTypes) => Number(parts.find((p) => p.type === type)?.value);
  const hour = part("hour") % 24;
  const wall = Date.UTC(part("year"), part("month") - 1, part("day"), hour, part("minute"), part("second"));
  const whole = instant - (instant % 1000 + 1000) % 1000;
  if (!Number.isFinite(wall)) throw new RangeError("the zone gave no calendar time");
  return wall - whole;
}

const DAY_MS = 86_400_000;

/**
 * The instant at which the zone's clock shows `wall` (a wall-clock time
 * written as if it were UTC), read as the platform's own date parser reads a
 * local time: the wall clock moved back by the offset in force a day before
 * or a day after, whichever really shows it there; in the hour that the
 * clocks show twice, the first of the two; in the hour that they skip, moved
 * forward by the offset before the change (02:30 becomes 03:30).
 */
function wallClockInstant(wall: number, zone: string): number {
  const before = zoneOffset(wall - DAY_MS, zone);
  const after = zoneOffset(wall + DAY_MS, zone);
  const shows = (offset: number) => zoneOffset(wall - offset, zone) === offset;
  const fits = [before, after].filter(shows).map((offset) => wall - offset);
  if (fits.length > 0) return Math.min(...fits);
  return wall - before;
}

/**
 * The instant (ms since the epoch) of a reminder text: a date-time without an
 * offset is read as wall-clock time in `zone` (the device's zone when none is
 * given or the zone is unknown); one with an offset as written. NaN when the
 * text is not a date-time.
 */
export function reminderInstant(text: string, zone?: string | null): number {
  const value = text.trim();
  const wall = WALL_CLOCK.exec(value);
  if (!wall) return HAS_OFFSET.test(value) ? Date.parse(value) : NaN;
  const [, y, mo, d, h = "0", mi = "0", s = "0", frac = ""] = wall;
  const ms = Number(frac.slice(0, 3).padEnd(3, "0"));
  const fields = [Number(y), Number(mo) - 1, Number(d), Number(h), Number(mi), Number(s), ms] as const;
  const [, month, day, hour, minute, second] = fields;
  if (month < 0 || month > 11 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) return NaN;
  const asUtc = Date.UTC(...fields);
  if (zone) {
    try {
      return wallClockInstant(asUtc, zone);
    } catch {
      // an unknown zone: the device's clock below
    }
  }
  return new Date(...fields).getTime();
}
