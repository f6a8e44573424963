// How the service's statements reach its database, on either engine.
//
// A statement is one text for both engines, with `?` for values in order or
// `@name` for values taken from an object; it is turned into each engine's
// form once. Every request runs in one transaction (`transaction`): the
// statements its work runs, however deep in the data layer, belong to it
// through the async context, so nothing passes a connection around. On
// SQLite, with its one connection, transactions and the statements run
// outside them take turns (and run on better-sqlite3 directly); on PostgreSQL
// each transaction holds a connection of the pool.
import { AsyncLocalStorage } from "node:async_hooks";
import type Database from "better-sqlite3";
import { CompiledQuery, type Kysely } from "kysely";
import { HttpError } from "../http";
import { connectionLost } from "./lost";
import type { Engine } from "./dialect";

export type Row = Record<string, any>;

interface Statement {
  sqlite: string;
  postgres: string;
  /** The names of its values in order, when it takes them from an object. */
  names: string[] | null;
}

const statements = new Map<string, Statement>();

function statementOf(text: string): Statement {
  let statement = statements.get(text);
  if (!statement) {
    statement = parse(text);
    statements.set(text, statement);
  }
  return statement;
}

/** Quoted text passes as it is; `?` and `@name` outside it are values. */
const TOKENS = /'(?:[^']|'')*'|"(?:[^"]|"")*"|@([A-Za-z_]\w*)|\?/g;

function parse(text: string): Statement {
  const names: string[] = [];
  let positional = 0;
  let sqlite = "";
  let postgres = "";
  let last = 0;
  let count = 0;
  for (const match of text.matchAll(TOKENS)) {
    const token = match[0];
    if (token.startsWith("'") || token.startsWith('"')) continue;
    const before = text.slice(last, match.index);
    if (match[1]) names.push(match[1]);
    else positional += 1;
    count += 1;
    sqlite += `${before}?`;
    postgres += `${before}$${count}`;
    last = match.index! + token.length;
  }
  if (names.length > 0 && positional > 0) throw new Error(`A statement takes its values either in order or by name, not both: ${text}`);
  return { sqlite: sqlite + text.slice(last), postgres: postgres + text.slice(last), names: names.length > 0 ? names : null };
}

/** A value as both engines take it: flags as 0 and 1, nothing as NULL. */
function bound(value: unknown): unknown {
  if (value === undefined) return null;
  if (typeof value === "boolean") return value ? 1 : 0;
  return value;
}

function valuesOf(statement: Statement, args: unknown[]): unknown[] {
  if (!statement.names) return args.map(bound);
  const named = (args[0] ?? {}) as Record<string, unknown>;
  return statement.names.map((name) => bound(named[name]));
}

export interface RunResult {
  rows: Row[];
  /** Rows a change touched. */
  changes: number;
}

/** The message a caller gets while the database cannot be reached. */
export const DATABASE_UNAVAILABLE = "The service cannot reach its database right now. Try again in a moment.";

/** The message a caller gets when another request changed the same records at the same moment. */
export const CHANGED_MEANWHILE = "Another request changed this at the same moment. Try again.";

/**
 * Two transactions on PostgreSQL met (each runs as if alone, so one that
 * read what the other wrote must give way): its work may run again from the
 * start. Answered, it is a 409 that asks to try again.
 */
export class TransactionsMet extends HttpError {
  constructor() {
    super(409, CHANGED_MEANWHILE);
  }
}

/** How often a transaction that met another runs before the caller is asked to try again. */
const ATTEMPTS = 8;

function refusalFor(error: unknown): unknown {
  if (error instanceof HttpError) return error;
  if (connectionLost(error)) return new HttpError(503, DATABASE_UNAVAILABLE);
  const code = (error as { code?: unknown } | null)?.code;
  // A serialization failure or a deadlock: the transaction may run again.
  if (code === "40001" || code === "40P01") return new TransactionsMet();
  // A key written by both at once: the one that committed first keeps it.
  if (code === "23505") return new HttpError(409, CHANGED_MEANWHILE);
  return error;
}

async function execute(executor: Kysely<any>, text: string, values: readonly unknown[] = []): Promise<RunResult> {
  try {
    const result = await executor.executeQuery(CompiledQuery.raw(text, values as unknown[]));
    return { rows: result.rows as Row[], changes: Number(result.numAffectedRows ?? 0n) };
  } catch (error) {
    throw refusalFor(error);
  }
}

/** A statement of a store, ready to run with its values. */
export class Query {
  constructor(
    private readonly store: SqlStore,
    private readonly statement: Statement,
  ) {}

  async all(...args: unknown[]): Promise<Row[]> {
    return (await this.store.execute(this.statement, args)).rows;
  }

