// The control API under /__control/: what tests and journeys use to set a
// test service up and to look at what the client sent. See ../README.md.
import { HttpError, bodyObject } from "../http";
import type { RecordedRequest } from "../server";
import { createTask } from "../data/tasks";
import { readTaskBody } from "../task-input";
import { addLeaveDate, setFocusedSeconds, setLeaveRemaining, startFlight } from "../data/focus";
import { sendRequest } from "../data/friends";
import { createNote } from "../data/notes";
import { seedEntities, seedEntitySettings } from "./entities";
import { saveVoiceAllowance, voiceAllowance } from "../data/assistant";
import { controlJournalLink, seedJournal } from "./journal";
import { tableRows } from "../data/tables";
import { DEFAULT_ANNUAL_LEAVE, wireUser, type ServiceDb, type ServiceSettings, type UserRecord } from "../state";
import { mapInOrder } from "../data/database";

export interface Rule {
  id: number;
  /** HTTP method, or "*" for any. */
  method: string;
  /** Path under /api; ":name" matches one segment, a final "*" any rest. */
  path: string;
  /** Wait this long before answering. */
  delayMs: number;
  /** Drop the connection without a reply. */
  fail: boolean;
  /** Answer this status instead of the route's reply. */
  status: number | null;
  /** The body sent with `status` (JSON); an error envelope when absent. */
  body: unknown;
  /** How many more requests it applies to; null for every one. */
  remaining: number | null;
}

export interface ControlState {
  db: ServiceDb;
  rules: Rule[];
  requests: RecordedRequest[];
  nextRuleId: number;
}

export function pathMatches(pattern: string, path: string): boolean {
  const want = pattern.split("/");
  const have = path.split("/");
  for (let i = 0; i < want.length; i++) {
    if (want[i] === "*" && i === want.length - 1) return true;
    if (i >= have.length) return false;
    if (want[i].startsWith(":") ? have[i] === "" : want[i] !== have[i]) return false;
  }
  return want.length === have.length;
}

/** The rule that applies to this request, counted as used. */
export function takeRule(control: ControlState, method: string, path: string): Rule | null {
  const rule = control.rules.find(
    (r) => (r.method === "*" || r.method === method) && pathMatches(r.path, path) && (r.remaining === null || r.remaining > 0),
  );
  if (!rule) return null;
  if (rule.remaining !== null) rule.remaining -= 1;
  return rule;
}

function addRule(control: ControlState, raw: unknown): Rule {
  const b = bodyObject(raw);
  if (typeof b.path !== "string" || !b.path.startsWith("/")) throw new HttpError(400, "path must begin with /.");
  const times = b.times ?? b.count;
  const rule: Rule = {
    id: control.nextRuleId++,
    method: typeof b.method === "string" ? b.method.toUpperCase() : "*",
    path: b.path.split("?")[0],
    delayMs: typeof b.delayMs === "number" && b.delayMs > 0 ? b.delayMs : 0,
    fail: b.fail === true,
    status: typeof b.status === "number" ? b.status : null,
    body: b.body,
    remaining: typeof times === "number" ? times : null,
  };
  if (!rule.fail && rule.status === null && rule.delayMs === 0) {
    throw new HttpError(400, "A rule needs fail, status or delayMs.");
  }
  control.rules.push(rule);
  return rule;
}

async function seedUsers(db: ServiceDb, list: unknown): Promise<UserRecord[]> {
  if (list === undefined) return [];
  if (!Array.isArray(list)) throw new HttpError(400, "users must be a list.");
  return mapInOrder(list, async (item) => {
    const u = bodyObject(item);
    if (typeof u.email !== "string") throw new HttpError(400, "Each seeded user needs an email.");
    return await db.addUser(u as Parameters<ServiceDb["addUser"]>[0]);
  });
}

