// Reading a note for the tasks inside it.
//
// The note is cut into lines (a bullet, number or box in front is dropped)
// and each line into sentences (compromise). A label in front of a sentence
// ("Groceries:", "Don't forget:") is set aside, and the sentence is cut into
// clauses at its commas and semicolons, and at an "and" or "then" that starts
// another action ("buy a card for Sam and renew the insurance"). Each clause
// is a task when, once a lead-in such as "I need to", "remember to" or
// "please" is taken off, it starts with a verb that asks for an action ("call
// the plumber", "chase finance"), when it hands an action to someone ("Bo to
// send the deck", "could you send me the NDA"), or when it names an event on
// a coming day ("Exam on the 28th"). A list item that names a day is kept
// too ("- dentist thurs 3pm").
//
// Each clause's due date and time come from its own words (chrono-node), read
// in the user's time zone against the user's today; the words that gave the
// date leave the task's text. A clause with only a time takes the day of the
// clause before it, or of the heading or label above it ("Thursday", "This
// weekend:"). A part of the day with no clock time is due at a fixed hour:
// morning 09:00, noon 12:00, afternoon 14:00, evening 18:00, tonight 20:00.
// "End of day Monday" is Monday, with no time.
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

// ---- text ----------------------------------------------------------------------

/** The text without the characters at its end that `strip` names, in one pass from the end. */
function trimEndOf(text: string, strip: (ch: string) => boolean): string {
  let end = text.length;
  while (end > 0 && strip(text[end - 1])) end -= 1;
  return text.slice(0, end);
}

/** Runs of white space made single spaces, in one pass. */
function squash(text: string): string {
  return text.split(/\s+/).filter((w) => w !== "").join(" ");
}

// ---- dates -----------------------------------------------------------------

const WEEKDAY = "(?:mon|tue|tues|wed|weds|thu|thur|thurs|fri|sat|sun)(?:day)?|monday|tuesday|wednesday|thursday|friday|saturday|sunday";

/**
 * chrono's casual English, with one more reading: a bare day of the month
 * ("the 3rd", "on the 21st", "Thu 15th", "Saturday the 17th") is the next
 * such day from today.
 */
