import { createContext, useContext, useEffect, useRef, useState, useSyncExternalStore, type ReactNode } from "react";
import { fullName, isPlaceholderName, type User } from "../api";
import { AppStoreCore } from "./core";
import type { AppActions, AppState, AppStore } from "./types";

// How to read the store without paying for the focus clock:
//
// - `useApp()` returns every field except `elapsed`, plus the actions. The
//   object stays the same while only `elapsed` changes, so the frame and the
//   pages that call it do not re-render on the clock's one-second tick.
// - `useElapsed()` returns `elapsed` for the few components that show the live
//   clock (the focus page, the frame's focus indicator). Keep it in a small
//   leaf component so that only that leaf re-renders each second.
// - `useAppSelector(select)` reads one slice of the whole state (elapsed
//   included) and re-renders only when that slice changes; `useAppActions()`
//   returns the actions alone and never re-renders.

const AppContext = createContext<AppStoreCore | null>(null);

export function AppProvider({ children }: { children?: ReactNode }) {
  const [store] = useState(() => new AppStoreCore());
  useEffect(() => store.mount(), [store]);
  return <AppContext.Provider value={store}>{children}</AppContext.Provider>;
}

function useStoreCore(): AppStoreCore {
  const store = useContext(AppContext);
  if (!store) throw new Error("useApp must be used inside AppProvider");
  return store;
}

/** The store's fields (all but `elapsed`) and its actions. */
export function useApp(): AppStore {
  const store = useStoreCore();
  return useSyncExternalStore(store.subscribe, store.getView, store.getView);
}

/** The live focused seconds of the running flight; re-renders every second while it runs. */
export function useElapsed(): number {
  return useAppSelector(selectElapsed);
}

function selectElapsed(state: AppState): number {
  return state.elapsed;
}

/**
 * One slice of the store. The component re-renders only when the selected value
 * changes (by `isEqual`, `Object.is` by default). Select fields or plain values;
 * a selector that builds a new object each time needs an `isEqual`.
 */
export function useAppSelector<T>(select: (state: AppState) => T, isEqual: (a: T, b: T) => boolean = Object.is): T {
  const store = useStoreCore();
  const last = useRef<{ state: AppState; value: T } | null>(null);
  const getSnapshot = (): T => {
    const state = store.getState();
    const previous = last.current;
    if (previous && previous.state === state) return previous.value;
    const value = select(state);
    if (previous && isEqual(previous.value, value)) {
      last.current = { state, value: previous.value };
      return previous.value;
    }
    last.current = { state, value };
    return value;
  };
  return useSyncExternalStore(store.subscribe, getSnapshot, getSnapshot);
}

/** The actions alone; their identities never change. */
export function useAppActions(): AppActions {
  return useStoreCore().actions;
}

/** The signed-in frame asks for a name while the user's full name is a placeholder. */
export function needsName(user: User | null | undefined): boolean {
  return !!user && isPlaceholderName(fullName(user.firstName, user.lastName));
}
