// A stand-in store for the screens' component tests: the real hooks' shape,
// with fields a test sets directly and actions that record their calls.
import { useSyncExternalStore } from "react";
import { act } from "@testing-library/react";
import { vi } from "vitest";
import { mapFocusSession, mapUser, type FocusSession, type FriendRequest, type User } from "../../src/api";
import type { AppState, AppStore } from "../../src/store";
import { setDraftOwner } from "../../src/store/drafts";
import { initialState } from "../../src/store/state";
import { findLoadedTask } from "../../src/store/tasks";

type AppStoreActions = Pick<
  AppStore,
  | "logout"
  | "releaseSignOut"
  | "dismissNotice"
  | "notify"
  | "refreshTasks"
  | "ensureTasks"
  | "ensureFocus"
  | "ensureFriends"
  | "refreshUndated"
  | "loadedTask"
  | "setTaskStatus"
  | "saveTask"
  | "deleteTask"
  | "useAnnualLeave"
  | "refreshFocus"
  | "refreshFriends"
  | "lookupFriend"
  | "sendFriendRequest"
  | "acceptRequest"
  | "rejectRequest"
  | "cancelRequest"
  | "unfriend"
  | "updateName"
  | "claimUsername"
  | "updateTimezone"
  | "updatePersona"
  | "sendOtp"
  | "verifyOtp"
  | "updatePhone"
  | "clearMemory"
  | "deleteAccount"
>;

const listeners = new Set<() => void>();
let state: AppStore;
let elapsed = 0;

function initial(): AppStore {
  // The real store's fields before its start, as the screens meet them once
  // it has started: a signed-out user who has seen the intro, no flight and
  // nothing loaded.
  const { elapsed: _elapsed, ...fields }: AppState = { ...initialState(), ready: true, onboarded: true, tzConfirmed: true };
  const actions: AppStoreActions = {
    logout: vi.fn(async () => true),
    releaseSignOut: vi.fn(() => setStore({ signOutHold: 0 })),
    dismissNotice: vi.fn(),
    notify: vi.fn(),
    // The pages' loads and task actions succeed and change nothing unless a test says otherwise.
    refreshTasks: vi.fn(async () => {}),
    refreshUndated: vi.fn(async () => {}),
    // Nothing loads in the stand-in: the lists hold what a test set.
    loadedTask: vi.fn(async (id: string) => findLoadedTask(state, id)),
    setTaskStatus: vi.fn(async () => {}),
    saveTask: vi.fn(async () => null),
    deleteTask: vi.fn(async () => {}),
    useAnnualLeave: vi.fn(async () => {}),
    // The loads succeed without changing the lists; a lookup finds a stranger.
    refreshFocus: vi.fn(async () => {}),
    refreshFriends: vi.fn(async () => {}),
    // A page's first loads ask through the refreshers above when nothing is loaded yet.
    ensureTasks: vi.fn(async (date: string) => {
      if (!Object.prototype.hasOwnProperty.call(state.tasksByDate, date)) await state.refreshTasks(date);
    }),
    ensureFocus: vi.fn(async () => {
      if (!state.focusLoaded) await state.refreshFocus();
    }),
    ensureFriends: vi.fn(async () => {
      if (!state.friendsLoaded) await state.refreshFriends();
    }),
    lookupFriend: vi.fn(async (username: string) => ({ firstName: "", lastName: "", username, relationship: "none" })),
    sendFriendRequest: vi.fn(async () => {}),
    acceptRequest: vi.fn(async () => {}),
    rejectRequest: vi.fn(async () => {}),
    cancelRequest: vi.fn(async () => {}),
    unfriend: vi.fn(async () => {}),
    // The profile's account actions succeed without changing the user unless a test says otherwise.
    updateName: vi.fn(async () => {}),
    claimUsername: vi.fn(async () => {}),
    updateTimezone: vi.fn(async () => {}),
    updatePersona: vi.fn(async () => {}),
    sendOtp: vi.fn(async () => {}),
    verifyOtp: vi.fn(async () => "phone-token"),
    updatePhone: vi.fn(async () => {}),
    clearMemory: vi.fn(async () => {}),
    deleteAccount: vi.fn(async () => {}),
  };
  return { ...fields, ...actions } as unknown as AppStore;
}

function emit() {
  act(() => listeners.forEach((listener) => listener()));
}

function subscribe(listener: () => void) {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function resetStore(patch: Partial<AppStore> = {}) {
  state = { ...initial(), ...patch };
  // As the real store does: the signed-in user's drafts may be written.
  setDraftOwner(state.user ? state.user.id : null);
  elapsed = 0;
}

export function setStore(patch: Partial<AppStore>) {
  state = { ...state, ...patch };
  emit();
}

export function setElapsed(seconds: number) {
  elapsed = seconds;
  emit();
}

export function store(): AppStore {
  return state;
}

export function useFakeApp(): AppStore {
  return useSyncExternalStore(subscribe, () => state);
}

export function useFakeElapsed(): number {
  return useSyncExternalStore(subscribe, () => elapsed);
}

export function makeUser(fields: Record<string, unknown> = {}): User {
  return mapUser({
    id: 7,
    first_name: "Ada",
    last_name: "Lovelace",
    email: "ada@example.com",
    username: "ada",
    timezone: "Europe/London",
    ...fields,
  });
}

export function makeSession(fields: Record<string, unknown> = {}): FocusSession {
  const session = mapFocusSession({
    id: 11,
    taskTitle: "Draft the brief",
    status: "active",
    elapsedSeconds: 0,
    plannedDurationSeconds: 1500,
    ...fields,
  });
  if (!session) throw new Error("bad session fixture");
  return session;
}

export function requests(count: number): FriendRequest[] {
  return Array.from({ length: count }, (_, i) => ({ id: i + 1 }) as unknown as FriendRequest);
}

/** A user who has finished the first-run steps. */
export function setUpUser(patch: Partial<AppStore> = {}) {
  resetStore({ user: makeUser(), consent: true, ...patch });
}

resetStore();
