// The home dashboard against a stand-in store whose fields a test sets, with
// the recent-notes request answered by msw: what the page shows, in which
// order, what it calls and where it goes.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { http, HttpResponse, delay } from "msw";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { ApiError, type Streak } from "../../api";
import { makeSession, setStore, setUpUser, store } from "../../../tests/support/standInStore";
import { api, server, useMswServer } from "../../../tests/support/msw";
import { done, makeTask, theirs } from "../../../tests/support/tasks";
import { HomePage } from "./HomePage";
import { homeDraftKey } from "./BrainDumpCard";

vi.mock("../../store", async (importOriginal) => {
  const actual = await importOriginal<typeof import("../../store")>();
  const fake = await import("../../../tests/support/standInStore");
  return { ...actual, useApp: fake.useFakeApp, useElapsed: fake.useFakeElapsed };
});

useMswServer();

// Monday 3 June 2024, 14:00 in London (the test user's zone).
const TODAY = "2024-06-03";

function Elsewhere() {
  const location = useLocation();
  return (
    <div aria-label="elsewhere">
      {`${location.pathname}${location.hash}`}
      {location.state ? ` ${JSON.stringify(location.state)}` : ""}
    </div>
  );
}

function renderPage() {
  return render(
    <MemoryRouter initialEntries={["/"]}>
      <Routes>
        <Route path="/" element={<HomePage />} />
        <Route path="*" element={<Elsewhere />} />
      </Routes>
    </MemoryRouter>,
  );
}

const elsewhere = () => screen.getByLabelText("elsewhere").textContent;
const lines = () => [...document.querySelectorAll(".task-line .task-title")].map((el) => el.textContent);
const tasksCard = () => document.querySelector(".home-tasks") as HTMLElement;
const focusCard = () => document.querySelector(".home-focus") as HTMLElement;

function notesReply(notes: Record<string, unknown>[]) {
  server.use(http.get(api("/notes"), () => HttpResponse.json({ status: true, data: { notes, next_cursor: null } })));
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date("2024-06-03T13:00:00Z"));
  localStorage.clear();
  setUpUser({ tasksByDate: {}, undatedTasks: [], focusLoaded: true });
  notesReply([]);
});

afterEach(() => {
  vi.useRealTimers();
});

