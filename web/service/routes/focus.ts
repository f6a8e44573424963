// Focus flights, the daily streak and the weekly friends leaderboard.
//
// A day counts for the streak when at least QUALIFY_SECONDS were focused on it
// (in the user's time zone) or an annual-leave day covers it. The streak runs
// back from today, or from yesterday while today does not count yet.
import { z } from "zod";
import { HttpError, numericParam, type Route } from "../http";
import {
  DEFAULT_ANNUAL_LEAVE,
  QUALIFY_SECONDS,
  addDays,
  dateInZone,
  displayName,
  isoWeekday,
  type ActiveFocus,
  type ServiceDb,
  type UserRecord,
} from "../state";
import { LIMITS, finiteNumber, isoDate, readBody, readQuery, text } from "../validation";

type Row = Record<string, any>;

function flightFrom(row: Row): ActiveFocus {
  return {
    id: row.id,
    userId: row.user_id,
    taskId: row.task_id,
    occurrenceId: row.occurrence_id,
    taskTitle: row.task_title,
    isRecurring: row.is_recurring === 1,
    status: row.status,
    startTime: row.start_time,
    elapsedSeconds: row.elapsed_seconds,
    plannedDurationSeconds: row.planned_duration_seconds,
    originCode: row.origin_code,
    originName: row.origin_name,
    originLat: row.origin_lat,
    originLng: row.origin_lng,
    destinationCode: row.destination_code,
    destinationName: row.destination_name,
    destinationLat: row.destination_lat,
    destinationLng: row.destination_lng,
    clientStartedAt: row.client_started_at,
  };
}

/** The user's flight in the air, if any. */
export function activeFlight(db: ServiceDb, userId: number): ActiveFocus | undefined {
  const row = db.q("SELECT * FROM focus_flights WHERE user_id = ?").get(userId) as Row | undefined;
  return row && flightFrom(row);
}

function putFlight(db: ServiceDb, flight: ActiveFocus): void {
  db.q(
    `INSERT OR REPLACE INTO focus_flights (user_id, id, task_id, occurrence_id, task_title, is_recurring, status, start_time,
       elapsed_seconds, planned_duration_seconds, origin_code, origin_name, origin_lat, origin_lng, destination_code,
       destination_name, destination_lat, destination_lng, client_started_at)
     VALUES (@userId, @id, @taskId, @occurrenceId, @taskTitle, @isRecurring, @status, @startTime, @elapsedSeconds,
       @plannedDurationSeconds, @originCode, @originName, @originLat, @originLng, @destinationCode, @destinationName,
       @destinationLat, @destinationLng, @clientStartedAt)`,
  ).run({ ...flight, isRecurring: flight.isRecurring ? 1 : 0 });
}

/** Seconds focused on a task occurrence by its owner. */
export function focusedOn(db: ServiceDb, userId: number, occurrenceId: number): number {
  const row = db.q("SELECT seconds FROM focus_task_seconds WHERE user_id = ? AND occurrence_id = ?").get(userId, occurrenceId) as
    | Row
    | undefined;
  return row?.seconds ?? 0;
}

/** Seconds focused on a date (the user's day). */
export function focusedSeconds(db: ServiceDb, userId: number, date: string): number {
  const row = db.q("SELECT seconds FROM focus_days WHERE user_id = ? AND date = ?").get(userId, date) as Row | undefined;
  return row?.seconds ?? 0;
}

function onLeave(db: ServiceDb, userId: number, date: string): boolean {
  return db.q("SELECT 1 FROM focus_leave WHERE user_id = ? AND date = ?").get(userId, date) !== undefined;
}

function leaveRemaining(db: ServiceDb, userId: number): number {
  const row = db.q("SELECT annual_leave_remaining FROM focus_users WHERE user_id = ?").get(userId) as Row | undefined;
  return row?.annual_leave_remaining ?? DEFAULT_ANNUAL_LEAVE;
}

/** Makes the user's focus record (with the default annual leave) if there is none. */
function focusUser(db: ServiceDb, userId: number): void {
  db.q("INSERT OR IGNORE INTO focus_users (user_id, annual_leave_remaining) VALUES (?, ?)").run(userId, DEFAULT_ANNUAL_LEAVE);
}

