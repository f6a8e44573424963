// The journal day's save machine without rendering: event sequences and the
// saves and drafts each must produce.
import { describe, expect, it } from "vitest";
import { ApiError, UNREADABLE_REPLY_MESSAGE, type Mood } from "../../api";
import { DocumentSession, Overtaken, classifyFailure, initialState, type DocumentIO } from "../../saving";
import type { JournalEntry } from "./api";
import { journalBase } from "./drafts";
import { EMPTY_DAY, dayRules, type DayDoc } from "./journalDocument";

const DAY = "2025-03-14";
const entry = (body: string, mood: Mood | null = null, revision: number | null = null): JournalEntry => ({
  date: DAY,
  body,
  mood,
  wordCount: 0,
  createdAt: "c",
  updatedAt: "u",
  revision,
  entities: [],
});
/** The service holds another version of the day (none: no entry). */
const overtakenBy = (held: JournalEntry | null) => new Overtaken(held);

type Reply = { ok: JournalEntry | null } | { fail: unknown };
const timedOut = new ApiError("Tolvar did not answer in time. Try again in a moment.", 0, undefined, true);
const unreadable = new ApiError(UNREADABLE_REPLY_MESSAGE, 200, null);
const refusedRenewal = new ApiError("Your session ended. Sign in again.", 401, null);

/** A session over scripted requests whose replies the test hands out one by one. */
function day() {
  const sent: string[] = [];
  const drafts = new Map<string, string>();
  const pending: ((reply: Reply) => void)[] = [];
  const events: string[] = [];
  let timer: (() => void) | null = null;
  const io: DocumentIO<DayDoc, JournalEntry> = {
    send: (copy) => {
      sent.push(`${copy.text}|${copy.mood ?? "-"}`);
      return new Promise((resolve, reject) => pending.push((r) => ("ok" in r ? resolve(r.ok) : reject(r.fail))));
    },
    classify: classifyFailure,
    writeDraft: (id, draft) => drafts.set(id, `${draft.text}|${draft.mood ?? "-"}`),
    removeDraft: (id) => drafts.delete(id),
    track: () => {},
    saved: ({ record, gone }) => events.push(`saved:${record ? record.body : "none"}${gone ? ":gone" : ""}`),
    replaced: ({ record, gone }) => events.push(`replaced:${record ? record.body : "none"}${gone ? ":gone" : ""}`),
    lost: () => events.push("lost"),
    autosaveMs: 1000,
    setTimer: (run) => (timer = run),
    clearTimer: () => (timer = null),
    now: () => 0,
  };
  const session = new DocumentSession(dayRules(DAY), io, initialState<DayDoc, JournalEntry>(EMPTY_DAY, EMPTY_DAY, "loading"));
  const flush = async () => {
    for (let i = 0; i < 5; i += 1) await Promise.resolve();
  };
  return {
    session,
    sent,
    drafts,
    events,
    type: (text: string, mood: Mood | null = session.getState().doc.mood) => session.dispatch({ type: "edit", doc: { text, mood } }),
    pause: async () => {
      const run = timer;
      timer = null;
      run?.();
      await flush();
    },
    reply: async (r: Reply) => {
      pending.shift()!(r);
      await flush();
    },
    armed: () => timer !== null,
  };
}

type Day = ReturnType<typeof day>;

