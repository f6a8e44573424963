// Calendar dates, clock texts, names and time zones used across the screens.
// Calendar dates are ISO texts (YYYY-MM-DD); times of day are HH:MM.

export const timeZoneAliases: Readonly<Record<string, string>> = {
  "Asia/Calcutta": "Asia/Kolkata",
  "Asia/Katmandu": "Asia/Kathmandu",
  "Asia/Rangoon": "Asia/Yangon",
  "Asia/Saigon": "Asia/Ho_Chi_Minh",
  "Atlantic/Faeroe": "Atlantic/Faroe",
  "Europe/Kiev": "Europe/Kyiv",
  "Pacific/Enderbury": "Pacific/Kanton",
};

const fallbackTimeZones = [
  "UTC",
  "Asia/Colombo",
  "Asia/Kolkata",
  "Asia/Singapore",
  "Europe/London",
  "America/New_York",
  "America/Los_Angeles",
];

const placeholderNames = new Set([
  "",
  "user",
  "apple",
  "apple user",
  "google user",
  "tolvar user",
  "anonymous",
  "anonymous user",
  "user user",
]);

// Building a date formatter costs the engine far more than formatting with
// one (a third of a millisecond in the desktop program's engine), and a list
// formats a date a row on every render: each locale and set of options gets
// one formatter, kept while the page lives. A zone the engine refuses throws
// as before and is not kept.
const formatters = new Map<string, Intl.DateTimeFormat>();
const FORMATTERS_KEPT = 64;

export function dateFormatter(locale: string | undefined, options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  const key = `${locale ?? ""}|${JSON.stringify(options)}`;
  let formatter = formatters.get(key);
  if (formatter === undefined) {
    formatter = new Intl.DateTimeFormat(locale, options);
    if (formatters.size >= FORMATTERS_KEPT) formatters.clear();
    formatters.set(key, formatter);
  }
  return formatter;
}

/**
 * An instant in the browser's locale, as `toLocaleDateString` and
 * `toLocaleTimeString` write it with the same options (which name at least
 * one date or time field), without building a formatter each time.
 */
export function localeText(at: Date, options: Intl.DateTimeFormatOptions): string {
  if (Number.isNaN(at.getTime())) return "Invalid Date";
  return dateFormatter(undefined, options).format(at);
}

function pad2(n: number): string {
  return String(n).padStart(2, "0");
}

// The calendar date of `now` in the zone as year-month-day. The parts are
// joined here rather than trusting the "en-CA" pattern to use hyphens: some
// ICU versions (the system one under WebKitGTK among them) write that locale
// as month/day/year.
function formatInZone(now: Date, zone: string | undefined): string {
  const parts = dateFormatter("en-CA", {
    timeZone: zone,
    year: "numeric",
    month: "2-digit",
    day: "2-digit",
  }).formatToParts(now);
  const part = (type: Intl.DateTimeFormatPartTypes) => parts.find((p) => p.type === type)?.value ?? "";
  const year = part("year");
  const month = part("month");
  const day = part("day");
  if (!/^\d{4}$/.test(year) || !/^\d{2}$/.test(month) || !/^\d{2}$/.test(day)) {
    throw new RangeError("the date formatter gave no numeric calendar date");
  }
  return `${year}-${month}-${day}`;
}

/**
 * The calendar date of an instant in the IANA zone (the device's zone when
 * none is given); the UTC date when the zone is rejected, and an empty text
 * for an invalid instant.
 */
export function dateInZone(at: Date, zone?: string | null): string {
  if (Number.isNaN(at.getTime())) return "";
  try {
    return formatInZone(at, zone ? zone : undefined);
  } catch {
    return at.toISOString().slice(0, 10);
  }
}

/** Today's date in the IANA zone; the device's zone when none is given. */
export function todayInZone(zone?: string | null): string {
  return dateInZone(new Date(), zone);
}

/** The date n days after the given one, on the UTC calendar. */
export function addDays(isoDate: string, n: number): string {
  const [y, m, d] = isoDate.slice(0, 10).split("-").map(Number);
  const t = new Date(Date.UTC(y, m - 1, d + n));
  return `${String(t.getUTCFullYear()).padStart(4, "0")}-${pad2(t.getUTCMonth() + 1)}-${pad2(t.getUTCDate())}`;
}