  async get(...args: unknown[]): Promise<Row | undefined> {
    return (await this.store.execute(this.statement, args)).rows[0];
  }

  async run(...args: unknown[]): Promise<RunResult> {
    return this.store.execute(this.statement, args);
  }
}

interface OpenTransaction {
  store: SqlStore;
  executor: Kysely<any>;
  open: boolean;
  /** A read that may run its one statement without a transaction (see `transaction`); absent when BEGIN was sent first. */
  lazy?: LazyRead;
}

interface LazyRead {
  /** The BEGIN to send before a statement that is not alone. */
  begin: string;
  /**
   * `waiting` for the first statement; `alone` once it ran without a
   * transaction; `begun` once BEGIN went first (a first statement that is
   * not a SELECT); `again` once a second statement came after one that ran
   * alone: the work must run again, in a transaction from its start.
   */
  state: "waiting" | "alone" | "begun" | "again";
  /** The BEGIN once sent, which every statement after it waits for. */
  begun?: Promise<RunResult>;
}

/** A read that ran one statement alone came to a second: it runs again, in a transaction. */
class RunInTransaction extends Error {
  constructor() {
    super("This read runs more than one statement: it runs again in a transaction.");
  }
}

const SELECT = /^\s*SELECT\b/i;

export interface TransactionOptions {
  /** Work that shows what is kept (see `transaction`). */
  reading?: boolean;
  /**
   * What runs the same statements each time (a route): a `reading` one that
   * has been seen to run one statement at most runs it without BEGIN and
   * COMMIT on PostgreSQL.
   */
  shape?: object;
}

const within = new AsyncLocalStorage<OpenTransaction>();

/** What a transaction came to: its work's value once committed, or that its changes could not be kept. */
export type Outcome<T> = { value: T } | { notSaved: true };

export class SqlStore {
  /** The end of the queue of work that holds SQLite's one connection. */
  private turn: Promise<unknown> = Promise.resolve();
  /** What runs more than one statement (see `transaction`). */
  private readonly severalStatements = new WeakSet<object>();
  /** SQLite's statements, each prepared once. */
  private readonly prepared = new Map<string, Database.Statement>();

  /**
   * @param kysely the database as Kysely reaches it (PostgreSQL's statements
   *   and both engines' migrations run through it)
   * @param direct the SQLite database itself, whose statements run on it
   *   directly: better-sqlite3 answers at once, and the service's many small
   *   statements would otherwise spend more time passing through Kysely's
   *   connection handling than in SQLite
   */
  constructor(
    readonly kysely: Kysely<any>,
    readonly engine: Engine,
    private readonly direct?: Database.Database,
  ) {}

  /** The statement for this text. */
  q(text: string): Query {
    return new Query(this, statementOf(text));
  }

  /** Runs a statement in the transaction the caller is in, else on its own. */
  execute(statement: Statement, args: unknown[]): Promise<RunResult> {
    const text = this.engine === "sqlite" ? statement.sqlite : statement.postgres;
    const values = valuesOf(statement, args);
    const open = this.openTransaction();
    if (open?.lazy) return this.lazily(open.executor, open.lazy, text, values);
    if (this.direct) {
      if (!open) {
        return this.exclusive(() => {
          const before = this.writes;
          const result = this.onSqlite(text, values);
          this.committedWrites = this.writes;
          return { result, wrote: this.writes === before ? 0 : this.writes };
        }).then(async ({ result, wrote }) => {
          await this.flushed(wrote);
          return result;
        });
      }
      try {
        return Promise.resolve(this.onSqlite(text, values));
      } catch (error) {
        return Promise.reject(error);
      }
    }
    return execute(open?.executor ?? this.kysely, text, values);
  }

  /** A statement of a read that may run alone: the first SELECT runs so, anything else in a transaction begun first. */
  private async lazily(executor: Kysely<any>, lazy: LazyRead, text: string, values: unknown[]): Promise<RunResult> {
    if (lazy.state === "waiting" && SELECT.test(text)) {
      lazy.state = "alone";
      return execute(executor, text, values);
    }
    if (lazy.state === "alone" || lazy.state === "again") {
      lazy.state = "again";
      throw new RunInTransaction();
    }
    if (lazy.state === "waiting") {
      lazy.state = "begun";
      lazy.begun = execute(executor, lazy.begin);
    }
    await lazy.begun;
    return execute(executor, text, values);
  }

  private onSqlite(text: string, values: unknown[]): RunResult {
    let statement = this.prepared.get(text);
    if (!statement) {
      statement = this.direct!.prepare(text);
      this.prepared.set(text, statement);
    }
    if (!statement.readonly) this.writes += 1;
    if (statement.reader) return { rows: statement.all(values) as Row[], changes: 0 };
    return { rows: [], changes: statement.run(values).changes };
  }

