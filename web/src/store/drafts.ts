// Unsaved text kept on this device, per user, until a save reaches the
// service. Each draft remembers what the service held when the writing began
// (its base), so an editor restores it silently only while the service still
// holds that base; otherwise the user sees both and chooses.
//
// Also here: the editors' pending saves, which sign-out sends before it
// removes the user's drafts; the senders that save a kept draft without its
// editor (sign-out's "Try again"); and the notice of a save that failed after
// its editor had gone.

export type DraftKind = "journal" | "note";

export interface Draft {
  /** The text as typed. */
  text: string;
  /** The note's title, when the draft is a note's. */
  title?: string;
  /** The journal entry's mood (1–5 or null). */
  mood?: number | null;
  /** A fingerprint of what the service held when the writing began; "" when unknown. */
  base: string;
  /** When the draft was last written (ms since the epoch). */
  at: number;
  /**
   * A create of this (new) record was sent and its answer is not known: it
   * may have reached the service, so whoever saves the draft next looks for
   * it first. `text` and `title` are what that create sent, `at` when.
   */
  unanswered?: { text: string; title?: string; at: number };
}

/** Drafts older than this are dropped when the client starts. */
export const DRAFT_MAX_AGE_MS = 30 * 24 * 60 * 60 * 1000;

const PREFIX: Record<DraftKind, string> = {
  journal: "tolvar.journal-draft.",
  note: "tolvar.note-draft.",
};
const HOME_DRAFT = "tolvar.homeDraft.";

export function draftKey(kind: DraftKind, userId: number | string, id: string | number): string {
  return `${PREFIX[kind]}${userId}.${id}`;
}

/** A short fingerprint of a text (cyrb53); the same text always gives the same value. */
export function fingerprint(text: string): string {
  let h1 = 0xdeadbeef;
  let h2 = 0x41c6ce57;
  for (let i = 0; i < text.length; i += 1) {
    const c = text.charCodeAt(i);
    h1 = Math.imul(h1 ^ c, 2654435761);
    h2 = Math.imul(h2 ^ c, 1597334677);
  }
  h1 = Math.imul(h1 ^ (h1 >>> 16), 2246822507) ^ Math.imul(h2 ^ (h2 >>> 13), 3266489909);
  h2 = Math.imul(h2 ^ (h2 >>> 16), 2246822507) ^ Math.imul(h1 ^ (h1 >>> 13), 3266489909);
  return `${text.length}:${(4294967296 * (2097151 & h2) + (h1 >>> 0)).toString(36)}`;
}

// ---- whose drafts may be written ---------------------------------------------

// The user whose drafts may be written now. Sign-out clears it before it
// removes the drafts, so a save that fails after that leaves nothing behind.
let owner: number | null = null;

export function setDraftOwner(userId: number | null): void {
  // Another user's notice of a lost save is not shown to this one.
  if (userId !== null && userId !== owner) lost = null;
  owner = userId;
}

export function draftOwner(): number | null {
  return owner;
}

// ---- reading and writing -------------------------------------------------------

function storage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

function parse(raw: string | null): Draft | null {
  if (raw === null) return null;
  try {
    const value = JSON.parse(raw) as unknown;
    if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
    const v = value as Record<string, unknown>;
    if (typeof v.text !== "string") return null;
    const draft: Draft = {
      text: v.text,
      base: typeof v.base === "string" ? v.base : "",
      at: typeof v.at === "number" && Number.isFinite(v.at) ? v.at : 0,
    };
    if (typeof v.title === "string") draft.title = v.title;
    if (typeof v.mood === "number" || v.mood === null) draft.mood = v.mood as number | null;
    const u = v.unanswered;
    if (typeof u === "object" && u !== null && !Array.isArray(u)) {
      const w = u as Record<string, unknown>;
      if (typeof w.text === "string" && typeof w.at === "number" && Number.isFinite(w.at)) {
        draft.unanswered = { text: w.text, at: w.at, ...(typeof w.title === "string" ? { title: w.title } : {}) };
      }
    }
    return draft;
  } catch {
    return null;
  }
}

export function readDraft(kind: DraftKind, userId: number | string, id: string | number): Draft | null {
  const store = storage();
  return store ? parse(store.getItem(draftKey(kind, userId, id))) : null;
}

/** Keeps a draft; only for the user whose drafts may be written now. */
export function writeDraft(kind: DraftKind, userId: number, id: string | number, draft: Omit<Draft, "at">): boolean {
  if (owner !== userId) return false;
  try {
    storage()?.setItem(draftKey(kind, userId, id), JSON.stringify({ ...draft, at: Date.now() }));
    return true;
  } catch {
    // Storage full or refused: the editor still holds the words.
    return false;
  }
}

export function removeDraft(kind: DraftKind, userId: number | string, id: string | number): void {
  try {
    storage()?.removeItem(draftKey(kind, userId, id));
  } catch {
    // Nothing to remove where storage is refused.
  }
}

/** This user's drafts of one kind whose ids begin with `idPrefix`, the latest written first. */
export function listDrafts(kind: DraftKind, userId: number | string, idPrefix = ""): { id: string; draft: Draft }[] {
  const store = storage();
  if (!store) return [];
  const prefix = draftKey(kind, userId, idPrefix);
  const start = draftKey(kind, userId, "").length;
  const found: { id: string; draft: Draft }[] = [];
  for (const key of allKeys(store)) {
    if (!key.startsWith(prefix)) continue;
    const draft = parse(store.getItem(key));
    if (draft) found.push({ id: key.slice(start), draft });
  }
  return found.sort((a, b) => b.draft.at - a.draft.at);
}

