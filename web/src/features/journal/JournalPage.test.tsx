// The journal page with its real editor against msw: route checks, the day
// card and strip, changes of day that wait for the editor's save, the past
// entries with older windows, and the list following the editor's saves.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { http, HttpResponse } from "msw";
import { MemoryRouter, Route, Routes, useLocation, useNavigate } from "react-router";
import { api, sent, server, useMswServer } from "../../../tests/support/msw";
import { todayInZone } from "../../api";
import { makeUser, setUpUser } from "../../../tests/support/standInStore";
import { JournalPage } from "./JournalPage";

vi.mock("../../store", async (importOriginal) => {
  const actual = await importOriginal<typeof import("../../store")>();
  const fake = await import("../../../tests/support/standInStore");
  return { ...actual, useApp: fake.useFakeApp, useElapsed: fake.useFakeElapsed };
});

useMswServer();

const TODAY = "2025-03-15";
const realTimeout = globalThis.setTimeout;

type Wire = Record<string, unknown>;
const svc = {
  today: TODAY as unknown,
  entries: new Map<string, Wire>(),
  listStatus: 200,
  olderStatus: 200,
  putStatus: 200,
  holdList: null as null | { release: () => void },
  olderExtra: [] as Wire[],
};

function summary(date: string, fields: Wire = {}): Wire {
  return { entry_date: date, body: `Body of ${date}`, preview: `Body of ${date}`, word_count: 3, mood: null, updated_at: "u", ...fields };
}

beforeEach(() => {
  svc.today = TODAY;
  svc.entries = new Map();
  svc.listStatus = 200;
  svc.olderStatus = 200;
  svc.putStatus = 200;
  svc.holdList = null;
  svc.olderExtra = [];
  setUpUser({ user: makeUser({ timezone: "UTC" }) });
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  server.use(
    http.get(api("/journal"), async ({ request }) => {
      const url = new URL(request.url);
      const from = url.searchParams.get("from");
      const to = url.searchParams.get("to");
      if (from === null && svc.holdList === null && svc.listStatus !== 200) {
        return HttpResponse.json({ status: false, error: "The journal is resting." }, { status: svc.listStatus });
      }
      if (from !== null && svc.olderStatus !== 200) return HttpResponse.json({ status: false, error: "" }, { status: svc.olderStatus });
      const lo = from ?? "2025-01-15";
      const hi = to ?? TODAY;
      const entries = [...svc.entries.values()]
        .filter((e) => (e.entry_date as string) >= lo && (e.entry_date as string) <= hi)
        .sort((a, b) => ((a.entry_date as string) < (b.entry_date as string) ? 1 : -1));
      if (from !== null) entries.push(...svc.olderExtra);
      return HttpResponse.json({ status: true, data: { today: svc.today, entries } });
    }),
    http.get(api("/journal/:date"), ({ params }) => {
      const found = svc.entries.get(String(params.date));
      return found ? HttpResponse.json({ status: true, data: found }) : HttpResponse.json({ status: false, error: "None" }, { status: 404 });
    }),
    http.put(api("/journal/:date"), async ({ params, request }) => {
      if (svc.putStatus !== 200) return HttpResponse.json({ status: false, error: "" }, { status: svc.putStatus });
      const body = (await request.json()) as { body: string; mood: number | null };
      const date = String(params.date);
      const saved = summary(date, { body: body.body, mood: body.mood, word_count: 0, preview: undefined });
      svc.entries.set(date, saved);
      return HttpResponse.json({ status: true, data: saved });
    }),
    http.delete(api("/journal/:date"), ({ params }) => {
      svc.entries.delete(String(params.date));
      return HttpResponse.json({ status: true, data: null });
    }),
  );
});

afterEach(() => {
  vi.useRealTimers();
});

async function settle(rounds = 10) {
  for (let i = 0; i < rounds; i++) await act(() => new Promise<void>((resolve) => realTimeout(resolve, 0)));
}

async function wait(ms: number) {
  await act(async () => {
    vi.advanceTimersByTime(ms);
  });
  await settle();
}

let navigateTo: (path: string) => void = () => {};
function Where() {
  const location = useLocation();
  navigateTo = useNavigate();
  return <output aria-label="where">{location.pathname}</output>;
}

async function openAt(path: string) {
  const view = render(
    <MemoryRouter initialEntries={[path]}>
      <Where />
      <Routes>
        <Route path="/journal" element={<JournalPage />} />
        <Route path="/journal/:date" element={<JournalPage />} />
        <Route path="*" element={<p>Elsewhere</p>} />
      </Routes>
    </MemoryRouter>,
  );
  await settle();
  return view;
}

const where = () => screen.getByLabelText("where").textContent;
const lists = () => sent.filter((s) => s.startsWith("GET /journal") && !/^GET \/journal\/\d/.test(s));
const label = () => {
  const el = document.querySelector(".journal-days-label")!;
  return [el.querySelector("strong")!.textContent, el.querySelector("span")!.textContent];
};
const strip = () => [...document.querySelectorAll(".journal-strip-day")].map((b) => b.getAttribute("aria-label"));
const pastDates = () => [...document.querySelectorAll(".journal-past-date")].map((d) => d.textContent);
const area = () => screen.getByRole("textbox") as HTMLTextAreaElement;

