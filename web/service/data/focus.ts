// Focus as the service keeps it: the flight in the air, seconds per day and
// per task occurrence, annual leave.
import {
  DEFAULT_ANNUAL_LEAVE,
  addDays,
  type ActiveFocus,
  type ServiceDb,
  type UserRecord,
} from "../state";
import { userFrom } from "./users";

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
export async function activeFlight(db: ServiceDb, userId: number): Promise<ActiveFocus | undefined> {
  const row = await db.q("SELECT * FROM focus_flights WHERE user_id = ?").get(userId) as Row | undefined;
  return row && flightFrom(row);
}

export async function putFlight(db: ServiceDb, flight: ActiveFocus): Promise<void> {
  await db.q("DELETE FROM focus_flights WHERE user_id = ?").run(flight.userId);
  await db.q(
    `INSERT INTO focus_flights (user_id, id, task_id, occurrence_id, task_title, is_recurring, status, start_time,
       elapsed_seconds, planned_duration_seconds, origin_code, origin_name, origin_lat, origin_lng, destination_code,
       destination_name, destination_lat, destination_lng, client_started_at)
     VALUES (@userId, @id, @taskId, @occurrenceId, @taskTitle, @isRecurring, @status, @startTime, @elapsedSeconds,
       @plannedDurationSeconds, @originCode, @originName, @originLat, @originLng, @destinationCode, @destinationName,
       @destinationLat, @destinationLng, @clientStartedAt)`,
  ).run(flight);
}

/** Seconds focused on a task occurrence by its owner. */
export async function focusedOn(db: ServiceDb, userId: number, occurrenceId: number): Promise<number> {
  const row = await db.q("SELECT seconds FROM focus_task_seconds WHERE user_id = ? AND occurrence_id = ?").get(userId, occurrenceId) as
    | Row
    | undefined;
  return row?.seconds ?? 0;
}

/** Seconds focused on a date (the user's day). */
export async function focusedSeconds(db: ServiceDb, userId: number, date: string): Promise<number> {
  const row = await db.q("SELECT seconds FROM focus_days WHERE user_id = ? AND date = ?").get(userId, date) as Row | undefined;
  return row?.seconds ?? 0;
}

/** What the streak is made of, read at once. */
export interface StreakFigures {
  /** The dates focused long enough to count. */
  qualified: Set<string>;
  /** The dates taken as leave. */
  leave: Set<string>;
  /** Leave days left. */
  leaveRemaining: number;
  /** Seconds focused on each date from `from` on (dates without a row are not listed). */
  seconds: Map<string, number>;
}

/** The streak's figures in one statement: the days that count, the leave taken and left, and the seconds of each day since `from`. */
export async function streakFigures(db: ServiceDb, userId: number, qualify: number, from: string): Promise<StreakFigures> {
  const rows = await db
    .q(
      `SELECT 'day' AS kind, date, seconds FROM focus_days WHERE user_id = @user AND (seconds >= @qualify OR date >= @from)
       UNION ALL SELECT 'leave' AS kind, date, NULL FROM focus_leave WHERE user_id = @user
       UNION ALL SELECT 'left' AS kind, NULL, annual_leave_remaining FROM focus_users WHERE user_id = @user`,
    )
    .all({ user: userId, qualify, from });
  const figures: StreakFigures = { qualified: new Set(), leave: new Set(), leaveRemaining: DEFAULT_ANNUAL_LEAVE, seconds: new Map() };
  for (const row of rows) {
    if (row.kind === "leave") figures.leave.add(row.date);
    else if (row.kind === "left") figures.leaveRemaining = row.seconds;
    else {
      if (row.seconds >= qualify) figures.qualified.add(row.date);
      if (row.date >= from) figures.seconds.set(row.date, row.seconds);
    }
  }
  return figures;
}

/** The dates the user took as leave. */
export async function leaveDates(db: ServiceDb, userId: number): Promise<Set<string>> {
  return new Set((await db.q("SELECT date FROM focus_leave WHERE user_id = ?").all(userId)).map((r) => r.date as string));
}

export async function onLeave(db: ServiceDb, userId: number, date: string): Promise<boolean> {
  return await db.q("SELECT 1 FROM focus_leave WHERE user_id = ? AND date = ?").get(userId, date) !== undefined;
}

export async function leaveRemaining(db: ServiceDb, userId: number): Promise<number> {
  const row = await db.q("SELECT annual_leave_remaining FROM focus_users WHERE user_id = ?").get(userId) as Row | undefined;
  return row?.annual_leave_remaining ?? DEFAULT_ANNUAL_LEAVE;
}

