import { useCallback, useEffect, useRef, useState } from "react";
import { errorText } from "../../ui";

/** The page's actions; each shows its busy state, error and "Saved" mark in its own section. */
export type ActionKey = "name" | "tz" | "otp" | "phone" | "persona" | "entities" | "memory" | "delete";

/** How long "Saved" stays after the last change of the saved key. */
export const SAVED_MARK_MS = 2500;

export interface ActionRunner {
  /** True while an action of this key runs. */
  isBusy: (key: ActionKey) => boolean;
  errors: Partial<Record<ActionKey, string>>;
  /** The key of the last action that succeeded, until the mark times out. */
  saved: ActionKey | null;
  /** Runs the work under the key; resolves to whether it succeeded. */
  run: (key: ActionKey, work: () => Promise<unknown>, fallback: string) => Promise<boolean>;
  setError: (key: ActionKey, text: string | null) => void;
}

/**
 * Runs the page's actions. Each key stays busy until its own call ends, so
 * two overlapping actions never free each other's controls mid-request.
 */
export function useActionRunner(): ActionRunner {
  const [running, setRunning] = useState<ReadonlyMap<ActionKey, number>>(new Map());
  const [errors, setErrors] = useState<Partial<Record<ActionKey, string>>>({});
  const [saved, setSaved] = useState<ActionKey | null>(null);
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  // The mark goes 2500 ms after the saved key last changed; the same key
  // succeeding again while it shows does not restart it.
  useEffect(() => {
    if (saved === null) return;
    const timer = setTimeout(() => setSaved(null), SAVED_MARK_MS);
    return () => clearTimeout(timer);
  }, [saved]);

  const setError = useCallback((key: ActionKey, text: string | null) => {
    setErrors((current) => {
      const next = { ...current };
      if (text === null) delete next[key];
      else next[key] = text;
      return next;
    });
  }, []);

  const count = (key: ActionKey, delta: number) =>
    setRunning((current) => {
      const next = new Map(current);
      const n = (next.get(key) ?? 0) + delta;
      if (n > 0) next.set(key, n);
      else next.delete(key);
      return next;
    });

  const run = useCallback(
    async (key: ActionKey, work: () => Promise<unknown>, fallback: string) => {
      count(key, 1);
      setError(key, null);
      try {
        await work();
        if (alive.current) setSaved(key);
        return true;
      } catch (error) {
        if (alive.current) setError(key, errorText(error, fallback));
        return false;
      } finally {
        if (alive.current) count(key, -1);
      }
    },
    [setError],
  );

  const isBusy = useCallback((key: ActionKey) => running.has(key), [running]);

  return { isBusy, errors, saved, run, setError };
}
