// The note's save machine without rendering: event sequences and the
// requests and drafts each must produce; and the suggestions panel's machine.
import { describe, expect, it } from "vitest";
import { ApiError, NOT_JSON_MESSAGE, UNREACHABLE_MESSAGE, UNREADABLE_REPLY_MESSAGE } from "../../api";
import { DocumentSession, Overtaken, classifyFailure, initialState, type DocumentIO } from "../../saving";
import { mapNote, mapNoteSuggestion, type Note } from "./api";
import { noteBase, noteRules, type NoteDoc } from "./noteDocument";
import { initialPanel, panelReducer } from "./suggestionsMachine";

const stored = (id: number, body: string, title: string | null = null, revision?: number): Note => mapNote({ id, body, title, revision });
const timedOut = new ApiError("Tolvar did not answer in time. Try again in a moment.", 0, undefined, true);

type Reply = { ok: Note } | { fail: unknown };

/** A note's session over scripted requests; `drafts` is the device, shared by the sessions of one test. */
function note(
  drafts: Map<string, string>,
  newId: string,
  start: NoteDoc = { title: "", body: "" },
  unanswered: { doc: NoteDoc; at: number } | null = null,
  draftPauseMs?: number,
) {
  const requests: string[] = [];
  /** The "may have landed" mark of each draft: the text of the create it names. */
  const marks = new Map<string, string | null>();
  const pending: ((reply: Reply) => void)[] = [];
  let timer: (() => void) | null = null;
  let draftTimer: (() => void) | null = null;
  const io: DocumentIO<NoteDoc, Note> = {
    send: (copy, record, unanswered, looked) => {
      if (!record && unanswered) {
        requests.push(`look for ${unanswered.doc.body}`);
        looked(null);
      }
      requests.push(`${record ? `PUT ${record.id}${record.revision === null ? "" : ` over ${record.revision}`}` : "POST"} ${copy.body}`);
      return new Promise((resolve, reject) => pending.push((r) => ("ok" in r ? resolve(r.ok) : reject(r.fail))));
    },
    classify: classifyFailure,
    writeDraft: (id, draft) => {
      drafts.set(id, draft.text);
      marks.set(id, draft.unanswered?.text ?? null);
    },
    removeDraft: (id) => {
      drafts.delete(id);
      marks.delete(id);
    },
    track: () => {},
    autosaveMs: 1000,
    draftPauseMs,
    setTimer: (run, ms) => (ms === 1000 ? (timer = run) : (draftTimer = run)),
    clearTimer: (t) => (t === timer ? (timer = null) : t === draftTimer ? (draftTimer = null) : null),
    now: () => 0,
  };
  const empty = { title: "", body: "" };
  const session = new DocumentSession(noteRules(newId), io, { ...initialState<NoteDoc, Note>(start, empty, "ready"), unanswered });
  const flush = async () => {
    for (let i = 0; i < 5; i += 1) await Promise.resolve();
  };
  return {
    session,
    requests,
    marks,
    type: (body: string) => session.dispatch({ type: "edit", doc: { ...session.getState().doc, body } }),
    /** The draft's pause ends. */
    draftPause: () => {
      const run = draftTimer;
      draftTimer = null;
      run?.();
    },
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
  };
}

