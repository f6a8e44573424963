// The store's fields when it starts, and those a user takes along when leaving.
import { ONBOARDED_KEY, readFlag } from "./storage";
import type { AppState, FocusParts } from "./types";

export function initialFocusParts(): FocusParts {
  const part = { loaded: false, error: null };
  return { active: part, streak: part, leaderboard: part };
}

/** The fields that belong to the signed-in user and go when that user leaves. */
export function signedOutFields(): Partial<AppState> {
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

/** Every field as the store has it before its start sequence. */
export function initialState(): AppState {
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
