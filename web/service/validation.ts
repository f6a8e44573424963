// What callers send, checked before a route uses it: each route reads its body
// (and its query, where it has one) through one zod schema. A refusal is a 400
// whose message names the field ("title must be at most 255 characters.");
// a schema may carry its own message where the client already shows one.
//
// Stored JSON (task tags, entity aliases) is read back through the same kind
// of schema, falling back to a safe value, so a record an earlier version kept
// can never break a reply.
import { z } from "zod";
import { HttpError } from "./http";
import { isClockTime, isIsoDate } from "./state";

/** The longest texts the service keeps, in UTF-16 code units (as the web client counts them). */
export const LIMITS = {
  taskTitle: 255,
  taskDescription: 100_000,
  taskNotes: 100_000,
  tags: 20,
  tagName: 50,
  tagColor: 32,
  participants: 500,
  noteTitle: 255,
  noteBody: 50_000,
  noteTaskText: 255,
  noteSearch: 500,
  journalBody: 50_000,
  entityName: 80,
  entityDescription: 2_000,
  entityAliases: 50,
  chatMessage: 10_000,
  personName: 100,
  email: 254,
  password: 1_024,
  username: 64,
  phone: 32,
  code: 32,
  token: 16_384,
  timezone: 64,
  flightTitle: 255,
  cityCode: 12,
  cityName: 100,
  instant: 64,
  plannedSeconds: 86_400,
} as const;

const LONE_SURROGATE = /\p{Surrogate}/u;
/**
 * Control characters (C0, DEL and C1). None belongs in a one-line text: an
 * escape sequence in a name or a number would reach the terminal that shows
 * codes, and a new line would forge a line in a file.
 */
const CONTROL = /[\u0000-\u001f\u007f-\u009f]/;
/** The same, less the new lines and tabs a text of several lines holds. */
const CONTROL_BUT_LINES = /[\u0000-\u0008\u000b\u000c\u000e-\u001f\u007f-\u009f]/;

/** Own messages for a field, where the client already shows one. */
export interface Messages {
  /** When the value is not of the right type (or is missing). */
  type?: string;
  /** When the value is out of bounds. */
  bounds?: string;
}

/** An error option that gives `messages.type` for a value of the wrong type and leaves the rest to `describe`. */
function typeError(messages: Messages) {
  const { type } = messages;
  return type === undefined ? undefined : { error: (issue: { code: string }) => (issue.code === "invalid_type" ? type : undefined) };
}

const boundsError = (messages: Messages) => (messages.bounds === undefined ? undefined : { error: messages.bounds });

/**
 * One line of text of at most `max` characters: well-formed Unicode (no lone
 * surrogate) without control characters (no new line, tab or escape).
 */
export function text(max: number, messages: Messages = {}) {
  return z
    .string(typeError(messages))
    .max(max, boundsError(messages))
    .refine((value) => !LONE_SURROGATE.test(value), { params: { wellFormed: true } })
    .refine((value) => !CONTROL.test(value), { params: { oneLine: true } });
}

/**
 * Text of several lines (a note's body, a description): as `text`, but new
 * lines and tabs are kept.
 */
export function lines(max: number, messages: Messages = {}) {
  return z
    .string(typeError(messages))
    .max(max, boundsError(messages))
    .refine((value) => !LONE_SURROGATE.test(value), { params: { wellFormed: true } })
    .refine((value) => !CONTROL_BUT_LINES.test(value), { params: { lines: true } });
}

/** An ISO calendar date (YYYY-MM-DD); `orEmpty` also takes "". */
export function isoDate(message: string, orEmpty = false) {
  return z.string({ error: message }).refine((value) => (orEmpty && value === "") || isIsoDate(value), { error: message });
}

/** A clock time (HH:MM) or "". */
export function clockTimeOrEmpty(message: string) {
  return z.string({ error: message }).refine((value) => value === "" || isClockTime(value), { error: message });
}

/** A whole number from `min` to `max`; a message given is the only one. */
export function wholeNumber(min: number, max: number, message?: string) {
  const error = message === undefined ? undefined : { error: message };
  return z.int(error).min(min, error).max(max, error);
}

/** A finite number from `min` to `max`. */
export function finiteNumber(min: number, max: number, messages: Messages = {}) {
  return z.number(typeError(messages)).min(min, boundsError(messages)).max(max, boundsError(messages));
}

const KINDS: Record<string, string> = {
  string: "text",
  number: "a number",
  int: "a whole number",
  boolean: "true or false",
  array: "a list",
  object: "an object",
};

function fieldName(path: readonly PropertyKey[]): string {
  if (path.length === 0) return "The value";
  return path.map((part, i) => (typeof part === "number" ? `[${part}]` : i === 0 ? String(part) : `.${String(part)}`)).join("");
}