describe("the note's save machine", () => {
  it("while typing, a draft is written once per pause, not per key; on leaving and when the page hides it is written at once", async () => {
    const device = new Map<string, string>();
    const writes: string[] = [];
    const n = note(device, "new-a", { title: "", body: "" }, null, 400);
    const write = n.session.io.writeDraft;
    n.session.io = { ...n.session.io, writeDraft: (id, draft) => (writes.push(draft.text), write(id, draft)) };
    n.type("a");
    n.type("ab");
    n.type("abc");
    expect(writes).toEqual([]);
    n.draftPause();
    expect(writes).toEqual(["abc"]);
    n.type("abcd");
    n.session.keepDraftNow();
    n.type("abcde");
    n.session.dispatch({ type: "leave" });
    expect(writes).toEqual(["abc", "abcd", "abcde"]);
    expect(device.get("new-a")).toBe("abcde");
  });

  it("two new notes keep their own drafts: one note's save never removes the other's", async () => {
    const device = new Map<string, string>();
    const first = note(device, "new-a");
    first.type("The first idea");
    await first.pause();
    await first.reply({ fail: new ApiError("Down", 503, null) });
    const second = note(device, "new-b");
    second.type("The second idea");
    await second.pause();
    await second.reply({ ok: stored(41, "The second idea") });
    expect([...device]).toEqual([["new-a", "The first idea"]]);
    expect(second.session.getState().record?.id).toBe(41);
  });

  it.each([
    ["got no answer", timedOut, true],
    ["was answered 2xx without the note", new ApiError(UNREADABLE_REPLY_MESSAGE, 200, { ok: 1 }), true],
    ["was answered 2xx with text that is no JSON", new ApiError(NOT_JSON_MESSAGE, 201), true],
    ["could not reach the service", new ApiError(UNREACHABLE_MESSAGE, 0), true],
    ["was refused outright", new ApiError("Down", 503, null), false],
  ])("a create that %s is looked up before the next save sends anything: %s", async (_, failure, looks) => {
    const n = note(new Map(), "new-a");
    n.type("Call the plumber");
    await n.pause();
    await n.reply({ fail: failure });
    n.type("Call the plumber today");
    await n.pause();
    expect(n.requests).toEqual([
      "POST Call the plumber",
      ...(looks ? ["look for Call the plumber"] : []),
      "POST Call the plumber today",
    ]);
  });

  it("the mark “may have landed” is kept with the draft from the create's sending until its answer, and a later editor of the draft looks first", async () => {
    const device = new Map<string, string>();
    const n = note(device, "new-a");
    n.type("Book the ferry");
    await n.pause();
    expect(n.marks.get("new-a")).toBe("Book the ferry");
    n.session.dispatch({ type: "leave" });
    // The page is reloaded here: the create's answer never reaches it.

    const later = note(device, "new-a", { title: "", body: device.get("new-a")! }, { doc: { title: "", body: n.marks.get("new-a")! }, at: 0 });
    expect(await Promise.all([later.session.save(), later.reply({ ok: stored(8, "Book the ferry") })]).then(([ok]) => ok)).toBe(true);
    expect(later.requests).toEqual(["look for Book the ferry", "POST Book the ferry"]);
    expect(device.size).toBe(0);
  });

  it.each([
    ["a stored note's blank body is never sent, and the save says it failed", true, false],
    ["a new note's blank body is simply not stored yet", false, true],
  ])("%s", async (_, isStored, outcome) => {
    const n = note(new Map(), "new-a");
    if (isStored) n.session.dispatch({ type: "opened", record: stored(5, "Keep me"), draft: null });
    n.type("   ");
    expect(await n.session.save()).toBe(outcome);
    expect(n.requests).toEqual([]);
  });

  it("after a create's look-up gave up, later words start the autosave again and go", async () => {
    const n = note(new Map(), "new-a");
    n.type("Call the plumber");
    await n.pause();
    await n.reply({ fail: timedOut });
    // The look-up of the next save never answers and gives up at the save's limit.
    const send = n.session.io.send;
    n.session.io = { ...n.session.io, send: () => (n.requests.push("look, given up"), Promise.reject(timedOut)) };
    n.type("Call the plumber today");
    await n.pause();
    expect(n.session.getState().status).toBe("failed");
    n.session.io = { ...n.session.io, send };
    n.type("Call the plumber today at noon");
    await n.pause();
    await n.reply({ ok: stored(9, "Call the plumber today at noon") });
    expect(n.requests).toEqual([
      "POST Call the plumber",
      "look, given up",
      "look for Call the plumber",
      "POST Call the plumber today at noon",
    ]);
    expect(n.session.getState().status).toBe("saved");
  });

  it.each([
    ["on opening with a capture", false],
    ["when the editor has gone", true],
  ])("a text over the limit is refused and kept like any failed save: %s", async (_, leaves) => {
    const device = new Map<string, string>();
    const lost: (Note | null)[] = [];
    const long = "x".repeat(50_001);
    const n = note(device, "new-a", { title: "", body: long });
    n.session.io = { ...n.session.io, lost: (record) => lost.push(record) };
    if (leaves) n.session.dispatch({ type: "leave" });
    else expect(await n.session.save()).toBe(false);
    expect(n.requests).toEqual([]);
    expect(device.get("new-a")).toBe(long);
    expect(lost).toEqual(leaves ? [null] : []);
  });

  it("leaving mid-save sends the newest text after the save in flight; a draft over a newer note is offered", async () => {
    const device = new Map<string, string>();
    const n = note(device, "new-a");
    n.session.dispatch({ type: "opened", record: stored(5, "Plan"), draft: null });
    n.type("Plan, a");
    await n.pause();
    n.type("Plan, a, b");
    n.session.dispatch({ type: "leave" });
    await n.reply({ ok: stored(5, "Plan, a") });
    await n.reply({ ok: stored(5, "Plan, a, b") });
    expect(n.requests).toEqual(["PUT 5 Plan, a", "PUT 5 Plan, a, b"]);
    expect(device.size).toBe(0);

    const older = { text: "My older words", title: "", base: noteBase({ title: "", body: "Plan" }), at: 1 };
    const m = note(device, "new-b");
    m.session.dispatch({ type: "opened", record: stored(5, "Newer words from the phone"), draft: older });
    await m.pause();
    expect([m.session.getState().doc.body, m.session.getState().conflict?.text, m.requests]).toEqual([
      "Newer words from the phone",
      "My older words",
      [],
    ]);
  });
});

