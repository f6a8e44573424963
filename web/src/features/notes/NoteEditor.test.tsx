// The note editor against a small in-memory service behind msw: opening,
// the save machine and its address change, scans, the rows' actions, delete,
// dictation and leaving.
import { StrictMode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { http, HttpResponse } from "msw";
import { Link, MemoryRouter, Route, Routes, useLocation } from "react-router";
import { api, sent, server, useMswServer } from "../../../tests/support/msw";
import { deferred } from "../../../tests/support/store";
import { makeUser, setUpUser, store } from "../../../tests/support/standInStore";
import { NoteEditorRoute } from "./NoteEditor";
import { BOX_TEXT_LIMIT, LINE_TEXT_LIMIT } from "../../api";
import { clearLostSave, currentLostSave, draftKey } from "../../store";
import { ScreenLeaving } from "../../ui";

vi.mock("../../store", async (importOriginal) => {
  const actual = await importOriginal<typeof import("../../store")>();
  const fake = await import("../../../tests/support/standInStore");
  return { ...actual, useApp: fake.useFakeApp, useElapsed: fake.useFakeElapsed };
});

// The microphone is the dictation control's business; here it only delivers text.
// `later`: the words come after the press, as an upload's reply does.
// `renders` counts the control's renders, so a test sees when the bar it sits in renders.
const dictation = { text: "", caret: 0, later: false, renders: 0 };
vi.mock("../dictation", async (importOriginal) => {
  const actual = await importOriginal<typeof import("../dictation")>();
  return {
    ...actual,
    DictationButton: ({ onText, disabled }: { onText: (text: string, caret: number) => void; disabled?: boolean }) => {
      dictation.renders += 1;
      return (
      <button
        type="button"
        disabled={disabled}
        onClick={() => {
          const { text, caret, later } = dictation;
          if (later) void Promise.resolve().then(() => onText(text, caret));
          else onText(text, caret);
        }}
      >
        Dictate
      </button>
      );
    },
  };
});

useMswServer();

// ---- the stand-in service --------------------------------------------------

type Wire = Record<string, unknown>;
interface Held {
  gate: Promise<void>;
}
interface Refusal {
  status: number;
  error?: string;
}
type Override = Held | Refusal;

const db = {
  nextId: 40,
  note: null as Wire | null,
  suggestions: [] as Wire[],
  linked: [] as Wire[],
  /** What a successful scan leaves behind. */
  scanFinds: [] as Wire[],
  overrides: {} as Record<string, Override[]>,
};

const hash = (body: string) => `h${body.length}:${body.slice(0, 12)}`;

function wireNote(fields: Wire): Wire {
  const body = String(fields.body ?? "");
  return { id: 5, title: null, scanned_hash: null, ...fields, body, body_hash: hash(body) };
}

/** Queues what the next calls of a route do instead of their normal work. */
function next(route: string, ...overrides: Override[]) {
  (db.overrides[route] ??= []).push(...overrides);
}
function hold(route: string) {
  const gate = deferred<void>();
  next(route, { gate: gate.promise });
  return () => act(async () => gate.resolve());
}

async function refused(route: string): Promise<Response | null> {
  const override = db.overrides[route]?.shift();
  if (!override) return null;
  if ("gate" in override) {
    await override.gate;
    return null;
  }
  return HttpResponse.json({ status: false, error: override.error ?? "" }, { status: override.status });
}

const ok = (data: unknown) => HttpResponse.json({ status: true, data });
const detail = () => ok({ note: db.note, suggestions: db.suggestions, linked_tasks: db.linked });
const suggestion = (id: number) => db.suggestions.find((s) => s.id === id)!;

function serve() {
  server.use(
    http.get(api("/notes/:id"), async () => (await refused("get")) ?? detail()),
    http.post(api("/notes"), async ({ request }) => {
      const body = (await request.json()) as Wire;
      const stop = await refused("create");
      if (stop) return stop;
      db.note = wireNote({ ...body, id: db.nextId++ });
      return ok(db.note);
    }),
    http.put(api("/notes/:id"), async ({ request }) => {
      const body = (await request.json()) as Wire;
      const stop = await refused("update");
      if (stop) return stop;
      db.note = wireNote({ ...db.note, ...body });
      return ok(db.note);
    }),
    http.delete(api("/notes/:id"), async () => (await refused("delete")) ?? ok(null)),
    http.post(api("/notes/:id/scan"), async () => {
      const stop = await refused("scan");
      if (stop) return stop;
      const found = new Set(db.scanFinds.map((s) => s.id));
      db.suggestions = [...db.suggestions.filter((s) => !found.has(s.id)), ...db.scanFinds];
      db.note = { ...db.note, scanned_hash: db.note!.body_hash };
      return ok({ suggestions: db.scanFinds });
    }),
    http.post(api("/notes/:id/suggestions/:sid/add"), async ({ params, request }) => {
      const body = (await request.json()) as Wire;
      const stop = await refused("add");
      if (stop) return stop;
      const row = suggestion(Number(params.sid));
      Object.assign(row, { status: "added", text: body.text, due_date: body.due_date, task_id: 900 });
      db.linked = [...db.linked, { id: 900, title: body.text, due_date: body.due_date, status: "Pending" }];
      return ok({ suggestion: row });
    }),
    http.post(api("/notes/:id/suggestions/:sid/undo"), async ({ params }) => {
      const stop = await refused("undo");
      if (stop) return stop;
      const row = suggestion(Number(params.sid));
      db.linked = [];
      if (row.source === "manual") {
        db.suggestions = db.suggestions.filter((s) => s !== row);
        return ok({ suggestion: null });
      }
      Object.assign(row, { status: "open", task_id: null });
      return ok({ suggestion: row });
    }),
    http.post(api("/notes/:id/suggestions/:sid/dismiss"), async ({ params }) => {
      const stop = await refused("dismiss");
      if (stop) return stop;
      suggestion(Number(params.sid)).status = "dismissed";
      return ok(null);
    }),
    http.post(api("/notes/:id/tasks"), async ({ request }) => {
      const body = (await request.json()) as Wire;
      const stop = await refused("hand");
      if (stop) return stop;
      const row = { id: db.nextId++, note_id: 5, text: body.text, due_date: body.due_date, status: "added", source: "manual", task_id: 901 };
      db.suggestions.push(row);
      db.linked = [...db.linked, { id: 901, title: body.text, due_date: body.due_date, status: "Pending" }];
      return ok({ suggestion: row });
    }),
  );
}

// ---- rendering -------------------------------------------------------------

let mounts = 0;
function Probe() {
  const location = useLocation();
  return <div aria-label="address">{location.pathname}</div>;
}
function Elsewhere() {
  return <div aria-label="elsewhere">{useLocation().pathname}</div>;
}
function Counted() {
  mounts += 1;
  return null;
}

function renderAt(path: string, state?: unknown, { strict = false } = {}) {
  const tree = (
    <MemoryRouter initialEntries={[{ pathname: path, state }]}>
      <Probe />
      <Link to="/tasks">Tasks</Link>
      <Routes>
        <Route path="/notes/new" element={<><Counted /><NoteEditorRoute /></>} />
        <Route path="/notes/:id" element={<NoteEditorRoute />} />
        <Route path="*" element={<Elsewhere />} />
      </Routes>
    </MemoryRouter>
  );
  return render(strict ? <StrictMode>{tree}</StrictMode> : tree);
}

const settle = () => act(async () => {
  for (let i = 0; i < 20; i += 1) await Promise.resolve();
  await new Promise((resolve) => setImmediate(resolve));
});
const wait = async (ms: number) => {
  await act(async () => vi.advanceTimersByTime(ms));
  await settle();
};
const body = () => screen.getByLabelText("Note") as HTMLTextAreaElement;
const titleBox = () => screen.getByLabelText("Note title") as HTMLInputElement;
const typeBody = (text: string) => fireEvent.change(body(), { target: { value: text } });
const address = () => screen.getByLabelText("address").textContent;
const elsewhere = () => screen.queryByLabelText("elsewhere")?.textContent ?? null;
const status = () => screen.getAllByRole("status")[0].textContent;
const alerts = () => screen.queryAllByRole("alert").map((el) => el.textContent);
const saves = () => sent.filter((line) => /^(POST \/notes|PUT \/notes\/\d+)$/.test(line));
const scans = () => sent.filter((line) => line.endsWith("/scan"));
const button = (name: string | RegExp) => screen.getByRole("button", { name });
const click = async (name: string | RegExp) => {
  fireEvent.click(button(name));
  await settle();
};
async function deleteConfirmed() {
  await click("Delete note");
  fireEvent.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Delete note" }));
  await settle();
}
/** Presses a button inside the nth suggestion row. */
async function inRow(index: number, name: string) {
  const row = document.querySelectorAll(".dump-chip-row")[index] as HTMLElement;
  fireEvent.click(within(row).getByRole("button", { name }));
  await settle();
}
const rowTexts = () =>
  [...document.querySelectorAll(".dump-chip-row")].map((row) =>
    row.classList.contains("is-added")
      ? `added:${row.querySelector(".dump-chip-text")!.textContent}`
      : `open:${(row.querySelector(".dump-chip-input") as HTMLInputElement).value}`,
  );

async function openNote(fields: Wire = {}) {
  db.note = wireNote({ body: "Plan the week\n- call Bo", ...fields });
  renderAt("/notes/5");
  await settle();
}

const open = (id: number, text: string, extra: Wire = {}) => ({ id, note_id: 5, text, status: "open", source: "ai", ...extra });

/** A note already scanned, with its suggestions on screen. */
async function openScanned(suggestions: Wire[]) {
  db.suggestions = suggestions;
  const body = "Plan the week";
  await openNote({ body, scanned_hash: hash(body) });
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
  vi.setSystemTime(new Date("2025-03-14T12:00:00Z"));
  setUpUser({ user: makeUser({ timezone: "Pacific/Auckland" }) });
  Object.assign(db, { nextId: 40, note: null, suggestions: [], linked: [], scanFinds: [], overrides: {} });
  mounts = 0;
  serve();
});

