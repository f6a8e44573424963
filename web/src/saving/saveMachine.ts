// The save machine of a document editor (a note, a journal day): what the
// user has written, what the service holds, and when a save goes out. The
// rules every such editor shares live here, once:
//
// - load → ready (or failed, with a Retry that loads again);
// - an edit keeps the save state ("failed" stays failed until a save
//   succeeds) and starts the autosave timer again;
// - one save in flight at a time: a save asked for meanwhile waits its turn
//   and then decides afresh, so the newest text goes next;
// - a create may land although its answer never came or could not be read:
//   from the moment it is sent until it is answered, the mark "may have
//   landed" is kept with the draft, and whoever saves the draft next (this
//   editor, a later one, sign-out) looks for the record first;
// - the draft on this device is present exactly while there are unsaved
//   words, with the base it was written over; on opening, a draft over what
//   the service still holds comes back by itself, any other is offered;
// - a save written over a version the service no longer holds (the same
//   document saved on another device meanwhile) is refused: the editor then
//   shows what the service holds, and the words of this device stay on it as
//   a draft, offered beside it as on opening; a reload that brings a newer
//   version than the one the editor holds does the same;
// - leaving sends one last save; when that fails, or the text cannot go as
//   it is, the user hears of it where they are.
//
// `transition` is pure: a state and an event give the next state and the
// effects to carry out. `DocumentSession` carries them out with the
// requests, timers and storage it is given.
import { ApiError, UNREADABLE_REPLY_MESSAGE } from "../api";
import type { Draft } from "../store";

export type LoadPhase = "loading" | "ready" | "failed";

/** The longest a draft waits before it is written while typing goes on (it is written at once on leaving). */
export const DRAFT_PAUSE_MS = 400;
export type SaveStatus = "idle" | "saving" | "saved" | "failed";

/** What a save run does with the text as it stands when its turn comes. */
export type SavePlan =
  /** Nothing needs saving: success, nothing sent. */
  | "done"
  /** Nothing may be sent (a stored note's blank body): failure, the state stays. */
  | "refuse"
  /** Counts as saved without a request (an empty new day is never created). */
  | "settle"
  /** Send it. */
  | "send";

export interface DocState<D, R> {
  phase: LoadPhase;
  /** What the editor shows. */
  doc: D;
  /** What the service holds, as far as the editor knows. */
  saved: D;
  /** The stored record; none while the service holds nothing. */
  record: R | null;
  status: SaveStatus;
  /** The copy a save is sending now. */
  sending: D | null;
  /** The stored record as it was when that save started. */
  sendingFrom: R | null;
  /** Save runs waiting behind the one sending, oldest first. */
  queue: number[];
  /** The run whose save is sending. */
  running: number | null;
  /** The number the next save run gets. */
  nextRun: number;
  /** The autosave timer runs. */
  armed: boolean;
  /** A draft whose base the service no longer holds, waiting for the user's choice. */
  conflict: Draft | null;
  /** The last failure brought a reply that could not be read. */
  unreadable: boolean;
  /** Why the service refused the last save, in its words; none for other failures. */
  reason: string | null;
  /**
   * A create sent at `at` whose answer is not known: it may have reached the
   * service. `run` is the save run that sent it.
   */
  unanswered: { doc: D; at: number; run?: number | null } | null;
  /** The editor has gone; replies change only the service and the device. */
  gone: boolean;
  /**
   * The copy of the last save whose answer is not known (none came, or it
   * could not be read): the service may hold it. A version with exactly these
   * words is this device's own, not another device's.
   */
  unsure: D | null;
}

export type DocEvent<D, R> =
  | { type: "opened"; record: R | null; draft: Draft | null }
  | { type: "open-failed"; unreadable: boolean }
  | { type: "reopen" }
  | { type: "edit"; doc: D }
  /** The autosave timer fired. */
  | { type: "due" }
  /** Save now: a button, Retry, the page's flush, sign-out. */
  | { type: "save" }
  /** The pending autosave is dropped (a delete is about to run). */
  | { type: "cancel-autosave" }
  /** The record as loaded again; the texts stay as they are, unless it is a newer version with other words. */
  | { type: "refreshed"; record: R; at?: number }
  /** A create is on its way (sent at `at`). */
  | { type: "create-sent"; copy: D; at: number }
  /** The look for an unanswered create has ended; `record` is the one it left, if any. */
  | { type: "looked"; record: R | null; at: number }
  | { type: "sent"; copy: D; record: R | null }
  | { type: "send-failed"; unreadable: boolean; timedOut: boolean; refused: boolean; reason: string | null; at: number }
  /** The save was refused: the service holds another version, `record` (none: it holds none now). */
  | { type: "overtaken"; record: R | null; at: number }
  | { type: "leave" }
  /** The editor is on screen again (a development re-mount). */
  | { type: "back" }
  | { type: "keep-draft" }
  | { type: "discard-draft" }
  /** The record was deleted; `doc` is what the editor now holds as saved. */
  | { type: "deleted"; doc: D };