describe("routes", () => {
  it.each([["/journal/2025-13-01"], ["/journal/soon"], ["/journal/2025-3-01"]])("%s goes to /journal at once", async (path) => {
    await openAt(path);
    expect(where()).toBe("/journal");
  });

  it("a date after the service's today goes to /journal once the list has loaded", async () => {
    await openAt("/journal/2025-03-16");
    expect(where()).toBe("/journal");
    expect(label()).toEqual(["Today", "Sat, Mar 15"]);
  });

  it("a service today past tomorrow is no today: the page keeps the user's own", async () => {
    svc.today = "9999-12-31";
    await openAt("/journal/9999-12-30");
    expect(where()).toBe("/journal");
    expect(label()[0]).toBe("Today");
    expect(document.querySelector<HTMLInputElement>(".journal-jump input")!.max).toBe(todayInZone("UTC"));
  });

  it("the page stays mounted while the day changes: no new list request", async () => {
    await openAt("/journal");
    fireEvent.click(screen.getByRole("button", { name: "Previous day" }));
    await settle();
    expect(where()).toBe("/journal/2025-03-14");
    act(() => navigateTo("/journal"));
    await settle();
    expect(lists()).toEqual(["GET /journal"]);
    expect(label()[0]).toBe("Today");
  });
});

describe("the day card", () => {
  it("on today: the strip ends today, Next is disabled and there is no Today button", async () => {
    svc.entries.set("2025-03-13", summary("2025-03-13", { mood: 5 }));
    await openAt("/journal");
    expect(label()).toEqual(["Today", "Sat, Mar 15"]);
    expect(strip()).toEqual([
      "Sun, Mar 9",
      "Mon, Mar 10",
      "Tue, Mar 11",
      "Wed, Mar 12",
      "Thu, Mar 13, has an entry",
      "Yesterday",
      "Today",
    ]);
    const active = screen.getByRole("button", { name: "Today" });
    expect(active.className).toBe("journal-strip-day is-active is-today");
    expect(active.getAttribute("aria-current")).toBe("date");
    expect(document.querySelectorAll(".journal-dot")[4].className).toBe("journal-dot has-entry mood-5");
    expect((screen.getByRole("button", { name: "Next day" }) as HTMLButtonElement).disabled).toBe(true);
    expect(document.querySelector(".journal-today-link")).toBeNull();
    expect(document.querySelector<HTMLInputElement>(".journal-jump input")!.max).toBe(TODAY);
  });

  it("ten days back: the strip ends three days later; Today leads to /journal; another year shows the year", async () => {
    await openAt("/journal/2025-03-05");
    expect(label()).toEqual(["Wed, Mar 5", ""]);
    expect(strip()[6]).toBe("Sat, Mar 8");
    fireEvent.click(document.querySelector(".journal-today-link")!);
    await settle();
    expect(where()).toBe("/journal");
    act(() => navigateTo("/journal/2024-12-31"));
    await settle();
    expect(label()).toEqual(["Tue, Dec 31", "2024"]);
  });

  it("Today pressed from the keyboard hands the focus to today's text box, not the page", async () => {
    await openAt("/journal/2025-03-05");
    const link = document.querySelector<HTMLButtonElement>(".journal-today-link")!;
    link.focus();
    fireEvent.click(link);
    await settle();
    expect(where()).toBe("/journal");
    expect(document.activeElement).toBe(area());
  });

  it("the date input goes to the chosen day, and ignores a later one", async () => {
    await openAt("/journal");
    const input = document.querySelector<HTMLInputElement>(".journal-jump input")!;
    fireEvent.change(input, { target: { value: "2025-03-20" } });
    await settle();
    expect(where()).toBe("/journal");
    fireEvent.change(input, { target: { value: "2025-02-02" } });
    await settle();
    expect(where()).toBe("/journal/2025-02-02");
  });
});

describe("changing the day waits for the editor", () => {
  it("typing then Previous day saves first, then moves", async () => {
    await openAt("/journal");
    fireEvent.change(area(), { target: { value: "Quick words" } });
    fireEvent.click(screen.getByRole("button", { name: "Previous day" }));
    await settle();
    expect(sent.filter((s) => s.startsWith("PUT"))).toEqual(["PUT /journal/2025-03-15"]);
    expect(where()).toBe("/journal/2025-03-14");
    expect(pastDates()).toEqual(["Today"]);
  });

  it("a day changed by another road still reaches the list through the editor's last save", async () => {
    await openAt("/journal/2025-03-10");
    fireEvent.change(area(), { target: { value: "Written, then left" } });
    act(() => navigateTo("/journal"));
    await settle();
    expect(sent.filter((s) => s.startsWith("PUT"))).toEqual(["PUT /journal/2025-03-10"]);
    expect(pastDates()).toEqual(["Mon, Mar 10"]);
  });

  it("when that save fails the page stays on the day with the editor's failure", async () => {
    const view = await openAt("/journal");
    svc.putStatus = 500;
    fireEvent.change(area(), { target: { value: "Quick words" } });
    fireEvent.click(screen.getByRole("button", { name: "Previous day" }));
    await settle();
    expect(where()).toBe("/journal");
    expect(screen.getByText("Couldn’t save ·")).toBeTruthy();
    expect(area().value).toBe("Quick words");
    // Leaving tries once more (still failing) and keeps the words as a draft.
    view.unmount();
    await settle();
    expect(sent.filter((s) => s.startsWith("PUT"))).toHaveLength(2);
    expect(JSON.parse(localStorage.getItem("tolvar.journal-draft.7.2025-03-15")!).text).toBe("Quick words");
  });
});