describe("the note open on two devices", () => {
  it("a save refused for a newer version shows that version, keeps this device's words beside it, and keeping them sends them over it", async () => {
    const device = new Map<string, string>();
    const n = note(device, "new-a");
    n.session.dispatch({ type: "opened", record: stored(5, "Plan", null, 1), draft: null });
    n.type("Plan, from the laptop");
    await n.pause();
    await n.reply({ fail: new Overtaken(stored(5, "Plan, from the phone", null, 2)) });
    const s = n.session.getState();
    expect([s.doc.body, s.saved.body, s.conflict?.text, s.armed, device.get("5")]).toEqual([
      "Plan, from the phone",
      "Plan, from the phone",
      "Plan, from the laptop",
      false,
      "Plan, from the laptop",
    ]);
    n.session.dispatch({ type: "keep-draft" });
    await n.pause();
    await n.reply({ ok: stored(5, "Plan, from the laptop", null, 3) });
    expect(n.requests).toEqual(["PUT 5 over 1 Plan, from the laptop", "PUT 5 over 2 Plan, from the laptop"]);
    expect([n.session.getState().status, device.size]).toEqual(["saved", 0]);
  });

  it("saving twice in a row goes over the version each save brought back", async () => {
    const n = note(new Map(), "new-a");
    n.session.dispatch({ type: "opened", record: stored(5, "Plan", null, 1), draft: null });
    n.type("Plan, a");
    await n.pause();
    await n.reply({ ok: stored(5, "Plan, a", null, 2) });
    n.type("Plan, a, b");
    await n.pause();
    await n.reply({ ok: stored(5, "Plan, a, b", null, 3) });
    expect(n.requests).toEqual(["PUT 5 over 1 Plan, a", "PUT 5 over 2 Plan, a, b"]);
  });

  // A reload (after a scan, or a task made from the note) brings the note as the service holds it.
  it.each([
    ["an older version (read before the last save landed) changes nothing", stored(5, "Plan", null, 1), false, ["Plan, a", "Plan, a, b", null, 2]],
    ["the same version is taken as it is", { ...stored(5, "Plan, a", null, 2), taskCount: 3 }, false, ["Plan, a", "Plan, a, b", null, 2]],
    ["a newer version with the same words is taken as it is", stored(5, "Plan, a", null, 4), false, ["Plan, a", "Plan, a, b", null, 4]],
    ["a newer version with other words is shown, and the unsaved words are offered beside it", stored(5, "Phone", null, 4), false, ["Phone", "Phone", "Plan, a, b", 4]],
    ["a newer version while a save is on its way waits for that save's answer", stored(5, "Phone", null, 4), true, ["Plan, a", "Plan, a, b", null, 2]],
  ])("a reload that brings %s", async (_, fresh, sending, [saved, shown, offered, revision]) => {
    const n = note(new Map(), "new-a");
    n.session.dispatch({ type: "opened", record: stored(5, "Plan", null, 1), draft: null });
    n.type("Plan, a");
    await n.pause();
    await n.reply({ ok: stored(5, "Plan, a", null, 2) });
    n.type("Plan, a, b");
    if (sending) await n.pause();
    n.session.dispatch({ type: "refreshed", record: fresh as Note });
    const s = n.session.getState();
    expect([s.saved.body, s.doc.body, s.conflict?.text ?? null, s.record?.revision]).toEqual([saved, shown, offered, revision]);
  });
});

