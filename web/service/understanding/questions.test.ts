// @vitest-environment node
import { describe, expect, it } from "vitest";
import { answerWords, readQuestion, type Facts, type Need } from "./questions";

// Wednesday 7 May 2025, 10:30 in the user's zone.
const TODAY = "2025-05-07";
const facts: Facts = {
  today: TODAY,
  minutes: 10 * 60 + 30,
  tasks: [
    { date: "2025-05-05", title: "Pay rent", time: null, done: true },
    { date: "2025-05-07", title: "Stand-up", time: "09:00", done: true },
    { date: "2025-05-07", title: "Write the report", time: "14:00", done: false },
    { date: "2025-05-08", title: "Dentist", time: "10:00", done: false },
    { date: "2025-05-09", title: "Send the invoice", time: null, done: false },
    { date: "2025-05-13", title: "Rehearse with Priya", time: "14:00", done: false },
  ],
  focusMinutes: 55,
  focusTodayMinutes: 25,
};

/** What the question needs, said short: "tasks 2025-05-08..2025-05-08 tomorrow", "next", "cannot". */
function gist(need: Need): string {
  if (need.kind === "tasks" || need.kind === "focus") return `${need.kind} ${need.span.from}..${need.span.to} ${need.span.name}`;
  return need.kind;
}

describe("what a question asks of the user's data", () => {
  it.each([
    ["what's on today?", "tasks 2025-05-07..2025-05-07 today", /^Today you have 2 tasks, 1 done:\n• 09:00 · Stand-up \(done\)\n• 14:00 · Write the report$/],
    ["What tasks do I have tomorrow?", "tasks 2025-05-08..2025-05-08 tomorrow", /^Tomorrow you have 1 task:\n• 10:00 · Dentist$/],
    ["what's on friday?", "tasks 2025-05-09..2025-05-09 Friday 9 May", /^On Friday 9 May you have 1 task:\n• any time · Send the invoice$/],
    ["anything due on the 20th?", "tasks 2025-05-20..2025-05-20 Tuesday 20 May", /^Nothing is planned for Tuesday 20 May\.$/],
    ["What do I have on May 13?", "tasks 2025-05-13..2025-05-13 Tuesday 13 May", /Rehearse with Priya/],
    ["can you plan my week?", "tasks 2025-05-05..2025-05-11 this week", /^This week you have 5 tasks, 2 done:\n• Monday 5 May · any time · Pay rent \(done\)\n/],
    ["what is next week looking like?", "tasks 2025-05-12..2025-05-18 next week", /^Next week you have 1 task:\n• Tuesday 13 May · 14:00 · Rehearse with Priya$/],
    ["anything on this weekend?", "tasks 2025-05-10..2025-05-11 this weekend", /^Nothing is planned for this weekend\.$/],
    ["What’s next?", "next", /^Next up: Write the report at 14:00\.$/],
    ["what should I do next", "next", /^Next up: Write the report/],
    ["How much did I focus this week?", "focus 2025-05-05..2025-05-07 this week", /^You’ve focused 55 minutes this week, 25 minutes of them today\.$/],
    ["how much did I focus today", "focus 2025-05-07..2025-05-07 today", /^You’ve focused 55 minutes today\.$/],
    ["how long did I focus yesterday?", "focus 2025-05-06..2025-05-06 yesterday", /^You focused 55 minutes yesterday\.$/],
    ["how much focus time did I get on Monday?", "focus 2025-05-05..2025-05-05 Monday 5 May", /^You focused 55 minutes on Monday 5 May\.$/],
    ["how much did I focus last week?", "focus 2025-04-28..2025-05-04 last week", /^You focused 55 minutes last week\.$/],
    ["add a task to buy milk", "cannot", /model server.*llama\.cpp’s server or Ollama.*README says how to name one/s],
    ["Can you add a task to buy milk tomorrow?", "cannot", /model server/],
    ["remind me to call mum on friday", "cannot", /model server/],
    ["I don't want to focus today", "cannot", /model server/],
    ["I feel tired today", "cannot", /model server/],
    ["hello", "cannot", /model server/],
    ["Should I take the job?", "cannot", /model server/],
    ["what should I focus on today?", "cannot", /model server/],
    ["how much will I focus next week?", "cannot", /model server/],
    ["", "cannot", /model server/],
  ])("%j", (question, expected, words) => {
    const need = readQuestion(question, TODAY);
    expect(gist(need)).toBe(expected);
    expect(answerWords(need, facts)).toMatch(words);
  });

  it("says what it can do without a model server in words, not only a setting's name", () => {
    const words = answerWords({ kind: "cannot" }, facts);
    expect(words).toMatch(/a program such as llama\.cpp’s server or Ollama/);
    expect(words).toMatch(/“what’s on tomorrow\?”/);
    expect(words.replace(/\(TOLVAR_ASSISTANT_URL\)/, "").length).toBeGreaterThan(200);
  });
});