export function setLeaveRemaining(db: ServiceDb, userId: number, days: number): void {
  focusUser(db, userId);
  db.q("UPDATE focus_users SET annual_leave_remaining = ? WHERE user_id = ?").run(days, userId);
}

export function setFocusedSeconds(db: ServiceDb, userId: number, date: string, seconds: number): void {
  focusUser(db, userId);
  db.q("INSERT INTO focus_days (user_id, date, seconds) VALUES (?, ?, ?) ON CONFLICT DO UPDATE SET seconds = excluded.seconds").run(
    userId,
    date,
    seconds,
  );
}

export function addLeaveDate(db: ServiceDb, userId: number, date: string): void {
  focusUser(db, userId);
  db.q("INSERT OR IGNORE INTO focus_leave (user_id, date) VALUES (?, ?)").run(userId, date);
}

export function wireFocus(session: ActiveFocus): Record<string, unknown> {
  const { userId: _userId, ...fields } = session;
  return fields;
}

function today(db: ServiceDb, user: UserRecord): string {
  return dateInZone(db.now(), user.timezone);
}

export function streakOf(db: ServiceDb, user: UserRecord): Record<string, unknown> {
  const day = today(db, user);
  const seconds = (date: string) => focusedSeconds(db, user.id, date);
  const frozen = (date: string) => onLeave(db, user.id, date);
  const leave = leaveRemaining(db, user.id);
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
    leave > 0 && !counts(yesterday) && counts(addDays(day, -2)) ? { date: yesterday } : null;
  return {
    currentStreak: streak,
    qualifySeconds: QUALIFY_SECONDS,
    todaySeconds: seconds(day),
    qualifiedToday: seconds(day) >= QUALIFY_SECONDS,
    days,
    annualLeavePrompt: prompt,
    annualLeaveRemaining: leave,
  };
}

function weekTotal(db: ServiceDb, userId: number, monday: string): number {
  let total = 0;
  for (let i = 0; i < 7; i++) total += focusedSeconds(db, userId, addDays(monday, i));
  return total;
}

function activeOf(db: ServiceDb, user: UserRecord, id: number): ActiveFocus {
  const session = activeFlight(db, user.id);
  if (!session || session.id !== id) throw new HttpError(404, "Focus session not found.");
  return session;
}

/** How far a caller's count of focused seconds may run ahead of the service's clock. */
export const ELAPSED_SLACK_SECONDS = 60;

const SECONDS = "activeElapsedSeconds must be a number of seconds.";

/** PATCH …/pause, …/resume and …/stop. */
const elapsedBody = z.object({
  activeElapsedSeconds: z.number({ error: SECONDS }).min(0, { error: SECONDS }),
  cancelled: z.boolean().nullish(),
});

/**
 * The seconds a flight has been focused, as the caller counts them: never more
 * than the wall-clock time since the flight's start (and a little slack).
 */
function seconds(db: ServiceDb, session: ActiveFocus, raw: unknown): { spent: number; cancelled: boolean } {
  const b = readBody(elapsedBody, raw);
  const started = Date.parse(session.startTime);
  const since = Number.isNaN(started) ? 0 : Math.max(0, Math.floor((db.now().getTime() - started) / 1000));
  if (b.activeElapsedSeconds > since + ELAPSED_SLACK_SECONDS) {
    throw new HttpError(400, `activeElapsedSeconds must be at most the time since the flight started (${since.toLocaleString("en-US")} s).`);
  }
  return { spent: Math.floor(b.activeElapsedSeconds), cancelled: b.cancelled === true };
}

const cityCode = text(LIMITS.cityCode).nullish();
const cityName = text(LIMITS.cityName).nullish();
const latitude = finiteNumber(-90, 90).nullish();
const longitude = finiteNumber(-180, 180).nullish();

