// Reading a note for the tasks inside it.
//
// The note is cut into lines (a bullet, number or box in front is dropped)
// and each line into sentences (compromise). A sentence is a task when,
// once a lead-in such as "I need to", "remember to" or "please" is taken
// off, it starts with a verb that asks for an action ("call the plumber"),
// or when it hands an action to someone ("Bo to send the deck"). A list item
// that names a day is kept too ("- dentist thurs 3pm"). Its due date and time
// come from its words (chrono-node), read in the user's time zone against the
// user's today; the words that gave the date leave the task's text.
import nlp from "compromise";
import * as chrono from "chrono-node";
import { addDays } from "../state";

export interface FoundTask {
  /** The task, phrased short. */
  text: string;
  /** ISO date, or null when the words name no day. */
  dueDate: string | null;
  /** "HH:MM", or null when the words name no time. */
  dueTime: string | null;
}

const LONGEST_TASK = 255;

/** The wall clock in a time zone: its date and its minutes since midnight. */
export function wallClock(at: Date, zone: string): { date: string; minutes: number } {
  let parts: Intl.DateTimeFormatPart[];
  try {
    parts = new Intl.DateTimeFormat("en-CA", {
      timeZone: zone,
      year: "numeric",
      month: "2-digit",
      day: "2-digit",
      hour: "2-digit",
      minute: "2-digit",
      hourCycle: "h23",
    }).formatToParts(at);
  } catch {
    return wallClock(at, "UTC");
  }
  const get = (type: string) => parts.find((p) => p.type === type)?.value ?? "00";
  return { date: `${get("year")}-${get("month")}-${get("day")}`, minutes: Number(get("hour")) * 60 + Number(get("minute")) };
}

const pad = (n: number) => String(n).padStart(2, "0");

// ---- dates -----------------------------------------------------------------

/**
 * chrono's casual English, with one more reading: a bare day of the month
 * ("the 3rd", "on the 21st") is the next such day from today.
 */
function dateReader(today: string): chrono.Chrono {
  const reader = chrono.casual.clone();
  reader.parsers.push({
    pattern: () => /\bthe\s+(\d{1,2})(?:st|nd|rd|th)\b/i,
    extract: (context, match) => {
      const day = Number(match[1]);
      if (day < 1 || day > 31) return null;
      let [year, month] = today.split("-").map(Number);
      if (day < Number(today.slice(8, 10))) {
        month += 1;
        if (month > 12) {
          month = 1;
          year += 1;
        }
      }
      return context.createParsingComponents({ year, month, day });
    },
  });
  return reader;
}

interface DueWords {
  dueDate: string;
  dueTime: string | null;
  /** Where the words stand in the sentence (with a preposition before them). */
  start: number;
  end: number;
}

/** Words that put a date before them as a deadline or a day ("by Friday", "on the 3rd"). */
const DATE_LEAD = /(?:\b(?:by|on|at|before|until|till|due|from)\s+(?:the\s+)?)$/i;
/** Words after which a date is not when the task is due ("flights for June", "since Monday"). */
const NOT_DUE_LEAD = /\b(?:for|since|after|ago|last)\s+$/i;

function readDue(sentence: string, reader: chrono.Chrono, now: { date: string; minutes: number }): DueWords | null {
  const [year, month, day] = now.date.split("-").map(Number);
  // The wall clock of the user's zone as if it were UTC; dates come back in the same terms.
  const reference = { instant: new Date(Date.UTC(year, month - 1, day, Math.floor(now.minutes / 60), now.minutes % 60)), timezone: 0 };
  for (const result of reader.parse(sentence, reference, { forwardDate: true })) {
    const before = sentence.slice(0, result.index);
    if (NOT_DUE_LEAD.test(before)) continue;
    const start = result.start;
    let dueDate = `${start.get("year")}-${pad(start.get("month") ?? 1)}-${pad(start.get("day") ?? 1)}`;
    let dueTime: string | null = null;
    if (start.isCertain("hour")) {
      let hour = start.get("hour") ?? 0;
      // "at 6" with no am or pm: a task's small hours are the afternoon's.
      if (!start.isCertain("meridiem") && hour >= 1 && hour <= 7) hour += 12;
      const minute = start.get("minute") ?? 0;
      dueTime = `${pad(hour)}:${pad(minute)}`;
      const onlyTime = !start.isCertain("day") && !start.isCertain("weekday") && !start.isCertain("month");
      if (onlyTime) dueDate = hour * 60 + minute > now.minutes ? now.date : addDays(now.date, 1);
    }
    const lead = DATE_LEAD.exec(before);
    return { dueDate, dueTime, start: lead ? result.index - lead[0].length : result.index, end: result.index + result.text.length };
  }
  return null;
}