describe("today's tasks", () => {
  it("lists 09:30, 14:00 and the untimed one, and names the next task", () => {
    setStore({
      tasksByDate: {
        [TODAY]: [
          makeTask({ title: "Afternoon call", dueDate: TODAY, dueTime: "14:00" }),
          makeTask({ title: "Water plants", dueDate: TODAY }),
          makeTask({ title: "Write report", dueDate: TODAY, dueTime: "09:30" }),
        ],
      },
    });
    renderPage();
    expect(lines()).toEqual(["Write report", "Afternoon call", "Water plants"]);
    const metas = [...document.querySelectorAll(".task-line .task-meta")].map((el) => el.textContent);
    expect(metas).toEqual(["09:30", "14:00", "Anytime"]);
    expect(document.querySelector(".home-next")!.textContent).toBe("Next up: Write report · 09:30");
    expect(within(focusCard()).getByText("Write report").tagName).toBe("STRONG");
  });

  it("a megabyte-long repeat from the service is shown cut", () => {
    setStore({ tasksByDate: { [TODAY]: [makeTask({ title: "Stretch", dueDate: TODAY, frequency: "d".repeat(1_000_000) })] } });
    renderPage();
    const meta = document.querySelector(".task-line .task-meta")!.textContent!;
    expect(meta).toBe(`AnytimeD${"d".repeat(98)}…`);
  });

  it("seven tasks show six lines and “+ 1 more”; counts and the done share", () => {
    const tasks = Array.from({ length: 7 }, (_, i) => makeTask({ title: `T${i}`, dueDate: TODAY, dueTime: `0${i}:00` }));
    setStore({ tasksByDate: { [TODAY]: tasks } });
    renderPage();
    expect(lines()).toHaveLength(6);
    expect(screen.getByRole("link", { name: "+ 1 more" }).getAttribute("href")).toBe("/tasks");

    setStore({
      tasksByDate: {
        [TODAY]: [makeTask({ dueDate: TODAY }), makeTask({ dueDate: TODAY }), makeTask({ dueDate: TODAY, ...done })],
      },
    });
    expect(within(tasksCard()).getByText("2 open · 1 done")).toBeTruthy();
    expect(within(tasksCard()).getByText("33% done")).toBeTruthy();
  });

  it("a shared task has a disabled check but can be next", () => {
    setStore({ tasksByDate: { [TODAY]: [makeTask({ title: "Their task", dueDate: TODAY, ...theirs })] } });
    renderPage();
    const check = screen.getByRole("checkbox", { name: "Mark “Their task” done" });
    expect((check as HTMLButtonElement).disabled).toBe(true);
    expect(document.querySelector(".home-next")!.textContent).toBe("Next up: Their task");
  });

  it("all done: the quote, no “Start with”, and /focus without state", async () => {
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    setStore({ tasksByDate: { [TODAY]: [makeTask({ dueDate: TODAY, ...done })] } });
    renderPage();
    expect(document.querySelector(".home-next")!.textContent).toBe("Clarity comes from action.");
    expect(within(focusCard()).queryByText(/Start with/)).toBeNull();
    await user.click(screen.getByRole("button", { name: "Start a focus session" }));
    expect(elsewhere()).toBe("/focus");
  });

  it("“Start a focus session” carries the next task's id", async () => {
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    setStore({ tasksByDate: { [TODAY]: [makeTask({ id: "42", title: "Next", dueDate: TODAY })] } });
    renderPage();
    await user.click(screen.getByRole("button", { name: "Start a focus session" }));
    expect(elsewhere()).toBe('/focus {"taskId":"42"}');
  });

  it("an empty day shows the empty state; the anytime link counts only open undated tasks", () => {
    setStore({
      tasksByDate: { [TODAY]: [] },
      undatedTasks: [makeTask({}), makeTask({ ...done })],
    });
    renderPage();
    expect(screen.getByRole("heading", { name: "Start with one small thing." })).toBeTruthy();
    const link = screen.getByRole("link", { name: "+1 anytime task without a date" });
    expect(link.getAttribute("href")).toBe("/tasks#anytime");
    setStore({ undatedTasks: [makeTask({}), makeTask({})] });
    expect(screen.getByRole("link", { name: "+2 anytime tasks without a date" })).toBeTruthy();
  });

  it("a toggle marks the task done; a failure shows the toast and enables the check again", async () => {
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    const task = makeTask({ title: "Stretch", dueDate: TODAY });
    setStore({ tasksByDate: { [TODAY]: [task] } });
    let fail: (e: unknown) => void = () => {};
    vi.mocked(store().setTaskStatus).mockImplementationOnce(() => new Promise((_, reject) => (fail = reject)));
    renderPage();
    const check = screen.getByRole("checkbox", { name: "Mark “Stretch” done" });
    await user.click(check);
    expect(store().setTaskStatus).toHaveBeenCalledWith(task, "Completed");
    expect(check.getAttribute("aria-disabled")).toBe("true");
    // A second press while the call runs sends nothing.
    await user.click(check);
    expect(store().setTaskStatus).toHaveBeenCalledTimes(1);
    await act(async () => fail(new ApiError("Server is busy", 500)));
    expect(store().notify).toHaveBeenCalledWith("Server is busy");
    expect(check.getAttribute("aria-disabled")).toBeNull();
    expect(document.activeElement).toBe(check);
  });

  it("with no entry for today it asks for today itself; a failure offers “Try again”", async () => {
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    vi.mocked(store().refreshTasks).mockRejectedValueOnce(new TypeError(""));
    renderPage();
    expect(store().refreshTasks).toHaveBeenCalledWith(TODAY);
    expect(await screen.findByRole("alert")).toHaveProperty("textContent", "Could not load today’s tasks");
    await user.click(screen.getByRole("button", { name: "Try again" }));
    expect(store().refreshTasks).toHaveBeenCalledTimes(2);
    await waitFor(() => expect(screen.queryByRole("alert")).toBeNull());
  });
});