const count = (n: unknown) => (typeof n === "number" || typeof n === "bigint" ? n.toLocaleString("en-US") : String(n));

function listed(values: readonly unknown[]): string {
  const shown = values.map((v) => (v === "" ? "empty" : String(v)));
  return shown.length <= 1 ? shown.join("") : `${shown.slice(0, -1).join(", ")} or ${shown[shown.length - 1]}`;
}

/** The message of a refusal that its schema gave no message of its own. */
function describe(issue: z.core.$ZodRawIssue): string {
  const field = fieldName(issue.path ?? []);
  switch (issue.code) {
    case "invalid_type":
      if (issue.input === undefined) return `${field} is required.`;
      return `${field} must be ${KINDS[issue.expected] ?? issue.expected}.`;
    case "too_big":
      if (issue.origin === "string") return `${field} must be at most ${count(issue.maximum)} characters.`;
      if (issue.origin === "array") return `${field} must hold at most ${count(issue.maximum)} items.`;
      return `${field} must be at most ${count(issue.maximum)}.`;
    case "too_small":
      if (issue.origin === "string") return Number(issue.minimum) <= 1 ? `${field} is required.` : `${field} must be at least ${count(issue.minimum)} characters.`;
      if (issue.origin === "array") return `${field} must hold at least ${count(issue.minimum)} items.`;
      return `${field} must be at least ${count(issue.minimum)}.`;
    case "invalid_value":
      return `${field} must be ${listed(issue.values)}.`;
    case "custom":
      if ((issue.params as { wellFormed?: boolean } | undefined)?.wellFormed) return `${field} must be well-formed text (it holds a lone surrogate).`;
      if ((issue.params as { oneLine?: boolean } | undefined)?.oneLine) return `${field} must be one line of text, without control characters.`;
      if ((issue.params as { lines?: boolean } | undefined)?.lines) return `${field} must not hold control characters other than new lines and tabs.`;
      return `${field} is not valid.`;
    default:
      return `${field} is not valid.`;
  }
}

/** The value as the schema reads it; a refusal is a 400 naming the first field at fault. */
export function check<S extends z.ZodType>(schema: S, value: unknown): z.output<S> {
  const result = schema.safeParse(value, { error: describe });
  if (!result.success) throw new HttpError(400, result.error.issues[0]?.message ?? "The request is not valid.");
  return result.data;
}

/** A JSON body read by its schema; no body reads as {}, and a body that is not an object is refused. */
export function readBody<S extends z.ZodType>(schema: S, body: unknown): z.output<S> {
  if (body === undefined) return check(schema, {});
  if (typeof body !== "object" || body === null || Array.isArray(body)) {
    throw new HttpError(400, "The request body must be a JSON object.");
  }
  return check(schema, body);
}

/** The query read by its schema: each name's first value, as text. */
export function readQuery<S extends z.ZodType>(schema: S, query: URLSearchParams): z.output<S> {
  const values: Record<string, string> = {};
  for (const name of query.keys()) if (!(name in values)) values[name] = query.get(name)!;
  return check(schema, values);
}

/**
 * Stored JSON read back defensively: the parsed value when the schema takes
 * it, else `fallback(parsed)` (parsed is undefined when the text is not JSON).
 */
export function storedJson<S extends z.ZodType>(stored: unknown, schema: S, fallback: (parsed: unknown) => z.output<S>): z.output<S> {
  let parsed: unknown;
  try {
    parsed = typeof stored === "string" ? JSON.parse(stored) : undefined;
  } catch {
    parsed = undefined;
  }
  const result = schema.safeParse(parsed);
  return result.success ? result.data : fallback(parsed);
}

// ---- shapes several routes share ---------------------------------------------

/** One task tag as the client sends it: {name} or {name, color}; a plain name is read too. */
export const tag = z.union(
  [
    text(LIMITS.tagName),
    z.object({
      name: text(LIMITS.tagName),
      color: text(LIMITS.tagColor).nullish(),
    }),
  ],
  { error: (issue) => `${fieldName(issue.path ?? [])} must be a tag: {name} or {name, color}.` },
);

export type Tag = z.output<typeof tag>;

export const tags = z
  .array(tag, { error: (issue) => (issue.code === "invalid_type" ? "tags must be a list." : undefined) })
  .max(LIMITS.tags);

/** Stored tags: the valid ones of a stored list, in order; [] for anything else. */
export function storedTags(stored: unknown): Tag[] {
  return storedJson(stored, tags, (parsed) =>
    Array.isArray(parsed)
      ? parsed
          .flatMap((item) => {
            const one = tag.safeParse(item);
            return one.success ? [one.data] : [];
          })
          .slice(0, LIMITS.tags)
      : [],
  );
}
