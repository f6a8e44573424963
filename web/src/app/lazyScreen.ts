// Screens that come in files of their own. The start carries only the store,
// the frame, the sign-in pages and home; every other screen's file is fetched
// when the page first needs it or, at the latest, in the background once the
// first screen is drawn and the page is idle (`preloadScreens`).
import { createElement, type ComponentType, type FunctionComponent } from "react";

export interface LazyScreen<P extends object = object> extends FunctionComponent<P> {
  /** Fetches the screen's file (once); resolves when the screen can render. */
  load(): Promise<unknown>;
  /** Whether the screen can render at once: its file is in, or its last fetch failed (the render shows that). */
  settled(): boolean;
  /** Forgets a failed fetch, so the next render or `load` fetches the file afresh. */
  forgetFailure(): void;
}

const screens: LazyScreen<never>[] = [];

/**
 * A screen whose component comes from `loader` (a dynamic import). Once its
 * file is in it renders like the component itself; before that it suspends,
 * but the routes wait for `load` before they show it, so that is the rare
 * case of a render that starts before its file (a retry after a failure).
 */
export function lazyScreen<P extends object>(name: string, loader: () => Promise<ComponentType<P>>): LazyScreen<P> {
  let component: ComponentType<P> | null = null;
  let pending: Promise<ComponentType<P>> | null = null;
  let failure: { error: unknown } | null = null;

  const load = (): Promise<ComponentType<P>> => {
    if (!pending) {
      failure = null;
      pending = loader().then(
        (loaded) => (component = loaded),
        (error: unknown) => {
          failure = { error };
          pending = null;
          throw error;
        },
      );
    }
    return pending;
  };

  const Screen = ((props: P) => {
    if (component) return createElement(component, props);
    // Shown by the screen's error boundary until its "Try again" (or a move to
    // another screen) forgets it.
    if (failure) throw failure.error;
    // Suspends as React's own lazy components do, until the file is in.
    throw load();
  }) as LazyScreen<P>;
  Screen.displayName = name;
  Screen.load = () => load();
  Screen.settled = () => component !== null || failure !== null;
  Screen.forgetFailure = () => {
    failure = null;
  };
  screens.push(Screen as LazyScreen<never>);
  return Screen;
}

/** Lets every screen whose file failed fetch it again when next shown. */
export function forgetFailedScreens(): void {
  for (const screen of screens) screen.forgetFailure();
}

export function isLazyScreen(type: unknown): type is LazyScreen {
  return screens.includes(type as LazyScreen<never>);
}

type IdleScheduler = (run: () => void) => () => void;

// A page without idle callbacks (this engine's, until recently) waits a
// moment after the first screen instead: long enough for its requests and
// their paint, short enough that a first click finds the files in.
const AFTER_FIRST_SCREEN_MS = 300;

const whenIdle: IdleScheduler = (run) => {
  if (typeof window.requestIdleCallback === "function") {
    const id = window.requestIdleCallback(run, { timeout: 2000 });
    return () => window.cancelIdleCallback(id);
  }
  const id = window.setTimeout(run, AFTER_FIRST_SCREEN_MS);
  return () => window.clearTimeout(id);
};

/**
 * Fetches every screen's file, one at a time, each when the page is idle.
 * A file that fails is left for the screen's own visit. Returns a stop.
 */
export function preloadScreens(schedule: IdleScheduler = whenIdle): () => void {
  let stopped = false;
  let cancel = () => {};
  const next = (index: number) => {
    const screen = screens.slice(index).find((s) => !s.settled());
    if (stopped || !screen) return;
    cancel = schedule(() => {
      if (stopped) return;
      const rest = screens.indexOf(screen) + 1;
      screen.load().then(
        () => next(rest),
        () => next(rest),
      );
    });
  };
  next(0);
  return () => {
    stopped = true;
    cancel();
  };
}

/** Every screen's file, now (tests that stand in for a page after its idle fetch). */
export function loadAllScreens(): Promise<unknown> {
  return Promise.all(screens.map((screen) => screen.load()));
}
