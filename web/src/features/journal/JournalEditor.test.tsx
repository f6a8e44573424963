// The day editor against msw with fake timers: autosave timing, saves that
// overlap typing, flush, moods, links and their refetch, delete, the last save
// on unmount and the drafts that keep words a failed last save would lose.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { http, HttpResponse } from "msw";
import { MemoryRouter } from "react-router";
import { api, sent, server, useMswServer } from "../../../tests/support/msw";
import { setUpUser } from "../../../tests/support/standInStore";
import type { JournalEntry } from "./api";
import { JournalEditor, type JournalEditorHandle } from "./JournalEditor";
import { draftKey } from "../../store";
import { journalBase } from "./drafts";

vi.mock("../../store", async (importOriginal) => {
  const actual = await importOriginal<typeof import("../../store")>();
  const fake = await import("../../../tests/support/standInStore");
  return { ...actual, useApp: fake.useFakeApp, useElapsed: fake.useFakeElapsed };
});

useMswServer();

const DAY = "2025-03-14";
const TODAY = "2025-03-15";
const realTimeout = globalThis.setTimeout;

type Wire = Record<string, unknown>;
interface Held {
  release: () => void;
}

/** The service's memory of entries and what the test makes it do. */
const svc = {
  entries: new Map<string, Wire>(),
  puts: [] as { body: string; mood: number | null }[],
  putStatus: 200,
  holdPuts: false,
  held: [] as Held[],
  holdGets: false,
  heldGets: [] as Held[],
  getStatus: 200,
  unlinkStatus: 200,
  deleteStatus: 200,
};

function hold(list: Held[]): Promise<void> {
  return new Promise((resolve) => list.push({ release: resolve }));
}

function entry(fields: Wire = {}): Wire {
  return { entry_date: DAY, body: "Old words", mood: null, word_count: 2, created_at: "c", updated_at: "u", entities: [], ...fields };
}

beforeEach(() => {
  svc.entries = new Map();
  svc.puts = [];
  svc.putStatus = 200;
  svc.holdPuts = false;
  svc.held = [];
  svc.holdGets = false;
  svc.heldGets = [];
  svc.getStatus = 200;
  svc.unlinkStatus = 200;
  svc.deleteStatus = 200;
  setUpUser();
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame"] });
  server.use(
    http.get(api("/journal/:date"), async ({ params }) => {
      if (svc.holdGets) await hold(svc.heldGets);
      if (svc.getStatus !== 200) return HttpResponse.json({ status: false, error: "Down" }, { status: svc.getStatus });
      const found = svc.entries.get(String(params.date));
      return found ? HttpResponse.json({ status: true, data: found }) : HttpResponse.json({ status: false, error: "None" }, { status: 404 });
    }),
    http.put(api("/journal/:date"), async ({ params, request }) => {
      const body = (await request.json()) as { body: string; mood: number | null };
      svc.puts.push(body);
      if (svc.holdPuts) await hold(svc.held);
      if (svc.putStatus !== 200) return HttpResponse.json({ status: false, error: "" }, { status: svc.putStatus });
      const date = String(params.date);
      if (body.body.trim() === "" && body.mood === null) {
        svc.entries.delete(date);
        return HttpResponse.json({ status: true, data: { deleted: true } });
      }
      const saved = entry({ ...(svc.entries.get(date) ?? {}), entry_date: date, body: body.body, mood: body.mood, word_count: 0 });
      svc.entries.set(date, saved);
      return HttpResponse.json({ status: true, data: saved });
    }),
    http.delete(api("/journal/:date/entities/:id"), () =>
      svc.unlinkStatus === 200
        ? HttpResponse.json({ status: true, data: null })
        : HttpResponse.json({ status: false, error: "Amma is still linked to a task." }, { status: svc.unlinkStatus }),
    ),
    http.delete(api("/journal/:date"), ({ params }) => {
      if (svc.deleteStatus !== 200) return HttpResponse.json({ status: false, error: "Not now." }, { status: svc.deleteStatus });
      svc.entries.delete(String(params.date));
      return HttpResponse.json({ status: true, data: null });
    }),
  );
});

afterEach(() => {
  vi.useRealTimers();
});

/** Lets replies arrive: a few rounds of real macrotasks. */
async function settle(rounds = 8) {
  for (let i = 0; i < rounds; i++) await act(() => new Promise<void>((resolve) => realTimeout(resolve, 0)));
}

