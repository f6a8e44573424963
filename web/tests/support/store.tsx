// Renders the store with a probe that exposes what useApp() and useElapsed() give.
import { render } from "@testing-library/react";
import { http, HttpResponse } from "msw";
import { AppProvider, useApp, useElapsed, type AppStore } from "../../src/store";
import { api } from "./msw";

export type Probe = AppStore & { elapsed: number };

export function renderStore() {
  const seen: { current: Probe | null } = { current: null };
  function Reader() {
    const app = useApp();
    const elapsed = useElapsed();
    seen.current = { ...app, elapsed };
    return null;
  }
  const view = render(
    <AppProvider>
      <Reader />
    </AppProvider>,
  );
  return {
    app: (): Probe => {
      if (!seen.current) throw new Error("the store has not rendered");
      return seen.current;
    },
    unmount: view.unmount,
  };
}

export const wireAnn = {
  id: 7,
  first_name: "Ann",
  last_name: "Lee",
  email: "ann@example.com",
  timezone: "UTC",
  username: "ann",
  persona_id: 1,
};

/** A signed-in, set-up user restored at start: tokens, cached user, consent. */
export function storeSignedInAnn(overrides: Record<string, unknown> = {}): void {
  localStorage.setItem("tolvar.access", "acc");
  localStorage.setItem("tolvar.refresh", "ref");
  localStorage.setItem("tolvar.user", JSON.stringify({ ...wireAnn, ...overrides }));
  localStorage.setItem("tolvar.consent.7", "1");
}

/** Replies for renewal and for the five loads after sign-in: all empty. */
export const emptyAccountHandlers = [
  http.post(api("/auth/refresh"), () => HttpResponse.json({ status: true, data: { accessToken: "acc2", refreshToken: "ref2" } })),
  http.get(api("/tasks/by-date"), () => HttpResponse.json({ status: true, data: [] })),
  http.get(api("/tasks/undated"), () => HttpResponse.json({ status: true, data: [] })),
  http.get(api("/tasks/shared"), () => HttpResponse.json({ status: true, data: [] })),
  http.get(api("/focus-sessions/active"), () => HttpResponse.json({ status: true, data: null })),
  http.get(api("/focus-sessions/streak"), () => HttpResponse.json({ status: true, data: { currentStreak: 0 } })),
  http.get(api("/focus-sessions/leaderboard"), () => HttpResponse.json({ status: true, data: { entries: [] } })),
  http.get(api("/friends"), () => HttpResponse.json({ status: true, data: [] })),
  http.get(api("/friends/requests/incoming"), () => HttpResponse.json({ status: true, data: [] })),
  http.get(api("/friends/requests/outgoing"), () => HttpResponse.json({ status: true, data: [] })),
  http.get(api("/notes"), () => HttpResponse.json({ status: true, data: { notes: [], next_cursor: null } })),
];

/** A promise whose settling a test decides. */
export function deferred<T = void>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
