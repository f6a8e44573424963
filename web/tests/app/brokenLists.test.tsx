// The signed-in screens against a service whose lists hold items that are no
// records (null, numbers, texts): the real store and pages, msw at the fetch
// boundary. Each screen shows what the good items give; nothing blanks.
import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { http, HttpResponse } from "msw";
import { MemoryRouter } from "react-router";
import { AppRoutes } from "../../src/app/routes";
import { loadAllScreens } from "../../src/app/lazyScreen";
import { AppProvider } from "../../src/store";
import { api, server, useMswServer } from "../support/msw";
import { emptyAccountHandlers, storeSignedInAnn } from "../support/store";

useMswServer();

beforeEach(() => {
  storeSignedInAnn();
  localStorage.setItem("tolvar.tz.7", "1");
  localStorage.setItem("tolvar.onboarded", "1");
  server.use(
    ...emptyAccountHandlers,
    http.get(api("/entities"), () => reply([])),
    http.get(api("/entities/settings"), () => reply({ auto_create: false, limit: 50 })),
  );
});

function renderAt(path: string) {
  render(
    <MemoryRouter initialEntries={[path]}>
      <AppProvider>
        <AppRoutes />
      </AppProvider>
    </MemoryRouter>,
  );
}

const reply = (data: unknown) => HttpResponse.json({ status: true, data });
const today = new Date().toISOString().slice(0, 10);

const bo = { id: 8, userId: 8, firstName: "Bo", lastName: "Kim", friendsSince: "2025-03-10T12:00:00Z" };
const boRequest = { id: 31, requester: { firstName: "Bo", lastName: "Kim" }, addressee: { firstName: "Ann", lastName: "Lee" } };
const annRow = { userId: 7, rank: 1, displayName: "Ann Lee", isCurrentUser: true, totalSeconds: 5400 };
const task = { id: "41", title: "Water the plants", due_at: `${today}T09:30:00`, status: "Pending" };
const junk = [null, 3, "x", [], true];

type Case = [string, string, ReturnType<typeof http.get>, string, string?];

const cases: Case[] = [
  // what is broken                        path            handler                                                                          what shows
  ["leaderboard entries", "/", http.get(api("/focus-sessions/leaderboard"), () => reply({ entries: [...junk, annRow] })), "#1 on the leaderboard"],
  ["leaderboard entries", "/friends", http.get(api("/focus-sessions/leaderboard"), () => reply({ entries: [null, annRow] })), "Ann Lee"],
  ["friends", "/friends", http.get(api("/friends"), () => reply([...junk, bo])), "Bo Kim"],
  ["friends", "/tasks/new", http.get(api("/friends"), () => reply([null, bo])), "Bo Kim"],
  ["incoming requests", "/friends", http.get(api("/friends/requests/incoming"), () => reply([null, boRequest])), "Wants to be your friend"],
  ["outgoing requests", "/friends", http.get(api("/friends/requests/outgoing"), () => reply([null, boRequest])), "Waiting for a reply", "Sent"],
  ["today’s tasks", "/", http.get(api("/tasks/by-date"), () => reply([...junk, task])), "1 open · 0 done"],
  ["incoming requests", "/notifications", http.get(api("/friends/requests/incoming"), () => reply([null, 5, boRequest])), "1 item need you"],
];

// The screens' files are in, as once the page has been idle.
beforeAll(() => loadAllScreens());

describe("a list with items that are no records", () => {
  it.each(cases)("%s on %s: the screen shows the good items", async (_what, path, handler, shows, tab) => {
    server.use(handler);
    renderAt(path);
    if (tab) await userEvent.click(await screen.findByRole("tab", { name: new RegExp(`^${tab}`) }));
    expect((await screen.findAllByText(shows, { exact: false })).length).toBeGreaterThan(0);
    expect(screen.getByRole("complementary", { name: "Main navigation" })).toBeTruthy();
    expect(screen.queryByText("This screen couldn’t be shown")).toBeNull();
  });

  it("counts only the real requests in the frame", async () => {
    server.use(http.get(api("/friends/requests/incoming"), () => reply([null, 4, boRequest])));
    renderAt("/");
    const sidebar = await screen.findByRole("complementary", { name: "Main navigation" });
    expect(await within(sidebar).findByLabelText("1 requests")).toBeTruthy();
  });
});

