// Focus flights, the daily streak and the weekly friends leaderboard.
//
// A day counts for the streak when at least QUALIFY_SECONDS were focused on it
// (in the user's time zone) or an annual-leave day covers it. The streak runs
// back from today, or from yesterday while today does not count yet.
import { z } from "zod";
import { HttpError, numericParam, type Route } from "../http";
import {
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
import {
  activeFlight,
  addLeaveDate,
  addTaskSeconds,
  endFlight,
  focusedSeconds,
  leaveRemaining,
  onLeave,
  putFlight,
  setFocusedSeconds,
  setLeaveRemaining,
  startFlight,
  weekTotal,
} from "../data/focus";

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
 * `counted` is what a landing adds to the day: the slack only spares a caller
 * whose clock runs a little ahead a refusal, it adds no seconds, so flights
 * one after the other never count more than the time they span.
 */
function seconds(db: ServiceDb, session: ActiveFocus, raw: unknown): { spent: number; counted: number; cancelled: boolean } {
  const b = readBody(elapsedBody, raw);
  const started = Date.parse(session.startTime);
  const since = Number.isNaN(started) ? 0 : Math.max(0, Math.floor((db.now().getTime() - started) / 1000));
  if (b.activeElapsedSeconds > since + ELAPSED_SLACK_SECONDS) {
    throw new HttpError(400, `activeElapsedSeconds must be at most the time since the flight started (${since.toLocaleString("en-US")} s).`);
  }
  const spent = Math.floor(b.activeElapsedSeconds);
  return { spent, counted: Math.min(spent, since), cancelled: b.cancelled === true };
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
      const { counted, cancelled } = seconds(db, session, ctx.body);
      endFlight(db, user.id);
      if (!cancelled) {
        const day = today(db, user);
        setFocusedSeconds(db, user.id, day, focusedSeconds(db, user.id, day) + counted);
        if (session.occurrenceId !== null) {
          addTaskSeconds(db, user.id, session.occurrenceId, counted);
        }
      }
      return { stopped: true, id: session.id, elapsedSeconds: counted };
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