export type DocEffect<D, R> =
  /** A save run has taken its number; it settles later. */
  | { type: "queued"; run: number }
  | { type: "settle"; run: number; ok: boolean }
  | { type: "send"; copy: D; record: R | null; unanswered: { doc: D; at: number } | null }
  | { type: "arm" }
  | { type: "disarm" }
  | { type: "write-draft"; id: string; draft: Omit<Draft, "at"> }
  | { type: "remove-draft"; id: string }
  /** A save reached the service. */
  | { type: "saved"; copy: D; record: R | null; before: R | null; gone: boolean }
  /** A save failed after the editor had gone. */
  | { type: "lost"; record: R | null }
  /** A save was refused: the service holds `record` (none: nothing), another version than the editor's. */
  | { type: "replaced"; record: R | null; gone: boolean };

/** What one kind of document decides for itself. */
export interface DocumentRules<D, R> {
  same(a: D, b: D): boolean;
  /** What a save would do now; anything but "done" is worth a save (after a save, on opening and on leaving). */
  plan(state: DocState<D, R>): SavePlan;
  /** Leaving while the autosave timer runs asks for a save even when nothing is worth one yet (a save in flight may change that). */
  leaveSendsWhenArmed: boolean;
  /** Unsaved words the device keeps as a draft. */
  keeps(state: DocState<D, R>): boolean;
  draftOf(state: DocState<D, R>): Omit<Draft, "at">;
  docOfDraft(draft: Draft): D;
  docOfRecord(record: R | null): D;
  /** What the service held, as a draft's base. */
  base(saved: D, record: R | null): string;
  draftId(record: R | null): string;
  /** A delete also removes the draft. */
  deleteDropsDraft: boolean;
  /** The record's revision, when the service gives one: a higher one is a later version. */
  version?(record: R): number | null;
}

export function initialState<D, R>(doc: D, saved: D, phase: LoadPhase): DocState<D, R> {
  return {
    phase,
    doc,
    saved,
    record: null,
    status: "idle",
    sending: null,
    sendingFrom: null,
    queue: [],
    running: null,
    nextRun: 1,
    armed: false,
    conflict: null,
    unreadable: false,
    reason: null,
    unanswered: null,
    gone: false,
    unsure: null,
  };
}

interface Step<D, R> {
  state: DocState<D, R>;
  effects: DocEffect<D, R>[];
}

/** Keeps the draft in step: present exactly while there are unsaved words worth keeping. */
function syncDraft<D, R>(step: Step<D, R>, rules: DocumentRules<D, R>): void {
  const s = step.state;
  if (s.phase !== "ready" || s.conflict) return;
  const id = rules.draftId(s.record);
  step.effects.push(rules.keeps(s) ? { type: "write-draft", id, draft: rules.draftOf(s) } : { type: "remove-draft", id });
}

/** A save now would do something: send, settle, or refuse (the text cannot go as it is). */
const worthSaving = <D, R>(state: DocState<D, R>, rules: DocumentRules<D, R>) => rules.plan(state) !== "done";

function arm<D, R>(step: Step<D, R>): void {
  step.state = { ...step.state, armed: true };
  step.effects.push({ type: "arm" });
}

function disarm<D, R>(step: Step<D, R>): void {
  if (!step.state.armed) return;
  step.state = { ...step.state, armed: false };
  step.effects.push({ type: "disarm" });
}

function edit<D, R>(step: Step<D, R>, doc: D, rules: DocumentRules<D, R>): void {
  const s = step.state;
  step.state = { ...s, doc, status: s.status === "failed" ? "failed" : "idle" };
  syncDraft(step, rules);
  arm(step);
}

/** A save run takes its number and waits behind the one sending, or starts. */
function requestRun<D, R>(step: Step<D, R>, rules: DocumentRules<D, R>): void {
  const run = step.state.nextRun;
  step.state = { ...step.state, nextRun: run + 1 };
  step.effects.push({ type: "queued", run });
  if (step.state.sending !== null) step.state = { ...step.state, queue: [...step.state.queue, run] };
  else startRun(step, run, rules);
}