describe("the focus card and the week", () => {
  const streak = (fields: Partial<Streak>): Streak => ({ currentStreak: 3, qualifySeconds: 900, todaySeconds: 300, days: [], ...fields });

  it("a running flight shows its route and the live clock; a paused one its stored seconds", async () => {
    const { setElapsed } = await import("../../../tests/support/standInStore");
    setStore({ session: makeSession({ originName: "Lisbon", destinationName: "Madrid", elapsedSeconds: 10 }) });
    renderPage();
    const route = () => focusCard().querySelector(".home-focus-route")?.textContent;
    setElapsed(65);
    // The clock follows the tick a few frames later.
    await waitFor(() => expect(route()).toBe("Lisbon → Madrid · 01:05"));
    expect(within(focusCard()).getByText("In the air")).toBeTruthy();
    setStore({ session: makeSession({ status: "paused", originName: "Lisbon", destinationName: "Madrid", elapsedSeconds: 125 }) });
    await waitFor(() => expect(route()).toBe("Lisbon → Madrid · 02:05"));
    expect(within(focusCard()).getByText("Flight paused")).toBeTruthy();
  });

  it("the week line, dots and caption; a missing figure never prints “undefined” or NaN", () => {
    setStore({ streak: { days: undefined, annualLeavePrompt: { date: "2024-06-02" } } as Streak });
    renderPage();
    const text = focusCard().textContent!;
    expect(text).toContain("0-day streak");
    expect(text).toContain("0 / 15 min today");
    expect(text).toContain("15 focused minutes keep the streak alive.");
    expect(text).toContain("Use leave (0 left)");
    expect(text).not.toMatch(/undefined|NaN/);
    const dots = [...document.querySelectorAll(".week-dot")];
    expect(dots.map((d) => d.className)).toEqual([
      "week-dot today",
      "week-dot future",
      "week-dot future",
      "week-dot future",
      "week-dot future",
      "week-dot future",
      "week-dot future",
    ]);
    expect(dots[0].getAttribute("title")).toBe(TODAY);
  });

  it("“Use leave” sends the date; a failure shows its text until the next try", async () => {
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    setStore({ streak: streak({ annualLeavePrompt: { date: "2024-06-02" }, annualLeaveRemaining: 3 }) });
    vi.mocked(store().useAnnualLeave).mockRejectedValueOnce(new TypeError(""));
    renderPage();
    expect(within(focusCard()).getByText("You missed 2024-06-02. Use a leave day to keep your streak?")).toBeTruthy();
    await user.click(screen.getByRole("button", { name: "Use leave (3 left)" }));
    expect(store().useAnnualLeave).toHaveBeenCalledWith("2024-06-02");
    expect(await within(focusCard()).findByRole("alert")).toHaveProperty("textContent", "Could not use a leave day");
    await user.click(screen.getByRole("button", { name: "Use leave (3 left)" }));
    expect(within(focusCard()).queryByRole("alert")).toBeNull();
  });

  it("skeleton bars until the streak loads; nothing once loaded without a streak; after a failed load the bars again, and nothing is asked", () => {
    const parts = (streak: { loaded: boolean; error: string | null }) => ({
      active: { loaded: true, error: null },
      leaderboard: { loaded: true, error: null },
      streak,
    });
    setStore({ focusParts: parts({ loaded: false, error: null }) });
    renderPage();
    expect(focusCard().querySelectorAll(".skeleton")).toHaveLength(2);
    setStore({ focusParts: parts({ loaded: true, error: null }) });
    expect(focusCard().querySelectorAll(".skeleton")).toHaveLength(0);
    expect(document.querySelector(".home-week")).toBeNull();

    for (const error of ["", "Could not reach Tolvar. Check your connection and try again."]) {
      setStore({ focusParts: parts({ loaded: false, error }) });
      expect(focusCard().querySelectorAll(".skeleton")).toHaveLength(2);
      expect(within(focusCard()).queryByRole("alert")).toBeNull();
      expect(within(focusCard()).queryByRole("button", { name: "Try again" })).toBeNull();
    }
    expect(store().refreshFocus).not.toHaveBeenCalled();
  });

  it("the rank card needs the user's own row with focused time", () => {
    const row = { userId: 7, rank: 2, displayName: "Ada", isCurrentUser: true, totalSeconds: 0 };
    setStore({ leaderboard: [row] });
    renderPage();
    expect(document.querySelector(".rank-card")).toBeNull();
    setStore({ leaderboard: [{ ...row, totalSeconds: 5400 }] });
    const card = document.querySelector(".rank-card") as HTMLElement;
    expect(card.textContent).toContain("#2 on the leaderboard");
    expect(card.textContent).toContain("1h 30m focused");
    expect(card.querySelector("img")!.getAttribute("src")).toBe("/trophy.png");
    expect(within(card).getByRole("link", { name: "Board" }).getAttribute("href")).toBe("/friends");
  });
});

