// Focus flights, the daily streak and the weekly friends leaderboard.
//
// A day counts for the streak when at least QUALIFY_SECONDS were focused on it
// (in the user's time zone) or an annual-leave day covers it. The streak runs
// back from today, or from yesterday while today does not count yet.
import { HttpError, bodyObject, numericParam, type Route } from "../http";
import {
  QUALIFY_SECONDS,
  addDays,
  dateInZone,
  displayName,
  isIsoDate,
  isoWeekday,
  type ActiveFocus,
  type FakeDb,
  type FakeUser,
} from "../state";

export function wireFocus(session: ActiveFocus): Record<string, unknown> {
  const { userId: _userId, ...fields } = session;
  return fields;
}

function today(db: FakeDb, user: FakeUser): string {
  return dateInZone(db.now(), user.timezone);
}

export function streakOf(db: FakeDb, user: FakeUser): Record<string, unknown> {
  const record = db.focusRecord(user.id);
  const day = today(db, user);
  const seconds = (date: string) => record.days[date] ?? 0;
  const frozen = (date: string) => record.leaveDates.includes(date);
  const counts = (date: string) => seconds(date) >= QUALIFY_SECONDS || frozen(date);

  let streak = 0;
  for (let date = counts(day) ? day : addDays(day, -1); counts(date); date = addDays(date, -1)) streak++;

  const days = [];
  for (let i = 6; i >= 0; i--) {
    const date = addDays(day, -i);
    days.push({ date, qualified: seconds(date) >= QUALIFY_SECONDS, frozen: frozen(date), seconds: seconds(date) });
  }
  const yesterday = addDays(day, -1);
  const prompt =
    record.annualLeaveRemaining > 0 && !counts(yesterday) && counts(addDays(day, -2)) ? { date: yesterday } : null;
  return {
    currentStreak: streak,
    qualifySeconds: QUALIFY_SECONDS,
    todaySeconds: seconds(day),
    qualifiedToday: seconds(day) >= QUALIFY_SECONDS,
    days,
    annualLeavePrompt: prompt,
    annualLeaveRemaining: record.annualLeaveRemaining,
  };
}

function weekTotal(db: FakeDb, userId: number, monday: string): number {
  const days = db.focusRecord(userId).days;
  let total = 0;
  for (let i = 0; i < 7; i++) total += days[addDays(monday, i)] ?? 0;
  return total;
}

function activeOf(db: FakeDb, user: FakeUser, id: number): ActiveFocus {
  const session = db.focusActive.get(user.id);
  if (!session || session.id !== id) throw new HttpError(404, "Focus session not found.");
  return session;
}

function seconds(body: Record<string, unknown>): number {
  const n = body.activeElapsedSeconds;
  if (typeof n !== "number" || !Number.isFinite(n) || n < 0) {
    throw new HttpError(400, "activeElapsedSeconds must be a number of seconds.");
  }
  return Math.floor(n);
}

const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const str = (v: unknown) => (typeof v === "string" ? v : "");
const idOrNull = (v: unknown) => (typeof v === "number" && Number.isInteger(v) ? v : null);

/** Starts a flight (also used by seeding). */
export function startFlight(db: FakeDb, user: FakeUser, b: Record<string, unknown>, status: "active" | "paused" = "active"): ActiveFocus {
  const session: ActiveFocus = {
    id: typeof b.id === "number" ? b.id : db.id(),
    userId: user.id,
    taskId: idOrNull(b.taskId),
    occurrenceId: idOrNull(b.occurrenceId),
    taskTitle: str(b.taskTitle) || "Focus",
    isRecurring: b.isRecurring === true,
    status,
    startTime: typeof b.startTime === "string" ? b.startTime : db.now().toISOString(),
    elapsedSeconds: num(b.elapsedSeconds),
    plannedDurationSeconds: num(b.plannedDurationSeconds),
    originCode: str(b.originCode),
    originName: str(b.originName),
    originLat: num(b.originLat),
    originLng: num(b.originLng),
    destinationCode: str(b.destinationCode),
    destinationName: str(b.destinationName),
    destinationLat: num(b.destinationLat),
    destinationLng: num(b.destinationLng),
    clientStartedAt: typeof b.clientStartedAt === "string" ? b.clientStartedAt : null,
  };
  db.focusActive.set(user.id, session);
  return session;
}

/**
 * A planned length that every new flight gets instead of the one it asks for,
 * set through the control API so that a test can wait for a landing.
 */
const forcedPlannedSeconds = new WeakMap<FakeDb, number>();

