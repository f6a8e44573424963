// Finding the user's entities in their own words: a name or an alias counts
// as a whole word or words, in any case, with accents folded ("José" is
// "jose"; "Ann" is not in "Annual" or "Joanne"). A name inside another token
// is not a mention: "priya@example.com", "example.com/ann" and "Ann-Marie"
// do not name Priya or Ann, while "Ann's" does. A title in front of a name
// ("Dr Okafor", "Ms. Patel") is not part of what the person is called by:
// "Okafor" alone names Dr Okafor.
//
// A text is folded and cut into words once; names are then looked up by
// their first word, so finding any number of names costs one pass over the
// text and a look at the places where a name's first word stands.

/** Each character's folded form, as it is met: a text holds few distinct characters. */
const foldedChars = new Map<string, string>();

/**
 * The text folded for matching, with each folded character's place in the
 * original (none when the places are the same, as in a text of plain ASCII).
 */
function folded(text: string): { text: string; at: number[] | null } {
  if (/^[\x00-\x7f]*$/.test(text)) return { text: text.toLowerCase(), at: null };
  let out = "";
  const at: number[] = [];
  let i = 0;
  for (const ch of text) {
    let f = foldedChars.get(ch);
    if (f === undefined) {
      f = ch.normalize("NFD").replace(/\p{M}/gu, "").toLowerCase();
      if (foldedChars.size < 65_536) foldedChars.set(ch, f);
    }
    for (let k = 0; k < f.length; k++) at.push(i);
    out += f;
    i += ch.length;
  }
  at.push(i);
  return { text: out, at };
}

export function foldName(name: string): string {
  return folded(name.trim().replace(/\s+/g, " ")).text;
}

const WORD = /[\p{L}\p{N}]/u;
/** Characters that join a word to the next into one token ("ann.lee@example.com", "Ann-Marie", "site/ann"). */
const JOINERS = new Set([..."@._/\\-+#&=:'’"]);
const TITLES = new Set(["dr", "doctor", "mr", "mrs", "ms", "mx", "miss", "prof", "professor", "sir", "dame", "rev", "revd", "fr", "lady", "lord"]);

export interface Mention {
  index: number;
  length: number;
}

/** A name as it is looked for: its folded words and what stands between them. */
interface NamePattern {
  words: string[];
  /** What stands before the first word, between the words, and after the last: white space as a single space. */
  gaps: string[];
}

/** A text's own words (maximal runs of letters and digits) in its folded form, and what stands between them. */
function squashGap(gap: string): string | null {
  if (gap === "") return "";
  if (/^\s+$/.test(gap)) return " ";
  // A name's punctuation is short: a longer gap matches no name.
  if (gap.length > 12) return null;
  return gap.replace(/\s+/g, " ");
}

function patternOf(name: string): NamePattern | null {
  const text = foldName(name);
  const words: string[] = [];
  const gaps: string[] = [];
  let from = 0;
  for (const match of text.matchAll(/[\p{L}\p{N}]+/gu)) {
    gaps.push(text.slice(from, match.index));
    words.push(match[0]);
    from = (match.index ?? 0) + match[0].length;
  }
  gaps.push(text.slice(from));
  if (words.length === 0) return null;
  return { words, gaps };
}

/** A name's patterns: the name itself, and the name without a title in front ("Dr Okafor" is "Okafor" too). */
function patternsOf(name: string): NamePattern[] {
  const whole = patternOf(name);
  if (!whole) return [];
  const out = [whole];
  if (whole.words.length > 1 && TITLES.has(whole.words[0]) && /^\.? $/.test(whole.gaps[1]) && whole.gaps[0] === "") {
    out.push({ words: whole.words.slice(1), gaps: ["", ...whole.gaps.slice(2)] });
  }
  return out;
}

const keyOf = (p: NamePattern) => JSON.stringify(p);

/** Work done while looking, for tests that check the cost grows with the text and not with the names times the text. */
export interface MentionCounter {
  steps: number;
}

/** A text folded and cut into its words, ready for any number of names. */
export class FoldedText {
  private readonly fold: { text: string; at: number[] | null };
  private readonly starts: number[] = [];
  private readonly ends: number[] = [];
  private readonly words: string[] = [];
  private byWord: Map<string, number[]> | null = null;