async function wait(ms: number) {
  await act(async () => {
    vi.advanceTimersByTime(ms);
  });
  await settle();
}

async function release(list: Held[]) {
  list.shift()!.release();
  await settle();
}

const saved: [string, JournalEntry | null][] = [];
const handle: { current: JournalEditorHandle | null } = { current: null };

function Editor({ date = DAY }: { date?: string }) {
  return (
    <MemoryRouter>
      <JournalEditor key={date} date={date} today={TODAY} handleRef={handle} onSaved={(d, e) => saved.push([d, e])} />
    </MemoryRouter>
  );
}

async function open(date = DAY) {
  saved.length = 0;
  const view = render(<Editor date={date} />);
  await settle();
  return view;
}

const area = () => screen.getByRole("textbox") as HTMLTextAreaElement;
const type = (text: string) => fireEvent.change(area(), { target: { value: text } });
const statusText = () => document.querySelector(".journal-tools [role=status]")?.textContent ?? null;
const puts = () => sent.filter((s) => s.startsWith("PUT"));
const gets = () => sent.filter((s) => s.startsWith("GET"));

describe("loading", () => {
  it("shows the day's text and mood, and a missing day (404) as empty", async () => {
    svc.entries.set(DAY, entry({ body: "Old words", mood: 4 }));
    const view = await open();
    expect(area().value).toBe("Old words");
    expect(screen.getByRole("button", { name: "Good" }).getAttribute("aria-pressed")).toBe("true");
    expect(screen.getByRole("heading", { name: "Friday, March 14" })).toBeTruthy();
    expect(area().getAttribute("aria-label")).toBe("Journal entry for Friday, March 14");
    expect(area().placeholder).toBe("Anything you want to remember about this day?");
    expect(screen.getByRole("button", { name: "Delete entry" })).toBeTruthy();
    view.unmount();

    await open("2025-03-15");
    expect(area().value).toBe("");
    expect(area().placeholder).toBe("Start anywhere — what happened, how it felt, one small thing you’re glad about…");
    expect(screen.queryByRole("button", { name: "Delete entry" })).toBeNull();
    expect(document.querySelector(".journal-words")!.textContent).toBe("Private to you");
  });

  it("a failed load offers Retry, which loads again", async () => {
    svc.getStatus = 500;
    await open();
    expect(screen.getByText("Couldn’t open this day")).toBeTruthy();
    expect(screen.queryByRole("textbox")).toBeNull();
    svc.getStatus = 200;
    svc.entries.set(DAY, entry());
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    await settle();
    expect(area().value).toBe("Old words");
    expect(gets()).toHaveLength(2);
  });
});