function startRun<D, R>(step: Step<D, R>, run: number, rules: DocumentRules<D, R>): void {
  const s = step.state;
  const plan = rules.plan(s);
  if (plan === "done") {
    step.effects.push({ type: "settle", run, ok: true });
    return;
  }
  if (plan === "refuse") {
    // A text that cannot go as it is stays like any failed save's: on the
    // device, and, when the editor has gone, with word of it where the user is.
    syncDraft(step, rules);
    if (s.gone && rules.keeps(s)) step.effects.push({ type: "lost", record: s.record });
    step.effects.push({ type: "settle", run, ok: false });
    return;
  }
  if (plan === "settle") {
    step.state = { ...s, saved: s.doc };
    syncDraft(step, rules);
    step.effects.push({ type: "settle", run, ok: true });
    return;
  }
  step.state = { ...s, sending: s.doc, sendingFrom: s.record, running: run, status: s.gone ? s.status : "saving" };
  step.effects.push({ type: "send", copy: s.doc, record: s.record, unanswered: s.unanswered });
}

/** The run that was sending has ended: the next one waiting takes its turn. */
function nextRun<D, R>(step: Step<D, R>, rules: DocumentRules<D, R>): void {
  while (step.state.sending === null && step.state.queue.length > 0) {
    const [run, ...rest] = step.state.queue;
    step.state = { ...step.state, queue: rest };
    startRun(step, run, rules);
  }
}

/** Words kept for the user's choice: a second set joins the one still waiting, so neither is lost. */
function joinDrafts(waiting: Draft | null, later: Draft): Draft {
  if (!waiting || later.text.includes(waiting.text)) return later;
  if (waiting.text.includes(later.text)) return { ...later, text: waiting.text };
  return { ...later, text: `${waiting.text}\n\n${later.text}` };
}

/**
 * The service holds another version than the one this editor's words were
 * written over: the editor shows it, and the words that differ from it stay
 * on the device, offered beside it (or, once the editor has gone, with word
 * of it where the user is).
 */
function overtaken<D, R>(step: Step<D, R>, record: R | null, at: number, rules: DocumentRules<D, R>): void {
  const s = step.state;
  const theirs = rules.docOfRecord(record);
  step.effects.push({ type: "replaced", record, gone: s.gone });
  if (record !== null && s.unsure !== null && rules.same(s.unsure, theirs)) {
    // This device's own save whose answer never came had landed: the words
    // since go over it, as any next save.
    step.state = { ...s, record, saved: theirs, sending: null, sendingFrom: null, running: null, unsure: null };
    syncDraft(step, rules);
    if (!s.gone && worthSaving(step.state, rules)) arm(step);
    return;
  }
  disarm(step);
  const mine = s.doc;
  const stored = { ...step.state, record, saved: theirs, doc: theirs, sending: null, sendingFrom: null, running: null, reason: null, unsure: null };
  if (rules.same(mine, theirs) || !rules.keeps(s)) {
    // Both devices wrote the same words, or this one had nothing worth keeping.
    step.state = { ...stored, doc: rules.same(mine, theirs) ? mine : theirs, status: s.gone ? s.status : "saved" };
    if (!s.conflict) syncDraft(step, rules);
    return;
  }
  const conflict = joinDrafts(s.conflict, { ...rules.draftOf(s), at });
  step.state = { ...stored, conflict, status: s.gone ? s.status : "idle", unreadable: false };
  const { at: _at, ...kept } = conflict;
  step.effects.push({ type: "write-draft", id: rules.draftId(record ?? s.record), draft: kept });
  if (s.gone) step.effects.push({ type: "lost", record });
}

/** A later version than the editor holds, with other words than it knows of. */
function orderOf<D, R>(state: DocState<D, R>, record: R, rules: DocumentRules<D, R>): "older" | "newer" | "same" {
  const fresh = rules.version?.(record) ?? null;
  const held = state.record && rules.version ? rules.version(state.record) : null;
  if (fresh === null || held === null) return "same";
  if (fresh < held) return "older";
  return fresh > held && !rules.same(rules.docOfRecord(record), state.saved) ? "newer" : "same";
}

