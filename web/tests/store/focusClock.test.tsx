import { Profiler, type ReactNode } from "react";
import { act, render } from "@testing-library/react";
import { http, HttpResponse } from "msw";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mapFocusSession } from "../../src/api";
import { AppProvider, focusElapsedSeconds, useApp, useAppSelector, useElapsed } from "../../src/store";
import { api, server, useMswServer } from "../support/msw";
import { emptyAccountHandlers, renderStore, storeSignedInAnn } from "../support/store";

useMswServer();

const T0 = Date.parse("2024-05-01T10:00:00Z");
const ok = (data: unknown) => HttpResponse.json({ status: true, data });
const realTimeout = globalThis.setTimeout;

beforeEach(() => {
  // Only the clock and the one-second timer are fake; requests run on real time.
  vi.useFakeTimers({ toFake: ["Date", "setInterval", "clearInterval"] });
  vi.setSystemTime(T0);
});

afterEach(() => {
  vi.useRealTimers();
});

/** Lets pending requests settle until the condition holds. */
async function until(condition: () => boolean): Promise<void> {
  for (let i = 0; i < 200 && !condition(); i++) {
    await act(() => new Promise<void>((resolve) => realTimeout(resolve, 5)));
  }
  expect(condition()).toBe(true);
}

function tick(ms: number): void {
  act(() => {
    vi.advanceTimersByTime(ms);
  });
}

const flight = (fields: Record<string, unknown> = {}) => ({
  id: 9,
  status: "active",
  taskTitle: "Run",
  elapsedSeconds: 0,
  startTime: new Date(T0 - 3600_000).toISOString(),
  ...fields,
});

function readTick() {
  return JSON.parse(localStorage.getItem("tolvar.focus.tick") ?? "null");
}

describe("focus clock", () => {
  it("keeps counting across a reload, including the time the page was closed", async () => {
    storeSignedInAnn();
    localStorage.setItem("tolvar.focus.tick", JSON.stringify({ id: 9, elapsed: 100, at: T0 - 10_000 }));
    server.use(http.get(api("/focus-sessions/active"), () => ok(flight())), ...emptyAccountHandlers);

    const first = renderStore();
    await until(() => first.app().session !== null);
    expect(first.app().elapsed).toBe(110);
    tick(3000);
    expect(first.app().elapsed).toBe(113);
    first.unmount();

    vi.setSystemTime(Date.now() + 60_000);
    const second = renderStore();
    await until(() => second.app().session !== null);
    expect(second.app().elapsed).toBe(173);
    tick(1000);
    expect(second.app().elapsed).toBe(174);
  });

  it("a flight seen without a tick counts from its start time and stores a tick", async () => {
    storeSignedInAnn();
    server.use(http.get(api("/focus-sessions/active"), () => ok(flight({ startTime: new Date(T0 - 600_000).toISOString() }))), ...emptyAccountHandlers);
    const { app } = renderStore();
    await until(() => app().session !== null);
    expect(app().elapsed).toBe(600);
    expect(readTick()).toEqual({ id: 9, elapsed: 600, at: T0 });
  });

  it("start, pause and resume write and remove the tick; a paused flight's clock stands", async () => {
    storeSignedInAnn();
    server.use(
      http.post(api("/focus-sessions"), () => ok(flight({ startTime: new Date(T0).toISOString() }))),
      http.patch(api("/focus-sessions/9/pause"), async ({ request }) => {
        const { activeElapsedSeconds } = (await request.json()) as { activeElapsedSeconds: number };
        return ok(flight({ status: "paused", elapsedSeconds: activeElapsedSeconds }));
      }),
      http.patch(api("/focus-sessions/9/resume"), async ({ request }) => {
        const { activeElapsedSeconds } = (await request.json()) as { activeElapsedSeconds: number };
        return ok(flight({ elapsedSeconds: activeElapsedSeconds }));
      }),
      ...emptyAccountHandlers,
    );
    const { app } = renderStore();
    await until(() => app().focusLoaded);

    await act(() => app().startFocus({ taskTitle: "Run" }));
    expect(readTick()).toEqual({ id: 9, elapsed: 0, at: T0 });
    tick(5000);
    expect(app().elapsed).toBe(5);

    await act(() => app().pauseFocus());
    expect(localStorage.getItem("tolvar.focus.tick")).toBeNull();
    expect([app().session?.status, app().elapsed]).toEqual(["paused", 5]);
    tick(5000);
    expect(app().elapsed).toBe(5);

    await act(() => app().resumeFocus());
    expect(readTick()).toEqual({ id: 9, elapsed: 5, at: T0 + 10_000 });
    tick(2000);
    expect(app().elapsed).toBe(7);
  });

  it.each([
    ["no session", null, 0],
    ["a paused flight: its stored seconds", { ...flight(), status: "paused", elapsedSeconds: 42 }, 42],
    ["an active flight with seconds and no tick", { ...flight(), elapsedSeconds: 42 }, 42],
    ["an active flight from its start time", flight(), 3600],
    ["a start time in the future", { ...flight(), startTime: new Date(T0 + 60_000).toISOString() }, 0],
    ["an unreadable start time", { ...flight(), startTime: "soon" }, 0],
  ])("focusElapsedSeconds: %s", (_name, wire, expected) => {
    expect(focusElapsedSeconds(mapFocusSession(wire), T0)).toBe(expected);
  });

  it("focusElapsedSeconds ignores a corrupt tick", () => {
    localStorage.setItem("tolvar.focus.tick", "{not json");
    expect(focusElapsedSeconds(mapFocusSession(flight()), T0)).toBe(3600);
    localStorage.setItem("tolvar.focus.tick", JSON.stringify({ id: 9, elapsed: "x", at: T0 }));
    expect(focusElapsedSeconds(mapFocusSession(flight()), T0)).toBe(3600);
  });
});