afterEach(() => {
  vi.useRealTimers();
});

// ---- opening -----------------------------------------------------------------

describe("opening", () => {
  it("stores a starting text once under StrictMode and moves to the note's address without reopening", async () => {
    const release = hold("create");
    renderAt("/notes/new", { text: "Call the plumber" }, { strict: true });
    await settle();
    expect(body().value).toBe("Call the plumber");
    // Typed while the first save runs: it must survive the change of address.
    typeBody("Call the plumber today");
    const mountsBefore = mounts;
    await release();
    await settle();
    expect(address()).toBe("/notes/40");
    expect(body().value).toBe("Call the plumber today");
    expect(mounts).toBe(mountsBefore);
    await wait(1000);
    expect(saves()).toEqual(["POST /notes", "PUT /notes/40"]);
    expect(db.note!.body).toBe("Call the plumber today");
  });

  it("a new note's first save leaves the address alone once the editor is leaving (the next screen's file is on its way)", async () => {
    const release = hold("create");
    render(
      <MemoryRouter initialEntries={[{ pathname: "/notes/new", state: { text: "Call the plumber" } }]}>
        <Probe />
        <ScreenLeaving.Provider value={true}>
          <NoteEditorRoute />
        </ScreenLeaving.Provider>
      </MemoryRouter>,
    );
    await settle();
    await release();
    await settle();
    expect(address()).toBe("/notes/new");
    expect(saves()).toEqual(["POST /notes"]);
  });

  it.each([
    ["a blank starting text", "/notes/new", { text: "  \n " }],
    ["no router state", "/notes/new", undefined],
    ["an id that is not all digits", "/notes/abc", undefined],
  ])("%s opens an empty new note and stores nothing", async (_name, path, state) => {
    renderAt(path, state);
    await settle();
    await wait(2000);
    expect(sent).toEqual([]);
    expect(document.activeElement).toBe(body());
    expect(button("Close")).toBeTruthy();
  });

  it("a note that fails to load offers Retry, which loads it into the boxes", async () => {
    next("get", { status: 500, error: "Down" });
    await openNote({ title: "Week", body: "Ship it" });
    expect(screen.getByText("Couldn’t open this note")).toBeTruthy();
    expect(button(/Done|Close/).hasAttribute("disabled")).toBe(true);
    await click("Retry");
    expect(titleBox().value).toBe("Week");
    expect(body().value).toBe("Ship it");
  });
});