export function dateReader(today: string): chrono.Chrono {
  const reader = chrono.casual.clone();
  reader.parsers.push({
    pattern: () => new RegExp(`\\b(?:(?:${WEEKDAY})\\.?,?\\s+(?:the\\s+)?|the\\s+)(\\d{1,2})(?:st|nd|rd|th)\\b`, "i"),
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
  /** Whether the words name a time and no day ("at 7"): the day is the nearest such time's. */
  timeOnly: boolean;
  /** Whether the words name one day ("Friday", "the 3rd", "tomorrow"), not a span ("next week"). */
  oneDay: boolean;
  /** Where the words stand in the text (with a preposition before them). */
  start: number;
  end: number;
}

/** Words that put a date after them as a deadline or a day ("by Friday", "on the 3rd", "due end of day Monday"). */
const DATE_LEAD =
  /(?:\b(?:due\s+)?(?:by|on|at|before|until|till|due|from|for)\s+)?(?:(?:the\s+)?(?:end|close)\s+of\s+(?:the\s+)?(?:day|business)\s+|eod\s+|cob\s+)?(?:the\s+)?$/i;
/** Words after which a date is not when the task is due ("flights for June", "since Monday", "every evening"). */
const NOT_DUE_LEAD = /\b(?:for|since|after|ago|last|every|each)\s+$/i;
/** Spans too loose to be a due day. */
const NOT_A_DAY = /^(?:this|the)\s+week$/i;
/** Hours for a part of the day named without a clock time. */
const PART_OF_DAY: [RegExp, number][] = [
  [/\bmorning\b/i, 9],
  [/\b(?:noon|midday|lunchtime)\b/i, 12],
  [/\bafternoon\b/i, 14],
  [/\bevening\b/i, 18],
  [/\b(?:tonight|night)\b/i, 20],
];

type Clock = { date: string; minutes: number };

function readDue(text: string, reader: chrono.Chrono, now: Clock): DueWords | null {
  const [year, month, day] = now.date.split("-").map(Number);
  // The wall clock of the user's zone as if it were UTC; dates come back in the same terms.
  const reference = { instant: new Date(Date.UTC(year, month - 1, day, Math.floor(now.minutes / 60), now.minutes % 60)), timezone: 0 };
  for (const result of reader.parse(text, reference, { forwardDate: true })) {
    // Only the words just before the date tell how it is meant.
    const before = text.slice(Math.max(0, result.index - 60), result.index);
    const start = result.start;
    if (NOT_A_DAY.test(result.text.trim())) continue;
    // "flights for June" is no due date; "a follow-up for next Thursday" is.
    const lead = NOT_DUE_LEAD.exec(before);
    if (lead && !(/^for/i.test(lead[0].trim()) && (start.isCertain("day") || start.isCertain("weekday")))) continue;
    let dueDate = `${start.get("year")}-${pad(start.get("month") ?? 1)}-${pad(start.get("day") ?? 1)}`;
    const dayNamed = start.isCertain("day") || start.isCertain("weekday") || start.isCertain("month");
    let dueTime: string | null = null;
    let timeOnly = false;
    if (start.isCertain("hour")) {
      let hour = start.get("hour") ?? 0;
      // "at 6" with no am or pm: a task's small hours are the afternoon's.
      if (!start.isCertain("meridiem") && hour >= 1 && hour <= 7) hour += 12;
      const minute = start.get("minute") ?? 0;
      dueTime = `${pad(hour)}:${pad(minute)}`;
      if (!dayNamed) {
        timeOnly = true;
        dueDate = hour * 60 + minute > now.minutes ? now.date : addDays(now.date, 1);
      }
    } else {
      const part = PART_OF_DAY.find(([words]) => words.test(result.text));
      if (part) {
        dueTime = `${pad(part[1])}:00`;
        // "in the morning": the next such morning.
        if (!dayNamed && !/\b(?:today|tonight|this)\b/i.test(result.text) && dueDate === now.date && part[1] * 60 <= now.minutes) {
          dueDate = addDays(now.date, 1);
        }
      }
    }
    // A bare weekday that is today's ("by Wednesday", said on a Wednesday) is next week's.
    if (dueDate === now.date && /\b(?:by|before|until|till|due)\s+$/i.test(before) && new RegExp(`^(?:${WEEKDAY})\\.?$`, "i").test(result.text.trim())) {
      dueDate = addDays(now.date, 7);
    }
    const oneDay = start.isCertain("day") || start.isCertain("weekday") || /\b(?:today|tonight|tomorrow)\b/i.test(result.text);
    const dateLead = DATE_LEAD.exec(before);
    return {
      dueDate,
      dueTime,
      timeOnly,
      oneDay: oneDay || timeOnly,
      start: result.index - (dateLead ? dateLead[0].length : 0),
      // chrono takes a closing bracket after the date into its words now and then.
      end: result.index + trimEndOf(result.text, (ch) => !/[\p{L}\p{N}]/u.test(ch)).length,
    };
  }
  return null;
}

// ---- actions ---------------------------------------------------------------

/** What comes before the action in "I need to call Bo", "remember to pay rent", "please book flights". */
const LEAD_INS = [
  /^(?:maybe|perhaps|probably|also|then|and|so|ok|okay|oh|well|plus|btw|honestly|or|but)\b[\s,]*/i,
  /^(?:please|pls|plz|todo|to-?do|to do|reminder|note to self|action|action item)\b[\s:,-]*/i,
  /^(?:remind me to|remember to|don[’']?t forget to|do not forget to|dont forget to|make sure to|make sure i|try to)\s+/i,
  /^(?:i|we|you|they|both of (?:us|them|you)|all of us)(?:\s+|(?=[’']))(?:really\s+|still\s+|also\s+|definitely\s+|just\s+|probably\s+|absolutely\s+|both\s+|all\s+)*(?:need to|needs to|have to|has to|got to|gotta|ought to|want to|must|should|shall|will|am going to|are going to|[’']m going to|[’']re going to|[’']ll|[’']d better|had better)\s+(?:really\s+|also\s+|definitely\s+|finally\s+|just\s+)*/i,
  /^(?:need to|needs to|have to|has to|got to|gotta|must|should)\s+(?:really\s+|also\s+|definitely\s+|finally\s+)*/i,
];

/** Verbs that start a sentence about how things are, not something to do. */
const NOT_ACTIONS = new Set([
  "feel", "think", "hope", "wish", "love", "like", "hate", "know", "guess", "wonder", "seem", "want", "need", "mean", "miss",
  "worry", "believe", "suppose", "am", "is", "are", "was", "were", "be", "been", "do", "does", "did", "can", "could",
  "would", "should", "will", "may", "might", "must", "have", "has", "had", "let", "thank", "thanks", "see", "hear",
]);

/** Verbs a to-do starts with that the English reader sometimes takes for a noun or a name ("chase finance", "draft slides"). */
const TODO_VERBS = new Set([
  "chase", "draft", "email", "e-mail", "text", "call", "ring", "phone", "book", "order", "invite", "pack", "tidy", "mow", "repot",
  "renew", "return", "sort", "fix", "clean", "buy", "pay", "post", "print", "sign", "submit", "update", "review", "check",
  "confirm", "cancel", "schedule", "prep", "prepare", "water", "feed", "walk", "wash", "iron", "hoover", "vacuum", "file",
  "send", "ask", "tell", "remind", "follow", "finish", "start", "write", "read", "reply", "answer", "collect", "drop", "pick",
  "message", "ping", "nudge", "rehearse", "practise", "practice", "revise", "redirect", "move", "paint", "test", "ship",
]);

interface TermInfo {
  text: string;
  post: string;
  normal: string;
  tags: string[];
}

/** What the reader made of texts during one scan: a clause is often asked about more than once. */
const termsRead = new Map<string, TermInfo[]>();

function termsOf(text: string): TermInfo[] {
  let terms = termsRead.get(text);
  if (terms === undefined) {
    terms = (nlp(text).json() as { terms: TermInfo[] }[]).flatMap((s) => s.terms);
    termsRead.set(text, terms);
  }
  return terms;
}

const wordOf = (term: TermInfo) => term.normal.replace(/[^a-z-]/g, "");

/** Whether a verb of this term, as compromise tags it, asks for an action. */
function isActionTerm(term: TermInfo | undefined): boolean {
  if (!term || !term.tags.includes("Verb")) return false;
  if (["Copula", "Modal", "Auxiliary", "PastTense", "Gerund", "Participle", "Negative"].some((t) => term.tags.includes(t))) return false;
  // "exists", "sounds": a verb that says what something does, not what to do.
  if (term.tags.includes("PresentTense") && !term.tags.includes("Infinitive") && !term.tags.includes("Imperative")) return false;
  return !NOT_ACTIONS.has(wordOf(term));
}

/**
 * Whether the text starts with a verb that asks for an action. compromise
 * reads a sentence's first word as a noun now and then ("call mum", "email
 * Sarah"); when no other verb follows, the word is tried where only a verb
 * can stand ("I will call mum").
 */
export function startsWithAction(text: string): boolean {
  const terms = termsOf(text);
  if (terms.length === 0 || !/\p{L}/u.test(terms[0].text)) return false;
  // A first word followed by a comma or colon heads a list of things ("milk, eggs"), not an action.
  if (/[,:]|\s[-–—]\s/.test(terms[0].post)) return false;
  // "Call with Globex went well", "Back from Porto": the first word names a thing that happened.
  const second = terms[1];
  const pastLater = terms.slice(1).some((t) => t.tags.includes("PastTense") && !t.tags.includes("Participle"));
  if (second && ["with", "from"].includes(wordOf(second)) && (pastLater || wordOf(terms[0]) === "back")) return false;
  const first = wordOf(terms[0]);
  // "let Tom know": telling someone is an action.
  if (first === "let" && /^let\s+\S+(?:\s+\S+)?\s+know\b/i.test(text)) return true;
  // "Read on the sofa and made soup": a verb in the past after "and" tells what happened.
  if (terms.some((t, i) => i > 0 && wordOf(terms[i - 1]) === "and" && t.tags.includes("PastTense") && !t.tags.includes("Participle"))) return false;
  // A single word on its own ("Garden", "todo") is a heading.
  if (terms.length === 1 && !TODO_VERBS.has(first)) return false;
  if (isActionTerm(terms[0])) return true;
  if (TODO_VERBS.has(first) && terms.length > 1 && !terms.slice(1).some((t) => ownVerb(t) && !t.tags.includes("PresentTense"))) return true;
  if (!terms[0].tags.includes("Noun") || ["Pronoun", "Plural"].some((t) => terms[0].tags.includes(t))) return false;
  if (terms[0].tags.includes("ProperNoun") && !TODO_VERBS.has(first)) return false;
  // "Work is stressful": a verb of its own after the noun makes it the subject.
  if (terms.slice(1).some(ownVerb)) return false;
  // Only where an object follows, as after a verb: "hoover the stairs", not "coffee with Priya".
  if (!terms[1] || !["Determiner", "Pronoun", "Possessive"].some((t) => terms[1].tags.includes(t))) return false;
  return isActionTerm(termsOf(`I will ${text}`)[2]);
}

function ownVerb(t: TermInfo): boolean {
  return t.tags.includes("Verb") && (!t.tags.includes("Infinitive") || ["Copula", "Modal", "Auxiliary"].some((tag) => t.tags.includes(tag)));
}

const PRONOUNS = new Set(["i", "we", "you", "he", "she", "they", "it", "this", "that", "there", "here", "everyone", "someone", "nobody", "both"]);

/** "Bo to send the deck", "Ann will book the venue": an action handed to someone, as "<name> to <action>". */
function handedOn(text: string): string | null {
  const match = /^(\p{Lu}[\p{L}'’.-]*(?:\s+\p{Lu}[\p{L}'’.-]*)?)\s+(?:to|will|[’']ll|should|needs to|has to|is going to)\s+(.+)$/u.exec(text);
  if (!match || PRONOUNS.has(match[1].toLowerCase())) return null;
  return startsWithAction(match[2]) ? `${match[1]} to ${match[2]}` : null;
}

/** "Hi Sara, could you send me the NDA?", "can Pete share the plans?": a request, as "<name> to <action>". */
function asked(sentence: string): string | null {
  const match =
    /^(?:(?:and|so|also)\s+)?(?:(?:hi|hey|hello|dear)\s+)?(?:(\p{Lu}[\p{L}'’-]*),\s+)?(?:could|can|would|will)\s+(you|\p{Lu}[\p{L}'’-]*)\s+(?:please\s+)?(.+?)[?\s]*$/iu.exec(
      sentence,
    );
  if (!match) return null;
  const who = match[2].toLowerCase() === "you" ? match[1] : match[2];
  if (!who || PRONOUNS.has(who.toLowerCase()) || !/^\p{Lu}/u.test(who)) return null;
  return startsWithAction(match[3]) ? `${who} to ${match[3]}` : null;
}

// ---- the note ----------------------------------------------------------------

const BULLET = /^\s*(?:[-*•–—+>]|\d{1,3}[.)]|[a-z][.)]|\[\s?\])\s+/i;
const DONE_BOX = /^\s*(?:[-*•]\s+)?\[[xX✓✔]\]\s*/;

const END_PUNCTUATION = new Set([..." \t\n,;:.!?…-–—"]);
const DANGLING = /\s+(?:by|on|at|before|until|till|due|and|or|from|this|next|the|a|an|->|→|=>|so|then|(?:before|until|by)\s+then)$/i;

/** A clause's leftovers trimmed off a task: end punctuation, a dangling word, brackets left empty. */
function tidy(text: string): string {
  let out = squash(text.replace(/\(\s*\)|\[\s*\]/g, " "));
  for (;;) {
    const next = trimEndOf(out, (ch) => END_PUNCTUATION.has(ch)).replace(DANGLING, "");
    if (next === out) return out.replace(/\s+([,;:.!?)\]])/g, "$1").replace(/([([])\s+/g, "$1");
    out = next;
  }
}

/** The date's words taken out of a clause, with a bracket that held only them. */
function withoutDue(text: string, due: DueWords): string {
  const left = text.slice(0, due.start);
  const right = text.slice(due.end);
  const open = /[([](?:due|by|on|at|,|\s)*$/i.exec(left.slice(-40));
  const close = /^(?:\s|,)*[)\]]/.exec(right);
  if (open && close) return `${left.slice(0, left.length - open[0].length)} ${right.slice(close[0].length)}`;
  return `${left} ${right}`;
}

/** Where a clause's tasks stand: the day a heading or label gives the clauses under it. */
interface Context {
  dueDate: string | null;
}

function stripLeadIns(text: string): { text: string; stripped: boolean } {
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
  return { text, stripped };
}

/** An event on a coming day: a short phrase with no verb of its own ("Exam", "Rent is due", "Book club at Maya's"). */
function eventName(text: string, due: DueWords, now: Clock): string | null {
  if (!due.oneDay || (due.dueDate <= now.date && due.dueTime === null)) return null;
  const name = text.replace(/\s+(?:as well|too|also)$/i, "").replace(/\s+(?:is|are|[’']s)(?:\s+(?:due|on|happening))?$|\s+due$/i, "");
  const terms = termsOf(name);
  if (terms.length === 0 || terms.length > 8) return null;
  if (terms[0].tags.includes("Pronoun") || (terms[0].tags.includes("Determiner") && wordOf(terms[0]) !== "the")) return null;
  if (terms.some((t) => t.tags.includes("Verb") && !t.tags.includes("Infinitive"))) return null;
  return name;
}

function phrase(clause: string, bulleted: boolean, due: DueWords | null, now: Clock): FoundTask | null {
  let text = clause;
  if (due) text = withoutDue(text, due);
  text = tidy(text);
  const lead = stripLeadIns(text);
  text = lead.text;
  if (/^(?:not|never|no|don[’']?t)\b/i.test(text)) return null;

  let task: string | null = null;
  if (startsWithAction(text)) task = lead.stripped ? text.charAt(0).toUpperCase() + text.slice(1) : text;
  else task = handedOn(text);
  if (task === null && due && !lead.stripped && text !== "") task = bulleted ? text : eventName(text, due, now);
  if (task === null) return null;
  task = tidy(task).slice(0, LONGEST_TASK).trim();
  if (task.length < 2) return null;
  return { text: task, dueDate: due?.dueDate ?? null, dueTime: due?.dueTime ?? null };
}

/** The parts of a sentence its commas and semicolons part, outside brackets. */
function commaParts(sentence: string): string[] {
  const parts: string[] = [];
  let depth = 0;
  let from = 0;
  for (let i = 0; i < sentence.length; i++) {
    const ch = sentence[i];
    if (ch === "(" || ch === "[") depth += 1;
    else if ((ch === ")" || ch === "]") && depth > 0) depth -= 1;
    else if ((ch === "," || ch === ";") && depth === 0 && /\s/.test(sentence[i + 1] ?? " ")) {
      parts.push(sentence.slice(from, i));
      from = i + 1;
    }
  }
  parts.push(sentence.slice(from));
  return parts.map((p) => p.trim()).filter((p) => p !== "");
}

/** Whether words after "and" start another action: a verb the reader is sure of, or a to-do verb, with more after it. */
function opensAction(text: string): boolean {
  const terms = termsOf(text);
  if (terms.length < 2) return false;
  return isActionTerm(terms[0]) || (TODO_VERBS.has(wordOf(terms[0])) && startsWithAction(text));
}

/** A part cut again where "and" or "then" starts another action ("buy a card and renew the insurance"). */
function actionParts(part: string): string[] {
  const out: string[] = [];
  let from = 0;
  for (const match of part.matchAll(/\s+(?:and then|and|then)\s+/gi)) {
    const at = match.index ?? 0;
    const after = at + match[0].length;
    // The next few words tell whether another action starts: the reader is not given the whole rest each time.
    const next = stripLeadIns(part.slice(after, after + 120)).text.split(" ").slice(0, 6).join(" ");
    if (at > from && opensAction(next)) {
      out.push(part.slice(from, at));
      from = after;
    }
  }
  out.push(part.slice(from));
  return out;
}

/** Labels of what was said or decided, not of things to do. */
const NOT_TODO_LABEL = /^(?:goals?|aims?|objectives?|risks?|decisions?|decided|agreed|notes?|ideas?|idea|fyi|context|background|attendees|present|discussed|summary|status|updates?|wins|blockers|recap|outcomes?|results?|quote|(?:\w+ )?good things|grateful for)$/i;

/** A label in front of a sentence ("Groceries:", "Don't forget:", "Standup notes:"), and the sentence after it. */
function splitLabel(sentence: string): { label: string; rest: string } | null {
  const match = /^([^:]{1,40}?):\s+(\S.*)$/s.exec(sentence);
  if (!match || match[1].trim().split(/\s+/).length > 4 || /^\d/.test(match[1])) return null;
  // "email Karen re: the school trip": the words before the colon are the action.
  if (startsWithAction(match[1]) && !/^(?:don[’']?t forget|remember|reminder|todo|to-?do|note to self)$/i.test(match[1].trim())) return null;
  return { label: match[1].trim(), rest: match[2] };
}

/** Whether the words are all date words ("1pm", "Thursday", "This weekend"). */
function onlyDate(text: string, due: DueWords | null): boolean {
  if (!due) return false;
  const left = text.slice(0, due.start) + text.slice(due.end);
  return !/[\p{L}\p{N}]/u.test(left.replace(/\b(?:this|next|on|at|by|the|due|and)\b/gi, ""));
}

/** Whether a clause only names things ("milk and eggs"): a few words, none of them a verb. */
function isThings(clause: string): boolean {
  const terms = termsOf(clause);
  return terms.length > 0 && terms.length <= 6 && !terms.some((t) => t.tags.includes("Verb"));
}

function sentenceTasks(raw: string, bulleted: boolean, reader: chrono.Chrono, now: Clock, context: Context): FoundTask[] {
  let sentence = squash(raw);
  if (sentence === "") return [];
  if (/\?$/.test(sentence)) {
    const request = asked(sentence);
    if (request) {
      const due = readDue(request, reader, now);
      const text = tidy(due ? withoutDue(request, due) : request);
      return [{ text, dueDate: due?.dueDate ?? null, dueTime: due?.dueTime ?? null }];
    }
    if (!bulleted) return [];
  }
  sentence = trimEndOf(sentence, (ch) => ch === "." || ch === "!" || ch === "?" || ch === "…" || ch === " ");
  let dayOfSentence = context.dueDate;
  const label = splitLabel(sentence);
  if (label && NOT_TODO_LABEL.test(label.label)) return [];
  if (label) {
    const due = readDue(label.label, reader, now);
    if (onlyDate(label.label, due) && due!.oneDay) dayOfSentence = due!.dueDate;
    else if (onlyDate(label.label, due) && /weekend/i.test(label.label)) dayOfSentence = due!.dueDate;
    sentence = label.rest;
  }
  const found: FoundTask[] = [];
  let dayBefore: string | null = null;
  let last: FoundTask | null = null;
  let lastWasTask = false;
  // "lunch with Tom, 1pm": the words of a date alone belong to the part before them.
  const dueOf = new Map<string, DueWords | null>();
  const due = (text: string) => {
    if (!dueOf.has(text)) dueOf.set(text, readDue(text, reader, now));
    return dueOf.get(text)!;
  };
  const parts: string[] = [];
  for (const part of commaParts(sentence)) {
    if (parts.length > 0 && onlyDate(part, due(part))) parts[parts.length - 1] += `, ${part}`;
    else parts.push(part);
  }
  for (const part of parts.flatMap(actionParts)) {
    const clause = part.replace(/^(?:and|then|or|but|plus)\s+/i, "");
    const words = due(clause);
    if (words && !words.timeOnly) dayBefore = words.dueDate;
    // "lunch with Tom, 1pm": the words of a date alone date the task before them.
    if (onlyDate(clause, words)) {
      if (last && last.dueDate === null) {
        last.dueDate = words!.timeOnly ? (dayBefore ?? dayOfSentence ?? words!.dueDate) : words!.dueDate;
        last.dueTime = words!.dueTime;
      } else if (last && words!.timeOnly && last.dueTime === null) last.dueTime = words!.dueTime;
      continue;
    }
    const task = phrase(clause, bulleted, words, now);
    if (!task) {
      // "buy bread, milk and eggs": more things for the action before.
      if (last && lastWasTask && !words && isThings(clause)) last.text = tidy(`${last.text}, ${part}`).slice(0, LONGEST_TASK).trim();
      else lastWasTask = false;
      continue;
    }
    lastWasTask = true;
    if (words?.timeOnly && (dayBefore ?? dayOfSentence)) task.dueDate = dayBefore ?? dayOfSentence;
    if (task.dueDate === null && dayOfSentence) task.dueDate = dayOfSentence;
    found.push(task);
    last = task;
  }
  return found;
}

/** The tasks in a note, in the note's order, each once. */
export function findTasks(body: string, now: Date, timeZone: string): FoundTask[] {
  const clock = wallClock(now, timeZone);
  const reader = dateReader(clock.date);
  termsRead.clear();
  try {
    return tasksIn(body, clock, reader);
  } finally {
    termsRead.clear();
  }
}

function tasksIn(body: string, clock: Clock, reader: chrono.Chrono): FoundTask[] {
  const found: FoundTask[] = [];
  const seen = new Set<string>();
  const context: Context = { dueDate: null };
  for (const rawLine of body.split(/\r?\n/)) {
    if (DONE_BOX.test(rawLine)) continue;
    const bulleted = BULLET.test(rawLine);
    const line = squash(rawLine.replace(BULLET, ""));
    if (line === "") {
      context.dueDate = null;
      continue;
    }
    // A heading such as "Action items:", "Monday" or "Tomorrow:" leads the lines after it, and dates them when it names a day.
    if (!bulleted) {
      const heading = trimEndOf(line, (ch) => ch === ":" || ch === " ");
      const due = readDue(heading, reader, clock);
      if (onlyDate(heading, due) && due!.oneDay) {
        context.dueDate = due!.dueDate;
        continue;
      }
      if (heading !== line) {
        context.dueDate = null;
        continue;
      }
    }
    // Sentences, and the parts of a line that an arrow joins ("birthday sat -> order flowers").
    const sentences = (nlp(line).sentences().out("array") as string[]).flatMap((s) => s.split(/\s+(?:->|→|=>)\s+/));
    for (const sentence of sentences) {
      for (const task of sentenceTasks(sentence, bulleted, reader, clock, context)) {
        const key = task.text.toLowerCase();
        if (seen.has(key)) continue;
        seen.add(key);
        found.push(task);
      }
    }
  }
  return found;
}
