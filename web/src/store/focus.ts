// The focus slice: the flight (start, pause, resume, stop), the streak with
// its annual leave, and the weekly leaderboard.
import { apiRequest, mapFocusSession, type FocusSession, type Streak } from "../api";
import { focusElapsedSeconds } from "./focusClock";
import type { StoreContext } from "./slice";
import { removeFocusTick, writeFocusTick } from "./storage";
import type { AppState, FocusActions, FocusParts } from "./types";
import { failureText, isObject, listOf } from "./wire";

/** The patch that records one focus load's outcome; `focusLoaded` once all three have loaded. */
function focusPart(state: AppState, name: keyof FocusParts, succeeded: boolean, error: string | null): Partial<AppState> {
  const previous = state.focusParts;
  const parts: FocusParts = { ...previous, [name]: { loaded: previous[name].loaded || succeeded, error } };
  return { focusParts: parts, focusLoaded: parts.active.loaded && parts.streak.loaded && parts.leaderboard.loaded };
}

export function createFocusActions(store: StoreContext): FocusActions {
  const actions: FocusActions = {
    ensureFocus() {
      return store.ensure("focus", () => !store.state().focusLoaded, () => actions.refreshFocus());
    },
    refreshFocus() {
      // The three loads stand on their own: a flight in progress shows as
      // soon as its own load answers, whatever the streak and the
      // leaderboard do. The first failure is raised once all have settled.
      return store.tracked("focus", async () => {
        const epoch = store.userEpoch();
        const load = async (name: keyof FocusParts, path: string, apply: (reply: unknown) => Partial<AppState>) => {
          let reply: unknown;
          try {
            reply = await apiRequest(path);
          } catch (error) {
            store.forEpoch(epoch, () => focusPart(store.state(), name, false, failureText(error)));
            throw error;
          }
          store.forEpoch(epoch, () => ({ ...apply(reply), ...focusPart(store.state(), name, true, null) }));
        };
        const outcomes = await Promise.allSettled([
          load("active", "/focus-sessions/active", (reply) => {
            const session = mapFocusSession(reply);
            return { session, elapsed: focusElapsedSeconds(session) };
          }),
          load("streak", "/focus-sessions/streak", (reply) => ({ streak: (isObject(reply) ? reply : null) as Streak | null })),
          load("leaderboard", "/focus-sessions/leaderboard?period=week", (reply) => ({
            leaderboard: listOf(isObject(reply) ? reply.entries : undefined),
          })),
        ]);
        const failed = outcomes.find((o): o is PromiseRejectedResult => o.status === "rejected");
        if (failed) throw failed.reason;
      });
    },
    async startFocus(body) {
      const epoch = store.userEpoch();
      const reply = await apiRequest("/focus-sessions", { method: "POST", body });
      const session = mapFocusSession(reply);
      const elapsed = focusElapsedSeconds(session);
      if (epoch !== store.userEpoch()) return;
      writeFocusTick(session, 0);
      store.set({ session, elapsed });
    },
    async pauseFocus() {
      const session = store.state().session;
      if (!session) return;
      const epoch = store.userEpoch();
      const seconds = focusElapsedSeconds(session);
      const reply = await apiRequest(`/focus-sessions/${session.id}/pause`, {
        method: "PATCH",
        body: { activeElapsedSeconds: seconds },
      });
      removeFocusTick();
      const paused = mapFocusSession(reply);
      store.forEpoch(epoch, () => ({ session: paused, elapsed: paused ? paused.elapsedSeconds : seconds }));
    },
    async resumeFocus() {
      const session = store.state().session;
      if (!session) return;
      const epoch = store.userEpoch();
      const reply = await apiRequest(`/focus-sessions/${session.id}/resume`, {
        method: "PATCH",
        body: { activeElapsedSeconds: session.elapsedSeconds },
      });
      const running: FocusSession | null = mapFocusSession(reply);
      const seconds = running ? running.elapsedSeconds : 0;
      if (epoch !== store.userEpoch()) return;
      writeFocusTick(running, seconds);
      store.set({ session: running, elapsed: seconds });
    },
    async stopFocus(maxSeconds) {
      const session = store.state().session;
      if (!session) return;
      const epoch = store.userEpoch();
      const counted = session.status === "paused" ? session.elapsedSeconds : focusElapsedSeconds(session);
      const limited = typeof maxSeconds === "number" && Number.isFinite(maxSeconds) && maxSeconds >= 0;
      const seconds = limited ? Math.min(counted, maxSeconds) : counted;
      await apiRequest(`/focus-sessions/${session.id}/stop`, {
        method: "PATCH",
        body: { activeElapsedSeconds: seconds, cancelled: false },
      });
      removeFocusTick();
      store.forEpoch(epoch, () => ({ session: null, elapsed: 0 }));
      await actions.refreshFocus();
    },
    async useAnnualLeave(date) {
      const epoch = store.userEpoch();
      const reply = await apiRequest("/focus-sessions/streak/annual-leave", { body: { date, use: true } });
      store.forEpoch(epoch, () => ({ streak: (isObject(reply) ? reply : null) as Streak | null }));
    },
  };
  return actions;
}
