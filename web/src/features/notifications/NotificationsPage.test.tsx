// The notifications page against a stand-in store whose fields a test sets.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { ApiError, type FriendRequest, type Task } from "../../api";
import { makeUser, setStore, setUpUser, store } from "../../../tests/support/standInStore";
import { NotificationsPage } from "./NotificationsPage";
import { remindAt } from "../../../tests/support/notifications";

vi.mock("../../store", async (importOriginal) => {
  const actual = await importOriginal<typeof import("../../store")>();
  const fake = await import("../../../tests/support/standInStore");
  return { ...actual, useApp: fake.useFakeApp, useElapsed: fake.useFakeElapsed };
});

// 23:30 in London on 1 May is already 2 May in Colombo: "today" is the account's.
const NOW = "2025-05-01T18:30:00Z";
const TODAY = "2025-05-02";

const request = (id: number, firstName: string, lastName: string) =>
  ({ id, requester: { firstName, lastName }, addressee: { firstName: "Ada", lastName: "Lovelace" } }) as FriendRequest;

function renderPage() {
  render(
    <MemoryRouter>
      <NotificationsPage />
    </MemoryRouter>,
  );
}

const card = () => screen.getByRole("heading", { name: "Today" }).closest("section") as HTMLElement;
const subtitle = () => card().querySelector(".card-sub")?.textContent ?? null;
const rows = () =>
  [...card().querySelectorAll("a.notice-row")].map((a) => [a.getAttribute("href"), a.textContent]);

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date(NOW));
  setUpUser({ user: makeUser({ timezone: "Asia/Colombo" }), tasksByDate: { [TODAY]: [] }, friendsLoaded: true });
});

afterEach(() => {
  vi.useRealTimers();
});

describe("NotificationsPage", () => {
  it("says what it lists, wherever it runs", () => {
    renderPage();
    expect(
      screen.getByText("Friend requests and today’s reminders. Push alerts are delivered on the mobile app."),
    ).toBeTruthy();
  });

  it.each([
    ["today's tasks not loaded", { tasksByDate: { "2025-05-01": [] } }],
    ["the friends not loaded", { friendsLoaded: false, incoming: [request(1, "Ann", "Lee")] }],
  ])("shows skeleton rows while %s", (_name, patch) => {
    setStore(patch);
    renderPage();
    expect(within(card()).getByLabelText("Loading")).toBeTruthy();
    expect(subtitle()).toBeNull();
    expect(rows()).toEqual([]);
  });

  it("shows the empty state when nothing needs the user", () => {
    setStore({
      tasksByDate: {
        [TODAY]: [
          remindAt(`${TODAY}T09:00:00`, { status: "Completed" }),
          remindAt(`${TODAY}T00:00:00`, { title: "At midnight" }),
          remindAt("2025-05-01T18:00:00", { title: "Set for yesterday evening" }),
          remindAt("", { title: "No reminder", reminderAt: null }),
        ],
      },
    });
    renderPage();
    expect(screen.getByText("You’re all caught up")).toBeTruthy();
    expect(screen.getByText("New friend requests and reminders for today will show up here.")).toBeTruthy();
    expect(subtitle()).toBeNull();
  });

  it("counts one item without the plural", () => {
    setStore({ tasksByDate: { [TODAY]: [remindAt(`${TODAY}T09:30:00`, { title: "Water plants" })] } });
    renderPage();
    expect(subtitle()).toBe("1 item need you");
  });

  it("lists the requests first, then the reminders by time, each leading to its page", () => {
    setStore({
      incoming: [request(4, "Ann", "Lee"), request(2, "Bo", "")],
      tasksByDate: {
        [TODAY]: [
          remindAt(`${TODAY}T09:30:00`, { id: "31", title: "Half past nine" }),
          remindAt(`${TODAY}T08:05:00`, { id: "30", title: "Five past eight" }),
        ],
        "2025-05-03": [remindAt(`${TODAY}T20:00:00`, { id: "40", title: "Due tomorrow, reminder tonight" })],
      },
      undatedTasks: [remindAt(`${TODAY}T12:00:00`, { id: "50", title: "Anytime at noon" })],
    });
    renderPage();
    expect(subtitle()).toBe("6 items need you");
    expect(rows()).toEqual([
      ["/friends", "Friend requestAnn Lee wants to connect"],
      ["/friends", "Friend requestBo wants to connect"],
      ["/tasks/30", "Five past eightReminder at 08:05"],
      ["/tasks/31", "Half past nineReminder at 09:30"],
      ["/tasks/50", "Anytime at noonReminder at 12:00"],
      ["/tasks/40", "Due tomorrow, reminder tonightReminder at 20:00"],
    ]);
    expect(card().querySelectorAll(".notice-icon.gold")).toHaveLength(4);
  });

  it("lists the reminders falling on today whatever the task's day, and only those", () => {
    setStore({
      tasksByDate: {
        "2025-05-01": [
          remindAt("2025-05-01T20:00:00", { id: "1", title: "Yesterday's own, yesterday evening" }),
          remindAt(`${TODAY}T07:30:00`, { id: "2", title: "Yesterday's, carried to this morning" }),
        ],
        [TODAY]: [remindAt("2025-05-01T20:00:00", { id: "3", title: "Today's, set for yesterday evening" })],
        "2025-05-03": [
          remindAt(`${TODAY}T20:00:00`, { id: "4", title: "Tomorrow's, this evening" }),
          remindAt(`${TODAY}T21:00:00`, { id: "5", title: "Tomorrow's, done already", status: "Completed" }),
          remindAt("2025-05-03T06:00:00", { id: "6", title: "Tomorrow's own morning" }),
        ],
      },
    });
    renderPage();
    expect(rows()).toEqual([
      ["/tasks/2", "Yesterday's, carried to this morningReminder at 07:30"],
      ["/tasks/4", "Tomorrow's, this eveningReminder at 20:00"],
    ]);
  });

  it.each([
    ["not held: asked for once", { "2025-05-02": [] }, [["2025-05-03"]]],
    ["held already: nothing asked", { "2025-05-02": [], "2025-05-03": [] }, []],
  ])("tomorrow's tasks %s", (_, tasksByDate, calls) => {
    setStore({ tasksByDate });
    renderPage();
    expect((store().refreshTasks as unknown as ReturnType<typeof vi.fn>).mock.calls).toEqual(calls);
  });

  it("counts three items", () => {
    setStore({
      incoming: [request(1, "Ann", "Lee"), request(2, "Bo", "Ng")],
      tasksByDate: { [TODAY]: [remindAt(`${TODAY}T18:00:00`)] },
    });
    renderPage();
    expect(subtitle()).toBe("3 items need you");
  });

  it("reads a request without names as empty", () => {
    setStore({ incoming: [{ id: 3 } as unknown as FriendRequest] });
    renderPage();
    expect(rows()).toEqual([["/friends", "Friend request wants to connect"]]);
  });
});