// ---- actions ---------------------------------------------------------------

/** What comes before the action in "I need to call Bo", "remember to pay rent", "please book flights". */
const LEAD_INS = [
  /^(?:maybe|perhaps|probably|also|then|and|so|ok|okay|oh|well|plus|btw|honestly)\b[\s,]*/i,
  /^(?:please|pls|plz|todo|to-?do|to do|reminder|note to self)\b[\s:,-]*/i,
  /^(?:remind me to|remember to|don[’']?t forget to|do not forget to|dont forget to|make sure to|make sure i|try to)\s+/i,
  /^(?:i|we)(?:\s+|(?=[’']))(?:really\s+|still\s+|also\s+|definitely\s+|just\s+|probably\s+|absolutely\s+)*(?:need to|needs to|have to|has to|got to|gotta|ought to|want to|must|should|shall|will|am going to|are going to|[’']m going to|[’']re going to|[’']ll|[’']d better|had better)\s+(?:really\s+|also\s+|definitely\s+|finally\s+|just\s+)*/i,
  /^(?:need to|needs to|have to|has to|got to|gotta|must|should)\s+(?:really\s+|also\s+|definitely\s+|finally\s+)*/i,
];

/** Verbs that start a sentence about how things are, not something to do. */
const NOT_ACTIONS = new Set([
  "feel", "think", "hope", "wish", "love", "like", "hate", "know", "guess", "wonder", "seem", "want", "need", "mean", "miss",
  "worry", "believe", "suppose", "am", "is", "are", "was", "were", "be", "been", "do", "does", "did", "can", "could",
  "would", "should", "will", "may", "might", "must", "have", "has", "had", "let", "thank", "thanks", "see", "hear",
]);

interface TermInfo {
  text: string;
  post: string;
  normal: string;
  tags: string[];
}

function termsOf(text: string): TermInfo[] {
  const json = nlp(text).json() as { terms: TermInfo[] }[];
  return json.flatMap((s) => s.terms);
}

/** Whether a verb of this term, as compromise tags it, asks for an action. */
function isActionTerm(term: TermInfo | undefined): boolean {
  if (!term || !term.tags.includes("Verb")) return false;
  if (["Copula", "Modal", "Auxiliary", "PastTense", "Gerund", "Participle", "Negative"].some((t) => term.tags.includes(t))) return false;
  return !NOT_ACTIONS.has(term.normal.replace(/[^a-z]/g, ""));
}

/**
 * Whether the text starts with a verb that asks for an action. compromise
 * reads a sentence's first word as a noun now and then ("call mum", "email
 * Sarah"); when no other verb follows, the word is tried where only a verb
 * can stand ("I will call mum").
 */
export function startsWithAction(text: string): boolean {
  const terms = termsOf(text);
  // A first word followed by a comma or colon heads a list of things ("milk, eggs"), not an action.
  if (terms.length === 0 || /[,:]/.test(terms[0].post)) return false;
  if (isActionTerm(terms[0])) return true;
  if (!terms[0].tags.includes("Noun") || ["Pronoun", "Plural", "ProperNoun"].some((t) => terms[0].tags.includes(t))) return false;
  // "Work is stressful": a verb of its own after the noun makes it the subject.
  const ownVerb = (t: TermInfo) =>
    t.tags.includes("Verb") && (!t.tags.includes("Infinitive") || ["Copula", "Modal", "Auxiliary"].some((tag) => t.tags.includes(tag)));
  if (terms.slice(1).some(ownVerb)) return false;
  return isActionTerm(termsOf(`I will ${text}`)[2]);
}

const PRONOUNS = new Set(["i", "we", "you", "he", "she", "they", "it", "this", "that", "there", "here", "everyone", "someone", "nobody"]);

/** "Bo to send the deck", "Ann will book the venue": an action handed to someone, as "<name> to <action>". */
function handedOn(text: string): string | null {
  const match = /^(\p{Lu}[\p{L}'’.-]*(?:\s+\p{Lu}[\p{L}'’.-]*)?)\s+(?:to|will|[’']ll|should|needs to|has to|is going to)\s+(.+)$/u.exec(text);
  if (!match || PRONOUNS.has(match[1].toLowerCase())) return null;
  return startsWithAction(match[2]) ? `${match[1]} to ${match[2]}` : null;
}

// ---- the note ----------------------------------------------------------------

const BULLET = /^\s*(?:[-*•–—+>]|\d{1,3}[.)]|[a-z][.)]|\[\s?\])\s+/i;
const DONE_BOX = /^\s*(?:[-*•]\s+)?\[[xX✓✔]\]\s*/;

/** A sentence's leftovers trimmed off a task: end punctuation and a dangling word. */
function tidy(text: string): string {
  let out = text.replace(/\s+/g, " ").trim();
  for (;;) {
    const next = out
      .replace(/[\s,;:.!?…-]+$/u, "")
      .replace(/\s+(?:by|on|at|before|until|till|due|and|or|from|this|next|the|a|an|->|→|=>)$/i, "")
      .trim();
    if (next === out) return out;
    out = next;
  }
}

function phrase(sentence: string, bulleted: boolean, reader: chrono.Chrono, now: { date: string; minutes: number }): FoundTask | null {
  let text = sentence.replace(/\s+/g, " ").trim();
  if (text === "") return null;
  if (!bulleted && /\?\s*$/.test(text)) return null;
  text = text.replace(/[.!…]+$/u, "").trim();
  const due = readDue(text, reader, now);
  if (due) text = `${text.slice(0, due.start)} ${text.slice(due.end)}`;
  text = tidy(text);

  let stripped = false;
  for (let again = true; again; ) {
    again = false;
    for (const lead of LEAD_INS) {
      const match = lead.exec(text);
      if (match && match[0].length < text.length) {
        text = text.slice(match[0].length).trim();
        stripped = again = true;
      }
    }
  }
  if (/^(?:not|never|no)\b/i.test(text)) return null;

  let task: string | null = null;
  if (startsWithAction(text)) task = stripped ? text.charAt(0).toUpperCase() + text.slice(1) : text;
  else task = handedOn(text);
  if (task === null && bulleted && due && !stripped && text !== "") task = text;
  if (task === null) return null;
  task = tidy(task).slice(0, LONGEST_TASK).trim();
  if (task.length < 2) return null;
  return { text: task, dueDate: due?.dueDate ?? null, dueTime: due?.dueTime ?? null };
}

/** The tasks in a note, in the note's order, each once. */
export function findTasks(body: string, now: Date, timeZone: string): FoundTask[] {
  const clock = wallClock(now, timeZone);
  const reader = dateReader(clock.date);
  const found: FoundTask[] = [];
  const seen = new Set<string>();
  for (const rawLine of body.split(/\r?\n/)) {
    if (DONE_BOX.test(rawLine)) continue;
    const bulleted = BULLET.test(rawLine);
    const line = rawLine.replace(BULLET, "").trim();
    // A heading such as "Action items:" or "Monday" leads the lines after it.
    if (line === "" || /:\s*$/.test(line)) continue;
    // Sentences, and the parts of a line that an arrow or a semicolon joins ("birthday sat -> order flowers").
    const sentences = (nlp(line).sentences().out("array") as string[]).flatMap((s) => s.split(/;\s*|\s+(?:->|→|=>)\s+/));
    for (const sentence of sentences) {
      // "The tap drips again, call the plumber": an action after a comma.
      // (Of more than one word: "milk, eggs, coffee" is a list.)
      const clauses = sentence
        .split(/,\s+/)
        .slice(1)
        .filter((clause) => /\S\s+\S/.test(clause));
      let task = phrase(sentence, bulleted, reader, clock);
      for (let i = 0; task === null && i < clauses.length; i++) task = phrase(clauses[i], false, reader, clock);
      if (!task) continue;
      const key = task.text.toLowerCase();
      if (seen.has(key)) continue;
      seen.add(key);
      found.push(task);
    }
  }
  return found;
}