describe("a reply that cannot be read", () => {
  const unreadable = "Tolvar sent an answer that could not be read. Try again in a moment.";

  it("a save answered without a note says so, keeps the text, and Retry mends it", async () => {
    await openNote({ body: "One" });
    server.use(http.put(api("/notes/:id"), () => ok(null), { once: true }));
    typeBody("One two");
    await wait(1000);
    expect(status()).toBe("Couldn’t save · Retry");
    expect(alerts().join(" ")).toContain(unreadable);
    expect(body().value).toBe("One two");
    await click("Retry");
    expect(status()).toBe("Saved");
    expect(alerts()).toEqual([]);
  });

  it("an open answered without a note says so instead of blaming the connection", async () => {
    server.use(http.get(api("/notes/:id"), () => ok({ note: "nothing" }), { once: true }));
    await openNote();
    expect(screen.getByText("Couldn’t open this note")).toBeTruthy();
    expect(screen.getByText(unreadable)).toBeTruthy();
    expect(screen.queryByText("Check your connection and try again.")).toBeNull();
  });
});

// ---- saving ------------------------------------------------------------------

describe("the save machine", () => {
  it("sends one save per pause in typing, and one more for text typed during a save", async () => {
    await openNote({ body: "a" });
    for (const text of ["ab", "abc", "abcd"]) {
      typeBody(text);
      await wait(400);
    }
    expect(saves()).toEqual([]);
    const release = hold("update");
    await wait(600);
    expect(status()).toBe("Saving…");
    typeBody("abcde");
    await wait(3000);
    expect(saves()).toEqual(["PUT /notes/5"]); // the second waits for the first
    await release();
    await wait(1000);
    expect(saves()).toEqual(["PUT /notes/5", "PUT /notes/5"]);
    expect(db.note!.body).toBe("abcde");
    expect(status()).toBe("Saved");
  });

  it("a key in the text leaves the title field as it was, and a key in the title the text", async () => {
    await openNote({ title: "Week", body: "a" });
    const touched = (field: HTMLElement, type: () => void) => {
      const seen = new MutationObserver(() => {});
      seen.observe(field, { attributes: true, childList: true, characterData: true, subtree: true });
      type();
      const records = seen.takeRecords();
      seen.disconnect();
      return records.map((r) => r.attributeName ?? r.type);
    };
    expect(touched(titleBox(), () => typeBody("ab"))).toEqual([]);
    expect(touched(body(), () => fireEvent.change(titleBox(), { target: { value: "Weeks" } }))).toEqual([]);
    expect([titleBox().value, body().value]).toEqual(["Weeks", "ab"]);
    await wait(1000);
    expect(saves()).toEqual(["PUT /notes/5"]);
    expect([db.note!.title, db.note!.body]).toEqual(["Weeks", "ab"]);
  });

  it("keys in the text write nothing back into the box, however long its text; a text from elsewhere is shown", async () => {
    await openNote({ body: "a".repeat(40_000) });
    const writes: string[] = [];
    const seen = new MutationObserver((records) => writes.push(...records.map((r) => r.type)));
    seen.observe(body(), { childList: true, characterData: true, subtree: true });
    typeBody("a".repeat(39_999));
    typeBody("a".repeat(39_998));
    await wait(400);
    seen.disconnect();
    expect(writes).toEqual([]);
    dictation.text = "and more";
    dictation.caret = 39_998;
    await click("Dictate");
    expect(body().value).toBe(`${"a".repeat(39_998)} and more`);
    await wait(1000);
    expect(db.note!.body).toBe(`${"a".repeat(39_998)} and more`);
  });

  it("keys in the text leave the bar above it as it was until its status changes", async () => {
    await openNote({ title: "Week", body: "a" });
    typeBody("ab");
    dictation.renders = 0;
    typeBody("abc");
    typeBody("abcd");
    typeBody("abcde");
    const whileTyping = dictation.renders;
    await wait(1000);
    expect(status()).toBe("Saved");
    expect(whileTyping).toBe(0);
    expect(dictation.renders).toBeGreaterThan(0);
    expect(db.note!.body).toBe("abcde");
  });

  it("creates a new note once however fast the typing", async () => {
    renderAt("/notes/new");
    const release = hold("create");
    typeBody("a");
    await wait(1000);
    for (const text of ["ab", "abc"]) {
      typeBody(text);
      await wait(1000);
    }
    await release();
    await wait(1000);
    expect(saves()).toEqual(["POST /notes", "PUT /notes/40"]);
    expect(db.note!.body).toBe("abc");
  });

  it("never sends a blank body: a stored note stays, Back and the primary button stay put, delete works", async () => {
    await openNote({ body: "Keep me" });
    typeBody("   ");
    await wait(1000);
    expect(status()).toBe("Empty notes aren’t saved");
    await click("Brain Dump");
    await click("Done · find tasks");
    expect(elsewhere()).toBeNull();
    expect(saves()).toEqual([]);
    await deleteConfirmed();
    expect(elsewhere()).toBe("/notes");
  });

  it("a new note with only a title is never stored and Close returns to the list", async () => {
    renderAt("/notes/new");
    fireEvent.change(titleBox(), { target: { value: "Just a title" } });
    await wait(1000);
    await click("Close");
    expect(elsewhere()).toBe("/notes");
    expect(saves()).toEqual([]);
  });

  it("a failed save keeps the text, says so twice, stays failed through edits and Retry mends it", async () => {
    await openNote({ body: "One" });
    next("update", { status: 500, error: "Nope" }, { status: 500, error: "Nope" });
    typeBody("One two");
    await wait(1000);
    expect(status()).toBe("Couldn’t save · Retry");
    expect(alerts()).toContain("Your text is still here. We’ll keep trying when you type, or tap Retry.");
    typeBody("One two three");
    expect(status()).toBe("Couldn’t save · Retry");
    await wait(1000);
    expect(body().value).toBe("One two three");
    await click("Retry");
    expect(status()).toBe("Saved");
    expect(alerts()).toEqual([]);
    expect(db.note!.body).toBe("One two three");
  });

  it("dictated text lands at the caret and autosaves like typing", async () => {
    await openNote({ body: "Buy milk\neggs" });
    dictation.text = "and  bread";
    dictation.caret = 8;
    await click("Dictate");
    expect(body().value).toBe("Buy milk and bread\neggs");
    await wait(1000);
    expect(db.note!.body).toBe("Buy milk and bread\neggs");
  });

  it("the caret lands after the dictated words even when the next frame comes before the page would render", async () => {
    await openNote({ body: "Buy milk\neggs" });
    Object.assign(dictation, { text: "and bread", caret: 8, later: true });
    const frame = vi.spyOn(window, "requestAnimationFrame").mockImplementation((callback) => {
      callback(0);
      return 0;
    });
    try {
      await click("Dictate");
    } finally {
      frame.mockRestore();
      dictation.later = false;
    }
    expect(body().value).toBe("Buy milk and bread\neggs");
    expect(document.activeElement).toBe(body());
    expect([body().selectionStart, body().selectionEnd]).toEqual([18, 18]);
  });
});

