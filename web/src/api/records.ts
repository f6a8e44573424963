// Records shared by several screens, read from the service's replies.
import type { LucideIcon } from "lucide-react";
import { Cloud, CloudRain, CloudSun, Sparkles, Sun } from "lucide-react";
import { canonicalTimeZone } from "./dates";
import { NAME_TEXT_LIMIT, TITLE_TEXT_LIMIT, clip } from "./text";

/** A JSON object of a reply, its fields not yet read. */
export type Wire = Record<string, unknown>;

/** The value when it is a JSON object, else an empty one (so its fields read as absent). */
export function asObject(value: unknown): Wire {
  return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Wire) : {};
}

/**
 * The items of a reply's list that are JSON objects. Anything else in the
 * list (null, a number, a text, a nested list) is no record and is dropped;
 * a value that is not a list gives no items.
 */
export function objectItems(value: unknown): Wire[] {
  if (!Array.isArray(value)) return [];
  return value.filter((item): item is Wire => typeof item === "object" && item !== null && !Array.isArray(item));
}

/** The wire field exists and is not null. */
export function present(value: unknown): boolean {
  return value !== undefined && value !== null;
}

/** The wire field as text; the empty text when it is absent or null. */
export function textOrEmpty(value: unknown): string {
  return present(value) ? String(value) : "";
}

/** A wire count as a number; 0 when it is absent, empty, a truth value or no number. */
export function count(value: unknown): number {
  if (!present(value) || value === "" || typeof value === "boolean") return 0;
  const n = Number(value);
  return Number.isFinite(n) ? n : 0;
}

/** Not null, not false, not 0 and not the empty text. */
function notEmpty(value: unknown): boolean {
  return present(value) && value !== false && value !== 0 && value !== "";
}

/** A wire text: texts, numbers and booleans as written; anything else (an object, a list) reads as absent. */
function text(value: unknown): string {
  if (!present(value)) return "";
  const kind = typeof value;
  return kind === "string" || kind === "number" || kind === "boolean" || kind === "bigint" ? String(value) : "";
}

/** The wire text when it is not empty, else null. */
function optionalText(value: unknown): string | null {
  const t = text(value);
  return t === "" ? null : t;
}

function finiteNumber(value: unknown): number | null {
  if (!present(value) || value === "") return null;
  const n = Number(value);
  return Number.isFinite(n) ? n : null;
}

function numberOr(value: unknown, fallback: number): number {
  return finiteNumber(value) ?? fallback;
}

/** The first of the wire names that is present. */
function pick(source: Wire, ...names: string[]): unknown {
  for (const name of names) if (present(source[name])) return source[name];
  return undefined;
}

// ---- User ------------------------------------------------------------------

export interface User {
  id: number;
  firstName: string;
  lastName: string;
  email: string;
  timezone: string;
  phoneNumber: string | null;
  phoneVerified: boolean;
  username: string | null;
  personaId: number;
  activeSubscription: boolean;
}

/** Reads a user from a service reply (snake_case) or from a stored User (camelCase). */
export function mapUser(value: unknown): User {
  const w = asObject(value);
  const first = text(pick(w, "first_name", "firstName"));
  const last = text(pick(w, "last_name", "lastName"));
  const fullSource = present(w.name) ? text(w.name) : `${first} ${last}`;
  const words = fullSource.trim().split(/\s+/).filter((word) => word !== "");
  const phone = [w.phone_number, w.phoneNumber].find(notEmpty);
  const persona = Number(pick(w, "persona_id", "personaId") ?? 1);
  return {
    id: numberOr(pick(w, "id", "user_id"), 0),
    firstName: first !== "" ? first : (words[0] ?? ""),
    lastName: last !== "" ? last : words.slice(1).join(" "),
    email: text(w.email),
    timezone: canonicalTimeZone(present(w.timezone) ? text(w.timezone) : "UTC"),
    phoneNumber: phone === undefined ? null : optionalText(phone),
    phoneVerified: w.phone_verified === true || w.phoneVerified === true,
    username: notEmpty(w.username) ? optionalText(w.username) : null,
    personaId: Number.isFinite(persona) && persona !== 0 ? persona : 1,
    activeSubscription: w.active_subscription === true || w.activeSubscription === true,
  };
}

// ---- Task ------------------------------------------------------------------

export interface TaskTag {
  name: string;
  color: string | null;
}

export interface TaskParticipant {
  userId: number;
  firstName: string;
  lastName: string;
}

export interface Task {
  id: string;
  taskId: string | null;
  title: string;
  description: string;
  notes: string;
  dueDate: string | null;
  dueTime: string | null;
  reminderDate: string | null;
  reminderTime: string | null;
  reminderAt: string | null;
  frequency: string | null;
  daysOfWeek: string | null;
  dayOfMonth: number | null;
  status: string;
  tags: TaskTag[];
  participants: TaskParticipant[];
  isOwner: boolean;
  createdAt: string;
  totalFocusTimeSeconds: number;
  taskTypeId: number | null;
}