describe("autosave", () => {
  it("a burst of typing sends one PUT 1000 ms after the last key, then shows Saved", async () => {
    await open();
    for (const text of ["O", "On", "One", "One two"]) {
      type(text);
      await wait(400);
    }
    expect(puts()).toEqual([]);
    await wait(600);
    expect(svc.puts).toEqual([{ body: "One two", mood: null, revision: 0 }]);
    expect(statusText()).toBe(" Saved");
    expect(document.querySelector(".journal-words")!.textContent).toBe("2 words");
    expect(saved.map(([d, e]) => [d, e?.body])).toEqual([[DAY, "One two"]]);
    expect(screen.getByRole("button", { name: "Delete entry" })).toBeTruthy();
  });

  it("keys write nothing back into the box; the words are counted as typed", async () => {
    await open();
    const writes: string[] = [];
    const seen = new MutationObserver((records) => writes.push(...records.map((r) => r.type)));
    seen.observe(area(), { childList: true, characterData: true, subtree: true });
    type("One");
    type("One two\u00a0three\n");
    await wait(400);
    seen.disconnect();
    expect(writes).toEqual([]);
    expect([area().value, document.querySelector(".journal-words")!.textContent]).toEqual(["One two\u00a0three\n", "3 words"]);
  });

  it("a save answered while typing leaves the new words unsaved and saves them 1000 ms later", async () => {
    await open();
    svc.holdPuts = true;
    type("First");
    await wait(1000);
    expect(statusText()).toBe("Saving…");
    type("First and more");
    await release(svc.held);
    expect(statusText()).toBe("");
    await wait(999);
    expect(svc.puts).toHaveLength(1);
    await wait(1);
    expect(svc.puts.map((p) => p.body)).toEqual(["First", "First and more"]);
    await release(svc.held);
    expect(statusText()).toBe(" Saved");
  });

  it("a failed save shows Retry and the alert; typing tries again after 1000 ms, Retry at once", async () => {
    await open();
    svc.putStatus = 500;
    type("Words");
    await wait(1000);
    expect(statusText()).toBe("Couldn’t save · Retry");
    expect(screen.getByText("Your words are still here. We’ll keep trying when you type, or tap Retry.")).toBeTruthy();
    await wait(5000);
    expect(svc.puts).toHaveLength(1);
    type("Words again");
    expect(statusText()).toBe("Couldn’t save · Retry");
    await wait(1000);
    expect(svc.puts).toHaveLength(2);
    svc.putStatus = 200;
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    await settle();
    expect(svc.puts).toHaveLength(3);
    expect(statusText()).toBe(" Saved");
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("flush", () => {
  it("resolves false when the save fails and true once it succeeds", async () => {
    await open();
    svc.putStatus = 503;
    type("Keep me");
    let result: boolean | undefined;
    await act(async () => {
      result = await handle.current!.flush();
    });
    expect(result).toBe(false);
    svc.putStatus = 200;
    await act(async () => {
      result = await handle.current!.flush();
    });
    expect(result).toBe(true);
    expect(svc.puts.map((p) => p.body)).toEqual(["Keep me", "Keep me"]);
  });

  it("a cleared entry resolves true without a request and says empty entries aren’t saved", async () => {
    svc.entries.set(DAY, entry({ mood: 3 }));
    await open();
    type("   ");
    fireEvent.click(screen.getByRole("button", { name: "Great" }));
    expect(statusText()).toBe("Empty entries aren’t saved");
    let result: boolean | undefined;
    await act(async () => {
      result = await handle.current!.flush();
    });
    expect(result).toBe(true);
    await wait(2000);
    expect(puts()).toEqual([]);
  });

  it("nothing typed: true and no request", async () => {
    await open();
    let result: boolean | undefined;
    await act(async () => {
      result = await handle.current!.flush();
    });
    expect(result).toBe(true);
    expect(puts()).toEqual([]);
  });
});

describe("moods", () => {
  it("a mood alone creates the entry; the same mood again clears it, and the service’s delete shows no entry", async () => {
    await open();
    const good = () => screen.getByRole("button", { name: "Good" });
    fireEvent.click(good());
    expect(good().getAttribute("aria-pressed")).toBe("true");
    expect(good().title).toBe("Good · tap again to clear");
    expect(good().className).toBe("journal-mood mood-4 is-on");
    await wait(1000);
    expect(svc.puts).toEqual([{ body: "", mood: 4, revision: 0 }]);
    expect(screen.getByRole("button", { name: "Delete entry" })).toBeTruthy();
    fireEvent.click(good());
    expect(good().getAttribute("aria-pressed")).toBe("false");
    expect(good().title).toBe("Good");
    await wait(1000);
    expect(svc.puts[1]).toEqual({ body: "", mood: null });
    expect(screen.queryByRole("button", { name: "Delete entry" })).toBeNull();
    expect(saved.map(([, e]) => e?.mood ?? null)).toEqual([4, null]);
  });

  it("choosing another mood replaces the chosen one", async () => {
    await open();
    fireEvent.click(screen.getByRole("button", { name: "Rough" }));
    fireEvent.click(screen.getByRole("button", { name: "Great" }));
    const pressed = screen.getAllByRole("button", { pressed: true }).map((b) => b.textContent);
    expect(pressed).toEqual(["Great"]);
    await wait(1000);
    expect(svc.puts).toEqual([{ body: "", mood: 5, revision: 0 }]);
  });
});

describe("texts held whole", () => {
  it("an entry longer than the box takes survives a mood click whole", async () => {
    const long = "w".repeat(50_010);
    svc.entries.set(DAY, entry({ body: long }));
    await open();
    expect(area().value).toBe(long);
    fireEvent.click(screen.getByRole("button", { name: "Good" }));
    await wait(1000);
    expect(svc.puts).toEqual([{ body: long, mood: 4 }]);
  });

  it.each([
    ["without its text", { body: undefined }],
    ["with a null text", { body: null }],
  ])("an entry %s opens as empty and saves", async (_, fields) => {
    svc.entries.set(DAY, entry({ ...fields, mood: 3 }));
    await open();
    expect(area().value).toBe("");
    expect(screen.getByRole("button", { name: "Okay" }).getAttribute("aria-pressed")).toBe("true");
    type("Now some words");
    await wait(1000);
    expect(svc.puts).toEqual([{ body: "Now some words", mood: 3 }]);
    expect(statusText()).toBe(" Saved");
  });

  it("a linked name of a megabyte is shown cut", async () => {
    const huge = "N".repeat(1_000_000);
    svc.entries.set(DAY, entry({ entities: [{ entity_id: 5, display_name: huge, entity_type: "Person" }] }));
    await open();
    const link = document.querySelector(".journal-link-name")!;
    expect(link.textContent!.length).toBeLessThan(300);
    expect(link.getAttribute("title")!.length).toBeLessThan(400);
    const remove = document.querySelector(".journal-link-remove")!;
    expect(remove.getAttribute("aria-label")!.length).toBeLessThan(400);
  });
});

describe("links", () => {
  const amma = { entity_id: 5, display_name: "Amma", entity_type: "Person", entity_type_code: "person" };
  const gym = { entity_id: 6, display_name: "Gym", entity_type: "", entity_type_code: "place" };

  it("shows pills with links and titles; a failed Remove keeps the pill and shows the service's text", async () => {
    svc.entries.set(DAY, entry({ entities: [amma, gym] }));
    await open();
    const link = screen.getByRole("link", { name: /Amma/ });
    expect(link.getAttribute("href")).toBe("/entities?open=5");
    expect(link.getAttribute("title")).toBe("Amma · Person");
    expect(screen.getByRole("link", { name: /Gym/ }).getAttribute("title")).toBe("Gym");
    svc.unlinkStatus = 500;
    fireEvent.click(screen.getByRole("button", { name: "Remove Amma from this entry" }));
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("Amma is still linked to a task.");
    expect(screen.getByRole("link", { name: /Amma/ })).toBeTruthy();
    svc.unlinkStatus = 200;
    fireEvent.click(screen.getByRole("button", { name: "Remove Amma from this entry" }));
    await settle();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.queryByRole("link", { name: /Amma/ })).toBeNull();
    expect(area().value).toBe("Old words");
  });

  it("6000 ms after a save the links are fetched again; a removed entity does not come back", async () => {
    svc.entries.set(DAY, entry({ entities: [amma] }));
    await open();
    fireEvent.click(screen.getByRole("button", { name: "Remove Amma from this entry" }));
    await settle();
    type("Lunch with Amma at the gym");
    await wait(1000);
    svc.entries.set(DAY, entry({ body: "Lunch with Amma at the gym", entities: [amma, gym] }));
    await wait(5999);
    expect(gets()).toHaveLength(1);
    await wait(1);
    expect(gets()).toHaveLength(2);
    expect(screen.getAllByRole("link").map((l) => l.textContent)).toEqual(["GGym"]);
  });

  it("a refetch overtaken by a newer save is dropped", async () => {
    await open();
    type("One");
    await wait(1000);
    svc.holdGets = true;
    await wait(6000);
    expect(gets()).toHaveLength(2);
    svc.holdGets = false;
    type("One two");
    await wait(1000);
    expect(svc.puts).toHaveLength(2);
    // The service links an entity only now; the old refetch must not show it.
    svc.entries.set(DAY, entry({ body: "One two", entities: [gym] }));
    await release(svc.heldGets);
    expect(screen.queryByRole("link")).toBeNull();
  });
});

describe("delete", () => {
  it("asks, deletes, tells the page and empties the day; a failure shows its text", async () => {
    svc.entries.set(DAY, entry());
    await open();
    fireEvent.click(screen.getByRole("button", { name: "Delete entry" }));
    expect(screen.getByText("Your journal entry for Friday, March 14 is removed for good.")).toBeTruthy();
    svc.deleteStatus = 500;
    fireEvent.click(screen.getAllByRole("button", { name: "Delete entry" }).at(-1)!);
    await settle();
    expect(screen.queryByText("Delete this entry?")).toBeNull();
    expect(screen.getByRole("alert").textContent).toBe("Not now.");
    expect(area().value).toBe("Old words");

    svc.deleteStatus = 200;
    fireEvent.click(screen.getByRole("button", { name: "Delete entry" }));
    fireEvent.click(screen.getAllByRole("button", { name: "Delete entry" }).at(-1)!);
    await settle();
    expect(area().value).toBe("");
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.queryByRole("button", { name: "Delete entry" })).toBeNull();
    expect(saved).toEqual([[DAY, null]]);
  });
});

describe("a reply that cannot be read", () => {
  const unreadable = "Tolvar sent an answer that could not be read. Try again in a moment.";

  it("a save answered without an entry says so and keeps the words; an open likewise", async () => {
    svc.entries.set(DAY, entry());
    const view = await open();
    server.use(http.put(api("/journal/:date"), () => HttpResponse.json({ status: true, data: "ok" }), { once: true }));
    type("Old words, more");
    await wait(1000);
    expect(statusText()).toBe("Couldn’t save · Retry");
    expect(screen.getAllByRole("alert").map((a) => a.textContent).join(" ")).toContain(unreadable);
    expect(area().value).toBe("Old words, more");
    view.unmount();

    server.use(http.get(api("/journal/:date"), () => HttpResponse.json({ status: true, data: null }), { once: true }));
    await open();
    expect(screen.getByText("Couldn’t open this day")).toBeTruthy();
    expect(screen.getByText(unreadable)).toBeTruthy();
  });
});

describe("focus after a delete", () => {
  it("a confirmed delete gives the focus to the empty day's text box", async () => {
    svc.entries.set(DAY, entry());
    await open();
    const opener = screen.getByRole("button", { name: "Delete entry" });
    opener.focus();
    fireEvent.click(opener);
    fireEvent.click(screen.getAllByRole("button", { name: "Delete entry" }).at(-1)!);
    await settle();
    expect(area().value).toBe("");
    expect(document.activeElement).toBe(area());
  });
});

describe("leaving", () => {
  it("unmounting saves unsaved text once, and its onSaved still reaches the page", async () => {
    const view = await open();
    type("Last words");
    view.unmount();
    await settle();
    expect(svc.puts).toEqual([{ body: "Last words", mood: null, revision: 0 }]);
    expect(saved.map(([d, e]) => [d, e?.body])).toEqual([[DAY, "Last words"]]);
    expect(handle.current).toBeNull();
  });

  it.each([
    ["nothing typed", (_: typeof type) => {}],
    ["a cleared entry", (t: typeof type) => t("")],
  ])("unmounting with %s sends nothing", async (_name, act_) => {
    svc.entries.set(DAY, entry());
    const view = await open();
    act_(type);
    view.unmount();
    await settle();
    expect(puts()).toEqual([]);
  });

  it("the unload prompt asks only for unsaved text that is not a cleared entry", async () => {
    svc.entries.set(DAY, entry());
    await open();
    const unload = () => {
      const event = new Event("beforeunload", { cancelable: true });
      window.dispatchEvent(event);
      return event.defaultPrevented;
    };
    expect(unload()).toBe(false);
    type("Old words and new");
    expect(unload()).toBe(true);
    type("");
    expect(unload()).toBe(false);
  });
});

describe("drafts", () => {
  const key = draftKey("journal", 7, DAY);
  /** A draft written over the entry `entry()` seeds (its base), or over `base`. */
  const draftOver = (text: string, mood: number | null, base = journalBase(true, "Old words", null)) =>
    JSON.stringify({ text, mood, base, at: Date.now() });

  it("a failed last save keeps the words; the next editor of the day restores them and saves them", async () => {
    svc.entries.set(DAY, entry());
    svc.putStatus = 500;
    const view = await open();
    type("Words I must not lose");
    view.unmount();
    await settle();
    expect(svc.puts).toHaveLength(1);
    expect(JSON.parse(localStorage.getItem(key)!)).toMatchObject({ text: "Words I must not lose", mood: null, base: journalBase(true, "Old words", null) });

    svc.putStatus = 200;
    await open();
    expect(area().value).toBe("Words I must not lose");
    expect(statusText()).toBe("");
    await wait(1000);
    expect(svc.puts.map((p) => p.body)).toEqual(["Words I must not lose", "Words I must not lose"]);
    expect(localStorage.getItem(key)).toBeNull();
  });

  it("a new editor of the day waits for the last save of the one before it", async () => {
    const view = await open();
    svc.holdPuts = true;
    type("Newer words");
    view.unmount();
    await settle();
    await open();
    expect(gets()).toHaveLength(1);
    expect(screen.getByLabelText("Loading")).toBeTruthy();
    expect(screen.getByRole("status").textContent).toBe("Saving…");
    await release(svc.held);
    expect(gets()).toHaveLength(2);
    expect(area().value).toBe("Newer words");
    expect(statusText()).toBe("");
    await wait(2000);
    expect(svc.puts).toHaveLength(1);
  });

  it("a draft that matches the service is dropped; a delete drops the draft", async () => {
    svc.entries.set(DAY, entry());
    localStorage.setItem(key, JSON.stringify({ text: "Old words", mood: null }));
    const view = await open();
    expect(localStorage.getItem(key)).toBeNull();
    view.unmount();

    localStorage.setItem(key, draftOver("Unsent", 2));
    await open();
    expect(area().value).toBe("Unsent");
    fireEvent.click(screen.getByRole("button", { name: "Delete entry" }));
    fireEvent.click(screen.getAllByRole("button", { name: "Delete entry" }).at(-1)!);
    await settle();
    expect(localStorage.getItem(key)).toBeNull();
    await wait(2000);
    expect(puts()).toEqual([]);
  });

  it.each([
    ["changed elsewhere since the draft began", draftOver("Morning: felt tired.", null, journalBase(false, "", null))],
    ["a draft that does not say what it was based on", JSON.stringify({ text: "Morning: felt tired.", mood: null })],
  ])("%s: the service's entry shows, the draft is offered beside it; keep or discard", async (_, raw) => {
    svc.entries.set(DAY, entry({ body: "A longer entry from another device", mood: 5 }));
    localStorage.setItem(key, raw);
    const view = await open();
    expect(area().value).toBe("A longer entry from another device");
    const offer = screen.getByRole("region", { name: "Unsaved draft" });
    expect(offer.textContent).toContain("Morning: felt tired.");
    await wait(3000);
    expect(puts()).toEqual([]);
    // Typing meanwhile leaves the offered draft alone.
    type("A longer entry from another device, and more");
    expect(JSON.parse(localStorage.getItem(key)!).text).toBe("Morning: felt tired.");
    await wait(1000);
    expect(svc.puts.map((p) => p.body)).toEqual(["A longer entry from another device, and more"]);

    fireEvent.click(screen.getByRole("button", { name: "Discard draft" }));
    expect(screen.queryByRole("region", { name: "Unsaved draft" })).toBeNull();
    expect(localStorage.getItem(key)).toBeNull();
    view.unmount();

    localStorage.setItem(key, raw);
    await open();
    fireEvent.click(screen.getByRole("button", { name: "Keep my draft" }));
    expect(area().value).toBe("Morning: felt tired.");
    await wait(1000);
    expect(svc.puts.at(-1)).toEqual({ body: "Morning: felt tired.", mood: null });
    expect(localStorage.getItem(key)).toBeNull();
  });

  it.each([["not json"], [JSON.stringify({ text: 5 })], [JSON.stringify(null)]])("an unreadable draft %j is ignored", async (raw) => {
    svc.entries.set(DAY, entry());
    localStorage.setItem(key, raw);
    await open();
    expect(area().value).toBe("Old words");
  });
});

describe("a save that never answers", () => {
  it("shows as failed after 30 s, keeps the words as a draft, and the newest text goes next", async () => {
    svc.entries.set(DAY, entry());
    await open();
    server.use(http.put(api("/journal/:date"), () => new Promise<never>(() => {}), { once: true }));
    type("Old words, first");
    await wait(1000);
    expect(statusText()).toBe("Saving…");
    await wait(30_000);
    expect(statusText()).toBe("Couldn’t save · Retry");
    expect(JSON.parse(localStorage.getItem(draftKey("journal", 7, DAY))!).text).toBe("Old words, first");
    type("Old words, second");
    await wait(1000);
    expect(puts()).toHaveLength(2);
    expect(svc.entries.get(DAY)!.body).toBe("Old words, second");
    expect(statusText()).toBe(" Saved");
  });

  it("a paste cut at 50,000 characters is said beside the box", async () => {
    await open();
    const big = "y".repeat(50_010);
    fireEvent.paste(area(), { clipboardData: { getData: () => big } });
    fireEvent.change(area(), { target: { value: big.slice(0, 50_000) } });
    expect(screen.getByText("That paste was too long, so it was cut at 50,000 characters.")).toBeTruthy();
    type("short");
    expect(screen.queryByText(/cut at 50,000/)).toBeNull();
  });
});
