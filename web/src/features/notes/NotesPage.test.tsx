// The notes list page with the list request held by the test: search timing,
// stale replies, capture on Enter, older notes, day sections and failures.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { ApiError } from "../../api";
import { setUpUser, makeUser } from "../../../tests/support/standInStore";
import { deferred } from "../../../tests/support/store";
import { mapNoteSummary, type NoteList } from "./api";
import { draftKey } from "../../store";
import { NotesPage, dayHeading, noteDayKey, offerText } from "./NotesPage";

vi.mock("../../store", async (importOriginal) => {
  const actual = await importOriginal<typeof import("../../store")>();
  const fake = await import("../../../tests/support/standInStore");
  return { ...actual, useApp: fake.useFakeApp, useElapsed: fake.useFakeElapsed };
});

interface Call {
  q: string | null | undefined;
  cursor: string | null | undefined;
  reply: ReturnType<typeof deferred<NoteList>>;
}
const calls: Call[] = [];

vi.mock("./api", async (importOriginal) => {
  const actual = await importOriginal<typeof import("./api")>();
  return {
    ...actual,
    listNotes: (q?: string | null, cursor?: string | null) => {
      const reply = deferred<NoteList>();
      calls.push({ q, cursor, reply });
      return reply.promise;
    },
  };
});

function Elsewhere() {
  const location = useLocation();
  return (
    <div aria-label="elsewhere">
      {location.pathname}
      {location.state ? ` ${JSON.stringify(location.state)}` : ""}
    </div>
  );
}

function renderPage() {
  return render(
    <MemoryRouter initialEntries={["/notes"]}>
      <Routes>
        <Route path="/notes" element={<NotesPage />} />
        <Route path="*" element={<Elsewhere />} />
      </Routes>
    </MemoryRouter>,
  );
}

let serial = 100;
const note = (fields: Record<string, unknown> = {}) => {
  serial += 1;
  return mapNoteSummary({ id: serial, derived_title: `Note ${serial}`, updated_at: "2025-03-14T11:30:00Z", ...fields });
};
const page = (notes: ReturnType<typeof note>[], nextCursor: string | null = null): NoteList => ({ notes, nextCursor });

async function answer(call: Call | undefined, reply: NoteList | Error) {
  if (!call) throw new Error("no such call");
  await act(async () => (reply instanceof Error ? call.reply.reject(reply) : call.reply.resolve(reply)));
}

const box = () => screen.getByLabelText("Search notes or start a new one") as HTMLInputElement;
const type = (text: string) => fireEvent.change(box(), { target: { value: text } });
const wait = (ms: number) => act(() => vi.advanceTimersByTime(ms));
const enter = () => fireEvent.submit(box().closest("form")!);
const elsewhere = () => screen.queryByLabelText("elsewhere")?.textContent ?? null;
const titles = () => [...document.querySelectorAll(".dump-card-title")].map((el) => el.textContent);
const offer = () => document.querySelector(".dump-capture-add");
const alertText = () => screen.queryByRole("alert")?.textContent ?? null;

beforeEach(() => {
  calls.length = 0;
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
  // 01:00 on Saturday 15 March in Auckland, the user's zone; still the 14th in UTC.
  vi.setSystemTime(new Date("2025-03-14T12:00:00Z"));
  setUpUser({ user: makeUser({ timezone: "Pacific/Auckland" }) });
});

afterEach(() => {
  vi.useRealTimers();
});