describe("NotificationsPage loads what the store lacks", () => {
  // Tomorrow's tasks (this evening's reminders for them) are held here, so only
  // the loads under test are asked for.
  const TOMORROW = "2025-05-03";
  beforeEach(() => setStore({ tasksByDate: { [TODAY]: [], [TOMORROW]: [] } }));

  it.each([
    ["today's tasks", { tasksByDate: { [TOMORROW]: [] as Task[] } }, "refreshTasks"],
    ["the friends", { friendsLoaded: false }, "refreshFriends"],
  ] as const)("a failed load of %s shows its text and Try again instead of a silent skeleton", async (_name, patch, action) => {
    setStore(patch);
    vi.mocked(store()[action]).mockRejectedValueOnce(new ApiError("Could not reach Tolvar. Check your connection and try again.", 0));
    renderPage();
    expect((await within(card()).findByRole("alert")).textContent).toBe("Could not reach Tolvar. Check your connection and try again.");
    expect(store()[action]).toHaveBeenCalledTimes(1);
    if (action === "refreshTasks") expect(store().refreshTasks).toHaveBeenCalledWith(TODAY);

    fireEvent.click(within(card()).getByRole("button", { name: "Try again" }));
    await waitFor(() => expect(store()[action]).toHaveBeenCalledTimes(2));
    expect(within(card()).queryByRole("alert")).toBeNull();
    setStore({ tasksByDate: { [TODAY]: [], [TOMORROW]: [] }, friendsLoaded: true });
    expect(within(card()).getByText("You’re all caught up")).toBeTruthy();
  });

  it("loads nothing when the store holds both", () => {
    renderPage();
    expect(store().refreshTasks).not.toHaveBeenCalled();
    expect(store().refreshFriends).not.toHaveBeenCalled();
  });
});
