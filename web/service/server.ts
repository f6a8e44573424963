// The local Tolvar service on loopback: the user's own backend, speaking the
// service's HTTP contract (envelope, bearer and refresh tokens, CORS). Its
// state lives in SQLite tables: in a file (the run command) or in memory
// (tests and journeys), with the same code for both. What only tests need
// (the control API, made-up identities, fixed codes) lives in ./testing and
// reaches the server through `hooks`; the user's service never loads it.
import { createServer, type IncomingMessage, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import { dirname, join } from "node:path";
import { HttpError, RawReply, type FormPart, type Route, type RouteContext, type ServiceEnv } from "./http";
import { terminalDelivery, type CodeDelivery } from "./codes";
import { noIdentityProvider, type IdentityVerifier } from "./identity";
import { describeParts, multipartBoundary, parseMultipart } from "./multipart";
import { routes } from "./routes";
import { missingTranscriber, type Transcriber } from "./speech";
import { tileServer } from "./tiles";
import { ServiceDb, LIGHT_PASSWORD_COST } from "./state";

export interface ServiceOptions {
  /** 0 (the default) picks a free port. */
  port?: number;
  /** Defaults to 127.0.0.1. */
  host?: string;
  /** Page origins allowed besides app://localhost and http(s)://127.0.0.1 or localhost on any port. */
  allowedOrigins?: string[];
  /** A SQLite file that keeps the state across restarts; without it the state lives in memory only. */
  data?: string;
  /** Who vouches for Google and Apple sign-ins; without it they are refused, saying why. */
  identity?: IdentityVerifier;
  /** Where one-time codes go; by default the terminal (and `codesFile`). */
  codes?: CodeDelivery;
  /** The folder of the map's offline world tiles (z/x/y.jpg); without one, none are served. */
  tiles?: string | null;
  /** Who turns recordings into words; without one, transcription is refused, saying why. */
  transcriber?: Transcriber;
  /** What a test service adds (see ./testing); the user's service has none. */
  hooks?: ServiceHooks;
}

/** One API request as the server received it, for a test service's record. */
export interface RecordedRequest {
  method: string;
  path: string;
  query: Record<string, string>;
  headers: Record<string, string>;
  body: unknown;
  status: number | null;
  at: string;
}

/**
 * What a test service adds to the server: an API of its own outside /api, a
 * record of what the client sent, and rules that hold back or replace answers.
 */
export interface ServiceHooks {
  /** Made once the state is open. */
  attach(db: ServiceDb): void;
  /**
   * Answers a request outside /api (the test control API), inside a
   * transaction of its own; undefined when the path is not the hook's.
   */
  answerOther?(method: string, pathname: string, body: unknown, badJson: boolean): { status: number; body: unknown } | undefined;
  /** Called for every API request with its record; `status` is set when answered. */
  record?(request: RecordedRequest): void;
  /**
   * Runs before an API route: may wait, drop the connection ("dropped"),
   * answer in the route's place, or let it run (undefined).
   */
  intercept?(method: string, path: string): Promise<"dropped" | { status: number; body: unknown } | undefined>;
}

export interface RunningService {
  /** The API base URL, such as http://127.0.0.1:8787/api. */
  url: string;
  port: number;
  /** The origin it listens on, such as http://127.0.0.1:8787. */
  origin: string;
  close(): Promise<void>;
}

const MAX_BODY_BYTES = 1 << 20;
const LOOPBACK_ORIGIN = /^https?:\/\/(127\.0\.0\.1|localhost|\[::1\])(:\d+)?$/;

function originAllowed(origin: string, extra: string[]): boolean {
  return origin === "app://localhost" || LOOPBACK_ORIGIN.test(origin) || extra.includes(origin);
}

function readBody(req: IncomingMessage): Promise<string> {
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = [];
    let size = 0;
    req.on("data", (chunk: Buffer) => {
      size += chunk.length;
      if (size > MAX_BODY_BYTES) {
        reject(new HttpError(413, "The request body is too large."));
        req.destroy();
        return;
      }
      chunks.push(chunk);
    });
    req.on("end", () => resolve(Buffer.concat(chunks).toString("utf8")));
    req.on("error", reject);
  });
}

/**
 * The body as bytes for a route that takes a raw body. Past `maxBytes` the
 * rest is read and dropped, so the client gets a real 413 reply rather than a
 * broken connection.
 */
function readRawBody(req: IncomingMessage, maxBytes: number): Promise<{ bytes: Buffer; tooLarge: boolean }> {
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = [];
    let size = 0;
    req.on("data", (chunk: Buffer) => {
      size += chunk.length;
      if (size <= maxBytes) chunks.push(chunk);
    });
    req.on("end", () => resolve({ bytes: size <= maxBytes ? Buffer.concat(chunks) : Buffer.alloc(0), tooLarge: size > maxBytes }));
    req.on("error", reject);
  });
}