describe("the suggestions panel's machine", () => {
  const row = (id: number, text: string) => ({ ...mapNoteSuggestion({ id, text }), draftText: text, draftDate: null });

  it("a dismissed row leaves at once and comes back at its place when refused; a body edit ends the scan's outcome", () => {
    let s = panelReducer(initialPanel, { type: "merge", suggestions: [row(1, "A"), row(2, "B"), row(3, "C")], now: 0 });
    s = panelReducer(s, { type: "scan-ended", scan: "limit", from: null });
    s = panelReducer(s, { type: "dismissed", id: 2, following: 3, from: null });
    expect([s.rows.map((r) => r.id), s.focus?.to, s.focus?.id]).toEqual([[1, 3], "input", 3]);
    s = panelReducer(s, { type: "dismiss-failed", row: row(2, "B"), position: 1, error: "Could not dismiss that" });
    expect([s.rows.map((r) => r.id), s.error]).toEqual([[1, 2, 3], "Could not dismiss that"]);
    s = panelReducer(s, { type: "body-edited" });
    expect(s.scan).toBe("idle");
  });

  it("an added row keeps its undo window and asks for the focus on its Undo; a refused undo drops it from the panel", () => {
    let s = panelReducer(initialPanel, { type: "merge", suggestions: [row(1, "A")], now: 0 });
    s = panelReducer(s, { type: "row-busy", id: 1 });
    s = panelReducer(s, { type: "added", id: 1, added: { ...row(1, "A!"), status: "added" }, now: 10, from: null });
    expect([s.rows[0].addedAt, s.rows[0].busy, s.rows[0].text, s.focus?.to]).toEqual([10, false, "A!", "undo"]);
    s = panelReducer(s, { type: "undo-failed", id: 1, error: "Can’t undo this one anymore — the task stays in your list." });
    expect([s.rows[0].addedAt, s.error]).toEqual([undefined, "Can’t undo this one anymore — the task stays in your list."]);
  });

  it.each([
    ["comes back open: the keyboard goes on at its Add", { ...row(1, "A"), status: "open" as const }, "add", ["open"]],
    ["is gone: the keyboard goes on after it", null, "after", []],
  ])("a row taken back that %s", (_, back, to, statuses) => {
    let s = panelReducer(initialPanel, { type: "merge", suggestions: [row(1, "A")], now: 0 });
    s = panelReducer(s, { type: "added", id: 1, added: { ...row(1, "A"), status: "added" }, now: 10, from: null });
    s = panelReducer(s, { type: "row-busy", id: 1 });
    s = panelReducer(s, { type: "undone", id: 1, back, from: null });
    expect([s.focus?.to, s.focus?.id, s.rows.map((r) => r.status)]).toEqual([to, 1, statuses]);
  });
});
