// The assistant. With a model server named (TOLVAR_ASSISTANT_URL: any
// OpenAI-compatible chat-completions endpoint), each message is sent to it
// with the user's persona as the system prompt, the user's day as context
// (today's tasks with their times and states, today's focus, the latest
// journal mood) and the conversation so far, which is kept per user until
// the user clears the assistant's memory. It must answer before the client
// gives up (120 s): the service stops waiting first and says so (504), and a
// server that fails or sends what is not a chat completion is a 502 with a
// text that says which. Without a model server the assistant answers, in the
// persona's voice, what the user's own data answers (./questions.ts: the
// tasks of a day or a week, what is next, focus on a day or in a week), and
// to anything else says what it can do without one and how to name one.
import { HttpError, bodyObject, type RouteContext } from "../http";
import { mapInOrder } from "../data/database";
import { addDays, isoWeekday, type ServiceDb, type UserRecord } from "../state";
import { byDueTime, onDate, wireTask } from "../data/tasks";
import { focusedBetween } from "../data/focus";
import { latestMood } from "../data/journal";
import { conversation, keepTurns, type ChatTurn } from "../data/assistant";
import { wallClock } from "./scan";
import { answerWords, readQuestion, type Facts, type Need } from "./questions";

export type { ChatTurn } from "../data/assistant";

/** What the service asks a model. */
export interface ModelRequest {
  /** The persona's name ("Tolvar" for an unknown one) and the user's first name. */
  personaName: string;
  firstName: string;
  /** The persona and the user's day, as the system prompt. */
  system: string;
  /** The conversation so far, ending with the user's new message. */
  messages: ChatTurn[];
}

/** A model that answers a conversation; it refuses with an HttpError (502, 504) that says why. */
export interface ChatModel {
  ask(request: ModelRequest): Promise<string>;
}

export const personas: Record<number, { name: string; blurb: string; opener: string }> = {
  1: { name: "Hype Friend", blurb: "Energetic, encouraging, and in your corner.", opener: "Let’s go{name}!" },
  2: { name: "Nurturing Elder", blurb: "Warm, steady, and patient.", opener: "Here you are{name}." },
  3: { name: "Coach", blurb: "Direct, structured, and accountable.", opener: "Right{name}." },
  4: { name: "Calm Companion", blurb: "Quiet, grounding, and clear.", opener: "Gently now{name}." },
  5: { name: "Big Sibling", blurb: "Honest, supportive, and practical.", opener: "Okay{name}, straight talk." },
};

const moodLabels: Record<number, string> = { 1: "Rough", 2: "Low", 3: "Okay", 4: "Good", 5: "Great" };

/** How many earlier messages go with a new one. */
const HISTORY = 20;
/**
 * The longest reply kept and answered, in characters. A chat answer is read
 * in a panel beside the day: 8,000 characters is some 1,300 words, several
 * screens, more than any useful answer; and what is kept is sent back to the
 * model with each later turn, so a runaway reply must not grow every turn.
 */
export const REPLY_LIMIT = 8_000;
/** The most characters of earlier turns sent with a message (the newest kept first). */
export const HISTORY_CHARACTERS = 24_000;
/** The client waits 120 s; the service stops waiting before that. */
export const DEFAULT_MODEL_TIMEOUT_MS = 100_000;

// ---- the user's day ----------------------------------------------------------

interface DayTask {
  title: string;
  /** "HH:MM", or null for a task without a time. */
  time: string | null;
  done: boolean;
}

export interface UserDay {
  today: string;
  /** Minutes since midnight in the user's zone. */
  minutes: number;
  tasks: DayTask[];
  focusTodayMinutes: number;
  focusWeekMinutes: number;
  mood: { date: string; label: string } | null;
}

/** A day's tasks as the day view lists them (which gives each occurrence its id). */
async function tasksOn(db: ServiceDb, user: UserRecord, date: string): Promise<DayTask[]> {
  const tasks = (await onDate(db, user, date)).sort(byDueTime);
  return (await mapInOrder(tasks, (s) => wireTask(db, s, date, user))).map((t) => {
      const time = typeof t.due_at === "string" ? t.due_at.slice(11, 16) : null;
      return { title: String(t.title), time: time === "00:00" ? null : time, done: String(t.status).toLowerCase() === "completed" };
    });
}

