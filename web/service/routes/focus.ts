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
  leaveDates,
  leaveRemaining,
  streakFigures,
  putFlight,
  setFocusedSeconds,
  setLeaveRemaining,
  startFlight,
  weekBoard,
} from "../data/focus";

export function wireFocus(session: ActiveFocus): Record<string, unknown> {
  const { userId: _userId, ...fields } = session;
  return fields;
}

async function today(db: ServiceDb, user: UserRecord): Promise<string> {
  return dateInZone(db.now(), user.timezone);
}

export async function streakOf(db: ServiceDb, user: UserRecord): Promise<Record<string, unknown>> {
  const day = await today(db, user);
  const weekFrom = addDays(day, -6);
  const { qualified, leave: onLeave, leaveRemaining: leave, seconds: weekSeconds } = await streakFigures(db, user.id, QUALIFY_SECONDS, weekFrom);
  const frozen = (date: string) => onLeave.has(date);
  const counts = (date: string) => qualified.has(date) || frozen(date);

  let streak = 0;
  for (let date = counts(day) ? day : addDays(day, -1); counts(date); date = addDays(date, -1)) streak++;

  const days = [];
  for (let i = 6; i >= 0; i--) {
    const date = addDays(day, -i);
    const seconds = weekSeconds.get(date) ?? 0;
    days.push({ date, qualified: seconds >= QUALIFY_SECONDS, frozen: frozen(date), seconds });
  }
  const yesterday = addDays(day, -1);
  const prompt =
    leave > 0 && !counts(yesterday) && counts(addDays(day, -2)) ? { date: yesterday } : null;
  return {
    currentStreak: streak,
    qualifySeconds: QUALIFY_SECONDS,
    todaySeconds: days[days.length - 1].seconds,
    qualifiedToday: days[days.length - 1].seconds >= QUALIFY_SECONDS,
    days,
    annualLeavePrompt: prompt,
    annualLeaveRemaining: leave,
  };
}

async function activeOf(db: ServiceDb, user: UserRecord, id: number): Promise<ActiveFocus> {
  const session = await activeFlight(db, user.id);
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
async function seconds(db: ServiceDb, session: ActiveFocus, raw: unknown): Promise<{ spent: number; counted: number; cancelled: boolean }> {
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
    async handle({ db, user }) {
      const session = await activeFlight(db, user.id);
      return session ? wireFocus(session) : null;
    },
  },
  {
    method: "GET",
    path: "/focus-sessions/streak",
    async handle({ db, user }) {
      return await streakOf(db, user);
    },
  },
  {
    method: "GET",
    path: "/focus-sessions/leaderboard",
    async handle({ db, query, user }) {
      readQuery(leaderboardQuery, query);
      const day = await today(db, user);
      const monday = addDays(day, 1 - isoWeekday(day));
      const rows = await weekBoard(db, user.id, monday);
      rows.sort((a, b) => b.total - a.total || displayName(a.person).localeCompare(displayName(b.person)));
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
    async handle({ db, body, user }) {
      if (await activeFlight(db, user.id)) throw new HttpError(409, "A focus flight is already in progress.");
      const fields: Record<string, unknown> = { ...readBody(flightBody, body) };
      if (db.forcedPlannedSeconds !== null) fields.plannedDurationSeconds = db.forcedPlannedSeconds;
      return wireFocus(await startFlight(db, user, fields));
    },
  },
  ...(["pause", "resume"] as const).map(
    (action): Route => ({
      method: "PATCH",
      path: `/focus-sessions/:id/${action}`,
      async handle(ctx) {
        const session = await activeOf(ctx.db, ctx.user, numericParam(ctx, "id"));
        session.elapsedSeconds = (await seconds(ctx.db, session, ctx.body)).spent;
        session.status = action === "pause" ? "paused" : "active";
        await putFlight(ctx.db, session);
        return wireFocus(session);
      },
    }),
  ),
  {
    method: "PATCH",
    path: "/focus-sessions/:id/stop",
    async handle(ctx) {
      const { db, user } = ctx;
      const session = await activeOf(db, user, numericParam(ctx, "id"));
      const { counted, cancelled } = await seconds(db, session, ctx.body);
      await endFlight(db, user.id);
      if (!cancelled) {
        const day = await today(db, user);
        await setFocusedSeconds(db, user.id, day, await focusedSeconds(db, user.id, day) + counted);
        if (session.occurrenceId !== null) {
          await addTaskSeconds(db, user.id, session.occurrenceId, counted);
        }
      }
      return { stopped: true, id: session.id, elapsedSeconds: counted };
    },
  },
  {
    method: "POST",
    path: "/focus-sessions/streak/annual-leave",
    async handle({ db, body, user }) {
      const b = readBody(leaveBody, body);
      if (b.use !== true) return await streakOf(db, user);
      const day = await today(db, user);
      if (b.date >= day || b.date < addDays(day, -7)) throw new HttpError(400, "Annual leave covers a missed day of the last week.");
      if (await focusedSeconds(db, user.id, b.date) >= QUALIFY_SECONDS || (await leaveDates(db, user.id)).has(b.date)) {
        throw new HttpError(409, "That day already counts.");
      }
      const leave = await leaveRemaining(db, user.id);
      if (leave <= 0) throw new HttpError(400, "No annual leave days left.");
      await addLeaveDate(db, user.id, b.date);
      await setLeaveRemaining(db, user.id, leave - 1);
      return await streakOf(db, user);
    },
  },
];