function sendJson(res: ServerResponse, status: number, body: unknown): void {
  if (body === undefined || status === 204) {
    res.writeHead(status);
    res.end();
    return;
  }
  const text = typeof body === "string" ? body : JSON.stringify(body);
  res.writeHead(status, { "Content-Type": typeof body === "string" ? "text/plain; charset=utf-8" : "application/json" });
  res.end(text);
}

function failure(_status: number, message: string, extra: Record<string, unknown> = {}) {
  return { status: false, error: message, ...extra };
}

function matchRoute(method: string, path: string): { route: Route; params: Record<string, string> } | null {
  const have = path.split("/");
  for (const route of routes) {
    if (route.method !== method) continue;
    const want = route.path.split("/");
    if (want.length !== have.length) continue;
    const params: Record<string, string> = {};
    let ok = true;
    for (let i = 0; i < want.length && ok; i++) {
      if (want[i].startsWith(":")) {
        if (have[i] === "") ok = false;
        else params[want[i].slice(1)] = decodeURIComponent(have[i]);
      } else if (want[i] !== have[i]) ok = false;
    }
    if (ok) return { route, params };
  }
  return null;
}

const pathExists = (path: string) =>
  ["GET", "POST", "PUT", "PATCH", "DELETE"].some((method) => matchRoute(method, path) !== null);