describe("a megabyte of text in one field", () => {
  const huge = "W".repeat(1_000_000);
  const longest = (selector: string) => Math.max(0, ...[...document.querySelectorAll(selector)].map((el) => (el.textContent ?? "").length));

  type HugeCase = [string, string, ReturnType<typeof http.get>, string, number];
  const hugeCases: HugeCase[] = [
    // what is huge                  path          handler                                                                                   where it shows             at most
    ["a task title", "/", http.get(api("/tasks/by-date"), () => reply([{ ...task, title: huge }])), ".task-title", 200],
    ["a flight's task title", "/", http.get(api("/focus-sessions/active"), () => reply({ id: 5, status: "paused", taskTitle: huge, originName: huge })), ".side-focus-text .truncate", 200],
    ["a friend's name", "/friends", http.get(api("/friends"), () => reply([{ ...bo, firstName: huge }])), ".person-name", 100],
    ["a leaderboard name", "/friends", http.get(api("/focus-sessions/leaderboard"), () => reply({ entries: [{ ...annRow, displayName: huge }] })), ".board-row", 120],
    ["an error text", "/", http.get(api("/tasks/by-date"), () => HttpResponse.json({ status: false, error: huge }, { status: 400 })), "[role=alert]", 300],
    ["a reminder's title", "/notifications", http.get(api("/tasks/by-date"), () => reply([{ ...task, title: huge, reminder_time: `${today}T09:00:00` }])), ".notice-row strong", 200],
  ];

  it.each(hugeCases)("%s on %s shows at most its start, cut with “…”", async (_what, path, handler, selector, limit) => {
    server.use(handler);
    renderAt(path);
    await waitFor(() => expect(document.querySelector(selector)).not.toBeNull());
    expect(longest(selector)).toBeLessThanOrEqual(limit);
    expect(document.querySelector(selector)!.textContent).toContain("W…");
  });

  it("the task editor opens from the cut row with each box holding what it can show, saying so", async () => {
    server.use(http.get(api("/tasks/by-date"), () => reply([{ ...task, title: huge, description: huge }])));
    renderAt("/");
    await userEvent.click(await screen.findByRole("button", { name: /^W+…/ }));
    const title = (await screen.findByLabelText(/^Title/)) as HTMLInputElement;
    // A save without an edit still sends the texts back whole (the editor's own tests).
    expect(title.value).toBe(huge.slice(0, 1_000));
    expect((screen.getByLabelText(/^Description/) as HTMLTextAreaElement).value).toBe(huge.slice(0, 100_000));
    expect(screen.getAllByText(/^Too long to show whole:/)).toHaveLength(2);
  });
});

describe("odd data shows nothing, or the screen's fallback", () => {
  // Texts that only odd data can produce.
  const oddTexts = [/\[object Object\]/, /null null/, /undefined/, /Invalid Date/i, /NaN/, /-\d+%/];

  type OddCase = [string, string, ReturnType<typeof http.get>, string];
  const oddCases: OddCase[] = [
    ["a frequency that is an object", "/", http.get(api("/tasks/by-date"), () => reply([{ ...task, frequency: { every: "week" } }])), "Water the plants"],
    ["a friend without names", "/tasks/new", http.get(api("/friends"), () => reply([{ userId: 8, firstName: null, lastName: null }])), "A friend"],
    ["a friend whose names are objects", "/friends", http.get(api("/friends"), () => reply([{ userId: 8, firstName: {}, lastName: [] }, bo])), "Bo Kim"],
    ["a paused flight with negative seconds", "/focus", http.get(api("/focus-sessions/active"), () => reply({ id: 5, status: "paused", taskTitle: "Odd", elapsedSeconds: -329_220, plannedDurationSeconds: 900 })), "0% of the way"],
  ];

  it.each(oddCases)("%s on %s", async (_what, path, handler, shows) => {
    server.use(handler);
    renderAt(path);
    expect((await screen.findAllByText(shows, { exact: false })).length).toBeGreaterThan(0);
    const text = document.body.textContent ?? "";
    for (const odd of oddTexts) expect(text, String(odd)).not.toMatch(odd);
  });
});