  constructor(
    text: string,
    private readonly counter?: MentionCounter,
  ) {
    this.fold = folded(text);
    for (const match of this.fold.text.matchAll(/[\p{L}\p{N}]+/gu)) {
      this.starts.push(match.index ?? 0);
      this.ends.push((match.index ?? 0) + match[0].length);
      this.words.push(match[0]);
    }
  }

  /** Where a place in the folded text stands in the original. */
  private place(folded: number): number {
    return this.fold.at === null ? folded : this.fold.at[folded];
  }

  private gapBefore(i: number): string | null {
    return squashGap(this.fold.text.slice(i === 0 ? 0 : this.ends[i - 1], this.starts[i]));
  }

  /** Whether the name stands at the text's word i, and where, as whole words of their own. */
  matchAt(i: number, name: NamePattern): Mention | null {
    const n = name.words.length;
    if (i + n > this.words.length) return null;
    for (let k = 0; k < n; k++) {
      if (this.counter) this.counter.steps += 1;
      if (this.words[i + k] !== name.words[k]) return null;
      if (k > 0 && this.gapBefore(i + k) !== name.gaps[k]) return null;
    }
    const hay = this.fold.text;
    const lead = name.gaps[0];
    const trail = name.gaps[n];
    let start = this.starts[i] - lead.length;
    let end = this.ends[i + n - 1] + trail.length;
    if (hay.slice(start, this.starts[i]) !== lead || hay.slice(this.ends[i + n - 1], end) !== trail) return null;
    if (start > 0 && WORD.test(hay[start - 1])) return null;
    if (end < hay.length && WORD.test(hay[end])) return null;
    // Inside another token: a joiner with a word beyond it, on either side ("priya@example.com", "site/ann").
    if (start > 1 && JOINERS.has(hay[start - 1]) && WORD.test(hay[start - 2])) return null;
    if (end + 1 < hay.length && JOINERS.has(hay[end]) && WORD.test(hay[end + 1])) {
      const possessive = (hay[end] === "'" || hay[end] === "’") && hay[end + 1] === "s" && !WORD.test(hay[end + 2] ?? " ");
      if (!possessive) return null;
    }
    if (hay[end] === "@" || hay[start - 1] === "@") return null;
    start = Math.max(start, 0);
    return { index: this.place(start), length: this.place(end) - this.place(start) };
  }

  /** The first place any of the names stands. */
  first(names: string[]): Mention | null {
    if (this.byWord === null) {
      this.byWord = new Map();
      this.words.forEach((word, i) => {
        const list = this.byWord!.get(word);
        if (list) list.push(i);
        else this.byWord!.set(word, [i]);
      });
    }
    let best: Mention | null = null;
    const tried = new Set<string>();
    for (const name of names) {
      for (const pattern of patternsOf(name)) {
        const key = keyOf(pattern);
        if (tried.has(key)) continue;
        tried.add(key);
        for (const i of this.byWord.get(pattern.words[0]) ?? []) {
          if (best && this.place(this.starts[i]) >= best.index) break;
          const found = this.matchAt(i, pattern);
          if (found) {
            if (!best || found.index < best.index) best = found;
            break;
          }
        }
      }
    }
    return best;
  }

  /** Each entity's first mention, found in one pass over the text's words. */
  mentions<Id>(index: NameIndex<Id>): Map<Id, Mention> {
    const out = new Map<Id, Mention>();
    for (let i = 0; i < this.words.length && out.size < index.size; i++) {
      for (const { pattern, ids } of index.startingWith(this.words[i], this.words[i + 1])) {
        if (ids.every((id) => out.has(id))) continue;
        const found = this.matchAt(i, pattern);
        if (!found) continue;
        for (const id of ids) if (!out.has(id)) out.set(id, found);
      }
    }
    return out;
  }
}

/**
 * Every name of many entities, indexed by its first folded word (a name of
 * several words by its first two, so that many names alike, "Sam Lee 1" …
 * "Sam Lee 50", are tried only where the text has "Sam Lee"): one pass over
 * a text finds them all.
 */
export class NameIndex<Id> {
  private readonly byFirst = new Map<string, { pattern: NamePattern; ids: Id[] }[]>();
  private static readonly NONE: { pattern: NamePattern; ids: never[] }[] = [];
  private readonly ids = new Set<Id>();

