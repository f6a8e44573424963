// Calendar dates as the service keeps them: "YYYY-MM-DD" texts from
// 1000-01-01 to 9999-12-31, the years a four-digit field and the client's
// date pickers can show. Every function here is pure and never throws: a
// step past either end is null, so a loop over dates ends there.

export const FIRST_DATE = "1000-01-01";
export const LAST_DATE = "9999-12-31";

const ISO_DATE = /^(\d{4})-(\d{2})-(\d{2})$/;
const DAY_MS = 86_400_000;

/**
 * Milliseconds since the epoch of a date's midnight (UTC). Date.UTC reads
 * years 0–99 as 1900–1999, so the year is set on its own.
 */
function utcMidnight(year: number, month: number, day: number): number {
  const at = new Date(0);
  at.setUTCFullYear(year, month - 1, day);
  return at.getTime();
}

/** The date of a UTC instant; null outside 1000-01-01 … 9999-12-31. */
function dateAt(ms: number): string | null {
  if (!Number.isFinite(ms)) return null;
  const at = new Date(ms);
  const year = at.getUTCFullYear();
  if (!(year >= 1000 && year <= 9999)) return null;
  const two = (n: number) => String(n).padStart(2, "0");
  return `${year}-${two(at.getUTCMonth() + 1)}-${two(at.getUTCDate())}`;
}

/** The midnight of a well-formed date in the range; null for anything else. */
function midnightOf(date: unknown): number | null {
  if (typeof date !== "string") return null;
  const parts = ISO_DATE.exec(date);
  if (!parts) return null;
  const [year, month, day] = [Number(parts[1]), Number(parts[2]), Number(parts[3])];
  if (year < 1000 || month < 1 || month > 12 || day < 1 || day > 31) return null;
  const ms = utcMidnight(year, month, day);
  return dateAt(ms) === date ? ms : null;
}

/** A real calendar date "YYYY-MM-DD" in 1000-01-01 … 9999-12-31. */
export function isIsoDate(value: unknown): value is string {
  return midnightOf(value) !== null;
}

/** The date `n` days after `date` (before, for a negative n); null past either end or for no date. */
export function shiftDate(date: string, n: number): string | null {
  const ms = midnightOf(date);
  if (ms === null || !Number.isSafeInteger(n)) return null;
  return dateAt(ms + n * DAY_MS);
}

/** The whole days from `from` to `to` (negative when `to` is earlier); null unless both are dates. */
export function daysBetween(from: string, to: string): number | null {
  const a = midnightOf(from);
  const b = midnightOf(to);
  return a === null || b === null ? null : Math.round((b - a) / DAY_MS);
}

/** 1 = Monday … 7 = Sunday; null for no date. */
export function weekdayOf(date: string): number | null {
  const ms = midnightOf(date);
  if (ms === null) return null;
  const day = new Date(ms).getUTCDay();
  return day === 0 ? 7 : day;
}

/** The days in the month of `date` (28–31); null for no date. */
export function monthLength(date: string): number | null {
  const ms = midnightOf(date);
  if (ms === null) return null;
  const at = new Date(ms);
  const next = new Date(0);
  next.setUTCFullYear(at.getUTCFullYear(), at.getUTCMonth() + 1, 0);
  return next.getUTCDate();
}

/** Sorts before every date; no record is kept under it. */
export const BEFORE_ALL_DATES = "0000-00-00";
/** Sorts after every date; no record is kept under it. */
export const AFTER_ALL_DATES = "9999-99-99";

/**
 * As shiftDate, for loops and comparisons that need a text: a step past
 * either end is a text that sorts beyond every date and names none, so a
 * walk over dates stops there and a look-up finds nothing.
 */
export function stepDate(date: string, n: number): string {
  return shiftDate(date, n) ?? (n < 0 ? BEFORE_ALL_DATES : AFTER_ALL_DATES);
}
