// The store's state and actions, kept outside React. Components read it through
// the hooks in AppProvider.tsx (useSyncExternalStore), so a reader re-renders
// only when the part it reads changes.
import {
  ApiError,
  apiRequest,
  canonicalTimeZone,
  clearTokens,
  deviceTimeZone,
  isRecordId,
  isRegistrationRequired,
  mapFocusSession,
  mapTask,
  mapUser,
  objectItems,
  onSessionRefused,
  readRefreshToken,
  refreshSession,
  saveTokens,
  taskRequestBody,
  todayInZone,
  UNREADABLE_REPLY_MESSAGE,
  type FocusSession,
  type Streak,
  type Task,
  type TaskInput,
  type User,
  type UserLookup,
} from "../api";
import {
  clearLostSave,
  dropOldDrafts,
  flushEditors,
  keptDrafts,
  removeUserDrafts,
  sendKeptDrafts,
  setDraftOwner,
} from "./drafts";
import { TaskReloadError } from "./errors";
import { focusElapsedSeconds } from "./focusClock";
import {
  ONBOARDED_KEY,
  consentKey,
  deviceKey,
  personaKey,
  readCachedUser,
  readDevicePersona,
  readFlag,
  readFocusTick,
  removeFocusTick,
  timezoneKey,
  writeCachedUser,
  writeFocusTick,
} from "./storage";
import type {
  AppActions,
  AppState,
  AppStore,
  DeleteMode,
  FocusParts,
  RequestId,
  TaskStatus,
  UndatedStatus,
} from "./types";

const FOCUS_CLOCK_MS = 1000;

type Wire = Record<string, unknown>;

