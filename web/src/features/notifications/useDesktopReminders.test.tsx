// The desktop reminders in the frame, with fake timers, the bridge global
// present and a Notification that records what it shows.
import { StrictMode } from "react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { act, render } from "@testing-library/react";
import type { FriendRequest, Task } from "../../api";
import { makeUser, setStore, setUpUser, store, useFakeApp } from "../../../tests/support/standInStore";
import { useDesktopReminders } from "./useDesktopReminders";
import { enterDesktop, leaveDesktop, recordNotifications, remindAt, type Shown } from "../../../tests/support/notifications";

// The device's clock is not the account's: reminders follow the account.
const deviceZone = process.env.TZ;
beforeAll(() => {
  process.env.TZ = "America/New_York";
});
afterAll(() => {
  process.env.TZ = deviceZone;
});

function Frame() {
  useDesktopReminders(useFakeApp());
  return null;
}

const originalNotification = window.Notification;
let shown: Shown[];

function mount() {
  return render(
    <StrictMode>
      <Frame />
    </StrictMode>,
  );
}

async function advance(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

const NOW = "2025-05-01T10:00:00Z";
const TODAY = "2025-05-01";

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date(NOW));
  enterDesktop();
  shown = recordNotifications().shown;
  setUpUser({
    user: makeUser({ timezone: "UTC" }),
    friendsLoaded: true,
    refreshFriends: vi.fn(async () => {}),
  });
});

afterEach(() => {
  vi.useRealTimers();
  leaveDesktop();
  Object.defineProperty(window, "Notification", { value: originalNotification, configurable: true, writable: true });
});

const reminders = () => shown.filter((n) => n.title === "Reminder").map((n) => n.body);

describe("the reminder scan", () => {
  interface Case {
    name: string;
    now?: string;
    zone?: string;
    /** Store fields held when the frame mounts. */
    atMount?: () => Partial<ReturnType<typeof store>>;
    /** What happens after mounting; returns nothing. */
    then: () => Promise<void>;
    expected: string[];
  }

  const cases: Case[] = [
    {
      name: "due 9 minutes before mounting: announced by the first scan after its date loads",
      then: async () => {
        await advance(20_000);
        expect(reminders()).toEqual([]);
        setStore({ tasksByDate: { [TODAY]: [remindAt("2025-05-01T09:51:00", { title: "Pay rent" })] } });
        await advance(20_000);
      },
      expected: ["Pay rent"],
    },
    {
      name: "due 11 minutes before: never",
      atMount: () => ({ tasksByDate: { [TODAY]: [remindAt("2025-05-01T09:49:00", { title: "Too late" })] } }),
      then: () => advance(60_000),
      expected: [],
    },
    {
      name: "due in 30 seconds: announced by the scan within 20 seconds after",
      atMount: () => ({ tasksByDate: { [TODAY]: [remindAt("2025-05-01T10:00:30", { title: "Stand up" })] } }),
      then: async () => {
        await advance(20_000);
        expect(reminders()).toEqual([]);
        await advance(20_000);
      },
      expected: ["Stand up"],
    },
    {
      name: "a completed task: nothing",
      atMount: () => ({
        tasksByDate: { [TODAY]: [remindAt("2025-05-01T09:58:00", { title: "Done", status: "Completed" })] },
      }),
      then: () => advance(40_000),
      expected: [],
    },
    {
      name: "no title: the stand-in text",
      atMount: () => ({ tasksByDate: { [TODAY]: [remindAt("2025-05-01T09:58:00", { title: "" })] } }),
      then: () => advance(0),
      expected: ["You have a task due"],
    },
    {
      name: "later scans within the window: no repeat",
      atMount: () => ({ tasksByDate: { [TODAY]: [remindAt("2025-05-01T09:58:00", { title: "Once" })] } }),
      then: () => advance(5 * 20_000),
      expected: ["Once"],
    },
    {
      name: "a changed reminder: announced again",
      atMount: () => ({ tasksByDate: { [TODAY]: [remindAt("2025-05-01T09:58:00", { id: "7", title: "Call" })] } }),
      then: async () => {
        await advance(20_000);
        setStore({ tasksByDate: { [TODAY]: [remindAt("2025-05-01T10:00:10", { id: "7", title: "Call" })] } });
        await advance(20_000);
      },
      expected: ["Call", "Call"],
    },
    {
      name: "an unparsable reminder: nothing, and the others still come",
      atMount: () => ({
        tasksByDate: {
          [TODAY]: [
            remindAt("soon", { title: "Vague" }),
            remindAt("2025-05-01T25:61:00", { title: "No such time" }),
            remindAt("2025-05-01T09:59:00", { title: "Clear" }),
          ],
        },
      }),
      then: () => advance(0),
      expected: ["Clear"],
    },
    {
      name: "a reminder at midnight",
      now: "2025-05-01T00:04:00Z",
      atMount: () => ({ tasksByDate: { [TODAY]: [remindAt("2025-05-01T00:00:00", { title: "Midnight" })] } }),
      then: () => advance(0),
      expected: ["Midnight"],
    },
    {
      name: "another date held, and every date in the store's order",
      atMount: () => ({
        tasksByDate: {
          "2025-04-30": [remindAt("2025-05-01T09:55:00", { title: "From yesterday's list" })],
          [TODAY]: [remindAt("2025-05-01T09:57:00", { title: "Today's" })],
          "2025-05-02": [remindAt("2025-05-01T09:56:00", { title: "From tomorrow's list" })],
        },
      }),
      then: () => advance(0),
      expected: ["From yesterday's list", "Today's", "From tomorrow's list"],
    },
    {
      name: "an undated task with a reminder",
      atMount: () => ({
        tasksByDate: { [TODAY]: [] },
        undatedTasks: [remindAt("2025-05-01T09:58:00", { title: "Anytime" })],
      }),
      then: () => advance(0),
      expected: ["Anytime"],
    },
    {
      name: "the account's zone, not the device's; an explicit offset as written",
      // 04:28 UTC: 09:58 in Colombo, 00:28 in New York (the device).
      now: "2025-05-01T04:28:00Z",
      zone: "Asia/Colombo",
      atMount: () => ({
        tasksByDate: {
          [TODAY]: [
            remindAt("2025-05-01T09:55:00", { title: "Colombo morning" }),
            remindAt("2025-05-01T00:25:00", { title: "New York night" }),
            remindAt("2025-05-01T04:26:00Z", { title: "UTC" }),
            remindAt("2025-05-01T09:57:00+05:30", { title: "Offset" }),
          ],
        },
      }),
      then: () => advance(0),
      expected: ["Colombo morning", "UTC", "Offset"],
    },
  ];

  it.each(cases)("$name", async ({ now, zone, atMount, then, expected }) => {
    if (now) vi.setSystemTime(new Date(now));
    setStore({ user: makeUser({ timezone: zone ?? "UTC" }), ...(atMount?.() ?? {}) });
    mount();
    await then();
    expect(reminders()).toEqual(expected);
  });

  it("starts afresh in a new frame: a reminder still in its window is shown again", async () => {
    setStore({ tasksByDate: { [TODAY]: [remindAt("2025-05-01T09:58:00", { title: "Again" })] } });
    const first = mount();
    await advance(0);
    first.unmount();
    mount();
    await advance(0);
    expect(reminders()).toEqual(["Again", "Again"]);
  });

  it("stops when the frame goes", async () => {
    const view = mount();
    view.unmount();
    setStore({ tasksByDate: { [TODAY]: [remindAt("2025-05-01T10:00:10")] } });
    await advance(60_000);
    expect(shown).toEqual([]);
  });
});

