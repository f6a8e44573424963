// @vitest-environment node
// How well the scan picks the tasks a person would pick, over a corpus of
// everyday notes: precision (found tasks that are real), recall (real tasks
// found) and dates (found real tasks whose day and time are right).
import { describe, expect, it } from "vitest";
import { findTasks, type FoundTask } from "./scan";
import { CORPUS_NOW, CORPUS_ZONE, corpus, type PickedTask } from "./corpus/notes";
import { heldOut } from "./corpus/held-out";

const SMALL_WORDS = new Set(["a", "an", "the", "to", "and", "of", "for", "my", "her", "his", "their", "it", "i", "will", "is", "on", "at", "in", "with", "by"]);
const words = (text: string) =>
  new Set(
    text
      .toLowerCase()
      .replace(/[’]/g, "'")
      .split(/[^\p{L}\p{N}'£]+/u)
      .filter((w) => w !== "" && !SMALL_WORDS.has(w)),
  );

/**
 * Whether a found task is the picked one: it holds most of the picked words,
 * and few others (a condition such as "if it's dry" may stay; another task
 * run into it may not).
 */
export function sameTask(found: string, picked: string): boolean {
  const a = words(found);
  const b = words(picked);
  if (a.size === 0 || b.size === 0) return false;
  const shared = [...a].filter((w) => b.has(w)).length;
  return shared / b.size >= 0.75 && a.size - shared <= 3;
}

interface Tally {
  found: number;
  picked: number;
  matched: number;
  datedRight: number;
  misses: string[];
  extras: string[];
  wrongDates: string[];
  untidy: string[];
}

export function measure(notes: { kind: string; body: string; tasks: PickedTask[] }[]): Tally {
  const tally: Tally = { found: 0, picked: 0, matched: 0, datedRight: 0, misses: [], extras: [], wrongDates: [], untidy: [] };
  for (const note of notes) {
    const found: FoundTask[] = findTasks(note.body, CORPUS_NOW, CORPUS_ZONE);
    tally.found += found.length;
    tally.picked += note.tasks.length;
    const left = [...found];
    for (const [text, dueDate, dueTime] of note.tasks) {
      const at = left.findIndex((f) => sameTask(f.text, text));
      if (at < 0) {
        tally.misses.push(`${note.kind}: ${text}`);
        continue;
      }
      const [hit] = left.splice(at, 1);
      tally.matched += 1;
      if (hit.dueDate === dueDate && hit.dueTime === dueTime) tally.datedRight += 1;
      else tally.wrongDates.push(`${note.kind}: ${hit.text} → ${hit.dueDate} ${hit.dueTime}, not ${dueDate} ${dueTime}`);
    }
    for (const extra of left) tally.extras.push(`${note.kind}: ${extra.text}`);
    for (const f of found) {
      const opens = (f.text.match(/[([{]/g) ?? []).length;
      const closes = (f.text.match(/[)\]}]/g) ?? []).length;
      if (opens !== closes || /^[\s,;:.!?-]|[\s,;:-]$|\s,|,,/.test(f.text)) tally.untidy.push(`${note.kind}: ${JSON.stringify(f.text)}`);
    }
  }
  return tally;
}

const percent = (n: number, of: number) => (of === 0 ? 100 : Math.round((1000 * n) / of) / 10);

/** Prints a set's figures and what it missed, found extra, dated wrongly or left untidy. */
function report(title: string, tally: ReturnType<typeof measure>): void {
  console.log(
    [
      `${title}, ${tally.picked} picked tasks, ${tally.found} found`,
      `precision ${percent(tally.matched, tally.found)}% (${tally.matched}/${tally.found}), recall ${percent(tally.matched, tally.picked)}% (${tally.matched}/${tally.picked}), dates ${percent(tally.datedRight, tally.matched)}% (${tally.datedRight}/${tally.matched})`,
      ...tally.misses.map((m) => `  missed   ${m}`),
      ...tally.extras.map((m) => `  extra    ${m}`),
      ...tally.wrongDates.map((m) => `  date     ${m}`),
      ...tally.untidy.map((m) => `  untidy   ${m}`),
    ].join("\n"),
  );
}

// Scanning the whole corpus is a few seconds of work on an idle machine; a busy
// two-core one may take several times that.
describe("the scan over everyday notes", { timeout: 120_000 }, () => {
  it("finds the tasks a person would pick, with their dates", () => {
    const tally = measure(corpus);
    const precision = percent(tally.matched, tally.found);
    const recall = percent(tally.matched, tally.picked);
    const dates = percent(tally.datedRight, tally.matched);
    report(`scan corpus: ${corpus.length} notes`, tally);
    expect(tally.untidy).toEqual([]);
    expect(recall).toBeGreaterThanOrEqual(90);
    expect(precision).toBeGreaterThanOrEqual(90);
    expect(dates).toBeGreaterThanOrEqual(95);
  });

  it("prints its figures on the notes written after tuning", () => {
    const tally = measure(heldOut);
    report(`held-out notes: ${heldOut.length} notes`, tally);
    expect(tally.untidy).toEqual([]);
  });

  it.each([
    ["Lena will send the revised contract to legal", "Lena to send the revised contract to legal", true],
    ["buy milk and eggs", "buy milk and eggs", true],
    ["Call the dentist, buy a birthday card for Sam", "Call the dentist", false],
    ["rehearse", "rehearse with Priya", false],
    ["Paint the bathroom if it's dry", "paint the bathroom", true],
    ["Send her the budget and I should call the plumber tomorrow at 9am", "Send her the budget", false],
  ])("%j is the picked %j: %s", (found, picked, expected) => {
    expect(sameTask(found, picked)).toBe(expected);
  });
});
