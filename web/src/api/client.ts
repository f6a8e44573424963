// The web client's only road to the service: the request function, the
// session renewal, the token storage and the error texts a user reads.

const ACCESS_KEY = "tolvar.access";
const REFRESH_KEY = "tolvar.refresh";

export const UNREACHABLE_MESSAGE = "Could not reach Tolvar. Check your connection and try again.";
export const NOT_JSON_MESSAGE = "Tolvar did not accept that request. Try again in a moment.";
export const INTERNAL_ERROR_MESSAGE = "Something went wrong on our side. Please try again in a moment.";
export const TIMED_OUT_MESSAGE = "Tolvar did not answer in time. Try again in a moment.";

/**
 * How long a write waits for its answer. A write that never answers would
 * otherwise hold every later save behind it and leave its button busy. A
 * session renewal waits as long.
 */
export const WRITE_TIME_LIMIT_MS = 30_000;

/**
 * How long a request to the assistant (a chat message, a note's scan) and an
 * upload of a recording wait: the service may take a while over these, and
 * one given up too early is still done, and counted, on the service.
 */
export const ASSISTANT_TIME_LIMIT_MS = 120_000;
export const UPLOAD_TIME_LIMIT_MS = 120_000;

/** The one error type of a failed service call. */
export class ApiError extends Error {
  /** HTTP status of the reply; 0 when no reply came. */
  readonly status: number;
  /** Parsed body of a refused reply; undefined when there was none. */
  readonly data: unknown;

  /** No answer came within the time limit; the request may still have reached the service. */
  readonly timedOut: boolean;

  constructor(message: string, status: number, data?: unknown, timedOut = false) {
    super(message);
    this.name = "ApiError";
    this.status = status;
    this.data = data;
    this.timedOut = timedOut;
  }
}

// ---- token storage -------------------------------------------------------

function readKey(key: string): string | null {
  try {
    const value = localStorage.getItem(key);
    return value === null || value === "" ? null : value;
  } catch {
    return null;
  }
}

export function readAccessToken(): string | null {
  return readKey(ACCESS_KEY);
}

export function readRefreshToken(): string | null {
  return readKey(REFRESH_KEY);
}

/** Writes each token only when it is given and not empty. */
export function saveTokens(access?: unknown, refresh?: unknown): void {
  if (typeof access === "string" && access !== "") localStorage.setItem(ACCESS_KEY, access);
  if (typeof refresh === "string" && refresh !== "") localStorage.setItem(REFRESH_KEY, refresh);
}

export function clearTokens(): void {
  localStorage.removeItem(ACCESS_KEY);
  localStorage.removeItem(REFRESH_KEY);
}

// ---- base URL ------------------------------------------------------------

/**
 * The service's API base URL, fixed at build time by TOLVAR_API_BASE_URL.
 * Empty means the API on the page's own origin ("/api").
 */
export function apiBaseUrl(): string {
  let base = (import.meta.env.TOLVAR_API_BASE_URL ?? "").trim();
  if (base.endsWith("/")) base = base.slice(0, -1);
  return base === "" ? "/api" : base;
}

// ---- error texts ---------------------------------------------------------

const internalErrorPatterns: RegExp[] = [
  /\binsert into\s*"/i,
  /\brelation "[^"]+" does not exist/i,
  /\bcolumn "[^"]*" (?:of relation|does not exist)/i,
  /sqlalchemy/i,
  /asyncpg/i,
  /\bsyntax error at or near\b/i,
  /\bviolates [a-z ]*constraint\b/i,
  /\bECONNREFUSED\b/i,
];

