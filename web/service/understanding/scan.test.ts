// @vitest-environment node
import { describe, expect, it } from "vitest";
import { findTasks, startsWithAction, wallClock } from "./scan";

// Wednesday 7 May 2025, 09:00 in Colombo (03:30 UTC).
const NOW = new Date("2025-05-07T03:30:00Z");
const ZONE = "Asia/Colombo";

const tasks = (body: string, now = NOW, zone = ZONE) => findTasks(body, now, zone).map((t) => [t.text, t.dueDate, t.dueTime]);

describe("the tasks in a note", () => {
  it.each([
    [
      "meeting notes",
      `Weekly sync, 7 May
Attendees: Ann, Bo, Priya
Discussed the Q3 budget and the launch plan.
Action items:
- Bo to send the deck by Friday
- Ann will book the venue for the offsite
- Follow up with legal about the contract next week
Next meeting on the 21st.`,
      [
        ["Bo to send the deck", "2025-05-09", null],
        ["Ann to book the venue for the offsite", null, null],
        ["Follow up with legal about the contract", "2025-05-14", null],
        ["Next meeting", "2025-05-21", null],
      ],
    ],
    [
      "a messy list",
      `groceries
- milk, eggs
- call mum this weekend
* fix the bike light!!
[x] pay rent
[ ] renew passport before the 3rd
1. dentist thurs 3pm
book flights for June`,
      [
        ["call mum", "2025-05-10", null],
        ["fix the bike light", null, null],
        ["renew passport", "2025-06-03", null],
        ["dentist", "2025-05-08", "15:00"],
        ["book flights for June", null, null],
      ],
    ],
    [
      "a paragraph of worries",
      "I'm so behind on everything. Mum's birthday is next week and I haven't bought anything. Work is stressful. " +
        "I need to email Sarah about the deadline tomorrow. Remember to send the invoice by Friday. Should I quit?",
      [
        ["Email Sarah about the deadline", "2025-05-08", null],
        ["Send the invoice", "2025-05-09", null],
      ],
    ],
    [
      "a product meeting",
      `Product sync — Wed
Present: Ann, Bo, Priya, Marco
Launch slipped a week because of the payment bug.
Marco to fix the refund flow by Monday
- Priya will update the pricing page
- need to tell support about the new date
- Q3 roadmap review on the 21st
Decisions: keep the beta open.`,
      [
        ["Marco to fix the refund flow", "2025-05-12", null],
        ["Priya to update the pricing page", null, null],
        ["Tell support about the new date", null, null],
        ["Q3 roadmap review", "2025-05-21", null],
      ],
    ],
    [
      "a Sunday brain dump",
      `ok so this week
- groceries: oat milk, bananas, coffee
- pick up dry cleaning thurs
- call the bank about the card!!
- dentist??
- mum's birthday sat -> order flowers by friday
- fix squeaky door
[x] renew car insurance`,
      [
        ["pick up dry cleaning", "2025-05-08", null],
        ["call the bank about the card", null, null],
        ["mum's birthday", "2025-05-10", null],
        ["order flowers", "2025-05-09", null],
        ["fix squeaky door", null, null],
      ],
    ],
    [
      "late-night worries",
      "Can't sleep. The flat is a mess and I keep putting off the tax return, I really have to file it before the end of the month. " +
        "Haven't called Dad in weeks, should ring him on Sunday. Work tomorrow will be long. Maybe I should start running again. " +
        "Note to self: book a GP appointment.",
      [
        ["File it", "2025-05-31", null],
        ["Ring him", "2025-05-11", null],
        ["Start running again", null, null],
        ["book a GP appointment", null, null],
      ],
    ],
    ["a note with nothing to do", "Lovely walk by the lake today. The light was golden and the ducks were loud.\nFeeling calm.", []],
    [
      "lead-ins, times and repeats",
      "Pick up Amma from the station at 6\ncall the plumber tomorrow at 5pm\nDon't forget to water the plants!\n" +
        "please email Sarah\nI'll call Bo on Monday\ncall the plumber tomorrow at 5pm\nDon't call Bo.\nTODO: pay rent on the 1st",
      [
        ["Pick up Amma from the station", "2025-05-07", "18:00"],
        ["call the plumber", "2025-05-08", "17:00"],
        ["Water the plants", null, null],
        ["Email Sarah", null, null],
        ["Call Bo", "2025-05-12", null],
        ["pay rent", "2025-06-01", null],
      ],
    ],
  ])("%s", (_name, body, expected) => {
    expect(tasks(body)).toEqual(expected);
  });

  it.each([
    ["a label in front", "Groceries: buy milk and eggs.", [["buy milk and eggs", null, null]]],
    ["a label in lower case, a part of the day", "garage: sort the recycling on saturday morning", [["sort the recycling", "2025-05-10", "09:00"]]],
    ["a reminder label, a clock time", "Don't forget: flight to Lisbon on Friday at 6:40am", [["flight to Lisbon", "2025-05-09", "06:40"]]],
    [
      "a comma list of to-dos, each its own",
      "update the KPI dashboard, chase finance for the Q2 numbers, draft slides (due end of day Monday), rehearse with Priya on Tuesday afternoon",
      [
        ["update the KPI dashboard", null, null],
        ["chase finance for the Q2 numbers", null, null],
        ["draft slides", "2025-05-12", null],
        ["rehearse with Priya", "2025-05-13", "14:00"],
      ],
    ],
    [
      "three to-dos in one sentence",
      "Call the dentist tomorrow at 10, buy a birthday card for Sam, and renew the car insurance before Friday",
      [
        ["Call the dentist", "2025-05-08", "10:00"],
        ["buy a birthday card for Sam", null, null],
        ["renew the car insurance", "2025-05-09", null],
      ],
    ],
    [
      "one date per clause",
      "I need to send her the budget by Friday, and I should call the plumber tomorrow at 9am",
      [
        ["Send her the budget", "2025-05-09", null],
        ["Call the plumber", "2025-05-08", "09:00"],
      ],
    ],
    ["an action after a remark", "The boiler is leaking again, ask the neighbours to feed the cat", [["ask the neighbours to feed the cat", null, null]]],
    [
      "evening and tonight",
      "Take the bins out this evening. Text Mum back tonight.",
      [
        ["Take the bins out", "2025-05-07", "18:00"],
        ["Text Mum back", "2025-05-07", "20:00"],
      ],
    ],
    ["a request to someone", "Hi Sara, could you send me the signed NDA by Wednesday?", [["Sara to send me the signed NDA", "2025-05-14", null]]],
    ["things for one action", "buy bread, milk and eggs", [["buy bread, milk and eggs", null, null]]],
    [
      "a day heading dates the list under it",
      "Thursday\n- 8am gym\n- lunch with Tom at Dishoom, 1pm",
      [
        ["gym", "2025-05-08", "08:00"],
        ["lunch with Tom at Dishoom", "2025-05-08", "13:00"],
      ],
    ],
    ["an event on a coming day", "Exam on the 28th. Rent is due on the 1st.", [["Exam", "2025-05-28", null], ["Rent", "2025-06-01", null]]],
    ["a decision is not a to-do", "Decisions: keep the beta open.", []],
    ["telling someone", "let Tom know the plan", [["let Tom know the plan", null, null]]],
    ["a date for a coming day", "I'll set up a follow-up for next Thursday at 3pm.", [["Set up a follow-up", "2025-05-15", "15:00"]]],
    ["an event with the", "The boiler service is on the 22nd at 8am.", [["The boiler service", "2025-05-22", "08:00"]]],
    ["a goal is not a to-do", "Goal: ship the new onboarding flow.", []],
    ["what happened", "Read on the sofa and made soup.", []],
    ["a recurring time is no due date", "- check the error dashboard every morning", [["check the error dashboard every morning", null, null]]],
  ])("%s", (_name, body, expected) => {
    expect(tasks(body)).toEqual(expected);
  });

  it("reads days against the user's own today, not the machine's or UTC's", () => {
    // 20:00 UTC on Wednesday is already Thursday in Auckland and still Wednesday in Los Angeles.
    const late = new Date("2025-05-07T20:00:00Z");
    expect(tasks("- call Bo tomorrow", late, "Pacific/Auckland")).toEqual([["call Bo", "2025-05-09", null]]);
    expect(tasks("- call Bo tomorrow", late, "America/Los_Angeles")).toEqual([["call Bo", "2025-05-08", null]]);
    // A time already gone today is tomorrow's.
    expect(tasks("- call Bo at 8am", NOW)).toEqual([["call Bo", "2025-05-08", "08:00"]]);
    expect(tasks("- call Bo at 10am", NOW)).toEqual([["call Bo", "2025-05-07", "10:00"]]);
    // An unknown zone reads as UTC.
    expect(wallClock(NOW, "Mars/Olympus")).toEqual({ date: "2025-05-07", minutes: 3 * 60 + 30 });
  });

  it("keeps a long task to 255 characters and finds nothing in an empty note", () => {
    expect(findTasks(`- call ${"x".repeat(300)}`, NOW, ZONE)[0].text).toHaveLength(255);
    expect(tasks("  \n\n")).toEqual([]);
  });

  it.each([
    ["call the plumber", true],
    ["email Sarah", true],
    ["book flights", true],
    ["Discussed the budget", false],
    ["Work is stressful", false],
    ["groceries", false],
    ["feel tired", false],
  ])("%j starts with an action: %s", (text, expected) => {
    expect(startsWithAction(text)).toBe(expected);
  });
});

describe("a long note", () => {
  // Texts on which a scan that goes over its text again for each character
  // (trimming a run of dots or spaces one step at a time) takes minutes; read
  // once over, each takes well under a second. The bound is loose on purpose.
  it.each([
    ["a run of dots", `call Bo${".".repeat(200_000)}x`],
    ["a run of spaces", `call Bo${" ".repeat(200_000)}x`],
    ["an open bracket before a run of spaces", `call Bo (${" ".repeat(200_000)}x Friday)`],
  ])("is read in one pass: %s", (_name, body) => {
    const started = Date.now();
    expect(findTasks(body, NOW, ZONE).length).toBeGreaterThan(0);
    expect(Date.now() - started).toBeLessThan(20_000);
  }, 120_000);
});