export async function startService(options: ServiceOptions = {}): Promise<RunningService> {
  const host = options.host ?? "127.0.0.1";
  const extraOrigins = options.allowedOrigins ?? [];
  const hooks = options.hooks;
  // Nothing of an in-memory state is written anywhere, so its passwords get
  // scrypt's light cost to keep seeding quick.
  const db = options.data ? (await import("./data-file")).openDataFile(options.data) : new ServiceDb(LIGHT_PASSWORD_COST);
  hooks?.attach(db);
  const codesFile = options.data ? join(dirname(options.data), "codes.txt") : null;
  const env: ServiceEnv = {
    identity: options.identity ?? noIdentityProvider,
    codes: options.codes ?? terminalDelivery(codesFile),
    transcriber: options.transcriber ?? missingTranscriber([]),
  };

  /**
   * Runs one request's work in a transaction of its own, committed before the
   * reply: a refused request (it throws) changes nothing, and one whose
   * changes could not be kept answers "notSaved".
   */
  function transaction<T>(work: () => T): { value: T } | { notSaved: true } {
    db.sql.exec("BEGIN IMMEDIATE");
    let value: T;
    try {
      value = work();
    } catch (error) {
      if (db.sql.inTransaction) db.sql.exec("ROLLBACK");
      throw error;
    }
    try {
      db.sql.exec("COMMIT");
      return { value };
    } catch (error) {
      console.error("local service: could not save:", error);
      if (db.sql.inTransaction) db.sql.exec("ROLLBACK");
      return { notSaved: true };
    }
  }
  const notSaved = () => failure(500, "The service could not save this change.");
  const tiles = tileServer(options.tiles ?? null);

  async function handle(req: IncomingMessage, res: ServerResponse): Promise<void> {
    const method = (req.method ?? "GET").toUpperCase();
    const url = new URL(req.url ?? "/", "http://fake.invalid");
    const origin = req.headers.origin;
    if (typeof origin === "string" && originAllowed(origin, extraOrigins)) {
      res.setHeader("Access-Control-Allow-Origin", origin);
      res.setHeader("Access-Control-Allow-Credentials", "true");
      res.setHeader("Vary", "Origin");
    }
    if (method === "OPTIONS") {
      res.setHeader("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE, OPTIONS");
      const asked = req.headers["access-control-request-headers"];
      res.setHeader("Access-Control-Allow-Headers", typeof asked === "string" && asked !== "" ? asked : "Authorization, Content-Type");
      res.setHeader("Access-Control-Max-Age", "600");
      sendJson(res, 204, undefined);
      return;
    }

    // The map's offline tiles: pictures for anyone on loopback, outside the API's routes and records.
    const tile = method === "GET" || method === "HEAD" ? tiles.answer(url.pathname) : null;
    if (tile) {
      res.writeHead(tile.status, tile.headers);
      res.end(method === "HEAD" ? undefined : tile.body);
      return;
    }

    // A route that takes its body as bytes (an upload) is not read as JSON.
    const rawRoute = url.pathname.startsWith("/api/") ? matchRoute(method, url.pathname.slice(4))?.route.rawBody : undefined;
    const raw = rawRoute ? await readRawBody(req, rawRoute.maxBytes) : null;
    const rawBody = raw ? "" : await readBody(req);
    let body: unknown = undefined;
    let badJson = false;
    if (rawBody.trim() !== "") {
      try {
        body = JSON.parse(rawBody);
      } catch {
        badJson = true;
      }
    }

    if (url.pathname !== "/api" && !url.pathname.startsWith("/api/")) {
      if (hooks?.answerOther) {
        const done = transaction(() => hooks.answerOther!(method, url.pathname, body, badJson));
        if (!("value" in done)) {
          sendJson(res, 500, notSaved());
          return;
        }
        if (done.value !== undefined) {
          sendJson(res, done.value.status, done.value.body);
          return;
        }
      }
      sendJson(res, 404, failure(404, "Not found."));
      return;
    }

    const path = url.pathname.slice(4) || "/";
    const record: RecordedRequest = {
      method,
      path,
      query: Object.fromEntries(url.searchParams),
      headers: Object.fromEntries(
        Object.entries(req.headers).flatMap(([k, v]) => (typeof v === "string" ? [[k, v]] : [])),
      ),
      body: badJson ? rawBody : body,
      status: null,
      at: new Date().toISOString(),
    };
    // Only a service started for tests keeps what it received.
    hooks?.record?.(record);
    const answer = (status: number, reply: unknown) => {
      record.status = status;
      sendJson(res, status, reply);
    };

    try {
      let form: FormPart[] | undefined;
      if (raw) {
        if (raw.tooLarge) throw new HttpError(413, "The upload is too large.");
        const boundary = multipartBoundary(req.headers["content-type"]);
        if (boundary !== null) {
          form = parseMultipart(raw.bytes, boundary);
          record.body = { parts: describeParts(form) };
        } else record.body = { bytes: raw.bytes.length };
      }
      await dispatch(req, method, url, path, body, badJson, record, answer, form);
    } catch (error) {
      if (error instanceof HttpError) answer(error.status, failure(error.status, error.message, error.extra));
      else {
        console.error("local service:", error);
        answer(500, failure(500, "The local service failed on this request."));
      }
    }
  }

  async function dispatch(
    req: IncomingMessage,
    method: string,
    url: URL,
    path: string,
    body: unknown,
    badJson: boolean,
    record: RecordedRequest,
    answer: (status: number, reply: unknown) => void,
    form?: FormPart[],
  ): Promise<void> {
    const instead = await hooks?.intercept?.(method, path);
    if (instead === "dropped") {
      record.status = 0;
      req.socket.destroy();
      return;
    }
    if (instead !== undefined) {
      answer(instead.status, instead.body);
      return;
    }

    const match = matchRoute(method, path);
    if (!match) {
      answer(pathExists(path) ? 405 : 404, failure(404, pathExists(path) ? "Method not allowed." : "Not found."));
      return;
    }
    if (badJson) {
      answer(400, failure(400, "The request body is not valid JSON."));
      return;
    }
    const ctx: RouteContext = { db, env, params: match.params, query: url.searchParams, body, user: undefined!, accessToken: null, form };
    const header = req.headers.authorization;
    if (typeof header === "string" && header.startsWith("Bearer ")) ctx.accessToken = header.slice(7);
    const route = match.route;
    const signIn = () => {
      if (route.auth === false) return;
      const session = ctx.accessToken ? db.session(ctx.accessToken) : undefined;
      const user = session ? db.user(session.userId) : undefined;
      if (!session || !user) throw new HttpError(401, "Not authenticated.");
      if (session.accessExpiresAt <= Date.now()) throw new HttpError(401, "Your session has expired.");
      ctx.user = user;
    };
    // Work that waits is done only for a caller the route would serve.
    if (route.prepare) {
      signIn();
      ctx.prepared = await route.prepare(ctx);
    }
    const done = transaction(() => {
      signIn();
      return route.handle(ctx);
    });
    if (!("value" in done)) answer(500, notSaved());
    else if (done.value instanceof RawReply) answer(done.value.status, done.value.body);
    else answer(200, { status: true, data: done.value ?? null });
  }

  const server = createServer((req, res) => {
    handle(req, res).catch((error: unknown) => {
      if (res.headersSent || res.destroyed) return;
      if (error instanceof HttpError) sendJson(res, error.status, failure(error.status, error.message, error.extra));
      else {
        console.error("local service:", error);
        sendJson(res, 500, failure(500, "The local service failed on this request."));
      }
    });
  });

  await new Promise<void>((resolve, reject) => {
    server.once("error", (error) => {
      db.close();
      reject(error);
    });
    server.listen(options.port ?? 0, host, () => {
      server.removeAllListeners("error");
      resolve();
    });
  });
  const port = (server.address() as AddressInfo).port;
  const origin = `http://${host.includes(":") ? `[${host}]` : host}:${port}`;
  return {
    url: `${origin}/api`,
    origin,
    port,
    close: () =>
      new Promise<void>((resolve, reject) => {
        server.close((error) => {
          db.close();
          if (error) reject(error);
          else resolve();
        });
        server.closeAllConnections();
      }),
  };
}
