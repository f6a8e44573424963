// The journal's small shared functions: calendar checks, counts, previews,
// the labels of a day and the window of the day strip.
import { addDays, localeText, parseIsoDate, shortDate } from "../../api";

/** True for an exact YYYY-MM-DD text that names a real calendar day. */
export function isIsoDate(value: unknown): value is string {
  return typeof value === "string" && /^\d{4}-\d{2}-\d{2}$/.test(value) && parseIsoDate(value) === value;
}

/** The white space that `\s` matches, as character codes. */
function isSpace(code: number): boolean {
  if (code <= 0x20) return code === 0x20 || (code >= 0x09 && code <= 0x0d);
  if (code < 0xa0) return false;
  return (
    code === 0xa0 ||
    code === 0x1680 ||
    (code >= 0x2000 && code <= 0x200a) ||
    code === 0x2028 ||
    code === 0x2029 ||
    code === 0x202f ||
    code === 0x205f ||
    code === 0x3000 ||
    code === 0xfeff
  );
}

/**
 * The words of a text: its runs of characters between white space. Counted
 * on every key of the editor, so in one pass that makes nothing (splitting a
 * long text would make a string of each word).
 */
export function countWords(text: string): number {
  let words = 0;
  let inWord = false;
  for (let i = 0; i < text.length; i += 1) {
    const space = isSpace(text.charCodeAt(i));
    if (!space && !inWord) words += 1;
    inWord = !space;
  }
  return words;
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