export function transition<D, R>(state: DocState<D, R>, event: DocEvent<D, R>, rules: DocumentRules<D, R>): Step<D, R> {
  const step: Step<D, R> = { state, effects: [] };
  switch (event.type) {
    case "opened": {
      const saved = rules.docOfRecord(event.record);
      step.state = { ...state, phase: "ready", record: event.record, saved, doc: saved, unreadable: false, conflict: null };
      const draft = event.draft;
      if (draft) {
        const kept = rules.docOfDraft(draft);
        if (!rules.same(kept, saved)) {
          if (draft.base === rules.base(saved, event.record)) {
            step.state = { ...step.state, doc: kept };
          } else step.state = { ...step.state, conflict: draft };
        }
      }
      syncDraft(step, rules);
      // Words kept from an earlier visit count as unsaved changes.
      if (worthSaving(step.state, rules) && !step.state.conflict) arm(step);
      return step;
    }
    case "open-failed":
      step.state = { ...state, phase: "failed", unreadable: event.unreadable };
      return step;
    case "reopen":
      step.state = { ...state, phase: "loading" };
      return step;
    case "edit":
      if (state.phase !== "ready") return step;
      edit(step, event.doc, rules);
      return step;
    case "due":
      step.state = { ...state, armed: false };
      requestRun(step, rules);
      return step;
    case "save":
      disarm(step);
      requestRun(step, rules);
      return step;
    case "cancel-autosave":
      disarm(step);
      return step;
    case "refreshed": {
      const order = orderOf(state, event.record, rules);
      // A read that began before the last save landed tells nothing new.
      if (order === "older") return step;
      if (order === "newer") {
        // A save in flight hears of it in its own reply.
        if (state.sending === null) overtaken(step, event.record, event.at ?? 0, rules);
        return step;
      }
      step.state = { ...state, record: event.record };
      return step;
    }
    case "create-sent":
      if (state.unanswered) return step;
      step.state = { ...state, unanswered: { doc: event.copy, at: event.at, run: state.running } };
      syncDraft(step, rules);
      return step;
    case "looked": {
      if (!event.record) {
        // Nothing landed: the create that follows is the one that may land now.
        step.state = {
          ...state,
          unanswered: state.sending === null ? null : { doc: state.sending, at: event.at, run: state.running },
        };
        syncDraft(step, rules);
        return step;
      }
      // It had landed: the words belong to that record from now on.
      const oldId = rules.draftId(state.record);
      step.state = { ...state, unanswered: null, record: event.record, saved: rules.docOfRecord(event.record) };
      if (rules.draftId(event.record) !== oldId) step.effects.push({ type: "remove-draft", id: oldId });
      syncDraft(step, rules);
      return step;
    }
    case "sent": {
      const before = state.sendingFrom;
      const run = state.running;
      step.state = {
        ...state,
        saved: event.copy,
        record: event.record,
        sending: null,
        sendingFrom: null,
        running: null,
        unanswered: null,
        unsure: null,
        ...(state.gone ? {} : { status: "saved" as const, unreadable: false, reason: null }),
      };
      const oldId = rules.draftId(before);
      if (rules.draftId(event.record) !== oldId) step.effects.push({ type: "remove-draft", id: oldId });
      syncDraft(step, rules);
      step.effects.push({ type: "saved", copy: event.copy, record: event.record, before, gone: state.gone });
      if (!state.gone && worthSaving(step.state, rules)) arm(step);
      if (run !== null) step.effects.push({ type: "settle", run, ok: true });
      nextRun(step, rules);
      return step;
    }
    case "send-failed": {
      const run = state.running;
      // A create that this run sent keeps its mark unless the service refused
      // it outright: a reply that did not come or could not be read may hide
      // a record made. (A failed look-up leaves the earlier mark as it was.)
      const refusedCreate = event.refused && state.unanswered !== null && state.unanswered.run === run;
      step.state = {
        ...state,
        sending: null,
        sendingFrom: null,
        running: null,
        // A save refused outright changed nothing; one without a readable answer may have landed.
        unsure: event.refused ? state.unsure : state.sending,
        ...(refusedCreate ? { unanswered: null } : {}),
        ...(state.gone ? {} : { status: "failed" as const, unreadable: event.unreadable, reason: event.reason }),
      };
      syncDraft(step, rules);
      if (state.gone) step.effects.push({ type: "lost", record: state.record });
      if (run !== null) step.effects.push({ type: "settle", run, ok: false });
      nextRun(step, rules);
      return step;
    }
    case "overtaken": {
      const run = state.running;
      overtaken(step, event.record, event.at, rules);
      if (run !== null) step.effects.push({ type: "settle", run, ok: false });
      nextRun(step, rules);
      return step;
    }
    case "back":
      if (!state.gone) return step;
      step.state = { ...state, gone: false };
      return step;
    case "leave": {
      const armed = state.armed;
      step.state = { ...state, gone: true };
      disarm(step);
      if ((armed && rules.leaveSendsWhenArmed) || worthSaving(step.state, rules)) requestRun(step, rules);
      return step;
    }
    case "keep-draft": {
      const draft = state.conflict;
      if (!draft) return step;
      step.state = { ...state, conflict: null };
      edit(step, rules.docOfDraft(draft), rules);
      return step;
    }
    case "discard-draft":
      step.state = { ...state, conflict: null };
      step.effects.push({ type: "remove-draft", id: rules.draftId(state.record) });
      syncDraft(step, rules);
      return step;
    case "deleted":
      disarm(step);
      if (rules.deleteDropsDraft) step.effects.push({ type: "remove-draft", id: rules.draftId(state.record) });
      step.state = {
        ...step.state,
        doc: event.doc,
        saved: event.doc,
        record: rules.deleteDropsDraft ? null : state.record,
        status: rules.deleteDropsDraft ? "idle" : state.status,
      };
      return step;
  }
}

