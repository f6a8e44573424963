import { describe, expect, it } from "vitest";
import { excerptAround, findAnyName, findName } from "./mentions";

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
