// How the service's statements reach its database, on either engine.
//
// A statement is one text for both engines, with `?` for values in order or
// `@name` for values taken from an object; it is turned into each engine's
// form once. Every request runs in one transaction (`transaction`): the
// statements its work runs, however deep in the data layer, belong to it
// through the async context, so nothing passes a connection around. On
// SQLite, with its one connection, transactions and the statements run
// outside them take turns; on PostgreSQL each transaction holds a connection
// of the pool.
import { AsyncLocalStorage } from "node:async_hooks";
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

async function execute(executor: Kysely<any>, text: string, values: readonly unknown[] = []): Promise<RunResult> {
  try {
    const result = await executor.executeQuery(CompiledQuery.raw(text, values as unknown[]));
    return { rows: result.rows as Row[], changes: Number(result.numAffectedRows ?? 0n) };
  } catch (error) {
    if (connectionLost(error)) throw new HttpError(503, DATABASE_UNAVAILABLE);
    throw error;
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
}

const within = new AsyncLocalStorage<OpenTransaction>();

/** What a transaction came to: its work's value once committed, or that its changes could not be kept. */
export type Outcome<T> = { value: T } | { notSaved: true };

export class SqlStore {
  /** The end of the queue of work that holds SQLite's one connection. */
  private turn: Promise<unknown> = Promise.resolve();

  constructor(
    readonly kysely: Kysely<any>,
    readonly engine: Engine,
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
    if (open) return execute(open.executor, text, values);
    if (this.engine === "sqlite") return this.exclusive(() => execute(this.kysely, text, values));
    return execute(this.kysely, text, values);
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
   * and throws as the database being unavailable. Work inside a transaction
   * of this store joins it.
   */
  async transaction<T>(work: () => Promise<T>): Promise<Outcome<T>> {
    if (this.openTransaction()) return { value: await work() };
    const body = async (executor: Kysely<any>): Promise<Outcome<T>> => {
      const open: OpenTransaction = { store: this, executor, open: true };
      await execute(executor, this.engine === "sqlite" ? "BEGIN IMMEDIATE" : "BEGIN");
      let value: T;
      try {
        value = await within.run(open, work);
      } catch (error) {
        open.open = false;
        await execute(executor, "ROLLBACK").catch(() => undefined);
        throw error;
      }
      open.open = false;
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
    if (this.engine === "sqlite") return this.exclusive(() => body(this.kysely));
    try {
      return await this.kysely.connection().execute(body);
    } catch (error) {
      if (connectionLost(error)) throw new HttpError(503, DATABASE_UNAVAILABLE);
      throw error;
    }
  }

  /** Runs `work` in one transaction (or the caller's), throwing when its changes could not be kept. */
  async write<T>(work: () => Promise<T>): Promise<T> {
    const outcome = await this.transaction(work);
    if ("notSaved" in outcome) throw new HttpError(500, "The service could not save this change.");
    return outcome.value;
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
