// The local Tolvar service on loopback: the user's own backend, speaking the
// service's HTTP contract (envelope, bearer and refresh tokens, CORS). Its
// state lives in SQLite tables: in a file (the run command) or in memory
// (tests and journeys), with the same code for both. What only tests need
// (the control API, made-up identities, fixed codes) lives in ./testing and
// reaches the server through `hooks`; the user's service never loads it.
import { createServer, type IncomingMessage, type ServerResponse } from "node:http";
import { createServer as createHttpsServer } from "node:https";
import type { AddressInfo } from "node:net";
import { dirname, join } from "node:path";
import { ACCOUNT_RULE, KnownDevices, Throttle, waitText } from "./throttle";
import { HttpError, RawReply, bodyObject, type FormPart, type Route, type RouteContext, type ServiceEnv } from "./http";
import { boundedDelivery, terminalDelivery, type CodeDelivery } from "./codes";
import { noDelivery } from "./mail";
import { noIdentityProvider, type IdentityVerifier } from "./identity";
import { describeParts, multipartBoundary, parseMultipart } from "./multipart";
import { routes } from "./routes";
import type { ChatModel } from "./understanding/assistant";
import { missingTranscriber, type Transcriber } from "./speech";
import { tileServer } from "./tiles";
import { ServiceDb, LIGHT_PASSWORD_COST, type UserRecord } from "./state";
import { postgresKysely, redactedUrl } from "./data/engine";
import { signedInUser } from "./data/users";
import { DATABASE_UNAVAILABLE } from "./data/database";
import { callerAddress, exposureRefusal, hostsOf, isLoopbackHost, normalAddress, publicOrigin, requestLine, type TlsFiles } from "./reach";

export { hostRefusal, isLoopbackHost } from "./reach";

export interface ServiceOptions {
  /** 0 (the default) picks a free port. */
  port?: number;
  /** Defaults to 127.0.0.1; an address other machines reach only for a shared service (`publicUrl`). */
  host?: string;
  /**
   * The address people's apps use (https://host[:port]): a shared service,
   * which answers to that name. Without it, the embedded service on loopback.
   */
  publicUrl?: string;
  /** Serve HTTPS with this certificate and key (PEM). */
  tls?: TlsFiles;
  /** The reverse proxies whose X-Forwarded-For names the caller (IP addresses). */
  trustProxy?: string[];
  /**
   * Where the line each request leaves goes; by default stdout for a shared
   * service and nowhere for the embedded one.
   */
  requestLog?: ((line: string) => void) | null;
  /**
   * Page origins that may call besides the desktop program's (app://localhost),
   * such as the dev server's. "loopback" allows every http(s) page on a
   * loopback address (unit tests in a test browser environment).
   */
  allowedOrigins?: string[];
  /** A SQLite file that keeps the state across restarts; without it the state lives in memory only. */
  data?: string;
  /**
   * The PostgreSQL database to keep the state in (postgres://user:password@host:port/name)
   * instead of a data file; brought to the newest layout at start.
   */
  database?: string;
  /** scrypt's cost for the passwords a database's state hashes (a test service's is light). */
  passwordCost?: number;
  /** Who vouches for Google and Apple sign-ins; without it they are refused, saying why. */
  identity?: IdentityVerifier;
  /** Where one-time codes go; by default the terminal (and `codesFile`). */
  codes?: CodeDelivery;
  /** The model the assistant asks (a model server); without one it answers from the user's own data. */
  assistant?: ChatModel | null;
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
  answerOther?(method: string, pathname: string, body: unknown, badJson: boolean): Promise<{ status: number; body: unknown } | undefined>;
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
  /** Lets one more page origin call (a test's own page server, started after the service). */
  allowOrigin(origin: string): void;
  close(): Promise<void>;
}

/** The largest JSON body the service reads; a longer one is refused with 413 unread. */
export const MAX_BODY_BYTES = 1 << 20;
/** What the service reads and drops of a body it refused, so the caller still gets the reply. */
const DISCARD_LIMIT = 64 << 20;
/** How long the service waits, idle, before it writes the log into the data file. */
const CHECKPOINT_IDLE_MS = 1000;
const LOOPBACK_ORIGIN = /^https?:\/\/(127\.0\.0\.1|localhost|\[::1\])(:\d+)?$/;
/** The desktop program's page. */
export const APP_ORIGIN = "app://localhost";