describe("friend-request notices", () => {
  const request = (id: number, firstName = "Ann", lastName = "Lee") =>
    ({ id, requester: { firstName, lastName }, addressee: { firstName: "Ada", lastName: "Lovelace" } }) as FriendRequest;

  it("takes the first load as the baseline and announces each new request once", async () => {
    setStore({ friendsLoaded: false, incoming: [] });
    mount();
    setStore({ friendsLoaded: true, incoming: [request(1, "Bo"), request(2, "Cy"), request(3, "Di")] });
    expect(shown).toEqual([]);

    setStore({ incoming: [request(1, "Bo"), request(2, "Cy"), request(3, "Di"), request(4)] });
    expect(shown).toEqual([{ title: "Friend request", body: "Ann Lee wants to connect" }]);

    // The same lists again, one gone, then back: nothing new.
    setStore({ incoming: [request(1, "Bo"), request(2, "Cy"), request(3, "Di"), request(4)] });
    setStore({ incoming: [request(1, "Bo"), request(3, "Di"), request(4)] });
    setStore({ incoming: [request(1, "Bo"), request(2, "Cy"), request(3, "Di"), request(4)] });
    expect(shown).toHaveLength(1);
  });

  it("announces several new ones in list order, and survives a request without names", async () => {
    setStore({ incoming: [] });
    mount();
    setStore({
      incoming: [
        request(5, "Ed", "Ng"),
        { id: 6 } as unknown as FriendRequest,
        { id: 7, requester: { firstName: "Flo" } } as unknown as FriendRequest,
      ],
    });
    expect(shown.map((n) => n.body)).toEqual(["Ed Ng wants to connect", " wants to connect", "Flo wants to connect"]);
  });

  it("counts requests present when the frame mounts as the baseline", async () => {
    setStore({ incoming: [request(1)] });
    mount();
    setStore({ incoming: [request(1), request(2, "Gus")] });
    expect(shown.map((n) => n.body)).toEqual(["Gus Lee wants to connect"]);
  });
});