// ---- carrying the effects out -------------------------------------------------

export interface SendFailure {
  unreadable: boolean;
  timedOut: boolean;
  /** The service answered with a refusal (4xx, 5xx): nothing was made. */
  refused: boolean;
  /** The service's reason for refusing what was sent (a 4xx), in its words. */
  reason: string | null;
}

/** How a failed save reads: a reply that could not be read, one that never came, or a refusal. */
export function classifyFailure(error: unknown): SendFailure {
  return {
    unreadable: error instanceof ApiError && error.message === UNREADABLE_REPLY_MESSAGE,
    timedOut: error instanceof ApiError && error.timedOut,
    refused: error instanceof ApiError && error.status >= 400,
    reason:
      error instanceof ApiError && error.status >= 400 && error.status < 500 && error.status !== 401 && error.message.trim() !== ""
        ? error.message
        : null,
  };
}

/** A save the service refused because it holds another version of the document: `record`, or none. */
export class Overtaken<R> extends Error {
  constructor(readonly record: R | null) {
    super("Changed elsewhere in the meantime.");
    this.name = "Overtaken";
  }
}

/** A revision as the service counts them: a whole number from 0; none otherwise. */
export function revisionOf(value: unknown): number | null {
  return typeof value === "number" && Number.isInteger(value) && value >= 0 ? value : null;
}

/**
 * A save refused because the service holds another version of the record
 * (409 with that version under `key`) becomes `Overtaken` with it; anything
 * else stays as it was.
 */
export function overtakenBy<R>(error: unknown, key: string, map: (value: unknown) => R | null): unknown {
  if (!(error instanceof ApiError) || error.status !== 409) return error;
  const data = error.data;
  if (typeof data !== "object" || data === null || !(key in data)) return error;
  try {
    return new Overtaken(map((data as Record<string, unknown>)[key]));
  } catch {
    return error;
  }
}

/** What a session is given: the requests, timers and storage of its editor. */
export interface DocumentIO<D, R> {
  /** Sends the copy; resolves to the stored record (none when the service holds none). */
  send(copy: D, record: R | null, unanswered: { doc: D; at: number } | null, looked: (record: R | null) => void): Promise<R | null>;
  classify(error: unknown): SendFailure;
  writeDraft(id: string, draft: Omit<Draft, "at">): void;
  removeDraft(id: string): void;
  /** Records a save until it settles (sign-out and lists wait for it). */
  track(save: Promise<boolean>): void;
  saved?(effect: { copy: D; record: R | null; before: R | null; gone: boolean }): void;
  lost?(record: R | null): void;
  /** The service holds another version than the editor's (a save was refused for it): `record`, or none. */
  replaced?(effect: { record: R | null; gone: boolean }): void;
  autosaveMs: number;
  /**
   * How long a draft may wait before it is written: while typing, at most one
   * write per pause (a draft of a long text is costly to write on every key).
   * A draft waiting is written at once when the editor goes, and by
   * `keepDraftNow` (the page is hidden or unloaded). None: at once.
   */
  draftPauseMs?: number;
  setTimer(run: () => void, ms: number): unknown;
  clearTimer(timer: unknown): void;
  now(): number;
}