export function forcePlannedSeconds(db: FakeDb, seconds: number | null): void {
  if (seconds === null) forcedPlannedSeconds.delete(db);
  else forcedPlannedSeconds.set(db, seconds);
}

export const focusRoutes: Route[] = [
  {
    method: "GET",
    path: "/focus-sessions/active",
    handle({ db, user }) {
      const session = db.focusActive.get(user.id);
      return session ? wireFocus(session) : null;
    },
  },
  {
    method: "GET",
    path: "/focus-sessions/streak",
    handle({ db, user }) {
      return streakOf(db, user);
    },
  },
  {
    method: "GET",
    path: "/focus-sessions/leaderboard",
    handle({ db, query, user }) {
      const period = query.get("period") ?? "week";
      if (period !== "week") throw new HttpError(400, "period must be week.");
      const day = today(db, user);
      const monday = addDays(day, 1 - isoWeekday(day));
      const people = [user.id, ...db.friendIds(user.id)].flatMap((id) => {
        const person = db.users.get(id);
        return person ? [person] : [];
      });
      const rows = people
        .map((person) => ({ person, total: weekTotal(db, person.id, monday) }))
        .sort((a, b) => b.total - a.total || displayName(a.person).localeCompare(displayName(b.person)));
      const entries = rows.map((row, index) => ({
        userId: row.person.id,
        rank: index > 0 && rows[index - 1].total === row.total ? 0 : index + 1,
        displayName: displayName(row.person),
        isCurrentUser: row.person.id === user.id,
        totalSeconds: row.total,
      }));
      // Ties share the rank of the first row with that total.
      for (let i = 0; i < entries.length; i++) if (entries[i].rank === 0) entries[i].rank = entries[i - 1].rank;
      return { period: "week", weekStart: monday, entries };
    },
  },
  {
    method: "POST",
    path: "/focus-sessions",
    handle({ db, body, user }) {
      if (db.focusActive.has(user.id)) throw new HttpError(409, "A focus flight is already in progress.");
      const b = bodyObject(body);
      const { id: _ignored, elapsedSeconds: _e, startTime: _s, ...fields } = b;
      const forced = forcedPlannedSeconds.get(db);
      if (forced !== undefined) fields.plannedDurationSeconds = forced;
      return wireFocus(startFlight(db, user, fields));
    },
  },
  {
    method: "PATCH",
    path: "/focus-sessions/:id/pause",
    handle(ctx) {
      const session = activeOf(ctx.db, ctx.user, numericParam(ctx, "id"));
      session.elapsedSeconds = seconds(bodyObject(ctx.body));
      session.status = "paused";
      return wireFocus(session);
    },
  },
  {
    method: "PATCH",
    path: "/focus-sessions/:id/resume",
    handle(ctx) {
      const session = activeOf(ctx.db, ctx.user, numericParam(ctx, "id"));
      session.elapsedSeconds = seconds(bodyObject(ctx.body));
      session.status = "active";
      return wireFocus(session);
    },
  },
  {
    method: "PATCH",
    path: "/focus-sessions/:id/stop",
    handle(ctx) {
      const { db, user } = ctx;
      const session = activeOf(db, user, numericParam(ctx, "id"));
      const b = bodyObject(ctx.body);
      const spent = seconds(b);
      db.focusActive.delete(user.id);
      if (b.cancelled !== true) {
        const record = db.focusRecord(user.id);
        const day = today(db, user);
        record.days[day] = (record.days[day] ?? 0) + spent;
        if (session.occurrenceId !== null) {
          const key = String(session.occurrenceId);
          record.byOccurrence[key] = (record.byOccurrence[key] ?? 0) + spent;
        }
      }
      return { stopped: true, id: session.id, elapsedSeconds: spent };
    },
  },
  {
    method: "POST",
    path: "/focus-sessions/streak/annual-leave",
    handle({ db, body, user }) {
      const b = bodyObject(body);
      if (!isIsoDate(b.date)) throw new HttpError(400, "date must be a date (YYYY-MM-DD).");
      if (b.use !== true) return streakOf(db, user);
      const record = db.focusRecord(user.id);
      const day = today(db, user);
      if (b.date >= day || b.date < addDays(day, -7)) throw new HttpError(400, "Annual leave covers a missed day of the last week.");
      if ((record.days[b.date] ?? 0) >= QUALIFY_SECONDS || record.leaveDates.includes(b.date)) {
        throw new HttpError(409, "That day already counts.");
      }
      if (record.annualLeaveRemaining <= 0) throw new HttpError(400, "No annual leave days left.");
      record.leaveDates.push(b.date);
      record.annualLeaveRemaining -= 1;
      return streakOf(db, user);
    },
  },
];
