// @vitest-environment node
import { describe, expect, it } from "vitest";
import { TYPE_ORGANIZATION as ORG, TYPE_PERSON as PERSON, TYPE_PLACE as PLACE, namedIn } from "./names";

describe("the names a task's title gives", () => {
  it.each([
    ["Lunch with Tom at Dishoom", [["Tom", PERSON], ["Dishoom", PLACE]]],
    ["Call Dr Okafor about the results", [["Okafor", PERSON]]],
    ["Email Ms. Patel about question 7", [["Patel", PERSON]]],
    ["Pick Sam up from Heathrow on Friday", [["Sam", PERSON], ["Heathrow", PLACE]]],
    ["Flight to Lisbon on Friday at 6:40am", [["Lisbon", PLACE]]],
    ["Book a table at Nando's", [["Nando's", PLACE]]],
    ["Chase the quote from Globex", [["Globex", ORG]]],
    ["Send the deck to the Globex team", [["Globex", ORG]]],
    ["Email priya@example.com the slides", []],
    ["Meet at 5 on Monday", []],
    ["Send it to Priya", []],
    ["buy milk and eggs", []],
  ])("%j", (title, expected) => {
    expect(namedIn(title).map((n) => [n.name, n.typeId])).toEqual(expected);
  });
});