  constructor(entities: Iterable<{ id: Id; names: string[] }>) {
    const byKey = new Map<string, { pattern: NamePattern; ids: Id[] }>();
    for (const entity of entities) {
      for (const name of entity.names) {
        for (const pattern of patternsOf(name)) {
          this.ids.add(entity.id);
          const key = keyOf(pattern);
          let entry = byKey.get(key);
          if (!entry) {
            entry = { pattern, ids: [] };
            byKey.set(key, entry);
            const first = NameIndex.keyOf(pattern.words[0], pattern.words[1]);
            const list = this.byFirst.get(first);
            if (list) list.push(entry);
            else this.byFirst.set(first, [entry]);
          }
          if (!entry.ids.includes(entity.id)) entry.ids.push(entity.id);
        }
      }
    }
  }

  get size(): number {
    return this.ids.size;
  }

  private static keyOf(first: string, second: string | undefined): string {
    return second === undefined ? first : `${first} ${second}`;
  }

  /** The names that may stand where the text has these words (the second, when the text goes on). */
  startingWith(word: string, next?: string): { pattern: NamePattern; ids: Id[] }[] {
    const one = this.byFirst.get(word) ?? NameIndex.NONE;
    const two = next === undefined ? NameIndex.NONE : (this.byFirst.get(NameIndex.keyOf(word, next)) ?? NameIndex.NONE);
    return two.length === 0 ? one : one.length === 0 ? two : [...one, ...two];
  }
}

/** Each entity's first mention in a text, for all the entities at once. */
export function mentionsIn<Id>(text: string, index: NameIndex<Id>, counter?: MentionCounter): Map<Id, Mention> {
  return new FoldedText(text, counter).mentions(index);
}

/** Where a name first stands in the text as whole words: its place and length in the original text. */
export function findName(text: string, name: string): Mention | null {
  return new FoldedText(text).first([name]);
}

/** Finds names in one text, folded once: the first place any of the names given stands. */
export function textMatcher(text: string, counter?: MentionCounter): (names: string[]) => Mention | null {
  const hay = new FoldedText(text, counter);
  return (names) => hay.first(names);
}

/** The first place any of the names stands in the text. */
export function findAnyName(text: string, names: string[]): Mention | null {
  return new FoldedText(text).first(names);
}

const EXCERPT_SIDE = 60;

/**
 * A short excerpt around a mention: about 60 characters on each side, cut at
 * a word, white space folded, "…" where the text goes on.
 */
export function excerptAround(text: string, mention: { index: number; length: number } | null): string {
  const fold = (s: string) => s.replace(/\s+/g, " ");
  if (mention === null) {
    const all = fold(text).trim();
    if (all.length <= EXCERPT_SIDE * 2) return all;
    return `${all.slice(0, EXCERPT_SIDE * 2).replace(/\s+\S*$/, "")}…`;
  }
  let start = Math.max(0, mention.index - EXCERPT_SIDE);
  let end = Math.min(text.length, mention.index + mention.length + EXCERPT_SIDE);
  if (start > 0) {
    const space = text.slice(start, mention.index).search(/\s/);
    if (space >= 0) start += space + 1;
  }
  if (end < text.length) {
    const tail = text.slice(mention.index + mention.length, end);
    const space = tail.search(/\s\S*$/);
    if (space >= 0) end = mention.index + mention.length + space;
  }
  const middle = fold(text.slice(start, end)).trim();
  return `${start > 0 ? "…" : ""}${middle}${end < text.length ? "…" : ""}`;
}

/**
 * The entries that name any of `names`, each with the words around its first
 * mention: a pure function of its input, run in the worker pool for a whole
 * journal (../workers.ts).
 */
export function entriesNaming(entries: { date: string; body: string }[], names: string[]): { date: string; excerpt: string }[] {
  const index = new NameIndex([{ id: 0, names }]);
  const out: { date: string; excerpt: string }[] = [];
  for (const entry of entries) {
    const mention = mentionsIn(entry.body, index).get(0);
    if (mention) out.push({ date: entry.date, excerpt: excerptAround(entry.body, mention) });
  }
  return out;
}