/** Splits a wire date-time into its date and its time (00:00 counts as no time). */
export function splitDateTime(value: unknown): { date: string | null; time: string | null } {
  if (typeof value !== "string" || value === "") return { date: null, time: null };
  const s = value;
  const match = /^(\d{4}-\d{2}-\d{2})[T ](\d{2}:\d{2})/.exec(s);
  if (match) return { date: match[1], time: match[2] === "00:00" ? null : match[2] };
  return { date: s.slice(0, 10), time: null };
}

function mapTags(value: unknown): TaskTag[] {
  if (!Array.isArray(value)) return [];
  const tags: TaskTag[] = [];
  for (const tag of value) {
    if (typeof tag === "string") tags.push({ name: tag, color: null });
    else if (typeof tag === "object" && tag !== null && !Array.isArray(tag)) {
      const t = tag as Wire;
      tags.push({ name: text(t.name), color: notEmpty(text(t.color)) ? text(t.color) : null });
    }
  }
  return tags;
}

function mapParticipants(value: unknown): TaskParticipant[] {
  return objectItems(value).map((p) => {
    return {
      userId: numberOr(pick(p, "userId", "user_id"), 0),
      firstName: text(pick(p, "firstName", "first_name")),
      lastName: text(pick(p, "lastName", "last_name")),
    };
  });
}

export function mapTask(value: unknown): Task {
  const w = asObject(value);
  const due = splitDateTime(w.due_at);
  const reminder = splitDateTime(w.reminder_time);
  return {
    id: text(w.id),
    taskId: optionalText(w.task_id),
    title: text(w.title),
    description: text(w.description),
    notes: text(w.notes),
    dueDate: due.date,
    dueTime: due.time,
    reminderDate: reminder.date,
    reminderTime: reminder.time,
    reminderAt: typeof w.reminder_time === "string" && w.reminder_time !== "" ? w.reminder_time : null,
    frequency: notEmpty(w.frequency) ? optionalText(w.frequency) : null,
    daysOfWeek: notEmpty(w.days_of_week) ? optionalText(w.days_of_week) : null,
    dayOfMonth: present(w.day_of_month) ? finiteNumber(w.day_of_month) : null,
    status: optionalText(w.status) ?? "Pending",
    tags: mapTags(w.tags),
    participants: mapParticipants(w.participants),
    isOwner: w.is_owner !== false,
    createdAt: optionalText(w.created_at) ?? new Date().toISOString(),
    totalFocusTimeSeconds: numberOr(w.total_focus_time_seconds, 0),
    taskTypeId: present(w.task_type_id) ? finiteNumber(w.task_type_id) : null,
  };
}

export function isTaskCompleted(task: Pick<Task, "status">): boolean {
  return String(task.status ?? "").toLowerCase() === "completed";
}

/** A task as the client holds it, or the task editor's form values. */
export interface TaskInput {
  title?: string | null;
  description?: string | null;
  notes?: string | null;
  dueDate?: string | null;
  dueTime?: string | null;
  reminderDate?: string | null;
  reminderTime?: string | null;
  frequency?: string | null;
  daysOfWeek?: string | null;
  dayOfMonth?: number | null;
  status?: string | null;
  taskTypeId?: number | null;
  tags?: Array<{ name: string; color?: string | null }> | null;
  participantIds?: number[] | null;
  /**
   * Send an empty participant list when `participantIds` is empty: the task
   * was shared and is shared with no one now. Without it an empty list is
   * left out, which the service reads as "participants unchanged".
   */
  clearParticipants?: boolean | null;
}

export interface TaskRequestBody {
  title: string;
  description: string;
  notes: string;
  due_date: string | null;
  due_time: string | null;
  reminder_date: string | null;
  reminder_time: string | null;
  frequency: string;
  days_of_week: string;
  day_of_month: number | null;
  status: string;
  tags: Array<{ name: string; color?: string | null }>;
  task_type_id: number | null;
  participant_ids?: number[];
}

/** The JSON body of POST /tasks and PUT /tasks/{id}. */
export function taskRequestBody(input: TaskInput): TaskRequestBody {
  const body: TaskRequestBody = {
    title: input.title ?? "",
    description: input.description ?? "",
    notes: input.notes ?? "",
    due_date: input.dueDate || null,
    due_time: input.dueTime || null,
    reminder_date: input.reminderDate || null,
    reminder_time: input.reminderTime || null,
    frequency: input.frequency || "",
    days_of_week: input.daysOfWeek || "",
    day_of_month: input.dayOfMonth ?? null,
    status: input.status || "Pending",
    tags: input.tags ?? [],
    task_type_id: input.taskTypeId ?? null,
  };
  if (input.participantIds && input.participantIds.length > 0) body.participant_ids = input.participantIds;
  else if (input.clearParticipants) body.participant_ids = [];
  return body;
}

export interface TaskCategory {
  id: number;
  name: string;
  emoji: string;
}