describe("re-renders on the clock's tick", () => {
  it("only the clock's readers re-render each second", async () => {
    storeSignedInAnn();
    server.use(http.get(api("/focus-sessions/active"), () => ok(flight())), ...emptyAccountHandlers);
    const commits = { frame: 0, clock: 0, friends: 0 };
    let shown = { frame: "", clock: 0 };
    let notify: (text: string) => void = () => {};
    const counted = (id: keyof typeof commits, children: ReactNode) => (
      <Profiler id={id} onRender={() => (commits[id] += 1)}>
        {children}
      </Profiler>
    );
    function Frame() {
      const app = useApp();
      notify = app.notify;
      shown.frame = `${app.session?.taskTitle ?? "-"} ${app.notice ?? ""}`;
      return null;
    }
    function Clock() {
      shown.clock = useElapsed();
      return null;
    }
    function FriendCount() {
      useAppSelector((state) => state.friends);
      return null;
    }
    render(
      <AppProvider>
        {counted("frame", <Frame />)}
        {counted("clock", <Clock />)}
        {counted("friends", <FriendCount />)}
      </AppProvider>,
    );
    await until(() => shown.frame.startsWith("Run") && shown.clock === 3600);

    const before = { ...commits };
    for (let second = 0; second < 3; second++) tick(1000);
    expect(shown.clock).toBe(3603);
    expect(commits.clock - before.clock).toBe(3);
    expect(commits.frame - before.frame).toBe(0);
    expect(commits.friends - before.friends).toBe(0);

    const beforeNotice = { ...commits };
    act(() => notify("Saved"));
    expect(shown.frame).toBe("Run Saved");
    expect(commits.frame - beforeNotice.frame).toBe(1);
    expect(commits.clock - beforeNotice.clock).toBe(0);
    expect(commits.friends - beforeNotice.friends).toBe(0);
    shown = { frame: "", clock: 0 };
  });
});