describe("the capture card", () => {
  const note = (id: number, fields: Record<string, unknown> = {}) => ({
    id,
    derived_title: `Note ${id}`,
    task_count: 0,
    created_at: "2024-06-03T08:00:00Z",
    updated_at: "2024-06-03T08:00:00Z",
    ...fields,
  });

  it("shows the first three recent notes with their chips and time labels", async () => {
    notesReply([note(1, { task_count: 1 }), note(2, { task_count: 3, updated_at: "2024-05-30T08:00:00Z" }), note(3), note(4)]);
    renderPage();
    const links = await screen.findAllByRole("link", { name: /^Note \d/ });
    expect(links.map((l) => l.getAttribute("href"))).toEqual(["/notes/1", "/notes/2", "/notes/3"]);
    expect(links[0].textContent).toBe("Note 11 task9:00 AM");
    expect(links[1].textContent).toBe("Note 23 tasksMay 30");
  });

  it("a failed request hides the recent notes; a reply after leaving is dropped", async () => {
    server.use(http.get(api("/notes"), () => HttpResponse.json({ status: false, message: "nope" }, { status: 500 })));
    const { unmount } = renderPage();
    await waitFor(() => expect(document.querySelector(".home-dump .skeleton")).toBeNull());
    expect(document.querySelector(".home-dump-recent")).toBeNull();
    unmount();

    server.use(
      http.get(api("/notes"), async () => {
        await delay(20);
        return HttpResponse.json({ status: true, data: { notes: [note(1)] } });
      }),
    );
    const errors = vi.spyOn(console, "error");
    const second = renderPage();
    second.unmount();
    await act(() => new Promise((resolve) => setTimeout(resolve, 40)));
    expect(errors).not.toHaveBeenCalled();
  });

  it("spaces keep “New note” and open an empty note; plain Enter adds a line; Ctrl+Enter sends the trimmed text", async () => {
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    renderPage();
    const box = screen.getByRole("textbox", { name: "Start a brain dump" });
    await user.type(box, "   ");
    expect(screen.getByRole("button", { name: "New note" })).toBeTruthy();
    await user.type(box, "buy milk{Enter}call mum");
    expect((box as HTMLTextAreaElement).value).toBe("   buy milk\ncall mum");
    expect(screen.getByRole("button", { name: "Sort it out" })).toBeTruthy();
    fireEvent.keyDown(box, { key: "Enter", ctrlKey: true });
    expect(elsewhere()).toBe('/notes/new {"text":"buy milk\\ncall mum"}');
  });

  it("Command+Enter sends too; an empty capture opens a new note without state", () => {
    renderPage();
    const box = screen.getByRole("textbox", { name: "Start a brain dump" });
    fireEvent.keyDown(box, { key: "Enter", metaKey: true });
    expect(elsewhere()).toBe("/notes/new");
  });

  it("an unsent capture waits for the same user on this device and is gone once sent", async () => {
    const user = userEvent.setup({ advanceTimers: vi.advanceTimersByTime });
    const first = renderPage();
    await user.type(screen.getByRole("textbox", { name: "Start a brain dump" }), "half a thought");
    first.unmount();
    expect(localStorage.getItem(homeDraftKey(store().user!.id))).toBe("half a thought");

    renderPage();
    const box = screen.getByRole("textbox", { name: "Start a brain dump" }) as HTMLTextAreaElement;
    expect(box.value).toBe("half a thought");
    await user.click(screen.getByRole("button", { name: "Sort it out" }));
    expect(localStorage.getItem(homeDraftKey(store().user!.id))).toBeNull();
  });
});

describe("the head", () => {
  it("greets by the zone's hour and the first name, or “there”", () => {
    renderPage();
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Good afternoon, Ada");
    setStore({ user: { ...store().user!, firstName: "" } });
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Good afternoon, there");
  });
});
