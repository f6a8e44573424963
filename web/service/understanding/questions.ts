// What a question to the assistant asks of the user's own data, for the
// answers Tolvar gives without a model server, and the words of the answer.
//
// It understands: the tasks of today, tomorrow, a weekday or a date, this
// week, next week or the weekend ("what's on tomorrow?", "what is next week
// looking like?", "can you plan my week?"); what is next; and how much the
// user focused on a day or in a week. Days are read as the note scan reads
// them (chrono-node, against the user's own today). Anything else, such as
// "add a task to buy milk", "I don't want to focus today" or "hello", is not
// answered from the data: the answer says what Tolvar can do without a model
// server and how to name one.
import { dateReader } from "./scan";

/** Days from `from` to `to` (ISO dates, both in), and how to name them in an answer. */
export interface Span {
  from: string;
  to: string;
  /** "today", "tomorrow", "this week", "Friday 9 May", … */
  name: string;
}

export type Need =
  | { kind: "tasks"; span: Span }
  | { kind: "next" }
  | { kind: "focus"; span: Span }
  | { kind: "cannot" };

const DAY = 86_400_000;
const toTime = (iso: string) => Date.UTC(Number(iso.slice(0, 4)), Number(iso.slice(5, 7)) - 1, Number(iso.slice(8, 10)));
const toIso = (time: number) => new Date(time).toISOString().slice(0, 10);
const plus = (iso: string, days: number) => toIso(toTime(iso) + days * DAY);
/** 1 for Monday … 7 for Sunday. */
const weekday = (iso: string) => ((new Date(toTime(iso)).getUTCDay() + 6) % 7) + 1;
const WEEKDAYS = ["Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"];
const MONTHS = ["January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November", "December"];

/** "Friday 9 May". */
export function dayName(iso: string): string {
  return `${WEEKDAYS[weekday(iso) - 1]} ${Number(iso.slice(8, 10))} ${MONTHS[Number(iso.slice(5, 7)) - 1]}`;
}

/** Asks for something to be done, not for what the data says. */
const COMMAND =
  /^(?:(?:please|pls|hey|ok|okay|tolvar)[\s,]+)*(?:(?:can|could|would|will) you\s+(?:please\s+)?)?(?:add|create|make|remind|set|schedule|book|delete|remove|move|cancel|change|rename|mark|complete|tick|start|stop|pause|turn|clear|send|email|call|text|write|note|log|put|note down|tell (?:\w+) to)\b/;
