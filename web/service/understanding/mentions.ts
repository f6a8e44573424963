// Finding the user's entities in their own words: a name or an alias counts
// as a whole word or words, in any case, with accents folded ("José" is
// "jose"; "Ann" is not in "Annual" or "Joanne").

/** The text folded for matching, with each folded character's place in the original. */
function folded(text: string): { text: string; at: number[] } {
  let out = "";
  const at: number[] = [];
  let i = 0;
  for (const ch of text) {
    const f = ch.normalize("NFD").replace(/\p{M}/gu, "").toLowerCase();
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

type Folded = ReturnType<typeof folded>;

function findIn(hay: Folded, name: string): { index: number; length: number } | null {
  const wanted = foldName(name);
  if (wanted === "") return null;
  // Runs of white space in the text match the single spaces of the name.
  const pattern = new RegExp(wanted.split(" ").map((w) => w.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")).join("\\s+"), "gu");
  for (const match of hay.text.matchAll(pattern)) {
    const start = match.index ?? 0;
    const end = start + match[0].length;
    if ((start > 0 && WORD.test(hay.text[start - 1])) || (end < hay.text.length && WORD.test(hay.text[end]))) continue;
    return { index: hay.at[start], length: hay.at[end] - hay.at[start] };
  }
  return null;
}

/** Where a name first stands in the text as whole words: its place and length in the original text. */
export function findName(text: string, name: string): { index: number; length: number } | null {
  return findIn(folded(text), name);
}

/** Finds names in one text, folded once: the first place any of the names given stands. */
export function textMatcher(text: string): (names: string[]) => { index: number; length: number } | null {
  const hay = folded(text);
  return (names) => {
    let best: { index: number; length: number } | null = null;
    for (const name of names) {
      const found = findIn(hay, name);
      if (found && (best === null || found.index < best.index)) best = found;
    }
    return best;
  };
}

/** The first place any of the names stands in the text. */
export function findAnyName(text: string, names: string[]): { index: number; length: number } | null {
  return textMatcher(text)(names);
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
