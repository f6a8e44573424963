// What the home dashboard derives from the clock, the streak and the store:
// the greeting, the quote of the day, the note time labels, the week dots and
// the streak figures. Pure functions, tested on their own.
import { dateFormatter, dateInZone, localeText, type LeaderboardEntry, type Streak } from "../../api";
import { weekOf } from "../tasks/dayView";

export const dailyQuotes: readonly string[] = [
  "Small steps every day lead to big changes.",
  "Progress, not perfection.",
  "Your future is created by what you do today.",
  "Focus on what you can control.",
  "Done is better than perfect.",
  "Consistency beats intensity.",
  "One task at a time.",
  "Make today count.",
  "Clarity comes from action.",
  "A calm mind gets more done.",
  "Tiny habits compound into results.",
  "Choose focus over frenzy.",
  "Show up for yourself today.",
  "Momentum starts with a single step.",
  "Celebrate small wins.",
];

/** The quote for a date: (year + month + day) modulo the number of quotes. */
export function quoteOfTheDay(isoDate: string, quotes: readonly string[] = dailyQuotes): string {
  if (quotes.length === 0) return "";
  const sum = isoDate
    .slice(0, 10)
    .split("-")
    .map(Number)
    .reduce((total, n) => total + (Number.isFinite(n) ? n : 0), 0);
  return quotes[((sum % quotes.length) + quotes.length) % quotes.length];
}

function hourInZone(at: Date, zone: string | null | undefined): number {
  if (zone) {
    try {
      const parts = dateFormatter("en-US", { hour: "numeric", hourCycle: "h23", timeZone: zone }).formatToParts(at);
      const hour = Number(parts.find((part) => part.type === "hour")?.value);
      if (Number.isInteger(hour) && hour >= 0 && hour < 24) return hour;
    } catch {
      // An unknown zone: the device's own clock below.
    }
  }
  return at.getHours();
}

/** "Good morning" before noon, "Good afternoon" before five, else "Good evening", in the zone. */
export function greetingInZone(zone: string | null | undefined, at: Date = new Date()): string {
  const hour = hourInZone(at, zone);
  if (hour < 12) return "Good morning";
  if (hour < 17) return "Good afternoon";
  return "Good evening";
}

function zoneAccepted(zone: string | null | undefined): zone is string {
  if (!zone) return false;
  try {
    dateFormatter("en-US", { timeZone: zone });
    return true;
  } catch {
    return false;
  }
}

/**
 * When a note last changed: its time of day when that was today in the zone,
 * else its short month and day; empty for a timestamp that does not parse.
 */
export function noteTimeLabel(timestamp: string | null | undefined, today: string, zone: string | null | undefined): string {
  const at = new Date(timestamp ?? "");
  if (!timestamp || Number.isNaN(at.getTime())) return "";
  if (!zoneAccepted(zone)) {
    return localeText(at, { month: "short", day: "numeric" });
  }
  if (dateInZone(at, zone) === today) {
    return localeText(at, { hour: "numeric", minute: "2-digit", timeZone: zone });
  }
  return localeText(at, { month: "short", day: "numeric", timeZone: zone });
}

/** A figure the service may leave out or send as something else: 0 then. */
export function figure(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) ? value : 0;
}

export interface StreakFigures {
  current: number;
  goalSeconds: number;
  goalMinutes: number;
  todayMinutes: number;
  /** Today's seconds ÷ the goal, at most 1. */
  share: number;
  leaveRemaining: number;
}

export function streakFigures(streak: Streak): StreakFigures {
  const qualify = figure(streak.qualifySeconds);
  const goalSeconds = qualify > 0 ? qualify : 900;
  const today = Math.max(0, figure(streak.todaySeconds));
  return {
    current: figure(streak.currentStreak),
    goalSeconds,
    goalMinutes: Math.round(goalSeconds / 60),
    todayMinutes: Math.floor(today / 60),
    share: Math.min(1, today / goalSeconds),
    leaveRemaining: figure(streak.annualLeaveRemaining),
  };
}

export type WeekDotState = "frozen" | "done" | "today" | "future" | "missed";

export interface WeekDot {
  id: string;
  letter: string;
  state: WeekDotState;
}

/** This week's seven dots, Monday to Sunday, from the streak's marked days. */
export function weekDots(today: string, days: Streak["days"]): WeekDot[] {
  const marks = new Map<string, { qualified?: unknown; frozen?: unknown }>();
  for (const day of Array.isArray(days) ? days : []) {
    if (day && typeof day.date === "string") marks.set(day.date.slice(0, 10), day);
  }
  return weekOf(today).map((id, i) => {
    const mark = marks.get(id);
    let state: WeekDotState;
    if (mark?.frozen === true) state = "frozen";
    else if (mark?.qualified === true) state = "done";
    else if (id === today) state = "today";
    else if (id > today) state = "future";
    else state = "missed";
    return { id, letter: "MTWTFSS".charAt(i), state };
  });
}

/** The user's own leaderboard row, when it has focused time this week. */
export function ownRank(leaderboard: readonly LeaderboardEntry[]): LeaderboardEntry | null {
  return leaderboard.find((row) => row.isCurrentUser && figure(row.totalSeconds) > 0) ?? null;
}
