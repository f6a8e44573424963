// The store's keys in the page's local storage.
import { mapUser, type FocusSession, type User } from "../api";

export const USER_KEY = "tolvar.user";
export const ONBOARDED_KEY = "tolvar.onboarded";
export const FOCUS_TICK_KEY = "tolvar.focus.tick";
export const consentKey = (userId: number) => `tolvar.consent.${userId}`;
export const timezoneKey = (userId: number) => `tolvar.tz.${userId}`;
export const personaKey = (userId: number) => `tolvar.persona.${userId}`;
/**
 * The token the service gave this device when it last signed in to an
 * account: with it, this device's sign-in goes through while someone else's
 * guesses at the account are being slowed down.
 */
export const deviceKey = (email: string) => `tolvar.device.${email.trim().toLowerCase()}`;

/** Lets the focus clock continue across reloads of the page. */
export interface FocusTick {
  /** The focus session it belongs to. */
  id: number;
  /** Focused seconds counted at the moment `at`. */
  elapsed: number;
  /** That moment, in milliseconds since the Unix epoch (device clock). */
  at: number;
}

function parseJson(text: string | null): unknown {
  if (text === null) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

/** The cached User, or null when the key is absent or its text is not JSON. */
export function readCachedUser(): User | null {
  const value = parseJson(localStorage.getItem(USER_KEY));
  // A cached value that is not a record (for example "null") names nobody.
  return typeof value === "object" && value !== null && !Array.isArray(value) ? mapUser(value) : null;
}

export function writeCachedUser(user: User | null): void {
  if (user) localStorage.setItem(USER_KEY, JSON.stringify(user));
  else localStorage.removeItem(USER_KEY);
}

export function readFocusTick(): FocusTick | null {
  const value = parseJson(localStorage.getItem(FOCUS_TICK_KEY));
  if (typeof value !== "object" || value === null) return null;
  const { id, elapsed, at } = value as Record<string, unknown>;
  if (typeof id !== "number" || typeof elapsed !== "number" || typeof at !== "number") return null;
  if (!Number.isFinite(elapsed) || !Number.isFinite(at)) return null;
  return { id, elapsed, at };
}

/** Stores a tick for a running flight; removes it for anything else. */
export function writeFocusTick(session: FocusSession | null, elapsed: number): void {
  if (session && session.status === "active") {
    const tick: FocusTick = { id: session.id, elapsed, at: Date.now() };
    localStorage.setItem(FOCUS_TICK_KEY, JSON.stringify(tick));
  } else {
    localStorage.removeItem(FOCUS_TICK_KEY);
  }
}

export function removeFocusTick(): void {
  localStorage.removeItem(FOCUS_TICK_KEY);
}

export function readFlag(key: string): boolean {
  return localStorage.getItem(key) === "1";
}

/** The persona chosen on this device, or null when none (or 0) is stored. */
export function readDevicePersona(userId: number): number | null {
  const text = localStorage.getItem(personaKey(userId));
  if (text === null || text.trim() === "") return null;
  const n = Number(text);
  return Number.isFinite(n) && n !== 0 ? n : null;
}