/** One editor's document: its state, the events it takes, and the saves it runs. */
export class DocumentSession<D, R> {
  private state: DocState<D, R>;
  private readonly listeners = new Set<() => void>();
  /** The save runs that have not settled, by number: each one's outcome and how to settle it. */
  private readonly runs = new Map<number, { outcome: Promise<boolean>; settle: (ok: boolean) => void }>();
  private timer: unknown = null;
  private waitingDraft: { id: string; draft: Omit<Draft, "at"> } | null = null;
  private draftTimer: unknown = null;

  constructor(
    private readonly rules: DocumentRules<D, R>,
    public io: DocumentIO<D, R>,
    initial: DocState<D, R>,
  ) {
    this.state = initial;
  }

  getState = (): DocState<D, R> => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  dispatch = (event: DocEvent<D, R>): void => {
    const { state, effects } = transition(this.state, event, this.rules);
    const changed = state !== this.state;
    this.state = state;
    for (const effect of effects) this.carryOut(effect);
    // Gone, the editor keeps nothing back: its draft is on the device now.
    if (this.state.gone) this.keepDraftNow();
    if (changed) for (const listener of [...this.listeners]) listener();
  };

  /** Writes the draft that waits for its pause, if any (the page is hidden, closed or reloaded). */
  keepDraftNow = (): void => {
    if (this.draftTimer !== null) this.io.clearTimer(this.draftTimer);
    this.draftTimer = null;
    const waiting = this.waitingDraft;
    this.waitingDraft = null;
    if (waiting) this.io.writeDraft(waiting.id, waiting.draft);
  };

  /** Saves now (after the save in flight); true when the service holds the text or nothing needed saving. */
  save = (): Promise<boolean> => {
    // The save's run takes the next number; its entry is made first, so a
    // run that settles within the dispatch (nothing to send) still answers.
    const { outcome } = this.run(this.state.nextRun);
    this.dispatch({ type: "save" });
    return outcome;
  };

  /** Resolves once no save is sending or waiting. */
  async idle(): Promise<void> {
    while (this.runs.size > 0) await Promise.allSettled([...this.runs.values()].map((run) => run.outcome));
  }

  /** The entry of save run `number`, made (and tracked) on first ask. */
  private run(number: number) {
    let entry = this.runs.get(number);
    if (!entry) {
      let settle!: (ok: boolean) => void;
      const outcome = new Promise<boolean>((resolve) => (settle = resolve));
      entry = { outcome, settle };
      this.runs.set(number, entry);
      this.io.track(outcome);
    }
    return entry;
  }

  private carryOut(effect: DocEffect<D, R>): void {
    const io = this.io;
    switch (effect.type) {
      case "queued":
        this.run(effect.run);
        return;
      case "settle":
        this.runs.get(effect.run)?.settle(effect.ok);
        this.runs.delete(effect.run);
        return;
      case "send":
        if (effect.record === null) this.dispatch({ type: "create-sent", copy: effect.copy, at: io.now() });
        io.send(effect.copy, effect.record, effect.unanswered, (record) => this.dispatch({ type: "looked", record, at: io.now() })).then(
          (record) => this.dispatch({ type: "sent", copy: effect.copy, record }),
          (error) =>
            this.dispatch(
              error instanceof Overtaken
                ? { type: "overtaken", record: error.record as R | null, at: io.now() }
                : { type: "send-failed", ...io.classify(error), at: io.now() },
            ),
        );
        return;
      case "arm":
        if (this.timer !== null) io.clearTimer(this.timer);
        this.timer = io.setTimer(() => {
          this.timer = null;
          this.dispatch({ type: "due" });
        }, io.autosaveMs);
        return;
      case "disarm":
        if (this.timer !== null) io.clearTimer(this.timer);
        this.timer = null;
        return;
      case "write-draft":
        if (this.waitingDraft && this.waitingDraft.id !== effect.id) this.keepDraftNow();
        this.waitingDraft = { id: effect.id, draft: effect.draft };
        if (!io.draftPauseMs || this.state.gone) this.keepDraftNow();
        else if (this.draftTimer === null) {
          this.draftTimer = io.setTimer(() => {
            this.draftTimer = null;
            this.keepDraftNow();
          }, io.draftPauseMs);
        }
        return;
      case "remove-draft":
        if (this.waitingDraft?.id === effect.id) {
          this.waitingDraft = null;
          if (this.draftTimer !== null) io.clearTimer(this.draftTimer);
          this.draftTimer = null;
        }
        io.removeDraft(effect.id);
        return;
      case "saved":
        io.saved?.(effect);
        return;
      case "lost":
        io.lost?.(effect.record);
        return;
      case "replaced":
        io.replaced?.(effect);
        return;
    }
  }
}