async function seedTasks(db: ServiceDb, list: unknown): Promise<number[]> {
  if (list === undefined) return [];
  if (!Array.isArray(list)) throw new HttpError(400, "tasks must be a list.");
  return mapInOrder(list, async (item) => {
    const t = bodyObject(item);
    const owner = await db.userRef(t.owner);
    const wire = {
      title: t.title,
      description: t.description,
      notes: t.notes,
      due_date: t.dueDate,
      due_time: t.dueTime,
      reminder_date: t.reminderDate,
      reminder_time: t.reminderTime,
      frequency: t.frequency ?? "",
      days_of_week: t.daysOfWeek,
      day_of_month: t.dayOfMonth,
      status: t.status,
      tags: t.tags,
      task_type_id: t.taskTypeId,
      participant_ids: Array.isArray(t.participants) ? await mapInOrder(t.participants, async (p) => (await db.userRef(p)).id) : undefined,
    };
    return (await createTask(db, owner, await readTaskBody(db, owner, wire))).id;
  });
}

async function seedFriends(db: ServiceDb, list: unknown): Promise<void> {
  if (list === undefined) return;
  if (!Array.isArray(list)) throw new HttpError(400, "friends must be a list.");
  for (const item of list) {
    if (Array.isArray(item)) await db.addFriendship((await db.userRef(item[0])).id, (await db.userRef(item[1])).id);
    else {
      const f = bodyObject(item);
      await db.addFriendship((await db.userRef(f.a)).id, (await db.userRef(f.b)).id, typeof f.since === "string" ? f.since : undefined);
    }
  }
}

async function seedRequests(db: ServiceDb, list: unknown): Promise<number[]> {
  if (list === undefined) return [];
  if (!Array.isArray(list)) throw new HttpError(400, "friendRequests must be a list.");
  return mapInOrder(list, async (item) => {
    const r = bodyObject(item);
    return (await sendRequest(db, await db.userRef(r.from), await db.userRef(r.to))).id;
  });
}

async function seedFocus(db: ServiceDb, list: unknown): Promise<void> {
  if (list === undefined) return;
  if (!Array.isArray(list)) throw new HttpError(400, "focus must be a list.");
  for (const item of list) {
    const f = bodyObject(item);
    const user = await db.userRef(f.user);
    if (f.days !== undefined) {
      for (const [date, seconds] of Object.entries(bodyObject(f.days))) await setFocusedSeconds(db, user.id, date, Number(seconds));
    }
    if (Array.isArray(f.leaveDates)) for (const date of f.leaveDates) await addLeaveDate(db, user.id, String(date));
    if (typeof f.annualLeaveRemaining === "number") await setLeaveRemaining(db, user.id, f.annualLeaveRemaining);
    if (f.active !== undefined && f.active !== null) {
      const a = bodyObject(f.active);
      await startFlight(db, user, a, a.status === "paused" ? "paused" : "active");
    }
  }
}

async function seedNotes(db: ServiceDb, list: unknown): Promise<number[]> {
  if (list === undefined) return [];
  if (!Array.isArray(list)) throw new HttpError(400, "notes must be a list.");
  return mapInOrder(list, async (item) => {
    const n = bodyObject(item);
    const instant = (value: unknown, name: string): string | undefined => {
      if (value === undefined) return undefined;
      if (typeof value !== "string" || Number.isNaN(Date.parse(value))) throw new HttpError(400, `${name} must be an ISO 8601 instant.`);
      return new Date(value).toISOString();
    };
    const note = await createNote(db, await db.userRef(n.owner), {
      title: typeof n.title === "string" && n.title.trim() !== "" ? n.title.trim() : null,
      body: typeof n.body === "string" ? n.body : "",
      createdAt: instant(n.createdAt, "createdAt"),
      updatedAt: instant(n.updatedAt, "updatedAt"),
      taskCount: typeof n.taskCount === "number" ? n.taskCount : 0,
      scanned: n.scanned === true,
    });
    return note.id;
  });
}

async function seedVoice(db: ServiceDb, list: unknown): Promise<void> {
  if (list === undefined) return;
  if (!Array.isArray(list)) throw new HttpError(400, "voice must be a list.");
  for (const item of list) {
    const v = bodyObject(item);
    const userId = (await db.userRef(v.user)).id;
    const allowance = await voiceAllowance(db, userId);
    for (const field of ["usedSeconds", "limitSeconds"] as const) {
      const value = v[field];
      if (value === undefined) continue;
      if (typeof value !== "number" || !Number.isFinite(value)) throw new HttpError(400, `${field} must be a number.`);
      allowance[field] = value;
    }
    await saveVoiceAllowance(db, userId, allowance);
  }
}