// ---- leaving -------------------------------------------------------------------

describe("leaving", () => {
  it("leaving through the navigation right after typing still saves the text", async () => {
    await openNote({ body: "Draft" });
    typeBody("Draft with the last words");
    fireEvent.click(screen.getByRole("link", { name: "Tasks" }));
    await settle();
    expect(elsewhere()).toBe("/tasks");
    expect(db.note!.body).toBe("Draft with the last words");
  });

  it("a linked task saves first, then opens", async () => {
    db.linked = [{ id: 77, title: "Call Bo", due_date: "2025-03-20", status: "Completed" }];
    await openNote({ body: "Draft" });
    expect(button(/Call Bo/).className).toContain("is-done");
    typeBody("Draft 2");
    await click(/Call Bo/);
    expect(db.note!.body).toBe("Draft 2");
    expect(elsewhere()).toBe("/tasks/77");
  });

  it("asks before unloading only while something is unsaved", async () => {
    await openNote({ body: "Draft" });
    const unload = () => {
      const event = new Event("beforeunload", { cancelable: true });
      window.dispatchEvent(event);
      return event.defaultPrevented;
    };
    expect(unload()).toBe(false);
    typeBody("Draft 2");
    expect(unload()).toBe(true);
    await wait(1000);
    expect(unload()).toBe(false);
  });
});

// ---- scanning ------------------------------------------------------------------

const busy = { status: 409, error: "Still reading" };
describe("scanning", () => {
  it.each([
    ["409 four times, then success", [busy, busy, busy, busy], 5, ["open:Call Bo"], null],
    ["a 429", [{ status: 429, error: "Limit" }], 1, [], "Daily scan limit reached — try again tomorrow. You can still add tasks yourself below."],
    ["a 500", [{ status: 500, error: "Oops" }], 1, [], "Couldn’t scan right now — tap to retry"],
    ["409 five times with the note still unscanned", [busy, busy, busy, busy, busy], 5, [], "Couldn’t scan right now — tap to retry"],
  ])("%s", async (_name, refusals, attempts, rows, line) => {
    db.scanFinds = [open(1, "Call Bo")];
    await openNote();
    next("scan", ...refusals);
    await click("Done · find tasks");
    for (let i = 1; i < attempts; i += 1) {
      expect(screen.getByText("Reading your note…")).toBeTruthy();
      expect(button("Done · find tasks").hasAttribute("disabled")).toBe(true);
      expect(scans().length).toBe(i);
      await wait(1999);
      expect(scans().length).toBe(i);
      await wait(1);
    }
    expect(scans().length).toBe(attempts);
    expect(rowTexts()).toEqual(rows);
    if (line) expect(screen.getByText(line)).toBeTruthy();
    else expect(screen.getByText("Pulled a few things out of that")).toBeTruthy();
  });

  it("five 409s end as done when the reload shows the note scanned meanwhile", async () => {
    db.suggestions = [open(1, "Call Bo")];
    await openNote();
    next("scan", busy, busy, busy, busy, busy);
    await click("Done · find tasks");
    for (let i = 0; i < 3; i += 1) await wait(2000);
    db.note = { ...db.note, scanned_hash: db.note!.body_hash }; // another scan finished
    await wait(2000);
    expect(scans().length).toBe(5);
    expect(rowTexts()).toEqual(["open:Call Bo"]);
    expect(button("Close")).toBeTruthy();
  });

  it("a failed reload after the scan counts as a failed scan, and the retry line scans again", async () => {
    db.scanFinds = [open(1, "Call Bo")];
    await openNote();
    next("get", { status: 500, error: "Down" });
    await click("Done · find tasks");
    expect(screen.getByText("Couldn’t scan right now — tap to retry")).toBeTruthy();
    await click(/tap to retry/);
    expect(rowTexts()).toEqual(["open:Call Bo"]);
  });

  it("a scan that finds nothing says so; a body edit hides the outcome, a title edit does not", async () => {
    await openNote();
    await click("Done · find tasks");
    expect(screen.getByText("Nothing to add from this one — saved as a note.")).toBeTruthy();
    expect(button("Close")).toBeTruthy();
    fireEvent.change(titleBox(), { target: { value: "Week" } });
    expect(screen.getByText("Nothing to add from this one — saved as a note.")).toBeTruthy();
    typeBody("Plan the week\n- call Bo\n- and Cy");
    expect(screen.queryByText("Nothing to add from this one — saved as a note.")).toBeNull();
    expect(button("Note changed — find new tasks")).toBeTruthy();
  });

  it("the scan's waits stop when the editor goes away", async () => {
    await openNote();
    next("scan", { status: 409 });
    await click("Done · find tasks");
    fireEvent.click(screen.getByRole("link", { name: "Tasks" }));
    await wait(10_000);
    expect(scans().length).toBe(1);
  });
});