/** Says what the user wants or does not, rather than asking. */
const STATEMENT = /\b(?:i|i'm|im)\s+(?:don't|dont|do not|won't|wont|can't|cant|am not|'m not|not)\b|\b(?:i want|i'd like|i would like|i need|i feel|let me|let's|lets)\b/;
const ASKING =
  /^(?:what|what's|whats|wats|how|when|which|where|do|does|did|is|are|am|have|has|any|anything|show|list|tell me|give me|remind me what|can you (?:show|tell|list|give|plan|check)|could you (?:show|tell|list|give|plan|check)|plan|my|today|tonight|tomorrow|next|this|agenda|schedule)\b/;
const ABOUT_TASKS =
  /\b(?:on|planned|plan|plans|agenda|schedule|scheduled|tasks?|to ?dos?|to-dos?|busy|free|looking like|look like|looks like|got|have|my day|my week|due|coming up|on my plate|happening|left)\b/;
const ABOUT_FOCUS = /\bfocus(?:ed|ing|sed|sing)?\b/;
const FOCUS_AMOUNT = /\b(?:how (?:much|long|many)|minutes|hours|time|did i focus|have i focused|my focus)\b/;
const ASKS_NEXT = /\b(?:what's|whats|what is|what comes|what should i do|what do i do|what have i got)\s+next\b|\bnext up\b|\bnext task\b|^next\??$/;
const NEXT_SPAN = /\bnext\s+(?:week|weekend|month|monday|tuesday|wednesday|thursday|friday|saturday|sunday|mon|tue|wed|thu|fri|sat|sun)\b/;

/**
 * The days a question names, against the user's today: a week, the weekend,
 * yesterday, or a day chrono reads (coming days for tasks, past ones for focus).
 */
function spanOf(text: string, today: string, forward: boolean): Span | null {
  const monday = plus(today, 1 - weekday(today));
  if (/\bnext week\b/.test(text)) return { from: plus(monday, 7), to: plus(monday, 13), name: "next week" };
  if (/\blast week\b/.test(text)) return { from: plus(monday, -7), to: plus(monday, -1), name: "last week" };
  if (/\b(?:next )?weekend\b/.test(text)) {
    const saturday = weekday(today) === 7 ? plus(today, -1) : plus(monday, 5);
    const from = /\bnext weekend\b/.test(text) ? plus(saturday, 7) : saturday;
    return { from, to: plus(from, 1), name: /\bnext weekend\b/.test(text) ? "next weekend" : "this weekend" };
  }
  if (/\bweek\b/.test(text)) return { from: monday, to: plus(monday, 6), name: "this week" };
  if (/\byesterday\b/.test(text)) return { from: plus(today, -1), to: plus(today, -1), name: "yesterday" };
  if (/\b(?:today|tonight|this (?:morning|afternoon|evening))\b/.test(text)) return { from: today, to: today, name: "today" };
  const [year, month, day] = today.split("-").map(Number);
  const reference = { instant: new Date(Date.UTC(year, month - 1, day, 12)), timezone: 0 };
  for (const result of dateReader(today).parse(text, reference, { forwardDate: forward })) {
    const start = result.start;
    const named =
      start.isCertain("day") || start.isCertain("weekday") || start.isCertain("month") || /\b(?:tomorrow|yesterday)\b/.test(result.text);
    if (!named) continue;
    const date = `${start.get("year")}-${String(start.get("month")).padStart(2, "0")}-${String(start.get("day")).padStart(2, "0")}`;
    const name = date === today ? "today" : date === plus(today, 1) ? "tomorrow" : date === plus(today, -1) ? "yesterday" : dayName(date);
    return { from: date, to: date, name };
  }
  return null;
}

/** What a message asks of the user's data, read against the user's today (an ISO date in their zone). */
export function readQuestion(message: string, today: string): Need {
  const text = message
    .toLowerCase()
    .replace(/[’‘]/g, "'")
    .replace(/\s+/g, " ")
    .trim();
  if (text === "" || COMMAND.test(text) || STATEMENT.test(text)) return { kind: "cannot" };
  const asking = /\?$/.test(text) || ASKING.test(text);
  if (!asking) return { kind: "cannot" };
  if (ABOUT_FOCUS.test(text)) {
    if (!FOCUS_AMOUNT.test(text)) return { kind: "cannot" };
    const span = spanOf(text, today, false) ?? { from: plus(today, 1 - weekday(today)), to: today, name: "this week" };
    if (span.from > today) return { kind: "cannot" };
    return { kind: "focus", span: span.to > today ? { ...span, to: today } : span };
  }
  if (ASKS_NEXT.test(text) && !NEXT_SPAN.test(text)) return { kind: "next" };
  const span = spanOf(text, today, true);
  if (span && (ABOUT_TASKS.test(text) || text.split(" ").length <= 3)) return { kind: "tasks", span };
  if (!span && ABOUT_TASKS.test(text) && /\b(?:on|planned|agenda|schedule|tasks?|to ?dos?|to-dos?|my day|on my plate)\b/.test(text)) {
    return { kind: "tasks", span: { from: today, to: today, name: "today" } };
  }
  return { kind: "cannot" };
}

// ---- the words ----------------------------------------------------------------

export interface TaskFact {
  date: string;
  title: string;
  /** "HH:MM", or null for a task without a time. */
  time: string | null;
  done: boolean;
}

/** What the data gave for a need: the span's tasks (oldest first), or the focus minutes. */
export interface Facts {
  today: string;
  /** Minutes since midnight in the user's zone. */
  minutes: number;
  tasks: TaskFact[];
  focusMinutes: number;
  focusTodayMinutes: number;
}

const minutesText = (n: number) => (n === 1 ? "1 minute" : `${n} minutes`);
const taskLine = (t: TaskFact) => `${t.time ?? "any time"} · ${t.title}${t.done ? " (done)" : ""}`;
const capital = (s: string) => s.charAt(0).toUpperCase() + s.slice(1);
/** "for today", "for Friday 9 May". */
const forSpan = (span: Span) => `for ${span.name}`;
/** "Today", "On Friday 9 May", "This week". */
const inSpan = (span: Span) => (/^\p{Lu}/u.test(span.name) ? `On ${span.name}` : capital(span.name));

/** What Tolvar says without a model server when it cannot answer from the data. */
export const WITHOUT_A_MODEL =
  "I can’t talk freely yet: I need a model server to think with — a program such as llama.cpp’s server or Ollama that runs a language model for Tolvar, " +
  "on this computer or one you trust. The README says how to name one (TOLVAR_ASSISTANT_URL), then start Tolvar again. " +
  "Until then I can answer from your own plans: ask me “what’s on today?”, “what’s on tomorrow?”, “what is next week looking like?”, " +
  "“what’s next?” or “how much did I focus this week?”";

/** The answer's words, after the persona's opener. */
export function answerWords(need: Need, facts: Facts): string {
  switch (need.kind) {
    case "cannot":
      return WITHOUT_A_MODEL;
    case "next": {
      const now = `${String(Math.floor(facts.minutes / 60)).padStart(2, "0")}:${String(facts.minutes % 60).padStart(2, "0")}`;
      const open = facts.tasks.filter((t) => !t.done && t.date === facts.today);
      const next = open.find((t) => t.time !== null && t.time >= now) ?? open.find((t) => t.time === null) ?? open[0];
      if (!next) return "Nothing is left on today’s list.";
      return `Next up: ${next.title}${next.time ? ` at ${next.time}` : ""}.`;
    }
    case "focus": {
      const { span } = need;
      if (span.name === "this week") {
        return `You’ve focused ${minutesText(facts.focusMinutes)} this week, ${minutesText(facts.focusTodayMinutes)} of them today.`;
      }
      if (span.name === "today") return `You’ve focused ${minutesText(facts.focusMinutes)} today.`;
      return `You focused ${minutesText(facts.focusMinutes)} ${/^\p{Lu}/u.test(span.name) ? `on ${span.name}` : span.name}.`;
    }
    case "tasks": {
      const { span } = need;
      const tasks = facts.tasks.filter((t) => t.date >= span.from && t.date <= span.to);
      if (tasks.length === 0) return `Nothing is planned ${forSpan(span)}.`;
      const done = tasks.filter((t) => t.done).length;
      const count = `${tasks.length === 1 ? "1 task" : `${tasks.length} tasks`}${done > 0 ? `, ${done} done` : ""}`;
      const oneDay = span.from === span.to;
      const lines = tasks.map((t) => `• ${oneDay ? "" : `${dayName(t.date)} · `}${taskLine(t)}`);
      return `${inSpan(span)} you have ${count}:\n${lines.join("\n")}`;
    }
  }
}