describe("the page and its first load", () => {
  it("shows the head, loads at once, and New note opens an empty editor", async () => {
    renderPage();
    expect(document.querySelector(".eyebrow")!.textContent).toBe("Brain Dump");
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Empty your head. Keep what matters.");
    expect(document.querySelector(".serif-lede")!.textContent).toBe("Type or paste anything — Tolvar pulls out the tasks.");
    expect(calls.map((c) => c.q)).toEqual([""]);
    expect(screen.getByLabelText("Loading")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "New note" }));
    expect(elsewhere()).toBe("/notes/new");
  });

  it("an empty list shows Nothing here yet with Start a note", async () => {
    renderPage();
    await answer(calls[0], page([]));
    expect(screen.getByText("Nothing here yet")).toBeTruthy();
    expect(screen.queryByLabelText("Loading")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Start a note" }));
    expect(elsewhere()).toBe("/notes/new");
  });

  it.each([
    ["the service's text", new ApiError("Notes are resting.", 503), "Notes are resting."],
    ["the fallback", new Error(""), "Could not load your notes"],
  ])("a failed first load shows %s and no empty state", async (_name, error, text) => {
    renderPage();
    await answer(calls[0], error);
    expect(alertText()).toBe(text);
    expect(screen.queryByText("Nothing here yet")).toBeNull();
    expect(screen.queryByLabelText("Loading")).toBeNull();
  });

  it("cards: title, time, preview when it adds something, and the task chip", async () => {
    renderPage();
    await answer(
      calls[0],
      page([
        note({ id: 12, derived_title: "Groceries", preview: "milk, eggs", task_count: 1 }),
        note({ id: 13, derived_title: "Same", preview: "Same", task_count: 3 }),
        note({ id: 14, derived_title: "Bare", task_count: 0 }),
      ]),
    );
    const cards = [...document.querySelectorAll<HTMLAnchorElement>(".dump-card")];
    expect(cards.map((c) => c.getAttribute("href"))).toEqual(["/notes/12", "/notes/13", "/notes/14"]);
    expect(cards.map((c) => c.querySelector(".dump-card-preview")?.textContent ?? null)).toEqual(["milk, eggs", null, null]);
    expect(cards.map((c) => c.querySelector(".dump-chip")?.textContent ?? null)).toEqual(["1 task", "3 tasks", null]);
    expect(cards[0].querySelector(".xsmall.muted")!.textContent).toMatch(/^\d{1,2}:\d{2}/);
  });
});

describe("day sections in the user's zone", () => {
  it("groups consecutive notes of a day, in the service's order, with Today, Yesterday and short dates", async () => {
    renderPage();
    await answer(
      calls[0],
      page([
        note({ derived_title: "a", updated_at: "2025-03-14T11:30:00Z" }), // 00:30 on the 15th there
        note({ derived_title: "b", updated_at: "2025-03-14T11:05:00Z" }),
        note({ derived_title: "c", updated_at: "2025-03-14T10:30:00Z" }), // 23:30 on the 14th
        note({ derived_title: "d", updated_at: "2025-03-10T05:00:00Z" }),
        note({ derived_title: "e", updated_at: "2025-03-14T09:00:00Z" }), // the 14th again, after the 10th
      ]),
    );
    const sections = [...document.querySelectorAll(".dump-day")].map((s) => [
      s.querySelector(".dump-day-title")?.textContent,
      within(s as HTMLElement).queryAllByText(/^[a-e]$/).map((el) => el.textContent),
    ]);
    expect(sections).toEqual([
      ["Today", ["a", "b"]],
      ["Yesterday", ["c"]],
      ["Mon, Mar 10", ["d"]],
      ["Yesterday", ["e"]],
    ]);
  });

  it.each([
    ["2025-03-14T11:30:00Z", "Pacific/Auckland", "2025-03-15"],
    ["2025-03-14T11:30:00Z", "America/Los_Angeles", "2025-03-14"],
    ["2025-03-15T06:59:00Z", "America/Los_Angeles", "2025-03-14"],
    ["2025-03-14T23:30:00Z", "No/Such_Zone", "2025-03-14"],
    ["yesterday-ish", "UTC", ""],
    ["+020000-01-01T00:00:00Z", "UTC", ""],
  ])("the day key of %s in %s is %j", (at, zone, key) => {
    expect(noteDayKey(at, zone)).toBe(key);
  });

  it.each([
    ["2025-03-15", "Today"],
    ["2025-03-14", "Yesterday"],
    ["2025-02-28", "Fri, Feb 28"],
    ["20000-01-01", ""],
    ["2025-02-30", ""],
  ])("the heading of %s on the 15th is %j", (key, heading) => {
    expect(dayHeading(key, "2025-03-15")).toBe(heading);
  });
});