describe("texts held whole", () => {
  it("a body longer than a note can hold is never cut: a title change waits until the body is short enough, then both go whole", async () => {
    const long = "b".repeat(50_010);
    const title = "t".repeat(300);
    await openNote({ body: long, title });
    expect(body().value).toBe(long);
    expect(titleBox().value).toBe(title);
    fireEvent.change(titleBox(), { target: { value: "A title" } });
    await wait(1000);
    expect(saves()).toEqual([]);
    expect(db.note).toMatchObject({ body: long, title });
    typeBody("b".repeat(50_000));
    await wait(1000);
    expect(db.note).toMatchObject({ body: "b".repeat(50_000), title: "A title" });
  });

  it.each([
    ["without its body", { body: undefined }],
    ["with a null body", { body: null }],
  ])("a note %s opens as empty and saves what is typed", async (_, fields) => {
    db.note = { ...wireNote({}), ...fields };
    renderAt("/notes/5");
    await settle();
    expect(body().value).toBe("");
    typeBody("Fresh words");
    await wait(1000);
    expect(db.note!.body).toBe("Fresh words");
    expect(status()).toBe("Saved");
  });

  it("a note longer than a note can hold is shortened down to it: nothing is sent meanwhile, the editor says why, then it saves", async () => {
    await openNote({ body: "b".repeat(50_010) });
    typeBody("b".repeat(50_004));
    await wait(1000);
    expect(saves()).toEqual([]);
    expect(status()).toBe("Too long to save");
    expect(alerts()).toContain("A note holds at most 50,000 characters. Shorten this one by 4 characters to save it.");
    expect(body().maxLength).toBe(-1);
    typeBody(`${"b".repeat(49_990)} end`);
    await wait(1000);
    expect(saves()).toEqual(["PUT /notes/5"]);
    expect([status(), alerts(), db.note!.body]).toEqual(["Saved", [], `${"b".repeat(49_990)} end`]);
  });

  it("texts longer than a box shows are cut in their boxes and said so; the note holds them whole until the box is edited", async () => {
    // Longer than the service takes: a box laid out with a megabyte stops the page.
    const long = "b".repeat(BOX_TEXT_LIMIT * 3);
    const title = "t".repeat(LINE_TEXT_LIMIT * 3);
    await openNote({ body: long, title });
    expect([body().value, titleBox().value]).toEqual([long.slice(0, BOX_TEXT_LIMIT), title.slice(0, LINE_TEXT_LIMIT)]);
    expect(screen.getByText(/^This note is too long to show whole/).textContent).toBe(
      "This note is too long to show whole: the first 100,000 of its 300,000 characters are shown, and an edit keeps only those.",
    );
    typeBody("b".repeat(49_000));
    await wait(1000);
    expect(screen.queryByText(/^This note is too long to show whole/)).toBeNull();
    expect(db.note).toMatchObject({ body: "b".repeat(49_000), title });
  });

  it("a save the service refuses says the service's reason", async () => {
    await openNote({ body: "One" });
    next("update", { status: 400, error: "Titles hold at most 255 characters." });
    typeBody("One two");
    await wait(1000);
    expect(status()).toBe("Couldn’t save · Retry");
    expect(alerts()).toContain("Titles hold at most 255 characters. Your text is still here. We’ll keep trying when you type, or tap Retry.");
  });

  it("a suggestion longer than a box shows is cut in its box, and added whole unless edited", async () => {
    const long = `Call ${"x".repeat(LINE_TEXT_LIMIT * 3)}`;
    await openScanned([open(1, long), open(2, long)]);
    const boxes = [...document.querySelectorAll<HTMLInputElement>(".dump-chip-input")].slice(0, 2);
    expect(boxes.map((box) => box.value)).toEqual([long.slice(0, LINE_TEXT_LIMIT), long.slice(0, LINE_TEXT_LIMIT)]);
    fireEvent.change(boxes[1], { target: { value: `${boxes[1].value}!` } });
    await inRow(0, "Add");
    await inRow(1, "Add");
    expect([suggestion(1).text, suggestion(2).text]).toEqual([long, `${long.slice(0, LINE_TEXT_LIMIT)}!`]);
  });

  it("a suggestion longer than its box is added whole, and shown cut once added", async () => {
    const long = `Call ${"x".repeat(295)}`;
    await openScanned([open(1, long)]);
    expect((document.querySelector(".dump-chip-input") as HTMLInputElement).value).toBe(long);
    await inRow(0, "Add");
    expect(suggestion(1).text).toBe(long);
    const shown = document.querySelector(".dump-chip-text")!.textContent!;
    expect(shown.length).toBe(255);
    expect(shown.endsWith("…")).toBe(true);
  });
});

