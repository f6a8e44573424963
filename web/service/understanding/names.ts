// The people, places and organisations a short text names, as the English
// reader (compromise) finds them, and more from the words around a name:
// "lunch at Dishoom", "a flight to Lisbon", "pick Sam up from Heathrow" name
// places; "the quote from Globex", "the Globex team" and "Initech Ltd" name
// organisations. A title in front of a person's name is not part of it ("Dr
// Okafor" is Okafor). A name that stands only inside another token, such as
// an e-mail address, is no name.
import nlp from "compromise";
import * as chrono from "chrono-node";
import { findName, foldName } from "./mentions";

/** How many entities Tolvar adds for a user in a day, at most. */
export const DAILY_ADDITIONS = 3;

export const TYPE_PERSON = 1;
export const TYPE_ORGANIZATION = 2;
export const TYPE_PLACE = 5;

export interface Named {
  name: string;
  typeId: number;
}

const TITLE = /^(?:dr|doctor|mr|mrs|ms|mx|miss|prof|professor|sir|dame|rev|revd|fr|lady|lord)\.?\s+/i;
/** A proper name after a cue: capitalised words, with "'s", "&", "-" and "." inside ("Nando's", "Marks & Spencer"). */
const PROPER = "((?:\\p{Lu}[\\p{L}\\p{N}'’.-]*)(?:\\s+(?:&\\s+)?\\p{Lu}[\\p{L}\\p{N}'’.-]*)*)";
/** Words after which "to X" and "from X" name a place one goes to or comes from. */
const MOTION =
  "(?:go|goes|going|went|gone|get|getting|drive|driving|drove|fly|flying|flew|flight|flights|trip|train|trains|bus|taxi|cab|ride|walk|move|moving|moved|head|heading|travel|travelling|traveling|back|return|returning|commute|arrive|arriving|arrived|come|coming|came|transfer|lift|pick\\s+\\S+\\s+up|pick\\s+up|collect\\s+\\S+|collect)";
/** Things that come from an organisation ("the quote from Globex"). */
const FROM_ORG = "(?:quote|quotes|invoice|invoices|order|contract|offer|proposal|delivery|parcel|package|bill|refund|reply|feedback|email|e-mail|letter|numbers|figures|report)";
const ORG_SUFFIX = /\s+(?:ltd|limited|inc|llc|plc|corp|co|gmbh|group|team|bank|council|university|college|school|hospital|clinic)\.?$/i;
const NOT_NAMES = new Set(["i", "i'm", "i’m", "we", "you", "he", "she", "they", "it", "the", "a", "an", "my", "our", "this", "that", "asap", "eod", "ok"]);

/**
 * Cues: the words before a proper name (matched in any case, while the name
 * itself must be capitalised), and the type they make it.
 */
const CUES: { before: RegExp; typeId: number }[] = [
  { before: /\b(?:at|near|outside|inside)$/i, typeId: TYPE_PLACE },
  { before: new RegExp(`\\b${MOTION}\\s+(?:to|from|into|at)$`, "i"), typeId: TYPE_PLACE },
  { before: new RegExp(`\\b${FROM_ORG}\\s+(?:from|by|for|to)$`, "i"), typeId: TYPE_ORGANIZATION },
];
/** A capitalised name after a word, or before "team", "Ltd" and the like. */
const AFTER_WORD = new RegExp(`(?<=\\s|^)(?:the\\s+)?${PROPER}`, "gu");
const BEFORE_ORG_WORD = new RegExp(`${PROPER}\\s+(?:team|ltd|limited|inc|llc|plc|corp|gmbh|group)\\b`, "gu");

/** A name as a person is called by it: no title, no possessive, no stray punctuation. */
function cleanName(raw: string): string {
  return raw
    .replace(/[’']s$/u, "")
    .replace(/^[^\p{L}\p{N}]+|[^\p{L}\p{N}.]+$/gu, "")
    .replace(TITLE, "")
    .replace(/\.$/, "")
    .trim()
    .slice(0, 80);
}

/** Whether the words are a day, a month or a time ("Friday", "May", "Easter"), not a name. */
function isDateWords(words: string): boolean {
  return chrono.casual.parse(words).some((r) => r.text.length >= words.length - 1);
}

/** The names a text gives, each once, with the type each is. */
export function namedIn(text: string): Named[] {
  const doc = nlp(text);
  const found: Named[] = [];
  const seen = new Set<string>();
  const take = (raw: string, typeId: number, keepPossessive = false) => {
    const name = keepPossessive ? raw.trim().replace(TITLE, "").slice(0, 80) : cleanName(raw);
    const key = foldName(name);
    if (name.length < 2 || seen.has(key) || NOT_NAMES.has(key) || name.includes("@") || name.includes("/")) return;
    // Only inside another token ("priya@example.com"): no name.
    if (findName(text, name) === null) return;
    seen.add(key);
    found.push({ name, typeId });
  };
  for (const person of doc.people().out("array") as string[]) take(person, TYPE_PERSON);
  for (const place of doc.places().out("array") as string[]) take(place, TYPE_PLACE);
  for (const org of doc.organizations().out("array") as string[]) take(org, TYPE_ORGANIZATION);
  const cued: { name: string; typeId: number }[] = [];
  for (const match of text.matchAll(AFTER_WORD)) {
    const before = text.slice(Math.max(0, (match.index ?? 0) - 40), match.index).trimEnd();
    const cue = CUES.find((c) => c.before.test(before));
    if (cue) cued.push({ name: match[1], typeId: cue.typeId });
  }
  for (const match of text.matchAll(BEFORE_ORG_WORD)) cued.push({ name: match[1], typeId: TYPE_ORGANIZATION });
  for (const cue of cued) {
    const typeId = ORG_SUFFIX.test(cue.name) ? TYPE_ORGANIZATION : cue.typeId;
    // "Marks & Spencer on Friday": a day after the name is not part of it.
    const words = cue.name.replace(/[.,;:!?]+$/, "").split(/\s+/);
    while (words.length > 0 && isDateWords(words[words.length - 1])) words.pop();
    const name = words.join(" ");
    if (name === "" || isDateWords(name)) continue;
    // A name the reader already took (as a person's, say) keeps its type.
    if (seen.has(foldName(cleanName(name)))) continue;
    take(name, typeId, /['’]s$/u.test(name) && !/\s/.test(name));
  }
  return found;
}