  // ---- making SQLite's commits durable off the event loop ----------------------
  //
  // A data file's log is written at each commit without waiting for the disk
  // (synchronous=NORMAL: the file cannot be damaged, a power cut could only
  // lose the newest commits); the log is then flushed to the disk on libuv's
  // thread pool before a change is answered, so nothing answered can be lost,
  // and the event loop never waits for the disk. Commits that end while a
  // flush runs share the next one. A transaction that wrote nothing does not
  // wait: it may have read a change whose flush (and reply) is still to come,
  // as a read at the same moment on PostgreSQL could not; any change it goes
  // on to make comes later in the log, so its flush covers that one too.

  /** How the commits so far are made durable; none in memory. */
  private flushLog: (() => Promise<void>) | null = null;
  /** Statements run that may have written (a count, so a commit can say what its flush must cover). */
  private writes = 0;
  /** How many of those are committed (a transaction under way may have written more). */
  private committedWrites = 0;
  /** How many of those a finished flush covers. */
  private flushedWrites = 0;
  /** The flush under way. */
  private flushing: { done: Promise<void> } | null = null;

  /** Sets what makes SQLite's commits durable (a data file flushes its log); null for nothing. */
  flushCommitsWith(flush: (() => Promise<void>) | null): void {
    this.flushLog = flush;
    this.flushedWrites = this.committedWrites = this.writes;
  }

  /** Waits until what the first `upTo` writes committed is on the disk. */
  private async flushed(upTo: number): Promise<void> {
    while (this.flushLog && this.flushedWrites < upTo) {
      if (!this.flushing) {
        // A flush covers what was committed before it began.
        const covers = this.committedWrites;
        const done = this.flushLog().then(() => {
          this.flushedWrites = Math.max(this.flushedWrites, covers);
        });
        const flushing = { done };
        this.flushing = flushing;
        void done.catch(() => undefined).finally(() => {
          if (this.flushing === flushing) this.flushing = null;
        });
      }
      const current = this.flushing!;
      await current.done;
    }
  }

  private openTransaction(): OpenTransaction | undefined {
    const open = within.getStore();
    return open && open.store === this && open.open ? open : undefined;
  }

  /** Whether the caller runs inside one of this store's transactions. */
  get inTransaction(): boolean {
    return this.openTransaction() !== undefined;
  }

  /**
   * Runs `work` while nothing else uses SQLite's connection (statements,
   * transactions, a checkpoint); on PostgreSQL it just runs.
   */
  exclusive<T>(work: () => Promise<T> | T): Promise<T> {
    if (this.engine !== "sqlite") return Promise.resolve().then(work);
    const result = this.turn.then(work);
    this.turn = result.catch(() => undefined);
    return result;
  }