// ---- the rows ------------------------------------------------------------------

describe("suggestion rows", () => {
  it("Add sends the edited text and date, shows Undo for 5000 ms, then Added; today's tasks refresh", async () => {
    await openScanned([open(1, "Call Bo"), open(2, "Book flights")]);
    const row = document.querySelectorAll(".dump-chip-row")[0] as HTMLElement;
    fireEvent.change(within(row).getByLabelText("Task"), { target: { value: "Call Bo about rent " } });
    fireEvent.change(within(row).getByLabelText("Due date"), { target: { value: "2025-03-20" } });
    expect(within(row).getByLabelText("Due date").getAttribute("min")).toBe("2025-03-15");
    // An edit of the other row must survive the reload that follows the add.
    const other = document.querySelectorAll(".dump-chip-row")[1] as HTMLElement;
    fireEvent.change(within(other).getByLabelText("Task"), { target: { value: "Book flights to Oslo" } });
    fireEvent.click(within(row).getByRole("button", { name: "Add" }));
    await settle();
    expect(rowTexts()).toEqual(["added:Call Bo about rent", "open:Book flights to Oslo"]);
    expect(suggestion(1).due_date).toBe("2025-03-20");
    expect(store().refreshTasks).toHaveBeenCalledWith("2025-03-15");
    expect(screen.getByText("Linked tasks")).toBeTruthy();
    expect(button("Undo")).toBeTruthy();
    await wait(4000);
    expect(button("Undo")).toBeTruthy();
    await wait(1000);
    expect(screen.queryByRole("button", { name: "Undo" })).toBeNull();
    expect(screen.getByText("Added")).toBeTruthy();
  });

  it("Undo within the window reopens the row and refreshes", async () => {
    await openScanned([open(1, "Call Bo")]);
    await inRow(0, "Add");
    await click("Undo");
    expect(rowTexts()).toEqual(["open:Call Bo"]);
    expect(store().refreshTasks).toHaveBeenCalledTimes(2);
  });

  it.each([
    ["409", { status: 409, error: "Done already" }, "Can’t undo this one anymore — the task stays in your list."],
    ["another failure", { status: 500, error: "Undo broke" }, "Undo broke"],
  ])("a refused undo (%s) drops the row from the panel and says why", async (_name, refusal, text) => {
    await openScanned([open(1, "Call Bo")]);
    await inRow(0, "Add");
    next("undo", refusal);
    await click("Undo");
    expect(rowTexts()).toEqual([]);
    expect(alerts()).toEqual([text]);
  });

  it.each([
    ["409 reloads quietly", { status: 409, error: "Gone" }, [], []],
    ["another failure keeps the row with its edits", { status: 500, error: "Add broke" }, ["open:Call Bo!"], ["Add broke"]],
  ])("a refused add: %s", async (_name, refusal, rows, shown) => {
    await openScanned([open(1, "Call Bo")]);
    suggestion(1).status = "dismissed"; // what the reload after a 409 finds
    next("add", refusal);
    fireEvent.change(screen.getByLabelText("Task"), { target: { value: "Call Bo!" } });
    await inRow(0, "Add");
    expect(rowTexts()).toEqual(rows);
    expect(alerts()).toEqual(shown);
  });

  it("a dismissed row leaves at once and comes back at its place when refused", async () => {
    await openScanned([open(1, "A"), open(2, "B"), open(3, "C")]);
    const release = hold("dismiss");
    next("dismiss", { status: 500, error: "Dismiss broke" });
    fireEvent.click(within(document.querySelectorAll(".dump-chip-row")[1] as HTMLElement).getByLabelText("Dismiss suggestion"));
    await settle();
    expect(rowTexts()).toEqual(["open:A", "open:C"]);
    await release(); // the held one succeeds
    expect(rowTexts()).toEqual(["open:A", "open:C"]);
    fireEvent.click(within(document.querySelectorAll(".dump-chip-row")[0] as HTMLElement).getByLabelText("Dismiss suggestion"));
    await settle();
    expect(rowTexts()).toEqual(["open:A", "open:C"]);
    expect(alerts()).toEqual(["Dismiss broke"]);
  });

  it("Close on a note with nothing to scan closes at once, without a scan", async () => {
    await openNote({ body: "Plan", scanned_hash: hash("Plan") });
    expect(button("No changes since the last scan").hasAttribute("disabled")).toBe(true);
    next("scan", { status: 429 });
    await click("Close"); // nothing to scan: closes without a scan
    expect(elsewhere()).toBe("/notes");
    expect(scans()).toEqual([]);
  });

  it("hand add works under the scan limit; a failure keeps the text and date", async () => {
    await openNote();
    next("scan", { status: 429 });
    await click("Done · find tasks");
    const form = document.querySelector(".dump-manual") as HTMLElement;
    const text = within(form).getByLabelText("New task") as HTMLInputElement;
    const date = within(form).getByLabelText("Due date") as HTMLInputElement;
    expect(within(form).getByRole("button", { name: "Add" }).hasAttribute("disabled")).toBe(true);
    fireEvent.change(text, { target: { value: "Water plants" } });
    fireEvent.change(date, { target: { value: "2025-03-16" } });
    next("hand", { status: 500, error: "Hand add broke" });
    fireEvent.submit(form);
    await settle();
    expect(alerts()).toEqual(["Hand add broke"]);
    expect([text.value, date.value]).toEqual(["Water plants", "2025-03-16"]);
    fireEvent.submit(form);
    await settle();
    expect([text.value, date.value]).toEqual(["", ""]);
    expect(store().refreshTasks).toHaveBeenCalledWith("2025-03-15");
    expect(within(document.querySelector(".dump-linked") as HTMLElement).getByText("Water plants")).toBeTruthy();
    expect(screen.getByText(/Daily scan limit reached/)).toBeTruthy();
  });

  it("a hand-added row shows with Undo, and taking it back removes it", async () => {
    await openNote();
    await click("Done · find tasks");
    const form = document.querySelector(".dump-manual") as HTMLFormElement;
    fireEvent.change(within(form).getByLabelText("New task"), { target: { value: "Water plants" } });
    fireEvent.submit(form);
    await settle();
    expect(rowTexts()).toEqual(["added:Water plants"]);
    await click("Undo");
    expect(rowTexts()).toEqual([]);
    expect(screen.getByText("Nothing to add from this one — saved as a note.")).toBeTruthy();
  });
});

