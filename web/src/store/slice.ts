// What a slice of the store's actions (session, tasks, focus, friends) may do
// with the store: read and change its fields, and tie a reply to the user it
// was asked for. The store (core.ts) hands each slice one of these.
import type { AppState } from "./types";

export interface StoreContext {
  /** The fields as they are now. */
  state(): AppState;
  set(patch: Partial<AppState>): void;
  /** Raised at sign-out, account deletion and an ended session. */
  userEpoch(): number;
  /** Applies a patch only when the user it was loaded for is still signed in. */
  forEpoch(epoch: number, patch: () => Partial<AppState>): void;
  /** Runs a load, known by `key` while it runs. */
  tracked(key: string, load: () => Promise<void>): Promise<void>;
  /** Waits for the running load of `key`, if any, then loads again only when `missing` still holds. */
  ensure(key: string, missing: () => boolean, load: () => Promise<void>): Promise<void>;
  /** Forgets the signed-in user on this device: tokens, cached user and their fields. */
  signOutLocally(): void;
}