/**
 * Names this service answers to in `Host`: its public name (a shared
 * service), and the loopback address or name with its port while it listens
 * on loopback (the embedded service; a shared one's proxy or health probe on
 * the same machine).
 */
function hostAllowed(hostHeader: string | undefined, port: number, publicHosts: string[], onLoopback: boolean): boolean {
  if (hostHeader === undefined) return false;
  const host = hostHeader.toLowerCase();
  if (publicHosts.includes(host)) return true;
  return onLoopback && ["127.0.0.1", "localhost", "[::1]"].some((name) => host === `${name}:${port}`);
}

/**
 * The body as bytes, up to `limit`. Past it the rest is read and dropped (up
 * to a bound) and nothing is kept, so the caller gets a real 413 reply rather
 * than a broken connection.
 */
function readLimited(req: IncomingMessage, limit: number): Promise<{ bytes: Buffer; tooLarge: boolean }> {
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = [];
    let size = 0;
    req.on("data", (chunk: Buffer) => {
      size += chunk.length;
      if (size <= limit) chunks.push(chunk);
      else {
        chunks.length = 0;
        if (size > DISCARD_LIMIT) req.destroy();
      }
    });
    req.on("end", () => resolve({ bytes: size <= limit ? Buffer.concat(chunks) : Buffer.alloc(0), tooLarge: size > limit }));
    req.on("error", reject);
    req.on("close", () => resolve({ bytes: Buffer.alloc(0), tooLarge: size > limit }));
  });
}

/**
 * Reads and drops the rest of a refused request's body, then answers; a
 * sender that goes on too long is cut off.
 */
function drop(req: IncomingMessage, answer: () => void): void {
  if (req.complete) {
    answer();
    return;
  }
  let size = 0;
  req.on("data", (chunk: Buffer) => {
    size += chunk.length;
    if (size > DISCARD_LIMIT) req.destroy();
  });
  req.once("end", answer);
  req.resume();
}

/** The declared length of the body; null when it is sent in chunks or not said. */
function declaredLength(req: IncomingMessage): number | null {
  const value = req.headers["content-length"];
  if (value === undefined) return null;
  const n = Number(value);
  return Number.isSafeInteger(n) && n >= 0 ? n : null;
}

/** Whether a request's body is JSON by its declared type. */
function isJsonType(contentType: string | undefined): boolean {
  return contentType !== undefined && /^application\/json\s*(;|$)/i.test(contentType.trim());
}

function sendJson(res: ServerResponse, status: number, body: unknown): void {
  if (res.headersSent || res.destroyed) return;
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

/** A path part decoded; `handle` has refused every address with a part that does not decode. */
function decodePart(part: string): string {
  try {
    return decodeURIComponent(part);
  } catch {
    return part;
  }
}

/** Whether each part of an address decodes. */
function decodes(path: string): boolean {
  try {
    for (const part of path.split("/")) decodeURIComponent(part);
    return true;
  } catch {
    return false;
  }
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
        else params[want[i].slice(1)] = decodePart(have[i]);
      } else if (want[i] !== have[i]) ok = false;
    }
    if (ok) return { route, params };
  }
  return null;
}

function bearerOf(req: IncomingMessage): string | null {
  const header = req.headers.authorization;
  return typeof header === "string" && header.startsWith("Bearer ") ? header.slice(7) : null;
}

const pathExists = (path: string) =>
  ["GET", "POST", "PUT", "PATCH", "DELETE"].some((method) => matchRoute(method, path) !== null);

/** The state kept in the PostgreSQL database the URL names; refuses, without the password, one it cannot open. */
async function openDatabase(url: string, passwordCost?: number): Promise<ServiceDb> {
  const { db } = postgresKysely(url);
  try {
    return await ServiceDb.onPostgres(db, passwordCost);
  } catch (error) {
    await db.destroy().catch(() => undefined);
    const reason = error instanceof Error ? error.message : String(error);
    throw new Error(`could not open the database ${redactedUrl(url)}: ${reason}`);
  }
}