/** Every row of a table as JSON, with the columns named as the records name them. */
async function rowsOf(db: ServiceDb, table: string, order = db.insertionOrder): Promise<Record<string, unknown>[]> {
  const camel = (name: string) => name.replace(/_(\w)/g, (_, c: string) => c.toUpperCase());
  return (await tableRows(db, table, order)).map((row) =>
    Object.fromEntries(Object.entries(row).map(([name, value]) => [camel(name), value])),
  );
}

/** Lists of rows grouped into an object by user id. */
function byUser<T>(rows: Record<string, unknown>[], value: (row: Record<string, unknown>) => T): Record<string, T[]> {
  const out: Record<string, T[]> = {};
  for (const row of rows) (out[String(row.userId)] ??= []).push(value(row));
  return out;
}

/** The whole state, for checks (GET /__control/state). */
async function wholeState(db: ServiceDb): Promise<Record<string, unknown>> {
  const focus: Record<string, { days: Record<string, number>; leaveDates: string[]; annualLeaveRemaining: number; byOccurrence: Record<string, number> }> = {};
  const record = (userId: unknown) => (focus[String(userId)] ??= { days: {}, leaveDates: [], annualLeaveRemaining: DEFAULT_ANNUAL_LEAVE, byOccurrence: {} });
  for (const row of await rowsOf(db, "focus_users", "user_id")) record(row.userId).annualLeaveRemaining = row.annualLeaveRemaining as number;
  for (const row of await rowsOf(db, "focus_days", "user_id, date")) record(row.userId).days[row.date as string] = row.seconds as number;
  for (const row of await rowsOf(db, "focus_leave", "user_id, date")) record(row.userId).leaveDates.push(row.date as string);
  for (const row of await rowsOf(db, "focus_task_seconds", "user_id, occurrence_id")) {
    record(row.userId).byOccurrence[String(row.occurrenceId)] = row.seconds as number;
  }
  const journalLinks = await rowsOf(db, "journal_entities");
  const entityJson = (row: Record<string, unknown>) => ({
    ...row,
    aliases: JSON.parse(row.aliases as string),
    summaries: JSON.parse(row.summaries as string),
    mentions: JSON.parse(row.mentions as string),
  });
  return {
    users: (await db.allUsers()).map(wireUser),
    tasks: (await rowsOf(db, "tasks", "id")).map((row) => ({ ...row, tags: JSON.parse(row.tags as string) })),
    friendships: await rowsOf(db, "friendships"),
    friendRequests: await rowsOf(db, "friend_requests", "id"),
    focusActive: (await rowsOf(db, "focus_flights", "user_id")).map((row) => ({ ...row, isRecurring: row.isRecurring === 1 })),
    focus,
    notes: await rowsOf(db, "notes", "id"),
    journal: (await rowsOf(db, "journal_entries")).map((row) => ({
      ...row,
      entityIds: journalLinks.filter((l) => l.userId === row.userId && l.date === row.date).map((l) => l.entityId),
    })),
    entities: (await rowsOf(db, "entities", "id")).map(entityJson),
    entityLinks: await rowsOf(db, "entity_links"),
    entitySettings: Object.fromEntries(
      (await rowsOf(db, "entity_settings", "user_id")).map((row) => [String(row.userId), { autoCreate: row.autoCreate === 1, limit: row.entityLimit }]),
    ),
    rejectedEntities: byUser(await rowsOf(db, "rejected_entities"), (row) => row.name as string),
    voice: Object.fromEntries(
      (await rowsOf(db, "voice_usage", "user_id")).map((row) => [String(row.userId), { usedSeconds: row.usedSeconds, limitSeconds: row.limitSeconds }]),
    ),
    noteSuggestions: await rowsOf(db, "note_suggestions", "id"),
    assistantMessages: byUser(await rowsOf(db, "assistant_messages", "id"), (row) => ({ role: row.role, content: row.content, createdAt: row.createdAt })),
    entityAdditions: byUser(await rowsOf(db, "entity_additions", "user_id, day"), (row) => ({ day: row.day, count: row.count })),
    journalUnlinked: await rowsOf(db, "journal_unlinked", "user_id, date, entity_id"),
  };
}