describe("past entries", () => {
  it("lists entries with their mood, preview and count; a click goes to the day", async () => {
    svc.entries.set("2025-03-14", summary("2025-03-14", { mood: 4, word_count: 1, preview: "One" }));
    svc.entries.set("2025-03-10", summary("2025-03-10", { word_count: 0, preview: "" }));
    await openAt("/journal");
    const items = [...document.querySelectorAll(".journal-past-item")] as HTMLElement[];
    expect(items.map((i) => i.textContent)).toEqual(["Yesterday GoodOne1 word", "Mon, Mar 100 words"]);
    expect(items[0].querySelector(".journal-mood-chip")!.className).toBe("journal-mood-chip mood-4");
    fireEvent.click(items[1]);
    await settle();
    expect(where()).toBe("/journal/2025-03-10");
    expect(document.querySelector(".journal-past-item.is-active")!.getAttribute("aria-current")).toBe("date");
  });

  it("an empty list says so", async () => {
    await openAt("/journal");
    expect(document.querySelector(".journal-past .dump-soft")!.textContent).toBe(
      "No entries in the last 60 days yet. Today is a good day to start.",
    );
  });

  it("a failed list shows its text and Try again; the editor still opens", async () => {
    svc.listStatus = 500;
    await openAt("/journal");
    const card = document.querySelector(".journal-past") as HTMLElement;
    expect(within(card).getByRole("alert").textContent).toBe("The journal is resting.");
    expect(area()).toBeTruthy();
    svc.listStatus = 200;
    svc.entries.set("2025-03-14", summary("2025-03-14"));
    fireEvent.click(within(card).getByRole("button", { name: "Try again" }));
    await settle();
    expect(pastDates()).toEqual(["Yesterday"]);
    expect(lists()).toEqual(["GET /journal", "GET /journal"]);
  });

  it("Show older twice asks the next windows back, merges without repeats, and an empty window says which dates", async () => {
    svc.entries.set("2025-03-01", summary("2025-03-01"));
    svc.entries.set("2025-01-10", summary("2025-01-10"));
    await openAt("/journal");
    // A listed day coming back in an older window stays listed once, with its first summary.
    svc.olderExtra = [summary("2025-03-01", { preview: "Again" })];
    fireEvent.click(screen.getByRole("button", { name: "Show older" }));
    await settle();
    expect(pastDates()).toEqual(["Sat, Mar 1", "Fri, Jan 10"]);
    expect(document.querySelector(".journal-past-preview")!.textContent).toBe("Body of 2025-03-01");
    expect(document.querySelector(".journal-older-note")).toBeNull();
    svc.olderExtra = [];
    fireEvent.click(screen.getByRole("button", { name: "Show older" }));
    await settle();
    expect(lists()).toEqual([
      "GET /journal",
      "GET /journal?from=2024-11-16&to=2025-01-14",
      "GET /journal?from=2024-09-17&to=2024-11-15",
    ]);
    expect(document.querySelector(".journal-older-note")!.textContent).toBe("Nothing between Tue, Sep 17 and Fri, Nov 15.");
    expect(document.querySelector(".journal-older-note")!.className).toBe("xsmall muted journal-older-note");
  });

  it("a failed older window shows the fallback and is asked again next time", async () => {
    await openAt("/journal");
    svc.olderStatus = 503;
    fireEvent.click(screen.getByRole("button", { name: "Show older" }));
    await settle();
    expect(document.querySelector(".journal-older-note")!.textContent).toBe("Service Unavailable");
    svc.olderStatus = 200;
    fireEvent.click(screen.getByRole("button", { name: "Show older" }));
    await settle();
    expect(lists().slice(1)).toEqual(["GET /journal?from=2024-11-16&to=2025-01-14", "GET /journal?from=2024-11-16&to=2025-01-14"]);
  });

  it("a save for a day older than the windows enters the list; a delete removes it", async () => {
    await openAt("/journal/2024-06-01");
    fireEvent.change(area(), { target: { value: "An old  day\nremembered" } });
    await wait(1000);
    const item = document.querySelector(".journal-past-item") as HTMLElement;
    expect(item.textContent).toBe("Sat, Jun 1An old day remembered4 words");
    fireEvent.click(screen.getByRole("button", { name: "Delete entry" }));
    fireEvent.click(screen.getAllByRole("button", { name: "Delete entry" }).at(-1)!);
    await settle();
    expect(document.querySelector(".journal-past-item")).toBeNull();
  });
});