describe("search", () => {
  it("waits 250 ms after the last change; an emptied box reloads at once", async () => {
    renderPage();
    await answer(calls[0], page([note()]));
    type("mi");
    wait(200);
    type("milk");
    wait(249);
    expect(calls.length).toBe(1);
    wait(1);
    expect(calls.map((c) => c.q)).toEqual(["", "milk"]);
    type("");
    expect(calls.map((c) => c.q)).toEqual(["", "milk", ""]);
  });

  it("keeps the previous notes on screen while a search runs", async () => {
    renderPage();
    await answer(calls[0], page([note({ derived_title: "Old" })]));
    type("x");
    wait(250);
    expect(titles()).toEqual(["Old"]);
    expect(screen.queryByLabelText("Loading")).toBeNull();
  });

  it.each([
    ["the newer first", [2, 1]],
    ["the older first", [1, 2]],
  ])("only the latest search counts, replies arriving %s", async (_name, order) => {
    renderPage();
    await answer(calls[0], page([]));
    type("a");
    wait(250);
    type("ab");
    wait(250);
    const replies: Record<number, NoteList | Error> = {
      1: new ApiError("old search failed", 500),
      2: page([note({ derived_title: "ab note" })]),
    };
    for (const i of order) await answer(calls[i], replies[i]);
    expect(titles()).toEqual(["ab note"]);
    expect(alertText()).toBeNull();
  });

  it("a search that finds nothing offers the text as a note, cut at 60 characters, without sections", async () => {
    const long = `${"word ".repeat(14)}and the whole rest`;
    renderPage();
    await answer(calls[0], page([note()]));
    type(`  ${long}  `);
    wait(250);
    await answer(calls[1], page([]));
    expect(document.querySelector(".dump-days")).toBeNull();
    expect(offer()!.textContent).toBe(`Add “${long.slice(0, 60)}…” as a note`);
    fireEvent.click(offer()!);
    expect(elsewhere()).toBe(`/notes/new ${JSON.stringify({ text: long })}`);
  });
});

describe("Enter in the capture box", () => {
  it.each([
    ["a blank text opens an empty editor", "   ", [], "/notes/new"],
    ["a search that found nothing opens the editor with the text", " buy stamps ", [], `/notes/new {"text":"buy stamps"}`],
    ["a search that found notes does nothing", "milk", [note({ derived_title: "Milk run" })], null],
  ])("%s", async (_name, text, found, where) => {
    renderPage();
    await answer(calls[0], page([note()]));
    type(text);
    if (text.trim() !== "") {
      wait(250);
      await answer(calls[1], page(found));
    }
    enter();
    expect(elsewhere()).toBe(where);
    if (where === null) expect(titles()).toEqual(["Milk run"]);
  });

  it.each([
    ["found nothing: the editor opens when the reply comes", [], `/notes/new {"text":"stamps"}`],
    ["found notes: nothing opens", [note({ derived_title: "Stamps" })], null],
  ])("within 250 ms of typing, %s", async (_name, found, where) => {
    renderPage();
    await answer(calls[0], page([note()]));
    type("stamps");
    wait(100);
    enter();
    expect(elsewhere()).toBeNull();
    wait(150);
    expect(elsewhere()).toBeNull();
    await answer(calls[1], page(found));
    expect(elsewhere()).toBe(where);
  });

  it("a failed search drops the waiting capture; a later empty result opens nothing by itself", async () => {
    renderPage();
    await answer(calls[0], page([note()]));
    type("stamps");
    enter();
    wait(250);
    await answer(calls[1], new ApiError("Busy", 503));
    expect(alertText()).toBe("Busy");
    // The same text searched again later (after a round trip through another text).
    type("stamp");
    wait(250);
    await answer(calls[2], page([note()]));
    type("stamps");
    wait(250);
    await answer(calls[3], page([]));
    expect(elsewhere()).toBeNull();
    expect(offer()).toBeTruthy();
  });

  it("Enter after a failed search searches again and captures when that finds nothing", async () => {
    renderPage();
    await answer(calls[0], page([note()]));
    type("stamps");
    wait(250);
    await answer(calls[1], new ApiError("Busy", 503));
    enter();
    expect(calls.map((c) => c.q)).toEqual(["", "stamps", "stamps"]);
    expect(alertText()).toBeNull();
    await answer(calls[2], page([]));
    expect(elsewhere()).toBe(`/notes/new {"text":"stamps"}`);
  });

  it("a capture is dropped when the text changes before its search", async () => {
    renderPage();
    await answer(calls[0], page([note()]));
    type("stamps");
    enter();
    type("stamps and more");
    wait(250);
    await answer(calls[1], page([]));
    type("stamps");
    wait(250);
    await answer(calls[2], page([]));
    expect(elsewhere()).toBeNull();
  });
});