export const taskCategories: readonly TaskCategory[] = [
  { id: 1, name: "Education", emoji: "\u{1F393}" },
  { id: 2, name: "Career", emoji: "\u{1F4BC}" },
  { id: 3, name: "Business", emoji: "\u{1F680}" },
  { id: 4, name: "Finance", emoji: "\u{1F4B0}" },
  { id: 5, name: "Health", emoji: "\u{2764}\u{FE0F}" },
  { id: 6, name: "Home & Personal", emoji: "\u{1F3E1}" },
  { id: 7, name: "Relationships", emoji: "\u{1F468}\u{200D}\u{1F469}\u{200D}\u{1F467}" },
  { id: 8, name: "Spirituality", emoji: "\u{1F64F}" },
  { id: 9, name: "Recreation", emoji: "\u{1F3A8}" },
  { id: 10, name: "Other", emoji: "\u{1F30D}" },
];

// ---- FocusSession ------------------------------------------------------------

export interface FocusSession {
  id: number;
  taskId: string | null;
  occurrenceId: string | null;
  taskTitle: string;
  status: string;
  startTime: string | null;
  elapsedSeconds: number;
  plannedDurationSeconds: number;
  originCode: string;
  originName: string;
  originLat: number;
  originLng: number;
  destinationCode: string;
  destinationName: string;
  destinationLat: number;
  destinationLng: number;
}

/** Airport codes are three letters; anything far longer is cut. */
const CODE_TEXT_LIMIT = 12;

/** A running or paused focus flight; null when the reply holds none. */
export function mapFocusSession(value: unknown): FocusSession | null {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const w = value as Wire;
  if (!present(w.id)) return null;
  const textOrNull = (...names: string[]) => {
    const v = pick(w, ...names);
    return optionalText(v);
  };
  const start = [w.startTime, w.start_time].find(notEmpty);
  return {
    id: Number(w.id),
    taskId: textOrNull("taskId", "task_id"),
    occurrenceId: textOrNull("occurrenceId", "occurrence_id"),
    // Shown only (never written back): capped so no reply can freeze the screens.
    taskTitle: clip(textOrNull("taskTitle", "task_title") ?? "Focus", TITLE_TEXT_LIMIT),
    status: optionalText(w.status) ?? "active",
    startTime: start === undefined ? null : optionalText(start),
    elapsedSeconds: numberOr(pick(w, "elapsedSeconds", "elapsed_seconds"), 0),
    plannedDurationSeconds: numberOr(pick(w, "plannedDurationSeconds", "planned_duration_seconds"), 0),
    originCode: clip(text(pick(w, "originCode", "origin_code")), CODE_TEXT_LIMIT),
    originName: clip(text(pick(w, "originName", "origin_name")), NAME_TEXT_LIMIT),
    originLat: numberOr(pick(w, "originLat", "origin_lat"), 0),
    originLng: numberOr(pick(w, "originLng", "origin_lng"), 0),
    destinationCode: clip(text(pick(w, "destinationCode", "destination_code")), CODE_TEXT_LIMIT),
    destinationName: clip(text(pick(w, "destinationName", "destination_name")), NAME_TEXT_LIMIT),
    destinationLat: numberOr(pick(w, "destinationLat", "destination_lat"), 0),
    destinationLng: numberOr(pick(w, "destinationLng", "destination_lng"), 0),
  };
}

// ---- Mood --------------------------------------------------------------------

export type Mood = 1 | 2 | 3 | 4 | 5;

export const moodLabels: Readonly<Record<Mood, string>> = {
  1: "Rough",
  2: "Low",
  3: "Okay",
  4: "Good",
  5: "Great",
};

export const moodIcons: Readonly<Record<Mood, LucideIcon>> = {
  1: CloudRain,
  2: Cloud,
  3: CloudSun,
  4: Sun,
  5: Sparkles,
};

/** A mood from a wire value: a whole number 1–5, else null. */
export function parseMood(value: unknown): Mood | null {
  if (!present(value)) return null;
  const n = Number(value);
  return Number.isInteger(n) && n >= 1 && n <= 5 ? (n as Mood) : null;
}

// ---- Records kept as the service sends them ---------------------------------
// The store holds these unchanged; the focus and friends screens read them.

export interface StreakDay {
  date: string;
  qualified?: boolean;
  frozen?: boolean;
}

export interface Streak {
  currentStreak?: number;
  qualifySeconds?: number;
  todaySeconds?: number;
  qualifiedToday?: boolean;
  days?: StreakDay[];
  annualLeavePrompt?: { date: string } | null;
  annualLeaveRemaining?: number;
  [key: string]: unknown;
}

export interface LeaderboardEntry {
  userId: number | string;
  rank: number;
  displayName: string;
  isCurrentUser: boolean;
  totalSeconds: number;
  [key: string]: unknown;
}

export interface Friend {
  userId: number | string;
  firstName: string;
  lastName: string;
  friendsSince?: string | null;
  [key: string]: unknown;
}

export interface FriendRequest {
  id: number | string;
  requester: { firstName: string; lastName: string; [key: string]: unknown };
  addressee: { firstName: string; lastName: string; [key: string]: unknown };
  [key: string]: unknown;
}

export interface UserLookup {
  firstName: string;
  lastName: string;
  username: string;
  relationship: string;
  [key: string]: unknown;
}