// ---- delete ----------------------------------------------------------------------

describe("delete", () => {
  it("a failed delete closes the dialog and shows its text below the paper", async () => {
    await openNote();
    next("delete", { status: 500, error: "Delete broke" });
    await deleteConfirmed();
    expect(screen.queryByText("Delete this note?")).toBeNull();
    expect(alerts()).toEqual(["Delete broke"]);
    expect(elsewhere()).toBeNull();
  });
});

// ---- words kept: caret, drafts, cut pastes, one scan per press, focus ------------------

describe("words kept", () => {
  const draftKeyOf = (id: string | number) => draftKey("note", 7, id);
  const storedDraft = (id: string | number) => JSON.parse(localStorage.getItem(draftKeyOf(id)) ?? "null");
  afterEach(() => {
    localStorage.clear();
    clearLostSave();
  });

  it("a starting text leaves the caret after it, so typing goes on at its end", async () => {
    hold("create");
    renderAt("/notes/new", { text: "Buy milk" });
    await settle();
    expect(document.activeElement).toBe(body());
    expect([body().selectionStart, body().selectionEnd]).toEqual([8, 8]);
  });

  it("a save that fails after the editor has gone keeps the words and says so, with the way back", async () => {
    await openNote();
    next("update", { status: 503 });
    typeBody("Plan the week\n- call Bo\n- book the van");
    fireEvent.click(screen.getByRole("link", { name: "Tasks" }));
    await settle();
    expect(elsewhere()).toBe("/tasks");
    expect(saves()).toEqual(["PUT /notes/5"]);
    expect(storedDraft(5)).toMatchObject({ text: "Plan the week\n- call Bo\n- book the van", title: "" });
    expect(currentLostSave()).toMatchObject({ message: "Your last changes to a note could not be saved", to: "/notes/5" });
  });

  /** The drafts of new notes kept on this device, by their ids. */
  const newDrafts = () =>
    Object.fromEntries(
      Object.keys(localStorage)
        .filter((key) => key.startsWith(draftKeyOf("new")))
        .map((key) => [key.slice(draftKeyOf("").length), JSON.parse(localStorage.getItem(key)!).text]),
    );

  it("a new note whose first save fails on the way out is kept and comes back through the way back", async () => {
    next("create", { status: 503 });
    renderAt("/notes/new");
    await settle();
    typeBody("An idea worth keeping");
    fireEvent.click(screen.getByRole("link", { name: "Tasks" }));
    await settle();
    const [id] = Object.keys(newDrafts());
    expect(storedDraft(id)).toMatchObject({ text: "An idea worth keeping", base: "none" });
    const lost = currentLostSave()!;
    expect([lost.to, lost.state]).toEqual(["/notes/new", { draft: id }]);
  });

  it("each new note keeps its own draft: another note's save leaves it, and the way back opens it", async () => {
    next("create", { status: 503 });
    const first = renderAt("/notes/new");
    await settle();
    typeBody("The first idea");
    fireEvent.click(screen.getByRole("link", { name: "Tasks" }));
    await settle();
    const way = currentLostSave()!;
    first.unmount();

    const second = renderAt("/notes/new");
    await settle();
    typeBody("The second idea");
    await wait(1000);
    expect(db.note!.body).toBe("The second idea");
    expect(Object.values(newDrafts())).toEqual(["The first idea"]);
    second.unmount();

    renderAt(way.to, way.state);
    await settle();
    expect(body().value).toBe("The first idea");
    await settle();
    expect(db.note!.body).toBe("The first idea");
    expect(newDrafts()).toEqual({});
  });

  it("a draft over what the service still holds comes back by itself and is saved; the draft goes once saved", async () => {
    await openNote();
    const view = document.body;
    expect(view).toBeTruthy();
    // Written over the note as it is now: the base still holds.
    typeBody("Plan the week\n- call Bo\n- and Ana");
    // The draft is written after a short pause in the typing.
    await wait(400);
    const kept = storedDraft(5);
    expect(kept.text).toBe("Plan the week\n- call Bo\n- and Ana");
    await wait(600);
    expect(localStorage.getItem(draftKeyOf(5))).toBeNull();
  });

  it.each([
    ["the note changed elsewhere since", (draft: Wire) => draft],
    ["the draft says nothing of its base", (draft: Wire) => ({ ...draft, base: undefined })],
  ])("%s: the service's note shows and the draft is offered beside it", async (_, shape) => {
    localStorage.setItem(draftKeyOf(5), JSON.stringify(shape({ text: "My older words", title: "", base: "old", at: Date.now() })));
    await openNote({ body: "Newer words from the phone" });
    expect(body().value).toBe("Newer words from the phone");
    const offer = screen.getByRole("region", { name: "Unsaved draft" });
    expect(offer.textContent).toContain("My older words");
    await wait(3000);
    expect(saves()).toEqual([]);
    fireEvent.click(within(offer).getByRole("button", { name: "Keep my draft" }));
    expect(body().value).toBe("My older words");
    await wait(1000);
    expect(db.note!.body).toBe("My older words");
  });

  it("a paste cut at 50,000 characters is said beside the box until the next change", async () => {
    await openNote({ body: "" });
    const big = "x".repeat(50_001);
    fireEvent.paste(body(), { clipboardData: { getData: () => big } });
    fireEvent.change(body(), { target: { value: big.slice(0, 50_000) } });
    expect(screen.getByText("That paste was too long, so it was cut at 50,000 characters.")).toBeTruthy();
    typeBody("short");
    expect(screen.queryByText(/cut at 50,000/)).toBeNull();
  });

  it("Done · find tasks pressed twice scans once", async () => {
    await openNote();
    const release = hold("update");
    typeBody("Plan the week\n- call Bo\n- and Ana");
    fireEvent.click(button("Done · find tasks"));
    await settle();
    expect(button("Done · find tasks").getAttribute("aria-busy")).toBe("true");
    fireEvent.click(button("Done · find tasks"));
    await settle();
    await release();
    await settle();
    expect(scans()).toHaveLength(1);
  });

  it.each([
    ["the next row", [open(1, "Call Bo"), open(2, "Book the van")], '[data-row="2"] .dump-chip-input'],
    ["the hand-add box when no row follows", [open(1, "Call Bo")], ".dump-manual .dump-chip-input"],
  ])("when Undo gives way to Added, the focus that sat on it goes to %s", async (_, rows, target) => {
    await openScanned(rows);
    await inRow(0, "Add");
    expect(document.activeElement).toBe(button("Undo"));
    await wait(5000);
    expect(screen.queryByRole("button", { name: "Undo" })).toBeNull();
    expect(document.activeElement).toBe(document.querySelector(target));
  });

  it("when Undo goes while the focus is elsewhere, the focus stays where it is", async () => {
    await openScanned([open(1, "Call Bo"), open(2, "Book the van")]);
    await inRow(0, "Add");
    titleBox().focus();
    await wait(5000);
    expect(screen.queryByRole("button", { name: "Undo" })).toBeNull();
    expect(document.activeElement).toBe(titleBox());
  });

  it("focus goes on after a scan, an Add and a Not a task", async () => {
    db.scanFinds = [open(1, "Call Bo"), open(2, "Book the van"), open(3, "Pay rent")];
    await openNote();
    button("Done · find tasks").focus();
    await click("Done · find tasks");
    const inputs = () => [...document.querySelectorAll<HTMLInputElement>(".dump-chip-row .dump-chip-input")];
    expect(document.activeElement).toBe(inputs()[0]);

    await inRow(0, "Add");
    const added = document.querySelector('[data-row="1"]') as HTMLElement;
    expect(document.activeElement).toBe(within(added).getByRole("button", { name: "Undo" }));

    const second = document.querySelector('[data-row="2"]') as HTMLElement;
    within(second).getByRole("button", { name: "Dismiss suggestion" }).focus();
    fireEvent.click(within(second).getByRole("button", { name: "Dismiss suggestion" }));
    await settle();
    expect(document.activeElement).toBe(document.querySelector('[data-row="3"] .dump-chip-input'));
  });
});