/** A short label of the calendar day, such as "Mon, Jan 5" in English. */
export function shortDate(isoDate: string): string {
  // Not a calendar day (a year past 9999, a 30 February): no label rather than "Invalid Date".
  if (parseIsoDate(isoDate) === null) return "";
  const [y, m, d] = isoDate.slice(0, 10).split("-").map(Number);
  const local = new Date(y, m - 1, d);
  return localeText(local, { weekday: "short", month: "short", day: "numeric" });
}

/** A running clock: H:MM:SS from one hour on, else MM:SS. */
export function formatClock(seconds: number): string {
  const total = Math.max(0, Math.floor(Number.isFinite(seconds) ? seconds : 0));
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  return h > 0 ? `${h}:${pad2(m)}:${pad2(s)}` : `${pad2(m)}:${pad2(s)}`;
}

/** A duration in whole minutes: "45m", "1h 30m" or "2h". */
export function formatDuration(seconds: number): string {
  const minutes = Math.round((Number.isFinite(seconds) ? seconds : 0) / 60);
  if (minutes < 60) return `${minutes}m`;
  const h = Math.floor(minutes / 60);
  const rest = minutes % 60;
  return rest === 0 ? `${h}h` : `${h}h ${rest}m`;
}

/**
 * First and last name joined by one blank and trimmed. The service's records
 * are read as they come, so a name that is no text (null, an object) counts
 * as empty rather than showing as "null" or "[object Object]".
 */
export function fullName(first?: string | null, last?: string | null): string {
  const part = (name: unknown) => (typeof name === "string" ? name : typeof name === "number" ? String(name) : "");
  return `${part(first)} ${part(last)}`.trim();
}

/** True when the text stands where a person's name belongs but is no name. */
export function isPlaceholderName(value: string | null | undefined): boolean {
  const normal = String(value ?? "").trim().toLowerCase().replace(/\s+/g, " ");
  return placeholderNames.has(normal);
}

export function canonicalTimeZone(zone: string): string {
  return Object.prototype.hasOwnProperty.call(timeZoneAliases, zone) ? timeZoneAliases[zone] : zone;
}

/** Names of the one zone without offset or summer time, as systems and engines give it. */
const utcNames = new Set([
  "UTC",
  "Etc/UTC",
  "Etc/UCT",
  "UCT",
  "Etc/Universal",
  "Universal",
  "Etc/Zulu",
  "Zulu",
  "GMT",
  "Etc/GMT",
  "Etc/GMT0",
  "Etc/GMT+0",
  "Etc/GMT-0",
  "GMT0",
  "GMT+0",
  "GMT-0",
  "Greenwich",
  "Etc/Greenwich",
]);

/**
 * Whether two zone names name one zone: the same name, a legacy name and
 * its replacement, or two of the names of UTC ("UTC", "Etc/UTC", "GMT"…).
 */
export function sameTimeZone(a: string, b: string): boolean {
  const x = canonicalTimeZone(a);
  const y = canonicalTimeZone(b);
  return x === y || (utcNames.has(x) && utcNames.has(y));
}

export function deviceTimeZone(): string {
  let zone: string | undefined;
  try {
    zone = new Intl.DateTimeFormat().resolvedOptions().timeZone;
  } catch {
    zone = undefined;
  }
  return canonicalTimeZone(zone || "UTC");
}

/** Every zone the platform knows, canonical and without repeats. */
export function timeZoneList(): string[] {
  let zones: string[];
  try {
    const intl = Intl as typeof Intl & { supportedValuesOf?: (key: string) => string[] };
    if (typeof intl.supportedValuesOf !== "function") return [...fallbackTimeZones];
    zones = intl.supportedValuesOf("timeZone");
  } catch {
    return [...fallbackTimeZones];
  }
  return [...new Set(zones.map(canonicalTimeZone))];
}

/** The ISO date a value begins with, when it names a real calendar day. */
export function parseIsoDate(value: unknown): string | null {
  if (typeof value !== "string" || !/^\d{4}-\d{2}-\d{2}/.test(value)) return null;
  const candidate = value.slice(0, 10);
  const t = new Date(`${candidate}T00:00:00Z`);
  if (Number.isNaN(t.getTime())) return null;
  return t.toISOString().slice(0, 10) === candidate ? candidate : null;
}