describe("the refresh timers", () => {
  const refreshTasks = () => store().refreshTasks as unknown as ReturnType<typeof vi.fn>;
  const refreshFriends = () => store().refreshFriends as unknown as ReturnType<typeof vi.fn>;

  it("refresh today's and tomorrow's tasks every 120 s and the friends every 60 s; tomorrow's also at once", async () => {
    mount();
    await advance(0);
    expect(refreshTasks().mock.calls).toEqual([["2025-05-02"]]);
    expect(refreshFriends()).not.toHaveBeenCalled();
    await advance(59_999);
    expect(refreshFriends()).not.toHaveBeenCalled();
    await advance(1);
    expect(refreshFriends()).toHaveBeenCalledTimes(1);
    expect(refreshTasks()).toHaveBeenCalledTimes(1);
    await advance(60_000);
    expect(refreshFriends()).toHaveBeenCalledTimes(2);
    expect(refreshTasks().mock.calls).toEqual([["2025-05-02"], [TODAY], ["2025-05-02"]]);
  });

  it("work the dates out at each tick: past midnight in the account's zone, yesterday's too for the reminder window", async () => {
    vi.setSystemTime(new Date("2025-05-01T23:59:00Z"));
    mount();
    await advance(120_000);
    // 00:01: yesterday's last reminders are still inside the window.
    expect(refreshTasks().mock.calls).toEqual([["2025-05-02"], ["2025-05-01"], ["2025-05-02"], ["2025-05-03"]]);
    refreshTasks().mockClear();
    await advance(5 * 120_000);
    // 00:09, then 00:11: the window has passed.
    expect(refreshTasks().mock.calls.slice(-5)).toEqual([["2025-05-01"], ["2025-05-02"], ["2025-05-03"], ["2025-05-02"], ["2025-05-03"]]);
  });

  it("start again from zero when the zone changes", async () => {
    vi.setSystemTime(new Date("2025-05-01T20:00:00Z"));
    mount();
    await advance(100_000);
    refreshTasks().mockClear();
    setStore({ user: makeUser({ timezone: "Pacific/Kiritimati" }) });
    // 20:01:40 UTC is already 2 May in Kiritimati (UTC+14): its tomorrow at once.
    await advance(0);
    expect(refreshTasks().mock.calls).toEqual([["2025-05-03"]]);
    await advance(100_000);
    expect(refreshTasks()).toHaveBeenCalledTimes(1);
    await advance(20_000);
    expect(refreshTasks().mock.calls).toEqual([["2025-05-03"], ["2025-05-02"], ["2025-05-03"]]);
  });

  it("a task due tomorrow morning with its reminder this evening: loaded at once, announced at the reminder", async () => {
    // The service's days: the store holds today's only, as after the start loads.
    const service: Record<string, Task[]> = {
      [TODAY]: [],
      "2025-05-02": [remindAt("2025-05-01T20:00:00", { title: "Pack for the 7:00 train", dueDate: "2025-05-02" })],
    };
    setStore({
      tasksByDate: { [TODAY]: [] },
      refreshTasks: vi.fn(async (date: string) => {
        setStore({ tasksByDate: { ...store().tasksByDate, [date]: service[date] ?? [] } });
      }),
    });
    vi.setSystemTime(new Date("2025-05-01T19:50:00Z"));
    mount();
    await advance(9 * 60_000);
    expect(reminders()).toEqual([]);
    await advance(2 * 60_000);
    expect(reminders()).toEqual(["Pack for the 7:00 train"]);
  });

  it("run after a failed first friends load, and keep going when a refresh fails", async () => {
    setStore({
      friendsLoaded: false,
      refreshFriends: vi.fn(async () => {
        throw new Error("Could not reach Tolvar.");
      }),
      refreshTasks: vi.fn(async () => {
        throw new Error("Could not reach Tolvar.");
      }),
    });
    mount();
    await advance(240_000);
    expect(refreshFriends()).toHaveBeenCalledTimes(4);
    expect(refreshTasks()).toHaveBeenCalledTimes(5);
  });

  it("stop with the frame and when the user signs out", async () => {
    const view = mount();
    setStore({ user: null });
    await advance(240_000);
    setStore({ user: makeUser({ timezone: "UTC" }) });
    view.unmount();
    await advance(240_000);
    expect(refreshFriends()).not.toHaveBeenCalled();
    // Only the loads at once, when the frame mounted and when the user came back.
    expect(refreshTasks().mock.calls).toEqual([["2025-05-02"], ["2025-05-02"]]);
  });
});

describe("in a browser (no desktop bridge)", () => {
  it("neither refreshes nor notifies", async () => {
    leaveDesktop();
    setStore({
      tasksByDate: { [TODAY]: [remindAt("2025-05-01T09:58:00")] as Task[] },
      friendsLoaded: true,
      incoming: [],
    });
    mount();
    setStore({ incoming: [{ id: 9, requester: { firstName: "Hal", lastName: "Ito" } } as unknown as FriendRequest] });
    await advance(300_000);
    expect(shown).toEqual([]);
    expect(store().refreshTasks).not.toHaveBeenCalled();
    expect(store().refreshFriends).not.toHaveBeenCalled();
  });
});