describe("the journal day's save machine", () => {
  it.each<
    [string, (d: Day) => Promise<unknown>, { sent: string[]; drafts: [string, string][]; status: string; events?: string[]; shows?: [string, string | null] }]
  >([
    [
      "a pause in typing sends one save; words typed during it go next",
      async (d) => {
        d.session.dispatch({ type: "opened", record: entry("Old"), draft: null });
        d.type("Old, n");
        d.type("Old, new");
        await d.pause();
        d.type("Old, new and more");
        await d.reply({ ok: entry("Old, new") });
        await d.pause();
        await d.reply({ ok: entry("Old, new and more") });
      },
      { sent: ["Old, new|-", "Old, new and more|-"], drafts: [], status: "saved" },
    ],
    [
      "a draft against a newer entry is offered beside it: nothing restored, nothing sent",
      async (d) => {
        const draft = { text: "My older words", mood: null, base: journalBase(true, "Old", null), at: 1 };
        d.session.dispatch({ type: "opened", record: entry("Newer words from the phone"), draft });
        await d.pause();
      },
      { sent: [], drafts: [], status: "idle" },
    ],
    [
      "a draft over what the service still holds comes back by itself and is saved",
      async (d) => {
        const draft = { text: "Old, and mine", mood: 2, base: journalBase(true, "Old", null), at: 1 };
        d.session.dispatch({ type: "opened", record: entry("Old"), draft });
        await d.pause();
        await d.reply({ ok: entry("Old, and mine", 2) });
      },
      { sent: ["Old, and mine|2"], drafts: [], status: "saved" },
    ],
    [
      "a hung save fails, keeps the words on the device, and the next edit sends the newest text",
      async (d) => {
        d.session.dispatch({ type: "opened", record: entry("Old"), draft: null });
        d.type("Old, first");
        await d.pause();
        await d.reply({ fail: timedOut });
        d.type("Old, second");
        await d.pause();
        await d.reply({ ok: entry("Old, second") });
      },
      { sent: ["Old, first|-", "Old, second|-"], drafts: [], status: "saved" },
    ],
    [
      "a 2xx without a record is a failed save: the words stay as a draft",
      async (d) => {
        d.session.dispatch({ type: "opened", record: null, draft: null });
        d.type("Words");
        await d.pause();
        await d.reply({ fail: unreadable });
      },
      { sent: ["Words|-"], drafts: [[DAY, "Words|-"]], status: "failed" },
    ],
    [
      "a refused renewal after the editor has gone: the words stay on the device and the user hears of it",
      async (d) => {
        d.session.dispatch({ type: "opened", record: entry("Old"), draft: null });
        d.type("Old and unsent");
        d.session.dispatch({ type: "leave" });
        await d.reply({ fail: refusedRenewal });
      },
      { sent: ["Old and unsent|-"], drafts: [[DAY, "Old and unsent|-"]], status: "idle", events: ["lost"] },
    ],
    [
      "leaving mid-save: the words typed since go out after it, and reach the page",
      async (d) => {
        d.session.dispatch({ type: "opened", record: entry("Old"), draft: null });
        d.type("Old, a");
        await d.pause();
        d.type("Old, a, b");
        d.session.dispatch({ type: "leave" });
        await d.reply({ ok: entry("Old, a") });
        await d.reply({ ok: entry("Old, a, b") });
      },
      { sent: ["Old, a|-", "Old, a, b|-"], drafts: [], status: "idle", events: ["saved:Old, a:gone", "saved:Old, a, b:gone"] },
    ],
    [
      "a cleared entry is never sent; a mood alone creates the entry; an empty new day is never created",
      async (d) => {
        d.session.dispatch({ type: "opened", record: entry("Words"), draft: null });
        d.type("   ");
        await d.pause();
        expect(await d.session.save()).toBe(true);
        d.session.dispatch({ type: "deleted", doc: EMPTY_DAY });
        d.type(" ");
        await d.pause();
        d.type("", 4);
        await d.pause();
        await d.reply({ ok: entry("", 4) });
      },
      { sent: ["|4"], drafts: [], status: "saved" },
    ],
    [
      "a save over a version the service no longer holds: the editor shows the service's, this device's words stay on it, offered beside it",
      async (d) => {
        d.session.dispatch({ type: "opened", record: entry("Old", null, 1), draft: null });
        d.type("Old, from the laptop");
        await d.pause();
        await d.reply({ fail: overtakenBy(entry("Old, from the phone", 3, 2)) });
        await d.pause();
      },
      { sent: ["Old, from the laptop|-"], drafts: [[DAY, "Old, from the laptop|-"]], status: "idle", shows: ["Old, from the phone", "Old, from the laptop"] },
    ],
    [
      "words typed while the refused save was on its way are kept with it",
      async (d) => {
        d.session.dispatch({ type: "opened", record: entry("Old", null, 1), draft: null });
        d.type("Old, a");
        await d.pause();
        d.type("Old, a, b");
        await d.reply({ fail: overtakenBy(entry("Theirs", null, 2)) });
        await d.pause();
      },
      { sent: ["Old, a|-"], drafts: [[DAY, "Old, a, b|-"]], status: "idle", shows: ["Theirs", "Old, a, b"] },
    ],
    [
      "a day made on another device while this one wrote its first words: refused, both kept",
      async (d) => {
        d.session.dispatch({ type: "opened", record: null, draft: null });
        d.type("Mine", 2);
        await d.pause();
        await d.reply({ fail: overtakenBy(entry("Theirs", null, 1)) });
      },
      { sent: ["Mine|2"], drafts: [[DAY, "Mine|2"]], status: "idle", shows: ["Theirs", "Mine"], events: ["replaced:Theirs"] },
    ],
    [
      "a save whose answer never came had landed: the next save, refused for that very version, is no conflict and goes over it",
      async (d) => {
        d.session.dispatch({ type: "opened", record: entry("Old", null, 1), draft: null });
        d.type("Old, a");
        await d.pause();
        await d.reply({ fail: timedOut });
        d.type("Old, a, b");
        await d.pause();
        await d.reply({ fail: overtakenBy(entry("Old, a", null, 2)) });
        await d.pause();
        await d.reply({ ok: entry("Old, a, b", null, 3) });
      },
      { sent: ["Old, a|-", "Old, a, b|-", "Old, a, b|-"], drafts: [], status: "saved", shows: ["Old, a, b", null] },
    ],
    [
      "the other device wrote the very same words: nothing to offer, saved",
      async (d) => {
        d.session.dispatch({ type: "opened", record: entry("Old", null, 1), draft: null });
        d.type("Same");
        await d.pause();
        await d.reply({ fail: overtakenBy(entry("Same", null, 2)) });
      },
      { sent: ["Same|-"], drafts: [], status: "saved", shows: ["Same", null] },
    ],
    [
      "refused after the editor has gone: the words stay on the device and the user hears of it",
      async (d) => {
        d.session.dispatch({ type: "opened", record: entry("Old", null, 1), draft: null });
        d.type("Old, last words");
        await d.pause();
        d.session.dispatch({ type: "leave" });
        await d.reply({ fail: overtakenBy(entry("Theirs", null, 2)) });
      },
      { sent: ["Old, last words|-"], drafts: [[DAY, "Old, last words|-"]], status: "saving", events: ["replaced:Theirs:gone", "lost"] },
    ],
  ])("%s", async (_, script, expected) => {
    const d = day();
    await script(d);
    expect(d.sent).toEqual(expected.sent);
    expect([...d.drafts]).toEqual(expected.drafts);
    expect(d.session.getState().status).toBe(expected.status);
    if (expected.events) expect(d.events).toEqual(expected.events);
    if (expected.shows) expect([d.session.getState().doc.text, d.session.getState().conflict?.text ?? null]).toEqual(expected.shows);
  });

  it("after a refusal, keeping the draft sends it over the version the service holds; the drafts offered twice are joined", async () => {
    const d = day();
    const over: (number | null)[] = [];
    const send = d.session.io.send;
    d.session.io = { ...d.session.io, send: (copy, record, ...rest) => (over.push(record?.revision ?? null), send(copy, record, ...rest)) };
    d.session.dispatch({ type: "opened", record: entry("Old", null, 1), draft: null });
    d.type("Old, mine");
    await d.pause();
    await d.reply({ fail: overtakenBy(entry("Theirs", null, 2)) });
    // Not choosing yet, the user writes on in what the service holds; a third device has saved meanwhile.
    d.type("Theirs, and more of mine");
    await d.pause();
    await d.reply({ fail: overtakenBy(entry("Third", null, 3)) });
    expect(d.session.getState().conflict?.text).toBe("Old, mine\n\nTheirs, and more of mine");
    expect([...d.drafts]).toEqual([[DAY, "Old, mine\n\nTheirs, and more of mine|-"]]);
    d.session.dispatch({ type: "keep-draft" });
    await d.pause();
    await d.reply({ ok: entry("Old, mine\n\nTheirs, and more of mine", null, 4) });
    expect(over).toEqual([1, 2, 3]);
    expect([d.session.getState().status, [...d.drafts]]).toEqual(["saved", []]);
  });

  it("a conflict waits for the user: keeping the draft edits with it, discarding drops it", async () => {
    const d = day();
    const draft = { text: "Mine", mood: null, base: "elsewhere", at: 1 };
    d.session.dispatch({ type: "opened", record: entry("Theirs"), draft });
    expect([d.session.getState().doc.text, d.session.getState().conflict?.text, d.armed()]).toEqual(["Theirs", "Mine", false]);
    d.session.dispatch({ type: "keep-draft" });
    expect([d.session.getState().doc.text, d.armed(), [...d.drafts]]).toEqual(["Mine", true, [[DAY, "Mine|-"]]]);

    const e = day();
    e.drafts.set(DAY, "Mine|-");
    e.session.dispatch({ type: "opened", record: entry("Theirs"), draft });
    e.session.dispatch({ type: "discard-draft" });
    expect([e.session.getState().doc.text, [...e.drafts]]).toEqual(["Theirs", []]);
  });

  it("sign-out mid-save: its save waits for the one sending, then sends the newest text and reports the outcome", async () => {
    const d = day();
    d.session.dispatch({ type: "opened", record: entry("Old"), draft: null });
    d.type("Old, a");
    await d.pause();
    d.type("Old, a, b");
    const flushed = d.session.save();
    await d.reply({ ok: entry("Old, a") });
    expect(d.sent).toEqual(["Old, a|-", "Old, a, b|-"]);
    await d.reply({ fail: new ApiError("Down", 503, null) });
    expect(await flushed).toBe(false);
    expect([...d.drafts]).toEqual([[DAY, "Old, a, b|-"]]);
  });
});