function allKeys(store: Storage): string[] {
  const keys: string[] = [];
  for (let i = 0; i < store.length; i += 1) {
    const key = store.key(i);
    if (key !== null) keys.push(key);
  }
  return keys;
}

/** Removes every draft of this user, the home capture's included. */
export function removeUserDrafts(userId: number): void {
  const store = storage();
  if (!store) return;
  const mine = [PREFIX.journal, PREFIX.note].map((prefix) => `${prefix}${userId}.`);
  for (const key of allKeys(store)) {
    if (key === `${HOME_DRAFT}${userId}` || mine.some((prefix) => key.startsWith(prefix))) store.removeItem(key);
  }
}

/** Drops drafts not written for a month (and unreadable ones). */
export function dropOldDrafts(now = Date.now()): void {
  const store = storage();
  if (!store) return;
  for (const key of allKeys(store)) {
    if (!key.startsWith(PREFIX.journal) && !key.startsWith(PREFIX.note)) continue;
    const draft = parse(store.getItem(key));
    if (draft === null || (draft.at !== 0 && now - draft.at > DRAFT_MAX_AGE_MS)) store.removeItem(key);
  }
}

// ---- editors' pending saves ----------------------------------------------------

type Flush = () => Promise<unknown>;
/** The draft an open editor owns: its kind and id, or none while it keeps no draft. */
type Claim = () => { kind: DraftKind; id: string } | null;
const flushers = new Map<Flush, Claim | undefined>();
const running = new Set<Promise<unknown>>();

/**
 * An editor on screen offers its save-now, and names the draft it owns (the
 * store leaves that one to it); the returned function withdraws it.
 */
export function registerFlush(flush: Flush, claim?: Claim): () => void {
  flushers.set(flush, claim);
  return () => {
    flushers.delete(flush);
  };
}

/** Records a save until it settles, so sign-out can wait for it. */
export function trackPendingSave(save: Promise<unknown>): void {
  running.add(save);
  const done = () => running.delete(save);
  save.then(done, done);
}

/** A save's outcome counts as failed when it threw or answered false. */
const failed = (result: PromiseSettledResult<unknown>) => result.status === "rejected" || result.value === false;

/**
 * Sends every open editor's unsaved text and waits for every save under way;
 * true when every open editor's save reached the service. (A save whose
 * editor has gone leaves its words as a draft, which `sendKeptDrafts` takes.)
 */
export async function flushEditors(): Promise<boolean> {
  const ok = !(await Promise.allSettled([...flushers.keys()].map((flush) => flush()))).some(failed);
  while (running.size > 0) await Promise.allSettled([...running]);
  return ok;
}

// ---- saving a kept draft without its editor --------------------------------------

/**
 * Saves one kept draft to the service and removes it once the service holds
 * its words; resolves false when it could not (the draft stays).
 */
export type DraftSender = (userId: number, id: string, draft: Draft) => Promise<boolean>;
const senders = new Map<DraftKind, DraftSender>();

/** The way a kind of draft is saved without its editor. */
export function registerDraftSender(kind: DraftKind, sender: DraftSender): () => void {
  senders.set(kind, sender);
  return () => {
    if (senders.get(kind) === sender) senders.delete(kind);
  };
}

const KINDS: DraftKind[] = ["note", "journal"];

/** This user's drafts of notes and journal days: words the service does not hold. */
export function keptDrafts(userId: number): { kind: DraftKind; id: string; draft: Draft }[] {
  return KINDS.flatMap((kind) => listDrafts(kind, userId).map((found) => ({ kind, ...found })));
}

/**
 * Sends every kept draft of this user that no open editor owns, one after
 * another; true when each reached the service.
 */
export async function sendKeptDrafts(userId: number): Promise<boolean> {
  const claimed = new Set(
    [...flushers.values()].map((claim) => claim?.()).filter((c) => c != null).map((c) => `${c.kind}:${c.id}`),
  );
  let ok = true;
  for (const { kind, id, draft } of keptDrafts(userId)) {
    if (claimed.has(`${kind}:${id}`)) continue;
    const sender = senders.get(kind);
    let sent = false;
    try {
      sent = sender ? await sender(userId, id, draft) : false;
    } catch {
      sent = false;
    }
    if (!sent) ok = false;
  }
  return ok;
}

// ---- a save that failed after its editor had gone --------------------------------

export interface LostSave {
  /** What the user reads. */
  message: string;
  /** Where the words can be found again. */
  to: string;
  /** Router state for that address. */
  state?: unknown;
  /** The label of the way back. */
  action: string;
}

let lost: LostSave | null = null;
const lostListeners = new Set<() => void>();

export function reportLostSave(userId: number, notice: LostSave): void {
  if (owner !== userId) return;
  lost = notice;
  for (const listener of [...lostListeners]) listener();
}

export function clearLostSave(): void {
  if (lost === null) return;
  lost = null;
  for (const listener of [...lostListeners]) listener();
}

export function currentLostSave(): LostSave | null {
  return lost;
}

export function subscribeLostSave(listener: () => void): () => void {
  lostListeners.add(listener);
  return () => {
    lostListeners.delete(listener);
  };
}