export async function userDay(db: ServiceDb, user: UserRecord): Promise<UserDay> {
  const { date: today, minutes } = wallClock(db.now(), user.timezone);
  const tasks = await tasksOn(db, user, today);
  const monday = addDays(today, 1 - isoWeekday(today));
  const seconds = async (from: string) => await focusedBetween(db, user.id, from, today);
  const mood = await latestMood(db, user.id);
  return {
    today,
    minutes,
    tasks,
    focusTodayMinutes: Math.floor(await seconds(today) / 60),
    focusWeekMinutes: Math.floor(await seconds(monday) / 60),
    mood: mood ? { date: mood.date, label: moodLabels[mood.mood] ?? String(mood.mood) } : null,
  };
}

const clock = (minutes: number) => `${String(Math.floor(minutes / 60)).padStart(2, "0")}:${String(minutes % 60).padStart(2, "0")}`;

function taskLine(task: DayTask): string {
  return `${task.time ?? "any time"} · ${task.title}${task.done ? " (done)" : ""}`;
}

/** The system prompt: who the assistant is for this user, and the user's day. */
export function systemPrompt(user: UserRecord, day: UserDay): string {
  const persona = personas[user.personaId];
  const who = persona ? `Speak as Tolvar’s “${persona.name}” personality: ${persona.blurb}` : "Speak as Tolvar.";
  const lines = [
    "You are Tolvar, an assistant that helps one person plan the day, keep focus and talk things through. Keep answers short and practical.",
    who,
    user.firstName ? `The user’s first name is ${user.firstName}.` : "",
    `It is ${day.today}, ${clock(day.minutes)} in the user’s time zone (${user.timezone}).`,
    day.tasks.length === 0
      ? "The user has no tasks today."
      : `The user’s tasks today (time · title · state):\n${day.tasks.map((t) => `- ${taskLine(t)}${t.done ? "" : " (open)"}`).join("\n")}`,
    `Focused today: ${day.focusTodayMinutes} min; this week: ${day.focusWeekMinutes} min.`,
    day.mood ? `Latest journal mood: ${day.mood.label} (${day.mood.date}).` : "No journal mood recorded yet.",
  ];
  return lines.filter((l) => l !== "").join("\n");
}

// ---- answers without a model ---------------------------------------------------

function opener(user: UserRecord): string {
  const persona = personas[user.personaId];
  const name = user.firstName ? `, ${user.firstName}` : "";
  return (persona?.opener ?? "Tolvar here{name}.").replace("{name}", name);
}

/** What the user's own data says for a question's need: the tasks of its days, or the minutes focused in them. */
export async function factsFor(db: ServiceDb, user: UserRecord, day: UserDay, need: Need): Promise<Facts> {
  const today = day.tasks.map((t) => ({ ...t, date: day.today }));
  const facts: Facts = { today: day.today, minutes: day.minutes, tasks: today, focusMinutes: 0, focusTodayMinutes: day.focusTodayMinutes };
  if (need.kind === "tasks") {
    facts.tasks = [];
    for (let date = need.span.from; date <= need.span.to; date = addDays(date, 1)) {
      for (const t of await tasksOn(db, user, date)) facts.tasks.push({ date, ...t });
    }
  }
  if (need.kind === "focus") facts.focusMinutes = Math.floor(await focusedBetween(db, user.id, need.span.from, need.span.to) / 60);
  return facts;
}

/** What the user's own data answers, in the persona's voice; anything else, what Tolvar can do without a model server. */
export function answerFromData(user: UserRecord, need: Need, facts: Facts): string {
  return `${opener(user)} ${answerWords(need, facts)}`;
}

// ---- a model server -------------------------------------------------------------

export interface ModelServer {
  /** The chat-completions endpoint, or the base it hangs under (".../v1"). */
  url: string;
  model?: string;
  /** Sent as a bearer token; never logged or shown. */
  key?: string;
  timeoutMs?: number;
}

/** The endpoint a user's address names: the address itself, or its chat completions. */
export function completionsUrl(address: string): URL {
  const url = new URL(address);
  if (url.protocol !== "http:" && url.protocol !== "https:") throw new Error("TOLVAR_ASSISTANT_URL must be an http or https address");
  if (!/\/chat\/completions\/?$/.test(url.pathname)) url.pathname = `${url.pathname.replace(/\/+$/, "")}/chat/completions`;
  return url;
}