/** POST /focus-sessions: what the flight plan sends (its id, start and elapsed time are the service's). */
const flightBody = z.object({
  taskId: z.int().nullish(),
  occurrenceId: z.int().nullish(),
  taskTitle: text(LIMITS.flightTitle).nullish(),
  isRecurring: z.boolean().nullish(),
  plannedDurationSeconds: finiteNumber(0, LIMITS.plannedSeconds).nullish(),
  originCode: cityCode,
  originName: cityName,
  originLat: latitude,
  originLng: longitude,
  destinationCode: cityCode,
  destinationName: cityName,
  destinationLat: latitude,
  destinationLng: longitude,
  clientStartedAt: text(LIMITS.instant).nullish(),
});

const leaveBody = z.object({ date: isoDate("date must be a date (YYYY-MM-DD)."), use: z.boolean().nullish() });
const leaderboardQuery = z.object({ period: z.literal("week", { error: "period must be week." }).optional() });

const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const str = (v: unknown) => (typeof v === "string" ? v : "");
const idOrNull = (v: unknown) => (typeof v === "number" && Number.isInteger(v) ? v : null);

/** Starts a flight (also used by seeding). */
export function startFlight(db: ServiceDb, user: UserRecord, b: Record<string, unknown>, status: "active" | "paused" = "active"): ActiveFocus {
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
  putFlight(db, session);
  return session;
}

export const focusRoutes: Route[] = [
  {
    method: "GET",
    path: "/focus-sessions/active",
    handle({ db, user }) {
      const session = activeFlight(db, user.id);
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
      readQuery(leaderboardQuery, query);
      const day = today(db, user);
      const monday = addDays(day, 1 - isoWeekday(day));
      const people = [user.id, ...db.friendIds(user.id)].flatMap((id) => {
        const person = db.user(id);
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
      if (activeFlight(db, user.id)) throw new HttpError(409, "A focus flight is already in progress.");
      const fields: Record<string, unknown> = { ...readBody(flightBody, body) };
      if (db.forcedPlannedSeconds !== null) fields.plannedDurationSeconds = db.forcedPlannedSeconds;
      return wireFocus(startFlight(db, user, fields));
    },
  },
  ...(["pause", "resume"] as const).map(
    (action): Route => ({
      method: "PATCH",
      path: `/focus-sessions/:id/${action}`,
      handle(ctx) {
        const session = activeOf(ctx.db, ctx.user, numericParam(ctx, "id"));
        session.elapsedSeconds = seconds(ctx.db, session, ctx.body).spent;
        session.status = action === "pause" ? "paused" : "active";
        putFlight(ctx.db, session);
        return wireFocus(session);
      },
    }),
  ),
  {
    method: "PATCH",
    path: "/focus-sessions/:id/stop",
    handle(ctx) {
      const { db, user } = ctx;
      const session = activeOf(db, user, numericParam(ctx, "id"));
      const { spent, cancelled } = seconds(db, session, ctx.body);
      db.q("DELETE FROM focus_flights WHERE user_id = ?").run(user.id);
      if (!cancelled) {
        const day = today(db, user);
        setFocusedSeconds(db, user.id, day, focusedSeconds(db, user.id, day) + spent);
        if (session.occurrenceId !== null) {
          db.q(
            `INSERT INTO focus_task_seconds (user_id, occurrence_id, seconds) VALUES (?, ?, ?)
             ON CONFLICT DO UPDATE SET seconds = seconds + excluded.seconds`,
          ).run(user.id, session.occurrenceId, spent);
        }
      }
      return { stopped: true, id: session.id, elapsedSeconds: spent };
    },
  },
  {
    method: "POST",
    path: "/focus-sessions/streak/annual-leave",
    handle({ db, body, user }) {
      const b = readBody(leaveBody, body);
      if (b.use !== true) return streakOf(db, user);
      const day = today(db, user);
      if (b.date >= day || b.date < addDays(day, -7)) throw new HttpError(400, "Annual leave covers a missed day of the last week.");
      if (focusedSeconds(db, user.id, b.date) >= QUALIFY_SECONDS || onLeave(db, user.id, b.date)) {
        throw new HttpError(409, "That day already counts.");
      }
      const leave = leaveRemaining(db, user.id);
      if (leave <= 0) throw new HttpError(400, "No annual leave days left.");
      addLeaveDate(db, user.id, b.date);
      setLeaveRemaining(db, user.id, leave - 1);
      return streakOf(db, user);
    },
  },
];