/** True when a text leaks database or driver detail from inside the service. */
export function looksLikeInternalError(text: string): boolean {
  return internalErrorPatterns.some((pattern) => pattern.test(text));
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function nonBlankText(value: unknown): string | null {
  return typeof value === "string" && value.trim() !== "" ? value : null;
}

/** The text a user reads for a refused reply. */
export function apiErrorMessage(body: unknown, fallback: string, status: number): string {
  if (!isObject(body)) return fallback;
  const text = nonBlankText(body.error) ?? nonBlankText(body.message);
  if (text === null) return fallback;
  if (looksLikeInternalError(text) || (status >= 500 && text.length > 160)) {
    console.error("Tolvar API error:", text);
    return INTERNAL_ERROR_MESSAGE;
  }
  return text;
}

/** The service's answer to a Google or Apple sign-in without an account. */
export function isRegistrationRequired(error: unknown): boolean {
  if (!(error instanceof ApiError) || !isObject(error.data)) return false;
  const inner = error.data.data;
  return isObject(inner) && inner.requires_registration === true;
}

// ---- session renewal -----------------------------------------------------

let renewal: Promise<boolean> | null = null;

const refusedListeners = new Set<() => void>();

/** Called whenever the service refuses to renew the session (the tokens are gone then). */
export function onSessionRefused(listener: () => void): () => void {
  refusedListeners.add(listener);
  return () => {
    refusedListeners.delete(listener);
  };
}

function refused(): false {
  clearTokens();
  for (const listener of [...refusedListeners]) listener();
  return false;
}

async function renew(refreshToken: string): Promise<boolean> {
  // A renewal that never answers would hold every request that met a 401
  // behind it: it is given up after the write limit, like a renewal without a
  // reply (the tokens may still be good, so they stay), and the next 401 may
  // try again.
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), WRITE_TIME_LIMIT_MS);
  let response: Response;
  let text: string | null = null;
  try {
    response = await fetch(`${apiBaseUrl()}/auth/refresh`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      credentials: "include",
      body: JSON.stringify({ refreshToken }),
      signal: controller.signal,
    });
    try {
      text = await response.text();
    } catch {
      if (controller.signal.aborted) return false;
      text = null;
    }
  } catch {
    // No reply: the tokens may still be good, keep them.
    return false;
  } finally {
    clearTimeout(timer);
  }
  let body: unknown = undefined;
  try {
    body = text === null || text === "" ? undefined : JSON.parse(text);
  } catch {
    body = undefined;
  }
  if (!response.ok || (isObject(body) && body.status === false)) return refused();
  const payload = isObject(body) && body.data !== undefined && body.data !== null ? body.data : body;
  // An answer that renews nothing is a refusal too: keeping the old tokens
  // would only fail every later call with the same expired token.
  if (!isObject(payload) || typeof payload.accessToken !== "string" || payload.accessToken === "") return refused();
  saveTokens(payload.accessToken, payload.refreshToken);
  return true;
}

/**
 * Renews the session from the stored refresh token. Concurrent callers share
 * the one renewal under way; it is never sent twice at the same time.
 */
export function refreshSession(): Promise<boolean> {
  const refreshToken = readRefreshToken();
  if (refreshToken === null) return Promise.resolve(false);
  if (renewal === null) {
    renewal = renew(refreshToken).finally(() => {
      renewal = null;
    });
  }
  return renewal;
}

// ---- requests ------------------------------------------------------------

export interface ApiRequestOptions {
  method?: string;
  body?: unknown;
  form?: FormData;
  auth?: boolean;
  /**
   * Gives up waiting after this long (ms); null waits for good. By default an
   * upload (a form) waits UPLOAD_TIME_LIMIT_MS, another write
   * WRITE_TIME_LIMIT_MS, and a read waits.
   */
  timeoutMs?: number | null;
  /** A request to the assistant: it waits ASSISTANT_TIME_LIMIT_MS unless `timeoutMs` says otherwise. */
  assistant?: boolean;
}

/**
 * Sends one call of the service's API and returns the reply with the
 * envelope removed (undefined for none). Raises ApiError on every failure.
 */