describe("older notes", () => {
  it("appends only notes not listed yet and goes away without a cursor", async () => {
    const a = note({ derived_title: "A" });
    const b = note({ derived_title: "B" });
    renderPage();
    await answer(calls[0], page([a, b], "c1"));
    fireEvent.click(screen.getByRole("button", { name: "Show older notes" }));
    // Busy while it loads: a second press does nothing.
    fireEvent.click(screen.getByRole("button", { name: "Show older notes" }));
    expect(calls.map((c) => [c.q, c.cursor])).toEqual([
      ["", undefined],
      ["", "c1"],
    ]);
    await answer(calls[1], page([b, note({ derived_title: "C" })], null));
    expect(titles()).toEqual(["A", "B", "C"]);
    expect(screen.queryByRole("button", { name: "Show older notes" })).toBeNull();
  });

  it("a failure shows its text and keeps list and cursor", async () => {
    renderPage();
    await answer(calls[0], page([note({ derived_title: "A" })], "c1"));
    fireEvent.click(screen.getByRole("button", { name: "Show older notes" }));
    await answer(calls[1], new Error(""));
    expect(alertText()).toBe("Could not load more notes");
    expect(titles()).toEqual(["A"]);
    const again = screen.getByRole("button", { name: "Show older notes" });
    expect(again.hasAttribute("disabled")).toBe(false);
  });

  it.each([
    ["a reply", page([note({ derived_title: "Older" })], "c2")],
    ["a failure", new ApiError("late failure", 500)],
  ])("%s arriving after a newer search counts for nothing", async (_name, reply) => {
    renderPage();
    await answer(calls[0], page([note({ derived_title: "A" })], "c1"));
    fireEvent.click(screen.getByRole("button", { name: "Show older notes" }));
    type("x");
    wait(250);
    await answer(calls[1], reply);
    expect(titles()).toEqual(["A"]);
    expect(alertText()).toBeNull();
    await answer(calls[2], page([note({ derived_title: "X" })]));
    expect(titles()).toEqual(["X"]);
  });
});

describe("the offer's text", () => {
  const sixty = "a".repeat(59);
  it.each([
    ["a text that fits stays whole", "a".repeat(60), "a".repeat(60)],
    ["a long text is cut at 60 units", "b".repeat(70), `${"b".repeat(60)}…`],
    ["an emoji across the cut is left out whole", `${sixty}😀 and more`, `${sixty}…`],
    ["a joined emoji is never split", `${"c".repeat(56)}👩‍👩‍👧 tail`, `${"c".repeat(56)}…`],
  ])("%s", (_, text, shown) => {
    expect(offerText(text)).toBe(shown);
    expect(offerText(text)).not.toMatch(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])/);
  });
});

describe("new notes not saved yet", () => {
  afterEach(() => localStorage.clear());

  it("after a reload, each new note kept on this device is listed and opens its own words", async () => {
    const keep = (id: string, text: string, title = "") =>
      localStorage.setItem(draftKey("note", 7, id), JSON.stringify({ text, title, base: "none", at: Date.now() }));
    keep("new-a", "Call the plumber about the leak");
    keep("new-b", "Groceries", "Weekend");
    keep("12", "An edit of a stored note");
    renderPage();
    await answer(calls[0], page([note()]));
    const kept = screen.getByRole("region", { name: "Not saved yet" });
    const links = within(kept).getAllByRole("link");
    expect(links.map((l) => l.textContent).sort()).toEqual(["Call the plumber about the leak", "Weekend"]);
    fireEvent.click(within(kept).getByRole("link", { name: "Weekend" }));
    expect(elsewhere()).toBe('/notes/new {"draft":"new-b"}');
  });

  it("nothing is listed without such drafts", async () => {
    renderPage();
    await answer(calls[0], page([note()]));
    expect(screen.queryByRole("region", { name: "Not saved yet" })).toBeNull();
  });
});