/** A model behind an OpenAI-compatible chat-completions endpoint. */
export function modelServer(server: ModelServer): ChatModel {
  const endpoint = completionsUrl(server.url);
  // Named in refusals, unless so long that the client would take the text for a leak.
  const where = endpoint.origin.length <= 48 ? ` at ${endpoint.origin}` : "";
  const timeoutMs = server.timeoutMs ?? DEFAULT_MODEL_TIMEOUT_MS;
  return {
    async ask(request) {
      const headers: Record<string, string> = { "Content-Type": "application/json", Accept: "application/json" };
      if (server.key) headers.Authorization = `Bearer ${server.key}`;
      const body = {
        ...(server.model ? { model: server.model } : {}),
        messages: [{ role: "system", content: request.system }, ...request.messages],
        stream: false,
      };
      let reply: Response;
      let text: string;
      try {
        reply = await fetch(endpoint, { method: "POST", headers, body: JSON.stringify(body), signal: AbortSignal.timeout(timeoutMs) });
        text = await reply.text();
      } catch (error) {
        if ((error as Error).name === "TimeoutError") {
          throw new HttpError(504, `The assistant’s model server${where} did not answer within ${Math.round(timeoutMs / 1000)} s. Try again in a moment.`);
        }
        throw new HttpError(502, `Tolvar could not reach the assistant’s model server${where}. Is it running?`);
      }
      if (!reply.ok) throw new HttpError(502, `The assistant’s model server${where} answered with an error (HTTP ${reply.status}).`);
      let content: unknown;
      try {
        content = (JSON.parse(text) as { choices?: { message?: { content?: unknown } }[] }).choices?.[0]?.message?.content;
      } catch {
        content = undefined;
      }
      if (typeof content !== "string" || content.trim() === "") {
        throw new HttpError(502, `The assistant’s model server${where} sent a reply Tolvar could not read as a chat answer.`);
      }
      return content.trim();
    },
  };
}

// ---- the chat route -------------------------------------------------------------

/** A text cut to at most `limit` characters (never inside a surrogate pair), marked "…" when cut. */
export function capText(text: string, limit = REPLY_LIMIT): string {
  if (text.length <= limit) return text;
  let end = limit - 1;
  if (/[\ud800-\udbff]/.test(text[end - 1] ?? "")) end -= 1;
  return `${text.slice(0, end)}…`;
}

/**
 * The latest turns, oldest first, at most HISTORY of them and HISTORY_CHARACTERS
 * characters in all (each turn cut to REPLY_LIMIT, as turns kept before the cap may be longer).
 */
export function boundHistory(turns: ChatTurn[]): ChatTurn[] {
  const kept: ChatTurn[] = [];
  let characters = 0;
  for (const turn of turns.slice(-HISTORY).reverse()) {
    const content = capText(turn.content);
    if (characters + content.length > HISTORY_CHARACTERS) break;
    characters += content.length;
    kept.push({ ...turn, content });
  }
  return kept.reverse();
}

export interface ChatAnswer {
  message: string;
  reply: string;
  /** Whether the turn joins the conversation the model remembers. */
  keep: boolean;
}

/** Works out the answer to a chat message (before the request's transaction: a model may take a while). */
export async function answerChat(ctx: RouteContext, model: ChatModel | null): Promise<ChatAnswer> {
  const user = ctx.user;
  const raw = bodyObject(ctx.body).message;
  if (typeof raw !== "string" || raw.trim() === "") throw new HttpError(400, "Message is required.");
  const message = raw.trim();
  const day = await ctx.db.write(async () => await userDay(ctx.db, user));
  if (model === null) {
    const need = readQuestion(message, day.today);
    return { message, reply: answerFromData(user, need, await ctx.db.write(async () => await factsFor(ctx.db, user, day, need))), keep: false };
  }
  const answered = await model.ask({
    personaName: personas[user.personaId]?.name ?? "Tolvar",
    firstName: user.firstName,
    system: systemPrompt(user, day),
    messages: [...boundHistory(await conversation(ctx.db, user.id, HISTORY)), { role: "user", content: message }],
  });
  return { message, reply: capText(answered), keep: true };
}

/** Keeps a turn of the conversation (inside the request's transaction). */
export async function keepTurn(db: ServiceDb, userId: number, answer: ChatAnswer): Promise<void> {
  if (!answer.keep) return;
  await keepTurns(
    db,
    userId,
    [
      { role: "user", content: answer.message },
      { role: "assistant", content: answer.reply },
    ],
    db.now().toISOString(),
  );
}
