import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter, useLocation, useNavigationType } from "react-router";
import { AppRoutes } from "./routes";
import { loadAllScreens } from "./lazyScreen";
import { makeUser, resetStore, setStore } from "../../tests/support/standInStore";
import type { AppStore } from "../store";

vi.mock("../features/home", () => ({ HomePage: () => null }));
vi.mock("../features/journal", () => ({ JournalPage: () => null }));
vi.mock("../store", async (importOriginal) => {
  const actual = await importOriginal<typeof import("../store")>();
  const fake = await import("../../tests/support/standInStore");
  return { ...actual, useApp: fake.useFakeApp, useElapsed: fake.useFakeElapsed };
});

function Where() {
  const location = useLocation();
  const type = useNavigationType();
  return <output aria-label="location">{`${location.pathname} ${type}`}</output>;
}

function visit(path: string) {
  render(
    <MemoryRouter initialEntries={[path]}>
      <AppRoutes />
      <Where />
    </MemoryRouter>,
  );
  return screen.getByLabelText("location").textContent!.split(" ");
}

const withUsername = makeUser();
const withoutUsername = makeUser({ username: null });

type Case = [string, Partial<AppStore>, string, string];

// The screens' files are in, as once the page has been idle.
beforeAll(() => loadAllScreens());

describe("route guards", () => {
  beforeEach(() => resetStore());

  const cases: Case[] = [
    // state                        path         lands on
    ["signed out, onboarded", {}, "/tasks/42", "/login"],
    ["signed out, onboarded", {}, "/", "/login"],
    ["signed out, onboarded", {}, "/no/such/page", "/login"],
    ["signed out, onboarded", {}, "/welcome", "/login"],
    ["signed out, onboarded", {}, "/username", "/login"],
    ["signed out, onboarded", {}, "/consent", "/login"],
    ["signed out, onboarded", {}, "/login", "/login"],
    ["signed out, onboarded", {}, "/signup", "/signup"],
    ["signed out, onboarded", {}, "/forgot", "/forgot"],
    ["intro not finished", { onboarded: false }, "/login", "/welcome"],
    ["intro not finished", { onboarded: false }, "/signup", "/welcome"],
    ["intro not finished", { onboarded: false }, "/forgot", "/welcome"],
    ["intro not finished", { onboarded: false }, "/focus", "/welcome"],
    ["intro not finished", { onboarded: false }, "/welcome", "/welcome"],
    ["signed in, set up", { user: withUsername, consent: true }, "/welcome", "/"],
    ["signed in, set up", { user: withUsername, consent: true }, "/login", "/"],
    ["signed in, set up", { user: withUsername, consent: true }, "/username", "/"],
    ["signed in, set up", { user: withUsername, consent: true }, "/consent", "/"],
    ["signed in, set up", { user: withUsername, consent: true }, "/elsewhere", "/"],
    ["signed in, set up", { user: withUsername, consent: true }, "/journal/2024-05-01", "/journal/2024-05-01"],
    ["no username", { user: withoutUsername }, "/tasks", "/username"],
    ["no username", { user: withoutUsername }, "/login", "/username"],
    ["no username", { user: withoutUsername }, "/consent", "/consent"],
    ["no username, intro not finished", { user: withoutUsername, onboarded: false }, "/username", "/username"],
    ["no consent", { user: withUsername }, "/", "/consent"],
    ["no consent", { user: withUsername }, "/username", "/consent"],
    ["no consent", { user: withUsername }, "/signup", "/consent"],
    ["no consent, intro not finished", { user: withUsername, onboarded: false }, "/consent", "/consent"],
  ];

  it.each(cases)("%s: %s → %s", (_label, patch, path, expected) => {
    resetStore(patch);
    const [landed] = visit(path);
    expect(landed).toBe(expected);
  });

  it("redirects replace the history entry", () => {
    const [landed, type] = visit("/tasks/42");
    expect(landed).toBe("/login");
    expect(type).toBe("REPLACE");
  });

  it("after signing in from a redirect the user arrives at /, not at the page first asked for", () => {
    visit("/tasks/42");
    setStore({ user: withUsername, consent: true });
    expect(screen.getByLabelText("location").textContent).toBe("/ REPLACE");
  });

  it("shows only the splash until the store is ready, whatever the path", () => {
    resetStore({ ready: false });
    const [landed] = visit("/tasks/42");
    expect(landed).toBe("/tasks/42");
    expect(screen.getByRole("status", { name: "Loading Tolvar" }).textContent).toContain("Getting your day ready");
    expect(screen.queryByRole("navigation")).toBeNull();
  });

  it("a start that never ends: after 30 s the splash says so, and Try again starts the page afresh", () => {
    vi.useFakeTimers();
    try {
      const reload = vi.fn();
      vi.stubGlobal("location", { ...window.location, reload });
      resetStore({ ready: false });
      visit("/");
      const splash = screen.getByRole("status", { name: "Loading Tolvar" });
      act(() => vi.advanceTimersByTime(29_000));
      expect(splash.textContent).toContain("Getting your day ready");
      expect(screen.queryByRole("button", { name: "Try again" })).toBeNull();
      act(() => vi.advanceTimersByTime(1_000));
      expect(splash.textContent).toContain("Tolvar is taking too long to answer. Check your connection and try again.");
      fireEvent.click(screen.getByRole("button", { name: "Try again" }));
      expect(reload).toHaveBeenCalledTimes(1);
    } finally {
      vi.unstubAllGlobals();
      vi.useRealTimers();
    }
  });

  it("shows the frame for a set-up user", () => {
    resetStore({ user: withUsername, consent: true });
    visit("/tasks");
    expect(screen.getByRole("heading", { name: "Tasks" })).toBeTruthy();
    expect(document.getElementById("content")).not.toBeNull();
  });
});