/** Makes the user's focus record (with the default annual leave) if there is none. */
async function focusUser(db: ServiceDb, userId: number): Promise<void> {
  await db.q("INSERT INTO focus_users (user_id, annual_leave_remaining) VALUES (?, ?) ON CONFLICT DO NOTHING").run(userId, DEFAULT_ANNUAL_LEAVE);
}

export async function setLeaveRemaining(db: ServiceDb, userId: number, days: number): Promise<void> {
  await focusUser(db, userId);
  await db.q("UPDATE focus_users SET annual_leave_remaining = ? WHERE user_id = ?").run(days, userId);
}

export async function setFocusedSeconds(db: ServiceDb, userId: number, date: string, seconds: number): Promise<void> {
  await focusUser(db, userId);
  await db.q("INSERT INTO focus_days (user_id, date, seconds) VALUES (?, ?, ?) ON CONFLICT (user_id, date) DO UPDATE SET seconds = excluded.seconds").run(
    userId,
    date,
    seconds,
  );
}

export async function addLeaveDate(db: ServiceDb, userId: number, date: string): Promise<void> {
  await focusUser(db, userId);
  await db.q("INSERT INTO focus_leave (user_id, date) VALUES (?, ?) ON CONFLICT DO NOTHING").run(userId, date);
}

/**
 * The week's board in one statement: the user and each friend (in the order
 * the friendships were made), with the seconds focused on each day of the
 * week from `monday`, summed here day by day as the days come.
 */
export async function weekBoard(db: ServiceDb, userId: number, monday: string): Promise<{ person: UserRecord; total: number }[]> {
  const days = Array.from({ length: 7 }, (_, i) => addDays(monday, i));
  const rows = await db
    .q(
      `SELECT users.*, 0 AS board_place, focus_days.date AS board_date, focus_days.seconds AS board_seconds
       FROM users
       LEFT JOIN focus_days ON focus_days.user_id = users.id AND focus_days.date IN (@d0, @d1, @d2, @d3, @d4, @d5, @d6)
       WHERE users.id = @user
       UNION ALL
       SELECT users.*, friendships.${db.insertionOrder} AS board_place, focus_days.date AS board_date, focus_days.seconds AS board_seconds
       FROM friendships
       JOIN users ON users.id = CASE WHEN friendships.a = @user THEN friendships.b ELSE friendships.a END
       LEFT JOIN focus_days ON focus_days.user_id = users.id AND focus_days.date IN (@d0, @d1, @d2, @d3, @d4, @d5, @d6)
       WHERE friendships.a = @user OR friendships.b = @user
       ORDER BY board_place, board_date`,
    )
    .all({ user: userId, d0: days[0], d1: days[1], d2: days[2], d3: days[3], d4: days[4], d5: days[5], d6: days[6] });
  const board: { person: UserRecord; total: number }[] = [];
  let place: unknown;
  for (const row of rows) {
    if (board.length === 0 || row.board_place !== place) {
      place = row.board_place;
      board.push({ person: userFrom(row), total: 0 });
    }
    if (row.board_seconds !== null) board[board.length - 1].total += row.board_seconds;
  }
  return board;
}

const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const str = (v: unknown) => (typeof v === "string" ? v : "");
const idOrNull = (v: unknown) => (typeof v === "number" && Number.isInteger(v) ? v : null);

/** Starts a flight (also used by seeding). */
export async function startFlight(db: ServiceDb, user: UserRecord, b: Record<string, unknown>, status: "active" | "paused" = "active"): Promise<ActiveFocus> {
  const session: ActiveFocus = {
    id: typeof b.id === "number" ? b.id : await db.id(),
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
  await putFlight(db, session);
  return session;
}


/** Lands (or drops) the user's flight. */
export async function endFlight(db: ServiceDb, userId: number): Promise<void> {
  await db.q("DELETE FROM focus_flights WHERE user_id = ?").run(userId);
}

/** Adds seconds focused on a task occurrence. */
export async function addTaskSeconds(db: ServiceDb, userId: number, occurrenceId: number, seconds: number): Promise<void> {
  await db.q(
    `INSERT INTO focus_task_seconds (user_id, occurrence_id, seconds) VALUES (?, ?, ?)
     ON CONFLICT (user_id, occurrence_id) DO UPDATE SET seconds = focus_task_seconds.seconds + excluded.seconds`,
  ).run(userId, occurrenceId, seconds);
}

/** Seconds focused from `from` to `to` (dates, both included). */
export async function focusedBetween(db: ServiceDb, userId: number, from: string, to: string): Promise<number> {
  return (await db.q("SELECT coalesce(sum(seconds), 0) AS s FROM focus_days WHERE user_id = ? AND date >= ? AND date <= ?").get(userId, from, to) as { s: number }).s;
}
