// The journal's small shared functions: calendar checks, counts, previews,
// the labels of a day and the window of the day strip.
import { addDays, localeText, parseIsoDate, shortDate } from "../../api";

/** True for an exact YYYY-MM-DD text that names a real calendar day. */
export function isIsoDate(value: unknown): value is string {
  return typeof value === "string" && /^\d{4}-\d{2}-\d{2}$/.test(value) && parseIsoDate(value) === value;
}

export function countWords(text: string): number {
  const trimmed = text.trim();
  return trimmed === "" ? 0 : trimmed.split(/\s+/).length;
}

export const PREVIEW_LENGTH = 140;

export function entryPreview(text: string): string {
  const folded = text.replace(/\s+/g, " ").trim();
  return folded.length > PREVIEW_LENGTH ? `${folded.slice(0, PREVIEW_LENGTH)}…` : folded;
}

export function relativeDayLabel(date: string, today: string): string {
  if (date === today) return "Today";
  if (date === addDays(today, -1)) return "Yesterday";
  return shortDate(date);
}

function localDate(date: string): Date {
  const [y, m, d] = date.split("-").map(Number);
  const local = new Date(2000, 0, 1);
  local.setFullYear(y, m - 1, d);
  return local;
}

/** "Monday, March 3", with the year only when it is not today's year. */
export function longDayTitle(date: string, today: string): string {
  const sameYear = date.slice(0, 4) === today.slice(0, 4);
  return localeText(localDate(date), {
    weekday: "long",
    month: "long",
    day: "numeric",
    ...(sameYear ? {} : { year: "numeric" }),
  });
}

export function weekdayShort(date: string): string {
  return localeText(localDate(date), { weekday: "short" });
}

/** The seven days of the strip: they end on the selected day + 3, or today when that is earlier. */
export function stripDays(selected: string, today: string): string[] {
  const later = addDays(selected, 3);
  const end = later < today ? later : today;
  return Array.from({ length: 7 }, (_, i) => addDays(end, i - 6));
}

/** "1 word", "3 words". */
export function wordsLabel(n: number): string {
  return `${n} ${n === 1 ? "word" : "words"}`;
}
