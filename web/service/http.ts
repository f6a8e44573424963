// Shapes shared by the service's router and its route files.
import type { CodeDelivery } from "./codes";
import type { ChatModel } from "./understanding/assistant";
import type { IdentityVerifier } from "./identity";
import type { Transcriber } from "./speech";
import type { ServiceDb, UserRecord } from "./state";

/** What routes reach beyond the database: who vouches for identities, where codes go, who answers chat and who hears recordings. */
export interface ServiceEnv {
  identity: IdentityVerifier;
  codes: CodeDelivery;
  /** The model the assistant asks; null when no model server is named. */
  assistant: ChatModel | null;
  transcriber: Transcriber;
}

/** A refusal: answered as { status: false, error, ...extra } with the HTTP status. */
export class HttpError extends Error {
  constructor(
    readonly status: number,
    message: string,
    readonly extra: Record<string, unknown> = {},
  ) {
    super(message);
  }
}

/** A reply that is not the usual envelope (another status, or a raw body). */
export class RawReply {
  constructor(
    readonly status: number,
    readonly body?: unknown,
  ) {}
}

export interface RouteContext {
  db: ServiceDb;
  env: ServiceEnv;
  params: Record<string, string>;
  query: URLSearchParams;
  /** The parsed JSON body; undefined when none was sent. */
  body: unknown;
  /** The signed-in user; set for every route that needs a token. */
  user: UserRecord;
  /** The bearer token of the call, when it carried one. */
  accessToken: string | null;
  /** The parts of a multipart form, in order (routes that take a raw body only). */
  form?: FormPart[];
  /** What the route's `prepare` found, before the transaction. */
  prepared?: unknown;
  /**
   * Work to finish once the route's transaction has committed, before the
   * reply: long work that needs what the transaction wrote, done outside it
   * so that it holds neither the database nor the event loop.
   */
  afterCommit?: (() => Promise<void>)[];
}

/** One part of a multipart form. */
export interface FormPart {
  name: string;
  /** The part's file name; null for a plain field. */
  fileName: string | null;
  /** The part's content type; null when it gave none. */
  type: string | null;
  data: Buffer;
}

export interface Route {
  method: "GET" | "POST" | "PUT" | "PATCH" | "DELETE";
  /** Path under /api, with ":name" segments for parameters. */
  path: string;
  /** Needs a valid bearer token (default true). */
  auth?: boolean;
  /**
   * The body is read as bytes (up to maxBytes, else 413) instead of JSON; a
   * multipart form arrives parsed in `form`.
   */
  rawBody?: { maxBytes: number };
  /**
   * Work that waits (such as checking a token against published keys), done
   * before the request's transaction, and for a route that needs a token
   * only once the token was found good (`ctx.user` is set); its result
   * reaches `handle` as `ctx.prepared`. Throw HttpError to refuse.
   */
  prepare?(ctx: RouteContext): Promise<unknown>;
  /**
   * For a route where a caller could guess (a password, a code): the account
   * the body tries, so that failures (400, 401) slow further tries down.
   */
  guard?(body: Record<string, unknown>): string | null;
  /** Returns the envelope's data; throw HttpError to refuse. */
  handle(ctx: RouteContext): Promise<unknown>;
}

/**
 * The JSON body as a record; a body that is not an object refuses with 400.
 * Routes read their bodies through a schema instead (validation.ts).
 */
export function bodyObject(body: unknown): Record<string, unknown> {
  if (body === undefined) return {};
  if (typeof body !== "object" || body === null || Array.isArray(body)) {
    throw new HttpError(400, "The request body must be a JSON object.");
  }
  return body as Record<string, unknown>;
}

export function numericParam(ctx: RouteContext, name: string): number {
  const n = Number(ctx.params[name]);
  if (!Number.isInteger(n)) throw new HttpError(404, "Not found.");
  return n;
}