export async function startService(options: ServiceOptions = {}): Promise<RunningService> {
  const host = options.host ?? "127.0.0.1";
  // A test may start a shared service at an http address; the program takes https only.
  const publicUrl = options.publicUrl === undefined ? undefined : publicOrigin(options.publicUrl, "publicUrl", false);
  if (publicUrl && "refusal" in publicUrl) throw new Error(publicUrl.refusal);
  const exposed = exposureRefusal({ host, publicUrl: publicUrl?.origin, tls: options.tls, trustProxy: options.trustProxy });
  if (exposed !== null) throw new Error(exposed);
  const publicHosts = publicUrl ? hostsOf(publicUrl.origin) : [];
  const hostRefused = publicUrl ? `This service answers only at ${publicUrl.origin}.` : "This service answers only on its loopback address.";
  const trustedProxies = new Set((options.trustProxy ?? []).map(normalAddress));
  const requestLog = options.requestLog !== undefined ? options.requestLog : publicUrl ? (line: string) => void process.stdout.write(`${line}\n`) : null;
  const extraOrigins = new Set(options.allowedOrigins ?? []);
  const originAllowed = (origin: string) =>
    origin === APP_ORIGIN || extraOrigins.has(origin) || (extraOrigins.has("loopback") && LOOPBACK_ORIGIN.test(origin));
  const hooks = options.hooks;
  // Nothing of an in-memory state is written anywhere, so its passwords get
  // scrypt's light cost to keep seeding quick.
  const dataFile = options.data && !options.database ? await import("./data/file") : null;
  const db = options.database
    ? await openDatabase(options.database, options.passwordCost)
    : dataFile
      ? await dataFile.openDataFile(options.data!)
      : new ServiceDb(LIGHT_PASSWORD_COST);
  const keepsFile = dataFile !== null;

  // What is written goes from the log into the file itself once the service
  // has been idle a moment, so a lost log loses at most the last seconds.
  let idleTimer: NodeJS.Timeout | undefined;
  const checkpoint = async (): Promise<void> => {
    if (!dataFile) return;
    try {
      await dataFile.checkpoint(db);
    } catch (error) {
      console.error("local service: could not write the log into the data file:", error);
    }
  };
  const afterRequest = () => {
    if (!keepsFile) return;
    clearTimeout(idleTimer);
    idleTimer = setTimeout(() => void checkpoint(), CHECKPOINT_IDLE_MS);
    idleTimer.unref();
  };
  // A backup a day, the last seven kept.
  let backups: NodeJS.Timeout | undefined;
  if (keepsFile) {
    const daily = () =>
      dataFile!.dailyBackup(db.sqlite!, options.data!).catch((error: unknown) => console.error("local service: the daily backup failed:", error));
    await daily();
    backups = setInterval(() => void daily(), 60 * 60_000);
    backups.unref();
  }
  // Kept in the database, so that every process of the service counts alike (a reset empties them with the rest).
  const accountThrottle = new Throttle(db, ACCOUNT_RULE);
  const knownDevices = new KnownDevices(db);
  const codesFile = options.data ? join(dirname(options.data), "codes.txt") : null;
  // However they are shown, codes are sent only so often per number or e-mail, and in all.
  // A shared service never prints codes: without a delivery of its own it sends none.
  const codes = boundedDelivery(options.codes ?? (options.publicUrl ? noDelivery() : terminalDelivery(codesFile)), db);
  hooks?.attach(db);
  const env: ServiceEnv = {
    identity: options.identity ?? noIdentityProvider,
    codes,
    assistant: options.assistant ?? null,
    transcriber: options.transcriber ?? missingTranscriber([]),
  };

  const notSaved = () => failure(500, "The service could not save this change.");
  const tiles = tileServer(options.tiles ?? null);

  /** Why a call with this access token is not let in; null when it is. */
  /** The user this access token lets in; refuses (401) saying why when it lets in nobody. */
  async function signedIn(accessToken: string | null): Promise<UserRecord> {
    const found = accessToken ? await signedInUser(db, accessToken) : undefined;
    if (!found) throw new HttpError(401, "Not authenticated.");
    if (found.accessExpiresAt <= Date.now()) throw new HttpError(401, "Your session has expired.");
    return found.user;
  }

  async function authRefusal(accessToken: string | null): Promise<string | null> {
    try {
      await signedIn(accessToken);
      return null;
    } catch (error) {
      if (error instanceof HttpError && error.status === 401) return error.message;
      throw error;
    }
  }


  async function handle(req: IncomingMessage, res: ServerResponse): Promise<void> {
    const method = (req.method ?? "GET").toUpperCase();
    const refuse = (status: number, message: string) => {
      // What the caller still sends is dropped unread (up to a bound), and
      // then answered, so it gets the reply rather than a broken connection.
      drop(req, () => sendJson(res, status, failure(status, message)));
    };
    // Only the service's own names reach it (loopback ones, a shared
    // service's public one): a page whose own name was made to resolve to
    // the service's address carries its own name here.
    if (!hostAllowed(req.headers.host, (server.address() as AddressInfo).port, publicHosts, isLoopbackHost(host))) {
      refuse(403, hostRefused);
      return;
    }
    const origin = req.headers.origin;
    if (origin !== undefined) {
      // A browser names the page that sends a request; only the app's own pages may call.
      if (!originAllowed(origin)) {
        refuse(403, "Only the Tolvar app may call this service.");
        return;
      }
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

    let url: URL;
    try {
      url = new URL(req.url ?? "/", "http://service.invalid");
    } catch {
      refuse(400, "The address is not valid.");
      return;
    }
    // The map's offline tiles: pictures for anyone on loopback, outside the API's routes and records.
    const tile = method === "GET" || method === "HEAD" ? tiles.answer(url.pathname) : null;
    if (tile) {
      res.writeHead(tile.status, tile.headers);
      res.end(method === "HEAD" ? undefined : tile.body);
      return;
    }

    // The proxy's probe: whether a trivial statement reaches the database.
    if (method === "GET" && url.pathname === "/api/health") {
      const reached = await db.q("SELECT 1 AS ok").get().then(
        () => true,
        () => false,
      );
      drop(req, () => (reached ? sendJson(res, 200, { status: true, data: { ok: true } }) : sendJson(res, 503, failure(503, DATABASE_UNAVAILABLE))));
      return;
    }

    const isApi = url.pathname === "/api" || url.pathname.startsWith("/api/");
    // Every part of an API address must decode, whichever method and route it
    // is for: later steps (a route for another method, 405 or 404) decode too.
    if (isApi && !decodes(url.pathname)) {
      refuse(400, "The address is not valid.");
      return;
    }
    const matched = isApi ? matchRoute(method, url.pathname.slice(4) || "/") : null;

    // Bodies are JSON, or a multipart form for an upload: a page of another
    // site can send neither without asking first, and the answer to asking is no.
    const contentType = req.headers["content-type"];
    const rawRoute = matched?.route.rawBody;
    const length = declaredLength(req);
    const hasBody = length === null ? req.headers["transfer-encoding"] !== undefined : length > 0;
    if (rawRoute) {
      if (multipartBoundary(contentType) === null) {
        refuse(415, "Send the upload as a multipart form.");
        return;
      }
    } else if (isApi && hasBody && !isJsonType(contentType)) {
      refuse(415, "Send the request body as JSON (Content-Type: application/json).");
      return;
    }
    const limit = rawRoute ? rawRoute.maxBytes : MAX_BODY_BYTES;
    if (length !== null && length > limit) {
      refuse(413, rawRoute ? "The upload is too large." : "The request body is too large.");
      return;
    }
    // An upload's sender must be signed in before its bytes are read.
    if (rawRoute && matched?.route.auth !== false) {
      const refusal = await authRefusal(bearerOf(req));
      if (refusal) {
        refuse(401, refusal);
        return;
      }
    }

    const read = await readLimited(req, limit);
    if (read.tooLarge) {
      sendJson(res, 413, failure(413, rawRoute ? "The upload is too large." : "The request body is too large."));
      return;
    }
    const raw = rawRoute ? read.bytes : null;
    const rawBody = raw ? "" : read.bytes.toString("utf8");
    let body: unknown = undefined;
    let badJson = false;
    if (rawBody.trim() !== "") {
      try {
        body = JSON.parse(rawBody);
      } catch {
        badJson = true;
      }
    }

    if (!isApi) {
      if (hooks?.answerOther) {
        const done = await db.transaction(() => hooks.answerOther!(method, url.pathname, body, badJson));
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
        form = parseMultipart(raw, multipartBoundary(req.headers["content-type"])!);
        record.body = { parts: describeParts(form) };
      }
      // Guessing (passwords, codes) slows down per account or number tried,
      // whoever asks; a client that signed in to the account before tries on
      // a lane of its own (see throttle.ts).
      const account = matched?.route.guard && !badJson ? matched.route.guard(bodyObject(body)) : null;
      const lane = account === null ? null : await knownDevices.laneOf(account, bodyObject(body).device_token);
      if (lane !== null) {
        const wait = await accountThrottle.waitFor(lane);
        if (wait > 0) throw new HttpError(429, waitText(wait));
      }
      let refusedWith: number | null = null;
      // A guarded route's answer waits until its try is counted, so the caller's next try meets the count.
      const held: { status?: number; reply?: unknown } = {};
      const answerCounted = (status: number, reply: unknown) => {
        if (lane === null) return answer(status, reply);
        record.status = held.status = status;
        held.reply = reply;
      };
      try {
        await dispatch(req, method, url, path, body, badJson, record, answerCounted, form, account === null ? undefined : () => knownDevices.issue(account));
      } catch (error) {
        if (error instanceof HttpError) refusedWith = error.status;
        throw error;
      } finally {
        const status = refusedWith ?? record.status;
        if (lane !== null) {
          const outcome = status === 400 || status === 401 ? "failed" : status !== null && status < 300 ? "succeeded" : null;
          if (outcome) await accountThrottle[outcome](lane).catch((error: unknown) => console.error("local service: could not count a sign-in try:", error));
          if (held.status !== undefined) sendJson(res, held.status, held.reply);
        }
      }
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
    /** For a guarded route: a token for the client that got in (see KnownDevices). */
    knownDevice?: () => Promise<string>,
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
    ctx.accessToken = bearerOf(req);
    const route = match.route;
    const reading = method === "GET";
    // A read checks its token on its own, before its transaction: a session
    // ended between the two shows no more than it could a moment before, and
    // a read of one statement then needs no transaction (data/database.ts).
    if (route.auth !== false && (route.prepare || reading)) ctx.user = await signedIn(ctx.accessToken);
    // Work done before the transaction (a model's answer) knows its caller first.
    if (route.prepare) ctx.prepared = await route.prepare(ctx);
    const done = await db.transaction(
      async () => {
        // A transaction that meets another runs again: only its last run's work is left for after it.
        ctx.afterCommit = [];
        if (route.auth !== false && !reading) ctx.user = await signedIn(ctx.accessToken);
        return route.handle(ctx);
      },
      { reading, shape: route },
    );
    if ("value" in done) {
      for (const work of ctx.afterCommit ?? []) {
        // What was committed stands: work after it that fails is told, not undone.
        await work().catch((error: unknown) => console.error("local service: after a change:", error));
      }
    }
    if (!("value" in done)) answer(500, notSaved());
    else if (done.value instanceof RawReply) answer(done.value.status, done.value.body);
    else {
      const data = done.value ?? null;
      // A client that signed in is given the token that lets it in while others guess.
      const signedIn = knownDevice && data !== null && typeof data === "object" && "accessToken" in data;
      answer(200, { status: true, data: signedIn ? { ...data, device_token: await knownDevice() } : data });
    }
  }

  const onRequest = (req: IncomingMessage, res: ServerResponse) => {
    res.once("finish", afterRequest);
    if (requestLog) {
      const at = new Date();
      const started = performance.now();
      // Read now: a socket the caller has closed no longer says who it was.
      const caller = callerAddress(req.socket.remoteAddress, req.headers["x-forwarded-for"], trustedProxies);
      res.once("close", () => {
        requestLog(requestLine(at, (req.method ?? "GET").toUpperCase(), req.url, res.headersSent ? res.statusCode : null, performance.now() - started, caller));
      });
    }
    handle(req, res).catch((error: unknown) => {
      if (res.headersSent || res.destroyed) return;
      if (error instanceof HttpError) sendJson(res, error.status, failure(error.status, error.message, error.extra));
      else {
        console.error("local service:", error);
        sendJson(res, 500, failure(500, "The local service failed on this request."));
      }
    });
  };
  const server = options.tls ? createHttpsServer({ cert: options.tls.cert, key: options.tls.key }, onRequest) : createServer(onRequest);

  await new Promise<void>((resolve, reject) => {
    server.once("error", (error) => {
      clearInterval(backups);
      void db.close().finally(() => reject(error));
    });
    server.listen(options.port ?? 0, host, () => {
      server.removeAllListeners("error");
      resolve();
    });
  });
  const port = (server.address() as AddressInfo).port;
  const origin = `${options.tls ? "https" : "http"}://${host.includes(":") ? `[${host}]` : host}:${port}`;
  return {
    url: `${origin}/api`,
    origin,
    port,
    allowOrigin: (allowed) => void extraOrigins.add(allowed),
    close: () =>
      new Promise<void>((resolve, reject) => {
        server.close((error) => {
          clearTimeout(idleTimer);
          clearInterval(backups);
          void checkpoint()
            .then(() => db.close())
            .catch((failure: unknown) => console.error("local service: could not close the database:", failure))
            .finally(() => (error ? reject(error) : resolve()));
        });
        server.closeAllConnections();
      }),
  };
}