function isObject(value: unknown): value is Wire {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function notEmpty(value: unknown): boolean {
  return value !== undefined && value !== null && value !== false && value !== 0 && value !== "";
}

/** A list kept as the service sent it, without the items that are no records (null, numbers, texts). */
function listOf<T>(value: unknown): T[] {
  return objectItems(value) as unknown as T[];
}

function mapTasks(value: unknown): Task[] {
  return objectItems(value).map(mapTask);
}

/** The fields that belong to the signed-in user and go when that user leaves. */
function signedOutFields(): Partial<AppState> {
  return {
    user: null,
    signOutHold: 0,
    session: null,
    elapsed: 0,
    undatedTasks: null,
    tasksByDate: {},
    sharedTasks: [],
    streak: null,
    leaderboard: [],
    friends: [],
    incoming: [],
    outgoing: [],
    friendsLoaded: false,
    focusLoaded: false,
    focusParts: initialFocusParts(),
  };
}

function initialFocusParts(): FocusParts {
  const part = { loaded: false, error: null };
  return { active: part, streak: part, leaderboard: part };
}

function failureText(error: unknown): string {
  return error instanceof Error && typeof error.message === "string" ? error.message : "";
}

function initialState(): AppState {
  return {
    ready: false,
    user: null,
    onboarded: readFlag(ONBOARDED_KEY),
    consent: false,
    tzConfirmed: false,
    busy: false,
    notice: null,
    sessionEnded: false,
    signOutHold: 0,
    tasksByDate: {},
    sharedTasks: [],
    undatedTasks: null,
    session: null,
    elapsed: 0,
    streak: null,
    leaderboard: [],
    friends: [],
    incoming: [],
    outgoing: [],
    friendsLoaded: false,
    focusLoaded: false,
    focusParts: initialFocusParts(),
  };
}

export class AppStoreCore {
  private state: AppState = initialState();
  private view: AppStore;
  private readonly listeners = new Set<() => void>();

  /** Mounted in an AppProvider; the clock and the start sequence need it. */
  private alive = false;
  private started = false;
  private clock: ReturnType<typeof setInterval> | null = null;

  /** How many times sign-out has stopped to ask; each stop gets a number of its own. */
  private signOutAsks = 0;

  private undatedStatus: UndatedStatus = "open";
  private undatedCounter = 0;
  /**
   * Raised at sign-out and account deletion. A reply to a request sent for the
   * previous user is dropped when it arrives after that, so it cannot fill the
   * emptied lists again.
   */
  private userEpoch = 0;

  /** The loads running now, by what they load ("friends", "focus", "tasks:<date>"). */
  private readonly running = new Map<string, Promise<void>>();

  readonly actions: AppActions;

  constructor() {
    this.actions = this.createActions();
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

  /** A per-user flag was written: read consent and the zone confirmation again. */
  private rereadFlags(): void {
    const user = this.state.user;
    if (!user) return;
    this.set({ consent: readFlag(consentKey(user.id)), tzConfirmed: readFlag(timezoneKey(user.id)) });
  }

  private setUser(user: User): void {
    writeCachedUser(user);
    this.set({ user });
  }

  /** Applies a patch only when the user it was loaded for is still signed in. */
  private forEpoch(epoch: number, patch: () => Partial<AppState>): void {
    if (epoch === this.userEpoch) this.set(patch());
  }

  private signOutLocally(): void {
    clearTokens();
    writeCachedUser(null);
    this.userEpoch += 1;
    this.undatedCounter += 1;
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
    this.undatedCounter += 1;
    this.set({ ...signedOutFields(), sessionEnded: true });
  }

  // ---- sign-in ---------------------------------------------------------------

  private isSetUp(): boolean {
    const { user, consent } = this.state;
    return !!user && consent && !!user.username;
  }

  /**
   * A sign-in counts only when its reply carries both tokens and a user record
   * with an id. Anything less (an empty body, `data` null, a text) is a failed
   * sign-in: nothing is stored, and the error has no text of its own, so the
   * screen shows its own failure sentence.
   */
  private storeSession(reply: unknown): void {
    const r = isObject(reply) ? reply : {};
    const token = (value: unknown) => typeof value === "string" && value !== "";
    const wireUser = isObject(r.user) ? r.user : null;
    const id = wireUser ? mapUser(wireUser).id : 0;
    if (!token(r.accessToken) || !token(r.refreshToken) || id === 0) throw new ApiError("", 200);
    saveTokens(r.accessToken, r.refreshToken);
    this.set({ sessionEnded: false });
    let user = mapUser(r.user);
    const persona = readDevicePersona(user.id);
    if (persona !== null) user = { ...user, personaId: persona };
    this.setUser(user);
  }

  private async whileBusy<T>(run: () => Promise<T>): Promise<T> {
    this.set({ busy: true });
    try {
      return await run();
    } finally {
      this.set({ busy: false });
    }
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

  private async loadSharedTasks(): Promise<void> {
    const epoch = this.userEpoch;
    const reply = await apiRequest("/tasks/shared");
    this.forEpoch(epoch, () => ({ sharedTasks: mapTasks(reply) }));
  }

  /** The patch that records one focus load's outcome; `focusLoaded` once all three have loaded. */
  private focusPart(name: keyof FocusParts, succeeded: boolean, error: string | null): Partial<AppState> {
    const previous = this.state.focusParts;
    const parts: FocusParts = { ...previous, [name]: { loaded: previous[name].loaded || succeeded, error } };
    return { focusParts: parts, focusLoaded: parts.active.loaded && parts.streak.loaded && parts.leaderboard.loaded };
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

  // ---- actions ---------------------------------------------------------------

  private createActions(): AppActions {
    const store = this;
    const actions: AppActions = {
      completeOnboarding() {
        localStorage.setItem(ONBOARDED_KEY, "1");
        store.set({ onboarded: true });
      },
      acceptConsent() {
        const user = store.state.user;
        if (!user) return;
        localStorage.setItem(consentKey(user.id), "1");
        store.rereadFlags();
      },
      confirmTimezone() {
        const user = store.state.user;
        if (!user) return;
        localStorage.setItem(timezoneKey(user.id), "1");
        store.rereadFlags();
      },
      notify(text) {
        store.set({ notice: text });
      },
      dismissNotice() {
        store.set({ notice: null });
      },

      login(email, password) {
        return store.whileBusy(async () => {
          const device = localStorage.getItem(deviceKey(email));
          const body = device ? { email, password, device_token: device } : { email, password };
          const reply = await apiRequest("/auth/login", { body, auth: false });
          store.storeSession(reply);
          const given = isObject(reply) ? reply.device_token : undefined;
          if (typeof given === "string" && given !== "") localStorage.setItem(deviceKey(email), given);
        });
      },
      register(input) {
        return store.whileBusy(async () => {
          await apiRequest("/auth/register", {
            body: {
              first_name: input.firstName,
              last_name: input.lastName,
              email: input.email,
              password: input.password,
              username: input.username,
              timezone: input.timezone,
            },
            auth: false,
          });
          await actions.login(input.email, input.password);
        });
      },
      loginWithIdToken(provider, idToken, profile) {
        return store.whileBusy(async () => {
          const body: Wire = { idToken, timezone: deviceTimeZone() };
          if (profile?.firstName) body.first_name = profile.firstName;
          if (profile?.lastName) body.last_name = profile.lastName;
          try {
            const reply = await apiRequest(`/auth/${provider}-login`, { body, auth: false });
            store.storeSession(reply);
            return "ok" as const;
          } catch (error) {
            if (isRegistrationRequired(error)) return "register" as const;
            throw error;
          }
        });
      },
      registerWithIdToken(input) {
        return store.whileBusy(async () => {
          const body: Wire = { idToken: input.idToken, timezone: input.timezone };
          if (input.firstName) body.first_name = input.firstName;
          if (input.lastName) body.last_name = input.lastName;
          const reply = await apiRequest(`/auth/${input.provider}-register`, { body, auth: false });
          store.storeSession(reply);
        });
      },
      async logout(options) {
        const user = store.state.user;
        // What the editors hold goes out first, as when leaving an editor;
        // then the words kept on this device whose editor has gone (a failed
        // save, a new note from before a reload). Words the service still does
        // not hold stop the sign-out, every time, until the user says to sign
        // out anyway; then nothing of this user's writing stays on the device.
        if (!options?.discard && user) {
          const editorsSaved = await flushEditors();
          if (store.state.user !== user) return false;
          await sendKeptDrafts(user.id);
          if (store.state.user !== user) return false;
          if (!editorsSaved || keptDrafts(user.id).length > 0) {
            store.signOutAsks += 1;
            store.set({ signOutHold: store.signOutAsks });
            return false;
          }
        }
        store.set({ signOutHold: 0 });
        setDraftOwner(null);
        if (user) removeUserDrafts(user.id);
        clearLostSave();
        try {
          await apiRequest("/auth/logout", { body: {} });
        } catch {
          // Signing out on this device does not depend on the service.
        }
        store.signOutLocally();
        return true;
      },
      releaseSignOut() {
        store.set({ signOutHold: 0 });
      },
      async claimUsername(username) {
        const reply = await apiRequest("/auth/username", { method: "PUT", body: { username } });
        const current = store.state.user;
        const replyUser = isObject(reply) ? reply.user : undefined;
        let user: User;
        if (replyUser !== undefined && replyUser !== null) user = mapUser(replyUser);
        else if (current) user = mapUser({ ...current, username });
        else return;
        store.setUser({ ...user, username: user.username ?? username });
      },
      async updateName(firstName, lastName) {
        await apiRequest("/auth/name", { method: "PUT", body: { first_name: firstName, last_name: lastName } });
        const user = store.state.user;
        if (user) store.setUser({ ...user, firstName, lastName });
      },
      async updateTimezone(zone) {
        const timezone = canonicalTimeZone(zone);
        try {
          await apiRequest("/auth/timezone", { method: "PUT", body: { timezone } });
        } catch (error) {
          if (!(error instanceof ApiError && error.status === 404)) throw error;
          store.set({ notice: "Timezone saved on this device. The server does not store it yet." });
        }
        const user = store.state.user;
        if (!user) return;
        store.setUser({ ...user, timezone });
        actions.confirmTimezone();
      },
      async updatePersona(personaId) {
        try {
          await apiRequest("/auth/persona", { method: "PUT", body: { persona_id: personaId } });
        } catch (error) {
          if (!(error instanceof ApiError && error.status === 404)) throw error;
          store.set({ notice: "Persona saved on this device." });
        }
        const user = store.state.user;
        if (!user) return;
        localStorage.setItem(personaKey(user.id), String(personaId));
        store.setUser({ ...user, personaId });
      },
      async sendOtp(phoneNumber) {
        await apiRequest("/auth/phone/send-otp", { body: { phone_number: phoneNumber }, auth: false });
      },
      async verifyOtp(phoneNumber, code) {
        const reply = await apiRequest("/auth/phone/verify-otp", {
          body: { phone_number: phoneNumber, otp_code: code },
          auth: false,
        });
        const token = isObject(reply) ? reply.phone_verification_token : undefined;
        if (!notEmpty(token)) throw new ApiError("Verification token missing", 500);
        return String(token);
      },
      async updatePhone(phoneNumber, verificationToken) {
        const reply = await apiRequest("/auth/phone", {
          method: "PUT",
          body: { phone_number: phoneNumber, phone_verification_token: verificationToken },
        });
        const replyUser = isObject(reply) ? reply.user : undefined;
        const current = store.state.user;
        if (replyUser !== undefined && replyUser !== null) store.setUser(mapUser(replyUser));
        else if (current) store.setUser(mapUser(current));
      },
      async forgotPassword(email) {
        const reply = await apiRequest("/auth/forgot-password", { body: { email }, auth: false });
        if (!isObject(reply) || reply.sent !== true) {
          throw new ApiError("We could not send a reset code for this email.", 400);
        }
        return notEmpty(reply.phone_hint) ? String(reply.phone_hint) : "the phone on this account";
      },
      async resetPassword(email, code, password) {
        await apiRequest("/auth/reset-password", { body: { email, otp_code: code, password }, auth: false });
      },
      async deleteAccount() {
        await apiRequest("/auth/account", { method: "DELETE" });
        const user = store.state.user;
        setDraftOwner(null);
        if (user) removeUserDrafts(user.id);
        store.signOutLocally();
      },
      async clearMemory() {
        await apiRequest("/privacy/memory", { method: "DELETE" });
        store.set({ notice: "AI memory cleared." });
      },

      refreshTasks(date) {
        return store.tracked(`tasks:${date}`, async () => {
          const epoch = store.userEpoch;
          const reply = await apiRequest(`/tasks/by-date?date=${date}`);
          store.forEpoch(epoch, () => ({ tasksByDate: { ...store.state.tasksByDate, [date]: mapTasks(reply) } }));
        });
      },
      ensureTasks(date) {
        return store.ensure(
          `tasks:${date}`,
          () => !Object.prototype.hasOwnProperty.call(store.state.tasksByDate, date),
          () => actions.refreshTasks(date),
        );
      },
      async refreshUndated(status?: UndatedStatus) {
        const wanted = status ?? store.undatedStatus;
        store.undatedStatus = wanted;
        const mine = ++store.undatedCounter;
        const reply = await apiRequest(`/tasks/undated?status=${wanted}`);
        if (mine !== store.undatedCounter) return;
        store.set({ undatedTasks: mapTasks(reply) });
      },
      async saveTask(input: TaskInput, occurrenceId?: string | null) {
        const body = taskRequestBody(input);
        let oldDate: string | null = null;
        if (occurrenceId) {
          for (const list of Object.values(store.state.tasksByDate)) {
            const found = list.find((task) => task.id === occurrenceId);
            if (found) {
              oldDate = found.dueDate;
              break;
            }
          }
        }
        const reply = occurrenceId
          ? await apiRequest(`/tasks/${occurrenceId}`, { method: "PUT", body })
          : await apiRequest("/tasks", { method: "POST", body });
        const newDate = input.dueDate || todayInZone(store.state.user?.timezone);
        const reloads: Promise<unknown>[] = [actions.refreshTasks(newDate)];
        if (oldDate && oldDate !== newDate) reloads.push(actions.refreshTasks(oldDate));
        reloads.push(actions.refreshUndated().catch(() => undefined));
        const saved = isObject(reply) && isRecordId(reply.id) ? mapTask(reply) : null;
        const outcomes = await Promise.allSettled(reloads);
        const failed = outcomes.find((o): o is PromiseRejectedResult => o.status === "rejected");
        // The write stands; only the lists are stale. Say so in a way a caller
        // can tell from a refused write, so it does not write a second time.
        if (failed) throw new TaskReloadError(failed.reason, saved);
        // A success that carries no task is no save a screen may count on.
        if (saved === null) throw new ApiError(UNREADABLE_REPLY_MESSAGE, 200, reply);
        return saved;
      },
      async setTaskStatus(task: Task, status: TaskStatus) {
        const body = taskRequestBody({ ...task, status });
        await apiRequest(`/tasks/${task.id}`, { method: "PUT", body });
        await store.reloadTaskList(task);
      },
      async deleteTask(task: Task, mode: DeleteMode) {
        const date = task.dueDate ? `&due_date=${task.dueDate}` : "";
        await apiRequest(`/tasks/${task.id}?mode=${mode}${date}`, { method: "DELETE" });
        try {
          await store.reloadTaskList(task);
          await store.loadSharedTasks();
        } catch (error) {
          throw new TaskReloadError(error);
        }
      },

      ensureFocus() {
        return store.ensure("focus", () => !store.state.focusLoaded, () => actions.refreshFocus());
      },
      refreshFocus() {
        // The three loads stand on their own: a flight in progress shows as
        // soon as its own load answers, whatever the streak and the
        // leaderboard do. The first failure is raised once all have settled.
        return store.tracked("focus", async () => {
          const epoch = store.userEpoch;
          const load = async (name: keyof FocusParts, path: string, apply: (reply: unknown) => Partial<AppState>) => {
            let reply: unknown;
            try {
              reply = await apiRequest(path);
            } catch (error) {
              store.forEpoch(epoch, () => store.focusPart(name, false, failureText(error)));
              throw error;
            }
            store.forEpoch(epoch, () => ({ ...apply(reply), ...store.focusPart(name, true, null) }));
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
        const epoch = store.userEpoch;
        const reply = await apiRequest("/focus-sessions", { method: "POST", body });
        const session = mapFocusSession(reply);
        const elapsed = focusElapsedSeconds(session);
        if (epoch !== store.userEpoch) return;
        writeFocusTick(session, 0);
        store.set({ session, elapsed });
      },
      async pauseFocus() {
        const session = store.state.session;
        if (!session) return;
        const epoch = store.userEpoch;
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
        const session = store.state.session;
        if (!session) return;
        const epoch = store.userEpoch;
        const reply = await apiRequest(`/focus-sessions/${session.id}/resume`, {
          method: "PATCH",
          body: { activeElapsedSeconds: session.elapsedSeconds },
        });
        const running: FocusSession | null = mapFocusSession(reply);
        const seconds = running ? running.elapsedSeconds : 0;
        if (epoch !== store.userEpoch) return;
        writeFocusTick(running, seconds);
        store.set({ session: running, elapsed: seconds });
      },
      async stopFocus(maxSeconds?: number) {
        const session = store.state.session;
        if (!session) return;
        const epoch = store.userEpoch;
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
        const epoch = store.userEpoch;
        const reply = await apiRequest("/focus-sessions/streak/annual-leave", { body: { date, use: true } });
        store.forEpoch(epoch, () => ({ streak: (isObject(reply) ? reply : null) as Streak | null }));
      },

      refreshFriends() {
        return store.tracked("friends", async () => {
          const epoch = store.userEpoch;
          const [friends, incoming, outgoing] = await Promise.all([
            apiRequest("/friends"),
            apiRequest("/friends/requests/incoming"),
            apiRequest("/friends/requests/outgoing"),
          ]);
          store.forEpoch(epoch, () => ({
            friends: listOf(friends),
            incoming: listOf(incoming),
            outgoing: listOf(outgoing),
            friendsLoaded: true,
          }));
        });
      },
      ensureFriends() {
        return store.ensure("friends", () => !store.state.friendsLoaded, () => actions.refreshFriends());
      },
      async lookupFriend(username) {
        return (await apiRequest("/friends/lookup", { body: { username } })) as UserLookup;
      },
      async sendFriendRequest(username) {
        await apiRequest("/friends/requests", { body: { username } });
        await actions.refreshFriends();
      },
      async acceptRequest(id: RequestId) {
        await apiRequest(`/friends/requests/${id}/accept`, { method: "PATCH", body: {} });
        await actions.refreshFriends();
      },
      async rejectRequest(id: RequestId) {
        await apiRequest(`/friends/requests/${id}/reject`, { method: "PATCH", body: {} });
        await actions.refreshFriends();
      },
      async cancelRequest(id: RequestId) {
        await apiRequest(`/friends/requests/${id}`, { method: "DELETE" });
        await actions.refreshFriends();
      },
      async unfriend(userId: RequestId) {
        await apiRequest(`/friends/${userId}`, { method: "DELETE" });
        await actions.refreshFriends();
      },
    };
    return actions;
  }

  /** After a change to one task: its date, or the undated list (silently). */
  private async reloadTaskList(task: Task): Promise<void> {
    if (task.dueDate) await this.actions.refreshTasks(task.dueDate);
    else await this.actions.refreshUndated().catch(() => undefined);
  }
}
