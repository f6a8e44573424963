import { describe, expect, it } from "vitest";
import { NameIndex, excerptAround, findAnyName, findName, mentionsIn, textMatcher, type MentionCounter } from "./mentions";

describe("names in the user's words", () => {
  it.each([
    ["Lunch with Ann today", "Ann", "Ann"],
    ["lunch with ANN today", "ann", "ANN"],
    ["Coffee with José.", "Jose", "José"],
    ["Coffee with Jose.", "José", "Jose"],
    ["Called Amma, then slept", "amma", "Amma"],
    ["Dinner at Café   Nero tonight", "Cafe Nero", "Café   Nero"],
    ["The annual review", "Ann", null],
    ["Joanne came by", "Ann", null],
    ["Ann's birthday", "Ann", "Ann"],
    ["", "Ann", null],
    ["Ann", "  ", null],
    ["Lunch with Ann.", "Ann", "Ann"],
    ["(Ann) came", "Ann", "Ann"],
    ["Write to priya@example.com today", "Priya", null],
    ["Write to hello@priya.dev today", "Priya", null],
    ["Write to ann.lee@example.com", "Lee", null],
    ["See example.com/ann for it", "Ann", null],
    ["mail me at ann@example.com", "Ann", null],
    ["Ann-Marie came", "Ann", null],
    ["Jean-Luc came", "Jean-Luc", "Jean-Luc"],
    ["Priya (priya@example.com) called", "Priya", "Priya"],
    ["Dinner at Nando's", "Nando's", "Nando's"],
    ["Saw Dr Okafor today", "Dr Okafor", "Dr Okafor"],
    ["Okafor says rest", "Dr Okafor", "Okafor"],
    ["Okafor says rest", "Dr. Okafor", "Okafor"],
    ["asked Ms Patel", "Patel", "Patel"],
    ["The doctor came", "Dr", null],
  ])("in %j, %j is %j", (text, name, expected) => {
    const found = findName(text, name);
    expect(found && text.slice(found.index, found.index + found.length)).toBe(expected);
  });

  it("the first of several names wins", () => {
    expect(findAnyName("Mom called, then Amma again", ["Amma", "Mom"])).toEqual({ index: 0, length: 3 });
  });

  it("an excerpt holds the mention with some words around it, cut at words", () => {
    const text = `${"Slow morning with coffee and the crossword puzzle. ".repeat(3)}Then lunch with Ann at the harbour, and we talked about the move for hours.${" Later a long walk home along the river.".repeat(3)}`;
    const excerpt = excerptAround(text, findName(text, "ann"));
    expect(excerpt).toMatch(/^….*lunch with Ann at the harbour.*…$/);
    expect(excerpt.length).toBeLessThanOrEqual(125);
    // It starts and ends on whole words.
    const words = excerpt.slice(1, -1).split(" ");
    expect(text).toContain(` ${words[0]} `);
    expect(text).toContain(` ${words[words.length - 1]} `);
    expect(excerptAround("Lunch with\n\nAnn", findName("Lunch with\n\nAnn", "Ann"))).toBe("Lunch with Ann");
    expect(excerptAround("A short day.", null)).toBe("A short day.");
  });
});

describe("many names over one text", () => {
  it("finds each entity's first mention in one pass", () => {
    const index = new NameIndex([
      { id: 1, names: ["Ann", "Annie"] },
      { id: 2, names: ["José García"] },
      { id: 3, names: ["Dr Okafor"] },
      { id: 4, names: ["Priya"] },
      { id: 5, names: ["Bo"] },
    ]);
    const text = "Annie and jose   garcia met Okafor; mail priya@example.com. Ann again.";
    const found = mentionsIn(text, index);
    const at = (id: number) => {
      const m = found.get(id);
      return m && text.slice(m.index, m.index + m.length);
    };
    expect([1, 2, 3, 4, 5].map(at)).toEqual(["Annie", "jose   garcia", "Okafor", undefined, undefined]);
  });

  // Fifty-one names that fold alike ("ana" with accents), over about 50,000
  // characters where the folded name stands thousands of times inside other
  // tokens: trying each name against each place would take 51 times the places.
  const marks = ["\u0300", "\u0301", "\u0302", "\u0303", "\u0308", "\u030a", "\u0304", "\u0306", "\u0328", "\u030c"];
  const names = Array.from({ length: 51 }, (_, i) => `a${marks[i % 10]}n${"a"}${marks[Math.floor(i / 10) % 10]}`.normalize("NFC"));
  let text = "";
  for (let k = 0; text.length < 50_000; k++) text += `${names[k % 51]}@example.com b${names[k % 51]}s `;
  text += names[50];
  const words = text.split(/[^\p{L}\p{N}]+/u).filter(Boolean).length;

  it("looks at each word of the text a bounded number of times, whatever the number of names", () => {
    const counter: MentionCounter = { steps: 0 };
    const found = mentionsIn(text, new NameIndex([{ id: 1, names }]), counter);
    expect(found.get(1)?.index).toBe(text.length - names[50].length);
    expect(counter.steps).toBeLessThanOrEqual(words);

    const alone: MentionCounter = { steps: 0 };
    expect(textMatcher(text, alone)(names)?.index).toBe(text.length - names[50].length);
    expect(alone.steps).toBeLessThanOrEqual(words);
  });

  it("looks at each word a bounded number of times for many names of several words that begin alike", () => {
    // "Sam Lee", "Sam Lee 1" … "Sam Lee 50" over a text full of "Sam" and near misses, naming one once at its end.
    const alike = ["Sam Lee", ...Array.from({ length: 50 }, (_, i) => `Sam Lee ${i + 1}`)];
    let long = "";
    for (let k = 0; long.length < 50_000; k++) long += `Sam Lees met Sam Leon, then Sam Leeward and sam ${k % 7}. `;
    long += "Later Sam Lee 7 called.";
    const count = long.split(/[^\p{L}\p{N}]+/u).filter(Boolean).length;
    const counter: MentionCounter = { steps: 0 };
    expect(mentionsIn(long, new NameIndex([{ id: 1, names: alike }]), counter).get(1)?.index).toBe(long.indexOf("Sam Lee 7"));
    expect(counter.steps).toBeLessThanOrEqual(count);
  });
});