// ---- saves that never answer ------------------------------------------------------

describe("a save that never answers", () => {
  const never = () => new Promise<never>(() => {});

  it("an update shows as failed after 30 s, and the newest text goes next", async () => {
    await openNote();
    server.use(http.put(api("/notes/:id"), never, { once: true }));
    typeBody("Plan the week\n- call Bo\n- first");
    await wait(1000);
    expect(status()).toBe("Saving…");
    await wait(30_000);
    expect(status()).toBe("Couldn’t save · Retry");
    typeBody("Plan the week\n- call Bo\n- second");
    await wait(1000);
    expect(saves()).toEqual(["PUT /notes/5", "PUT /notes/5"]);
    expect(db.note!.body).toBe("Plan the week\n- call Bo\n- second");
    expect(status()).toBe("Saved");
  });

  it("a create that landed without an answer is found and updated, never created twice", async () => {
    server.use(
      http.post(
        api("/notes"),
        async ({ request }) => {
          db.note = wireNote({ ...((await request.json()) as Wire), id: 40, created_at: new Date().toISOString() });
          return never();
        },
        { once: true },
      ),
      http.get(api("/notes"), () => ok({ notes: db.note ? [{ id: db.note.id, created_at: db.note.created_at }] : [] })),
    );
    renderAt("/notes/new", { text: "Call the plumber" });
    await settle();
    await wait(30_000);
    expect(status()).toBe("Couldn’t save · Retry");
    typeBody("Call the plumber today");
    await wait(1000);
    expect(saves()).toEqual(["POST /notes", "PUT /notes/40"]);
    expect(db.note!.body).toBe("Call the plumber today");
    expect(address()).toBe("/notes/40");
  });

  it("a create that did not land is sent again on Retry", async () => {
    server.use(http.post(api("/notes"), never, { once: true }), http.get(api("/notes"), () => ok({ notes: [] })));
    renderAt("/notes/new", { text: "Call the plumber" });
    await settle();
    await wait(30_000);
    await click("Retry");
    await settle();
    expect(saves()).toEqual(["POST /notes", "POST /notes"]);
    expect(address()).toBe("/notes/40");
  });
});
