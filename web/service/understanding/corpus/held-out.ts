// More everyday notes, written after the scan was tuned on ./notes.ts, to see
// how it does on notes it had not met; a few general faults they showed were
// fixed afterwards. Read as ./notes.ts is (Wednesday 7 May 2025, 09:00 in
// Colombo).
import type { CorpusNote } from "./notes";

export const heldOut: CorpusNote[] = [
  {
    kind: "sprint planning",
    body: `Sprint 14 planning
Goal: ship the new onboarding flow.
- Aisha to pair with Ben on the signup emails
- I need to review the analytics events by Tuesday
- QA sign-off on the 16th
Risks: the payments API change might slip.`,
    tasks: [
      ["Aisha to pair with Ben on the signup emails", null, null],
      ["Review the analytics events", "2025-05-13", null],
      ["QA sign-off", "2025-05-16", null],
    ],
  },
  {
    kind: "a Saturday list",
    body: "Saturday: farmers market in the morning, drop the parcel at the post office, then call Grandma. Need to buy batteries for the smoke alarm too.",
    tasks: [
      ["farmers market", "2025-05-10", "09:00"],
      ["drop the parcel at the post office", "2025-05-10", null],
      ["call Grandma", "2025-05-10", null],
      ["Buy batteries for the smoke alarm", null, null],
    ],
  },
  {
    kind: "a worried note with one thing to do",
    body: "Mum's scan results come back next week and I can't stop thinking about it. I should ring her on Sunday evening just to chat.",
    tasks: [["Ring her", "2025-05-11", "18:00"]],
  },
  {
    kind: "a pet",
    body: `Biscuit
- flea treatment due on the 12th
- book the groomer
- order more of the kidney food before we run out`,
    tasks: [
      ["flea treatment", "2025-05-12", null],
      ["book the groomer", null, null],
      ["order more of the kidney food", null, null],
    ],
  },
  {
    kind: "meeting notes with owners",
    body: "Budget review: Carla will send the revised forecast tomorrow afternoon. Dev to check the headcount numbers. I'll set up a follow-up for next Thursday at 3pm.",
    tasks: [
      ["Carla to send the revised forecast", "2025-05-08", "14:00"],
      ["Dev to check the headcount numbers", null, null],
      ["Set up a follow-up", "2025-05-15", "15:00"],
    ],
  },
  {
    kind: "a diary entry, nothing to do",
    body: "Rained all day. Read on the sofa and made soup. Talked to Lena on the phone for an hour about her new job, she sounds happy.",
    tasks: [],
  },
  {
    kind: "travel prep",
    body: "Before Tokyo: renew the travel insurance, get yen from the bank, download the offline maps and check in online on Monday night.",
    tasks: [
      ["renew the travel insurance", null, null],
      ["get yen from the bank", null, null],
      ["download the offline maps", null, null],
      ["check in online", "2025-05-12", "20:00"],
    ],
  },
  {
    kind: "home admin",
    body: "The boiler service is on the 22nd at 8am. Clear the cupboard before then, and let Tom know he needs to be home by 8.",
    tasks: [
      ["The boiler service", "2025-05-22", "08:00"],
      ["Clear the cupboard", null, null],
      ["let Tom know he needs to be home", null, null],
    ],
  },
];