export async function apiRequest<T = unknown>(path: string, options: ApiRequestOptions = {}): Promise<T> {
  const { form, body, auth = true } = options;
  const hasBody = form !== undefined || body !== undefined;
  const method = options.method ?? (hasBody ? "POST" : "GET");
  const headers: Record<string, string> = {};
  if (form === undefined && body !== undefined) headers["Content-Type"] = "application/json";
  if (auth) {
    const token = readAccessToken();
    if (token !== null) headers["Authorization"] = `Bearer ${token}`;
  }
  const payload: BodyInit | undefined = form ?? (body !== undefined ? JSON.stringify(body) : undefined);
  const url = `${apiBaseUrl()}${path}`;
  const limit =
    options.timeoutMs !== undefined
      ? options.timeoutMs
      : options.assistant
        ? ASSISTANT_TIME_LIMIT_MS
        : form !== undefined
        ? UPLOAD_TIME_LIMIT_MS
        : method !== "GET"
          ? WRITE_TIME_LIMIT_MS
          : null;
  if (limit === null) return exchange(url, method, headers, payload, path, auth, undefined);
  // The limit covers the whole call, a renewal on a 401 and the resend
  // included: the call gives up when it is reached, whatever it waits on.
  const controller = new AbortController();
  let timer: ReturnType<typeof setTimeout> | undefined;
  const expired = new Promise<never>((_, reject) => {
    timer = setTimeout(() => {
      controller.abort();
      reject(new ApiError(TIMED_OUT_MESSAGE, 0, undefined, true));
    }, limit);
  });
  try {
    return await Promise.race([exchange<T>(url, method, headers, payload, path, auth, controller.signal), expired]);
  } finally {
    clearTimeout(timer);
  }
}

/** Replies up to this size are read whole; bigger ones a piece at a time. */
const WHOLE_REPLY_BYTES = 1 << 20;

/** Gives the page a turn: input and timers waiting behind a long read run first. */
const pageTurn = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/**
 * A reply's text. The browser decodes a body read whole in one task, so a
 * reply of many megabytes would hold the page for that long: a big one (or
 * one of unknown size) is decoded as it arrives, giving the page a turn after
 * each megabyte.
 */
export async function replyText(response: Response): Promise<string> {
  const size = Number(response.headers.get("Content-Length") ?? NaN);
  if (response.body === null || (Number.isFinite(size) && size <= WHOLE_REPLY_BYTES)) return response.text();
  const reader = response.body.getReader();
  const decoder = new TextDecoder();
  const pieces: string[] = [];
  let sinceTurn = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    pieces.push(decoder.decode(value, { stream: true }));
    sinceTurn += value.byteLength;
    if (sinceTurn >= WHOLE_REPLY_BYTES) {
      sinceTurn = 0;
      await pageTurn();
    }
  }
  pieces.push(decoder.decode());
  return pieces.join("");
}

async function exchange<T>(
  url: string,
  method: string,
  headers: Record<string, string>,
  payload: BodyInit | undefined,
  path: string,
  auth: boolean,
  signal: AbortSignal | undefined,
): Promise<T> {
  const send = async (): Promise<Response> => {
    try {
      return await fetch(url, { method, headers: { ...headers }, body: payload, credentials: "include", signal });
    } catch {
      throw new ApiError(UNREACHABLE_MESSAGE, 0);
    }
  };

  let response = await send();
  if (response.status === 401 && auth && !path.startsWith("/auth/refresh")) {
    if (await refreshSession()) {
      const token = readAccessToken();
      if (token !== null) headers["Authorization"] = `Bearer ${token}`;
      response = await send();
    }
  }

  if (response.status === 204) return undefined as T;

  let text: string;
  try {
    text = await replyText(response);
  } catch {
    throw new ApiError(UNREACHABLE_MESSAGE, 0);
  }
  let parsed: unknown = undefined;
  if (text !== "") {
    try {
      parsed = JSON.parse(text);
    } catch {
      throw new ApiError(NOT_JSON_MESSAGE, response.status);
    }
  }

  if (!response.ok || (isObject(parsed) && parsed.status === false)) {
    const fallback = response.statusText || "Request failed";
    throw new ApiError(apiErrorMessage(parsed, fallback, response.status), response.status, parsed);
  }
  if (isObject(parsed) && "status" in parsed && "data" in parsed) {
    return (parsed.data ?? undefined) as T;
  }
  return (parsed ?? undefined) as T;
}