  /**
   * Runs `work` in one transaction: all of its writes are kept, or none (it
   * threw, and the error goes on to the caller). A commit that fails answers
   * `notSaved`; one that loses its connection cannot tell whether it was kept,
   * and throws as the database being unavailable. On PostgreSQL, work whose
   * transaction met another's runs again (a few times at most). Work inside a
   * transaction of this store joins it.
   *
   * `reading` work (a request that shows what is kept, and at most fills in
   * what it derives, such as an occurrence's id, with writes whose unique keys
   * make a second one fail) runs on PostgreSQL on one snapshot without
   * serialisable checks: those track what was read by whole pages of a table
   * and index, and readers of unrelated rows would make each other run again.
   *
   * Such work that has one statement to run (its `shape`, a route, has never
   * run more) runs it on PostgreSQL without BEGIN and COMMIT, two round trips
   * of its three: one statement sees one snapshot, as the transaction would.
   * Only a SELECT runs so; anything else gets BEGIN first (the snapshot of a
   * REPEATABLE READ transaction begins at its first statement, so a BEGIN
   * sent late is as one sent first). Should a second statement come after one
   * that ran alone, the two would not share a snapshot: the work stops, its
   * shape is known from then on to run more, and it runs again from the
   * start in a transaction (the first try wrote nothing).
   */
  async transaction<T>(work: () => Promise<T>, { reading = false, shape }: TransactionOptions = {}): Promise<Outcome<T>> {
    if (this.openTransaction()) return { value: await work() };
    if (this.direct) {
      const ended = await this.exclusive(() => this.onSqliteTransaction(work));
      if ("notSaved" in ended.outcome || ended.wrote === 0) return ended.outcome;
      // Answered only once what it wrote is on the disk.
      try {
        await this.flushed(ended.wrote);
      } catch (error) {
        console.error("local service: could not write the change to the disk:", error);
        return { notSaved: true };
      }
      return ended.outcome;
    }
    const begin = reading ? "BEGIN ISOLATION LEVEL REPEATABLE READ" : "BEGIN ISOLATION LEVEL SERIALIZABLE";
    const body = async (executor: Kysely<any>): Promise<Outcome<T>> => {
      const lazy: LazyRead | undefined = reading && shape !== undefined && !this.severalStatements.has(shape) ? { begin, state: "waiting" } : undefined;
      const open: OpenTransaction = { store: this, executor, open: true, lazy };
      // PostgreSQL's transactions run side by side, each as if alone (as
      // SQLite's, which take turns, do): one whose reads another changed
      // meanwhile fails, and runs again below.
      if (!lazy) await execute(executor, begin);
      const begun = () => !lazy || lazy.state === "begun";
      let value: T;
      try {
        value = await within.run(open, work);
      } catch (error) {
        open.open = false;
        if (begun()) await execute(executor, "ROLLBACK").catch(() => undefined);
        throw lazy?.state === "again" ? new RunInTransaction() : error;
      }
      open.open = false;
      // Work that caught its stop is stopped all the same.
      if (lazy?.state === "again") {
        if (begun()) await execute(executor, "ROLLBACK").catch(() => undefined);
        throw new RunInTransaction();
      }
      if (!begun()) return { value };
      try {
        await execute(executor, "COMMIT");
        return { value };
      } catch (error) {
        await execute(executor, "ROLLBACK").catch(() => undefined);
        if (error instanceof HttpError) throw error;
        console.error("local service: could not save:", error);
        return { notSaved: true };
      }
    };
    for (let attempt = 1; ; attempt++) {
      try {
        return await this.kysely.connection().execute(body);
      } catch (error) {
        if (error instanceof RunInTransaction && shape !== undefined) {
          this.severalStatements.add(shape);
          attempt -= 1;
          continue;
        }
        if (error instanceof TransactionsMet && attempt < ATTEMPTS) {
          // A moment apart, so that the same two do not meet again at once.
          await new Promise((resolve) => setTimeout(resolve, Math.random() * 20 * attempt));
          continue;
        }
        throw refusalFor(error);
      }
    }
  }

  /**
   * A transaction on SQLite, run while it holds the connection; with the
   * count of writes its flush must cover (0 when it wrote nothing).
   */
  private async onSqliteTransaction<T>(work: () => Promise<T>): Promise<{ outcome: Outcome<T>; wrote: number }> {
    const sqlite = this.direct!;
    const open: OpenTransaction = { store: this, executor: this.kysely, open: true };
    const before = this.writes;
    sqlite.exec("BEGIN IMMEDIATE");
    let value: T;
    try {
      value = await within.run(open, work);
    } catch (error) {
      open.open = false;
      if (sqlite.inTransaction) sqlite.exec("ROLLBACK");
      throw error;
    }
    open.open = false;
    try {
      sqlite.exec("COMMIT");
      this.committedWrites = this.writes;
      return { outcome: { value }, wrote: this.writes === before ? 0 : this.writes };
    } catch (error) {
      console.error("local service: could not save:", error);
      if (sqlite.inTransaction) sqlite.exec("ROLLBACK");
      return { outcome: { notSaved: true }, wrote: 0 };
    }
  }

  /** Runs `work` in one transaction (or the caller's), throwing when its changes could not be kept. */
  async write<T>(work: () => Promise<T>): Promise<T> {
    const outcome = await this.transaction(work);
    if ("notSaved" in outcome) throw new HttpError(500, "The service could not save this change.");
    return outcome.value;
  }

  /**
   * `column` is one of `ids`, as one statement text whatever their count
   * (each engine's form, with the one value it takes): a JSON array that
   * SQLite reads with `json_each`, an array PostgreSQL compares with `ANY`.
   */
  oneOf(column: string, ids: readonly number[]): { sql: string; value: unknown } {
    if (ids.length === 1) return { sql: `${column} = ?`, value: ids[0] };
    return this.engine === "sqlite"
      ? { sql: `${column} IN (SELECT value FROM json_each(?))`, value: JSON.stringify(ids) }
      : { sql: `${column} = ANY(?)`, value: [...ids] };
  }

  /** Which of the two engines' forms a piece of a statement takes. */
  pick(forms: { sqlite: string; postgres: string }): string {
    return forms[this.engine];
  }
}

/** `work` on each item, one after another (statements of one transaction run in turn), with the results in order. */
export async function mapInOrder<T, R>(items: readonly T[], work: (item: T, index: number) => Promise<R>): Promise<R[]> {
  const results: R[] = [];
  for (const [index, item] of items.entries()) results.push(await work(item, index));
  return results;
}