/** Answers one control call; returns the JSON reply. */
export async function handleControl(control: ControlState, method: string, path: string, body: unknown, reset: () => Promise<void>): Promise<unknown> {
  const { db } = control;
  const route = `${method} ${path.replace(/\/+$/, "")}`;
  switch (route) {
    case "POST /__control/reset":
      await reset();
      return { reset: true };
    case "POST /__control/seed": {
      const b = bodyObject(body);
      const users = await seedUsers(db, b.users);
      await seedFriends(db, b.friends);
      const requests = await seedRequests(db, b.friendRequests);
      const tasks = await seedTasks(db, b.tasks);
      await seedFocus(db, b.focus);
      await seedVoice(db, b.voice);
      const notes = await seedNotes(db, b.notes);
      const entities = await seedEntities(db, b.entities);
      await seedEntitySettings(db, b.entitySettings);
      const journal = await seedJournal(db, b.journal);
      return { users: users.map(wireUser), tasks, friendRequests: requests, notes, entities, journal };
    }
    case "POST /__control/sign-in": {
      const user = await db.userRef(bodyObject(body).user);
      const session = await db.issueTokens(user.id);
      return { accessToken: session.accessToken, refreshToken: session.refreshToken, user: wireUser(user) };
    }
    case "POST /__control/expire-tokens":
      await db.expireAccessTokens();
      return { expired: true };
    case "POST /__control/config": {
      const b = bodyObject(body);
      const settings: Partial<ServiceSettings> = {};
      if (typeof b.accessTtlSeconds === "number") settings.accessTtlSeconds = b.accessTtlSeconds;
      if (b.now === null) settings.fixedNow = null;
      else if (typeof b.now === "string") {
        const t = Date.parse(b.now);
        if (Number.isNaN(t)) throw new HttpError(400, "now must be an ISO 8601 instant.");
        settings.fixedNow = t;
      }
      if (b.focusPlannedSeconds === null) db.forcedPlannedSeconds = null;
      else if (b.focusPlannedSeconds !== undefined) {
        const seconds = b.focusPlannedSeconds;
        if (typeof seconds !== "number" || !Number.isFinite(seconds) || seconds <= 0) {
          throw new HttpError(400, "focusPlannedSeconds must be a number of seconds above 0, or null.");
        }
        db.forcedPlannedSeconds = seconds;
      }
      if (b.notesPageSize !== undefined) {
        if (typeof b.notesPageSize !== "number" || !Number.isInteger(b.notesPageSize) || b.notesPageSize < 1) {
          throw new HttpError(400, "notesPageSize must be a whole number above 0.");
        }
        settings.notesPageSize = b.notesPageSize;
      }
      if (b.noteScanLimit !== undefined) {
        const limit = b.noteScanLimit;
        if (limit !== null && (typeof limit !== "number" || !Number.isInteger(limit) || limit < 0)) {
          throw new HttpError(400, "noteScanLimit must be a whole number of scans a day, or null.");
        }
        settings.noteScanLimit = limit;
      }
      if (b.transcriptText !== undefined) {
        if (typeof b.transcriptText !== "string") throw new HttpError(400, "transcriptText must be text.");
        settings.transcriptText = b.transcriptText;
      }
      await db.configure(settings);
      return { accessTtlSeconds: db.accessTtlSeconds, now: db.now().toISOString() };
    }
    case "POST /__control/journal-link":
      return await controlJournalLink(db, body);
    case "POST /__control/rules":
      return addRule(control, body);
    case "GET /__control/rules":
      return control.rules;
    case "DELETE /__control/rules":
      control.rules = [];
      return { cleared: true };
    case "GET /__control/requests":
      return control.requests;
    case "DELETE /__control/requests":
      control.requests = [];
      return { cleared: true };
    case "GET /__control/state":
      return await wholeState(db);
  }
  throw new HttpError(404, `No control call ${route}.`);
}
