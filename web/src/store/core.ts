// The store's state, kept outside React, and its life: the start sequence,
// the loads after sign-in and the focus clock. Its actions come in slices
// (session.ts, tasks.ts, focus.ts, friends.ts), joined here into the one
// store object. Components read it through the hooks in AppProvider.tsx
// (useSyncExternalStore), so a reader re-renders only when the part it reads
// changes.
import { clearTokens, onSessionRefused, readRefreshToken, refreshSession, todayInZone } from "../api";
import { dropOldDrafts, setDraftOwner } from "./drafts";
import { createFocusActions } from "./focus";
import { focusElapsedSeconds } from "./focusClock";
import { createFriendActions } from "./friends";
import { createSessionActions } from "./session";
import type { StoreContext } from "./slice";
import { initialState, signedOutFields } from "./state";
import { consentKey, readCachedUser, readFlag, readFocusTick, timezoneKey, writeCachedUser, writeFocusTick } from "./storage";
import { createTaskSlice } from "./tasks";
import type { AppActions, AppState, AppStore } from "./types";

const FOCUS_CLOCK_MS = 1000;

export class AppStoreCore {
  private state: AppState = initialState();
  private view: AppStore;
  private readonly listeners = new Set<() => void>();

  /** Mounted in an AppProvider; the clock and the start sequence need it. */
  private alive = false;
  private started = false;
  private clock: ReturnType<typeof setInterval> | null = null;

  /**
   * Raised at sign-out and account deletion. A reply to a request sent for the
   * previous user is dropped when it arrives after that, so it cannot fill the
   * emptied lists again.
   */
  private userEpoch = 0;

  /** The loads running now, by what they load ("friends", "focus", "tasks:<date>"). */
  private readonly running = new Map<string, Promise<void>>();

  readonly actions: AppActions;
  private readonly loadSharedTasks: () => Promise<void>;

  constructor() {
    const context: StoreContext = {
      state: () => this.state,
      set: (patch) => this.set(patch),
      userEpoch: () => this.userEpoch,
      forEpoch: (epoch, patch) => this.forEpoch(epoch, patch),
      tracked: (key, load) => this.tracked(key, load),
      ensure: (key, missing, load) => this.ensure(key, missing, load),
      signOutLocally: () => this.signOutLocally(),
    };
    const tasks = createTaskSlice(context);
    this.loadSharedTasks = tasks.loadSharedTasks;
    this.actions = {
      ...createSessionActions(context),
      ...tasks.actions,
      ...createFocusActions(context),
      ...createFriendActions(context),
    };
    this.view = this.buildView();
  }

  // ---- reading -------------------------------------------------------------

  getState = (): AppState => this.state;

  /** Everything but `elapsed`; the same object until another field changes. */
  getView = (): AppStore => this.view;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  // ---- life ----------------------------------------------------------------

  /** Called when the provider mounts; the returned function when it unmounts. */
  mount(): () => void {
    this.alive = true;
    const stopListening = onSessionRefused(() => this.endSession());
    if (!this.started) {
      this.started = true;
      void this.start();
    }
    this.syncFocusClock();
    return () => {
      this.alive = false;
      stopListening();
      this.stopClock();
    };
  }

  private async start(): Promise<void> {
    dropOldDrafts();
    const cached = readCachedUser();
    if (readRefreshToken() === null) {
      writeCachedUser(null);
      this.set({ ready: true });
      return;
    }
    const renewed = await refreshSession();
    if (!this.alive) return;
    if (!renewed) {
      writeCachedUser(null);
      this.set({ ready: true });
      return;
    }
    this.set({ user: cached, ready: true });
  }

  // ---- writing -------------------------------------------------------------

  private buildView(): AppStore {
    const { elapsed: _elapsed, ...fields } = this.state;
    return { ...fields, ...this.actions };
  }

  private set(patch: Partial<AppState>): void {
    const prev = this.state;
    const next: AppState = { ...prev, ...patch };
    if (next.user !== prev.user) {
      if (next.user) setDraftOwner(next.user.id);
      next.signOutHold = 0;
      next.consent = next.user ? readFlag(consentKey(next.user.id)) : false;
      next.tzConfirmed = next.user ? readFlag(timezoneKey(next.user.id)) : false;
    }
    let changed = false;
    let viewChanged = false;
    for (const key of Object.keys(next) as (keyof AppState)[]) {
      if (Object.is(prev[key], next[key])) continue;
      changed = true;
      if (key !== "elapsed") viewChanged = true;
    }
    if (!changed) return;
    this.state = next;
    if (viewChanged) this.view = this.buildView();
    for (const listener of [...this.listeners]) listener();

    if (next.session !== prev.session) this.syncFocusClock();
    if ((next.user !== prev.user || next.consent !== prev.consent) && this.isSetUp()) this.startLoads();
  }

  /** Applies a patch only when the user it was loaded for is still signed in. */
  private forEpoch(epoch: number, patch: () => Partial<AppState>): void {
    if (epoch === this.userEpoch) this.set(patch());
  }

  private signOutLocally(): void {
    clearTokens();
    writeCachedUser(null);
    this.userEpoch += 1;
    this.set(signedOutFields());
  }

  /**
   * The service refused to renew the session: the user is signed out here.
   * What the editors hold stays on the device as this user's drafts (their
   * owner stays), so signing in again as the same user brings it back.
   */
  private endSession(): void {
    if (!this.state.user) return;
    writeCachedUser(null);
    this.userEpoch += 1;
    this.set({ ...signedOutFields(), sessionEnded: true });
  }

  // ---- loads -----------------------------------------------------------------

  private isSetUp(): boolean {
    const { user, consent } = this.state;
    return !!user && consent && !!user.username;
  }

  /** Runs a load, known by `key` while it runs. */
  private tracked(key: string, load: () => Promise<void>): Promise<void> {
    const promise = load();
    this.running.set(key, promise);
    const forget = () => {
      if (this.running.get(key) === promise) this.running.delete(key);
    };
    promise.then(forget, forget);
    return promise;
  }

  /** Waits for the running load of `key`, if any, then loads again only when `missing` still holds. */
  private async ensure(key: string, missing: () => boolean, load: () => Promise<void>): Promise<void> {
    const running = this.running.get(key);
    if (running) await running.catch(() => undefined);
    if (missing()) await load();
  }

  /** The five loads of a signed-in, set-up user; each failure is ignored. */
  private startLoads(): void {
    const user = this.state.user;
    if (!user) return;
    const ignore = () => undefined;
    void this.actions.refreshTasks(todayInZone(user.timezone)).catch(ignore);
    void this.actions.refreshUndated().catch(ignore);
    void this.loadSharedTasks().catch(ignore);
    void this.actions.refreshFocus().catch(ignore);
    void this.actions.refreshFriends().catch(ignore);
  }

  // ---- focus clock -----------------------------------------------------------

  private stopClock(): void {
    if (this.clock !== null) {
      clearInterval(this.clock);
      this.clock = null;
    }
  }

  /** Runs the one-second clock exactly while a flight is active and the provider lives. */
  private syncFocusClock(): void {
    this.stopClock();
    const session = this.state.session;
    if (!this.alive || !session || session.status !== "active") return;
    const tick = readFocusTick();
    if (!tick || tick.id !== session.id) {
      const seconds = focusElapsedSeconds(session);
      writeFocusTick(session, seconds);
      this.set({ elapsed: seconds });
    }
    this.clock = setInterval(() => {
      this.set({ elapsed: focusElapsedSeconds(session) });
    }, FOCUS_CLOCK_MS);
  }
}
