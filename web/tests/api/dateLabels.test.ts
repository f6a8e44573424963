import { afterEach, describe, expect, it } from "vitest";
import { addDays, dateInZone, shortDate, todayInZone } from "../../src/api";
import { friendsSinceLabel } from "../../src/features/friends/friendsMeta";
import { noteTimeLabel as homeNoteTime } from "../../src/features/home/homeText";
import { longDayTitle, weekdayShort } from "../../src/features/journal/days";
import { noteTimeLabel as notesNoteTime } from "../../src/features/notes/NotesPage";
import { longDateLabel, shortWeekdayLabel } from "../../src/features/tasks/taskMeta";

// Building a date formatter costs the engine far more than formatting with
// one (about 0.3 ms each in the desktop program's engine, where a task list's
// labels built twenty-five of them on every render). Every formatter built
// while a labeller runs is counted here: each `Intl.DateTimeFormat` made and
// each `toLocale…String` of a date, which builds one of its own each time.
const realFormat = Intl.DateTimeFormat;
const realDate = Date.prototype.toLocaleDateString;
const realTime = Date.prototype.toLocaleTimeString;
const realString = Date.prototype.toLocaleString;

function formattersBuilt(run: () => void): number {
  let built = 0;
  const counting = function (this: unknown, ...args: ConstructorParameters<typeof Intl.DateTimeFormat>) {
    built += 1;
    return new realFormat(...args);
  } as unknown as typeof Intl.DateTimeFormat;
  Object.assign(counting, { prototype: realFormat.prototype, supportedLocalesOf: realFormat.supportedLocalesOf });
  Intl.DateTimeFormat = counting;
  const wrap = <A extends unknown[]>(real: (this: Date, ...a: A) => string) =>
    function (this: Date, ...a: A) {
      built += 1;
      return real.apply(this, a);
    };
  Date.prototype.toLocaleDateString = wrap(realDate);
  Date.prototype.toLocaleTimeString = wrap(realTime);
  Date.prototype.toLocaleString = wrap(realString);
  try {
    run();
  } finally {
    restore();
  }
  return built;
}

function restore() {
  Intl.DateTimeFormat = realFormat;
  Date.prototype.toLocaleDateString = realDate;
  Date.prototype.toLocaleTimeString = realTime;
  Date.prototype.toLocaleString = realString;
}

afterEach(restore);

const days = Array.from({ length: 40 }, (_, i) => addDays("2026-11-20", i));
const instants = days.map((day, i) => `${day}T${String(i % 24).padStart(2, "0")}:15:00Z`);
const localDay = (iso: string) => {
  const [y, m, d] = iso.split("-").map(Number);
  return new Date(y, m - 1, d);
};

// label, what it gives for each of the days (or instants), and the same text as the engine's own calls give it
const labellers: [string, (i: number) => string, (i: number) => string][] = [
  ["the task list's long date", (i) => longDateLabel(days[i]),
    (i) => realDate.call(localDay(days[i]), undefined, { weekday: "long", month: "long", day: "numeric" })],
  ["the task strip's weekday", (i) => shortWeekdayLabel(days[i]), (i) => realDate.call(localDay(days[i]), undefined, { weekday: "short" })],
  ["the journal's day title", (i) => longDayTitle(days[i], "2026-12-14"),
    (i) => realDate.call(localDay(days[i]), undefined, { weekday: "long", month: "long", day: "numeric", ...(days[i].startsWith("2026") ? {} : { year: "numeric" }) })],
  ["the journal strip's weekday", (i) => weekdayShort(days[i]), (i) => realDate.call(localDay(days[i]), undefined, { weekday: "short" })],
  ["a short date", (i) => shortDate(days[i]), (i) => realDate.call(localDay(days[i]), undefined, { weekday: "short", month: "short", day: "numeric" })],
  ["a calendar date in a zone", (i) => dateInZone(new Date(instants[i]), "Asia/Kolkata"),
    // Kolkata is 5 h 30 ahead of UTC: from 18:30 UTC it is the next day there.
    (i) => addDays(days[i], Number(instants[i].slice(11, 13)) * 60 + 15 + 330 >= 1440 ? 1 : 0)],
  ["today in a zone", () => todayInZone("Europe/London"), () => dateInZone(new Date(), "Europe/London")],
  ["a friendship's start", (i) => friendsSinceLabel(instants[i]),
    (i) => `Friends since ${realDate.call(new Date(instants[i]), undefined, { month: "short", year: "numeric" })}`],
  ["a note's time in the list", (i) => notesNoteTime(instants[i]),
    (i) => realTime.call(new Date(instants[i]), undefined, { hour: "numeric", minute: "2-digit" })],
  ["a recent note on home", (i) => homeNoteTime(instants[i], "2026-12-14", "America/New_York"),
    (i) => dateInZone(new Date(instants[i]), "America/New_York") === "2026-12-14"
      ? realTime.call(new Date(instants[i]), undefined, { hour: "numeric", minute: "2-digit", timeZone: "America/New_York" })
      : realDate.call(new Date(instants[i]), undefined, { month: "short", day: "numeric", timeZone: "America/New_York" })],
];

describe("date labels", () => {
  it.each(labellers)("%s reads as the engine writes it", (_, label, expected) => {
    for (let i = 0; i < days.length; i += 1) expect(label(i)).toBe(expected(i));
  });

  it.each(labellers)("%s builds its formatters once, not once a label", (_, label) => {
    const built = formattersBuilt(() => {
      for (let i = 0; i < days.length; i += 1) label(i);
    });
    expect(built).toBeLessThanOrEqual(2);
  });

  it("a zone the engine refuses still falls back as before", () => {
    expect(dateInZone(new Date("2026-12-14T23:30:00Z"), "Not/AZone")).toBe("2026-12-14");
    expect(homeNoteTime("2026-12-14T09:05:00Z", "2026-12-14", "Not/AZone")).toBe(
      realDate.call(new Date("2026-12-14T09:05:00Z"), undefined, { month: "short", day: "numeric" }),
    );
  });

  it("an instant that is no date gives the texts it gave before", () => {
    expect(notesNoteTime("not a time")).toBe("");
    expect(homeNoteTime("not a time", "2026-12-14", "UTC")).toBe("");
    expect(friendsSinceLabel("not a time")).toBe("Friends");
    expect(dateInZone(new Date(Number.NaN), "UTC")).toBe("");
  });
});
