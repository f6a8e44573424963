import { http, HttpResponse } from "msw";
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  ApiError,
  apiBaseUrl,
  apiErrorMessage,
  apiRequest,
  isRegistrationRequired,
  looksLikeInternalError,
  readAccessToken,
  readRefreshToken,
  onSessionRefused,
  refreshSession,
  saveTokens,
  ASSISTANT_TIME_LIMIT_MS,
  UPLOAD_TIME_LIMIT_MS,
  WRITE_TIME_LIMIT_MS,
} from "../../src/api";
import type { ApiRequestOptions } from "../../src/api/client";
import { api, sent, server, useMswServer } from "../support/msw";

useMswServer();

const GENERAL = "Something went wrong on our side. Please try again in a moment.";
const UNREACHABLE = "Could not reach Tolvar. Check your connection and try again.";
const NOT_JSON = "Tolvar did not accept that request. Try again in a moment.";

function replyWith(response: () => Response) {
  server.use(http.all(api("/thing"), response));
}

async function failureOf(promise: Promise<unknown>): Promise<ApiError> {
  try {
    await promise;
  } catch (error) {
    expect(error).toBeInstanceOf(ApiError);
    return error as ApiError;
  }
  throw new Error("expected the request to fail");
}

describe("apiRequest replies", () => {
  it.each([
    ["a 204 reply", () => new HttpResponse(null, { status: 204 }), undefined],
    ["an empty 200 reply", () => new HttpResponse("", { status: 200 }), undefined],
    ["an envelope whose data is null", () => HttpResponse.json({ status: true, data: null }), undefined],
    ["an envelope holding a list", () => HttpResponse.json({ status: true, data: [1, 2] }), [1, 2]],
    ["a bare list", () => HttpResponse.json([{ a: 1 }]), [{ a: 1 }]],
    ["status ok with data 5", () => HttpResponse.json({ status: "ok", data: 5 }), 5],
    ["a bare object", () => HttpResponse.json({ id: 3 }), { id: 3 }],
    ["an object with only data", () => HttpResponse.json({ data: 4 }), { data: 4 }],
  ])("%s", async (_name, response, expected) => {
    replyWith(response);
    await expect(apiRequest("/thing")).resolves.toEqual(expected);
  });

  it.each([
    ["200 with status false and an error", 200, { status: false, error: "Nope" }, "Nope"],
    ["200 with status false and a message", 200, { status: false, message: "No way" }, "No way"],
    ["400 with a blank error, falls to message", 400, { error: "  ", message: "Bad date" }, "Bad date"],
    ["404 without a text: status text", 404, { detail: "x" }, "Not Found"],
    ["a refused list body: status text", 409, [1], "Conflict"],
    ["400 with a 200-character message", 400, { message: "m".repeat(200) }, "m".repeat(200)],
    ["503 with the same message", 503, { message: "m".repeat(200) }, GENERAL],
    ["500 naming a missing relation", 500, { error: 'relation "users" does not exist' }, GENERAL],
    ["text kept untrimmed", 422, { error: " spaced " }, " spaced "],
  ])("%s", async (_name, status, body, message) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    replyWith(() => HttpResponse.json(body, { status }));
    const error = await failureOf(apiRequest("/thing"));
    expect(error).toMatchObject({ message, status, data: body });
  });

  it("falls back to \"Request failed\" when the reply has no status text", async () => {
    replyWith(() => new HttpResponse("{}", { status: 599, statusText: "" }));
    expect(await failureOf(apiRequest("/thing"))).toMatchObject({ message: "Request failed", status: 599 });
  });

  it.each([200, 502])("an HTML page with status %i is not accepted", async (status) => {
    replyWith(() => new HttpResponse("<html>proxy error</html>", { status }));
    const error = await failureOf(apiRequest("/thing"));
    expect(error).toMatchObject({ message: NOT_JSON, status, data: undefined });
  });

  it("a request without a reply fails with status 0", async () => {
    replyWith(() => HttpResponse.error());
    expect(await failureOf(apiRequest("/thing"))).toMatchObject({ message: UNREACHABLE, status: 0, data: undefined });
  });

  it("logs a leaked database text to the console and shows the general sentence", async () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    replyWith(() => HttpResponse.json({ error: 'relation "tasks" does not exist' }, { status: 500 }));
    await failureOf(apiRequest("/thing"));
    expect(log).toHaveBeenCalledWith("Tolvar API error:", 'relation "tasks" does not exist');
  });
});

describe("apiRequest requests", () => {
  it("sends JSON with the bearer token, and POST when a body is given", async () => {
    saveTokens("acc-1", "ref-1");
    let seen: Request | undefined;
    server.use(http.all(api("/thing"), ({ request }) => ((seen = request.clone()), HttpResponse.json({}))));
    await apiRequest("/thing", { body: {} });
    expect(seen?.method).toBe("POST");
    expect(seen?.headers.get("authorization")).toBe("Bearer acc-1");
    expect(seen?.headers.get("content-type")).toBe("application/json");
    expect(await seen?.text()).toBe("{}");
  });

  it("sends GET without a content type or a token when auth is off", async () => {
    saveTokens("acc-1", "ref-1");
    let seen: Request | undefined;
    server.use(http.all(api("/thing"), ({ request }) => ((seen = request), HttpResponse.json({}))));
    await apiRequest("/thing", { auth: false });
    expect(seen?.method).toBe("GET");
    expect(seen?.headers.get("authorization")).toBeNull();
    expect(seen?.headers.get("content-type")).toBeNull();
  });

  it("sends a form unchanged and lets it win over a body", async () => {
    let seen: Request | undefined;
    server.use(http.all(api("/thing"), ({ request }) => ((seen = request.clone()), HttpResponse.json({}))));
    const form = new FormData();
    form.append("context", "note");
    await apiRequest("/thing", { form, body: { ignored: true }, method: "POST" });
    expect(seen?.headers.get("content-type")).toMatch(/^multipart\/form-data; boundary=/);
    expect((await seen!.formData()).get("context")).toBe("note");
  });
});

describe("session renewal", () => {
  function protectedThing(validToken: string) {
    return http.get(api("/thing"), ({ request }) =>
      request.headers.get("authorization") === `Bearer ${validToken}`
        ? HttpResponse.json({ status: true, data: "ok" })
        : HttpResponse.json({ error: "Not authenticated." }, { status: 401 }),
    );
  }

  it("three requests that meet a 401 together send one renewal, then each is sent once more", async () => {
    saveTokens("old", "ref");
    let renewals = 0;
    server.use(
      protectedThing("new"),
      http.post(api("/auth/refresh"), async ({ request }) => {
        renewals += 1;
        expect(request.headers.get("authorization")).toBeNull();
        expect(await request.json()).toEqual({ refreshToken: "ref" });
        return HttpResponse.json({ status: true, data: { accessToken: "new", refreshToken: "ref2" } });
      }),
    );
    const results = await Promise.all([apiRequest("/thing"), apiRequest("/thing"), apiRequest("/thing")]);
    expect(results).toEqual(["ok", "ok", "ok"]);
    expect(renewals).toBe(1);
    expect(sent.filter((s) => s === "GET /thing")).toHaveLength(6);
    expect([readAccessToken(), readRefreshToken()]).toEqual(["new", "ref2"]);
  });

  it.each<[string, () => Response]>([
    ["an envelope with empty data", () => HttpResponse.json({ status: true, data: {} })],
    ["an envelope with data null", () => HttpResponse.json({ status: true, data: null })],
    ["an empty body", () => new HttpResponse(null, { status: 200 })],
    ["a text", () => HttpResponse.json("renewed")],
    ["an empty access token", () => HttpResponse.json({ accessToken: "", refreshToken: "ref2" })],
  ])("a renewal answered 200 with %s renews nothing: a refusal that ends the session", async (_name, response) => {
    saveTokens("old", "ref");
    const refusals = vi.fn();
    const stop = onSessionRefused(refusals);
    server.use(protectedThing("never"), http.post(api("/auth/refresh"), () => response() as HttpResponse<never>));
    try {
      const error = await failureOf(apiRequest("/thing"));
      expect(error).toMatchObject({ status: 401, message: "Not authenticated." });
    } finally {
      stop();
    }
    expect(sent).toEqual(["GET /thing", "POST /auth/refresh"]);
    expect([readAccessToken(), readRefreshToken()]).toEqual([null, null]);
    expect(refusals).toHaveBeenCalledTimes(1);
  });

  it.each<[string, () => Response, string | null]>([
    ["refused with 401", () => HttpResponse.json({ error: "expired" }, { status: 401 }), null],
    ["refused by status false", () => HttpResponse.json({ status: false, error: "no" }), null],
    ["without a reply", () => HttpResponse.error(), "ref"],
  ])("a renewal %s answers false", async (_name, response, refreshLeft) => {
    saveTokens("old", "ref");
    server.use(protectedThing("new"), http.post(api("/auth/refresh"), () => response() as HttpResponse<never>));
    const error = await failureOf(apiRequest("/thing"));
    expect(error).toMatchObject({ status: 401, message: "Not authenticated." });
    expect(readRefreshToken()).toBe(refreshLeft);
    expect(readAccessToken()).toBe(refreshLeft === null ? null : "old");
  });

  it("a 401 without auth (a wrong password) is raised with no renewal", async () => {
    saveTokens("old", "ref");
    server.use(http.post(api("/auth/login"), () => HttpResponse.json({ error: "Incorrect email or password." }, { status: 401 })));
    const error = await failureOf(apiRequest("/auth/login", { body: {}, auth: false }));
    expect(error.message).toBe("Incorrect email or password.");
    expect(sent).toEqual(["POST /auth/login"]);
  });

  it("without a refresh token nothing is sent", async () => {
    await expect(refreshSession()).resolves.toBe(false);
    expect(sent).toEqual([]);
  });

  it("a resend that gets no reply fails with status 0", async () => {
    saveTokens("old", "ref");
    let calls = 0;
    server.use(
      http.get(api("/thing"), () => (++calls === 1 ? HttpResponse.json({}, { status: 401 }) : HttpResponse.error())),
      http.post(api("/auth/refresh"), () => HttpResponse.json({ accessToken: "new" })),
    );
    expect(await failureOf(apiRequest("/thing"))).toMatchObject({ status: 0, message: UNREACHABLE });
    expect(readAccessToken()).toBe("new");
  });
});

describe("apiBaseUrl", () => {
  afterEach(() => vi.unstubAllEnvs());
  it.each([
    ["", "/api"],
    ["   ", "/api"],
    [" https://api.tolvar.app/api/ ", "https://api.tolvar.app/api"],
    ["https://api.tolvar.app/api", "https://api.tolvar.app/api"],
  ])("%j gives %s", (configured, expected) => {
    vi.stubEnv("TOLVAR_API_BASE_URL", configured);
    expect(apiBaseUrl()).toBe(expected);
  });
});

describe("looksLikeInternalError", () => {
  it.each([
    ['INSERT INTO "users" (id) VALUES (1)', true],
    ['relation "notes" does not exist', true],
    ['Relation "x" Does Not Exist', true],
    ['correlation "x" does not exist', false],
    ['relation "" does not exist', false],
    ['column "due_at" of relation "tasks" does not exist', true],
    ['column "foo" does not exist', true],
    ["(sqlalchemy.exc.IntegrityError) duplicate", true],
    ["asyncpg.exceptions.UniqueViolationError", true],
    ['syntax error at or near "WHERE"', true],
    ['duplicate key value violates unique constraint "users_email_key"', true],
    ["update violates foreign key constraint", true],
    ["connect ECONNREFUSED 127.0.0.1:5432", true],
    ["XECONNREFUSED", false],
    ["That username is taken.", false],
    ["This relation does not exist anymore", false],
  ])("%j → %s", (text, expected) => {
    expect(looksLikeInternalError(text)).toBe(expected);
  });
});

describe("apiErrorMessage", () => {
  it.each([
    ["not an object", "oops", 500, "fallback"],
    ["no error or message", { detail: "x" }, 400, "fallback"],
    ["error wins over message", { error: "E", message: "M" }, 400, "E"],
    ["a non-text error falls to message", { error: 5, message: "M" }, 400, "M"],
    ["a long text on a 4xx stays", { error: "x".repeat(161) }, 499, "x".repeat(161)],
    ["a long text on a 5xx is replaced", { error: "x".repeat(161) }, 500, GENERAL],
    ["160 characters on a 5xx stay", { error: "x".repeat(160) }, 500, "x".repeat(160)],
  ])("%s", (_name, body, status, expected) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(apiErrorMessage(body, "fallback", status)).toBe(expected);
  });
});

describe("isRegistrationRequired", () => {
  it.each([
    [new ApiError("x", 404, { status: false, data: { requires_registration: true } }), true],
    [new ApiError("x", 404, { status: false, data: { requires_registration: "true" } }), false],
    [new ApiError("x", 404, { requires_registration: true }), false],
    [new ApiError("x", 0), false],
    [new Error("x"), false],
  ])("%#", (error, expected) => {
    expect(isRegistrationRequired(error)).toBe(expected);
  });
});

describe("writes that never answer", () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it.each([["POST"], ["PUT"], ["DELETE"]])("a %s without an answer fails after the time limit, marked as timed out", async (method) => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    server.use(http.all(api("/slow"), () => new Promise<never>(() => {})));
    const request = apiRequest("/slow", { method, body: {} });
    const outcome = request.then(
      () => "answered",
      (error: ApiError) => [error.message, error.status, error.timedOut],
    );
    await vi.advanceTimersByTimeAsync(WRITE_TIME_LIMIT_MS - 1);
    let settled = false;
    void outcome.then(() => (settled = true));
    await Promise.resolve();
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await outcome).toEqual(["Tolvar did not answer in time. Try again in a moment.", 0, true]);
  });

  it("a read waits for its answer, however long", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    let answer!: () => void;
    const gate = new Promise<void>((resolve) => (answer = resolve));
    server.use(
      http.get(api("/slow"), async () => {
        await gate;
        return HttpResponse.json({ status: true, data: "read" });
      }),
    );
    const read = apiRequest("/slow");
    await vi.advanceTimersByTimeAsync(ASSISTANT_TIME_LIMIT_MS * 3);
    answer();
    expect(await read).toBe("read");
  });

  function uploadForm(): FormData {
    const form = new FormData();
    form.append("audio", new Blob(["x"]), "a.webm");
    return form;
  }

  it.each<[string, ApiRequestOptions, number]>([
    ["a save", { method: "PUT", body: {} }, WRITE_TIME_LIMIT_MS],
    ["a request to the assistant", { method: "POST", body: {}, assistant: true }, ASSISTANT_TIME_LIMIT_MS],
    ["an upload", { method: "POST", form: uploadForm() }, UPLOAD_TIME_LIMIT_MS],
  ])("%s gives up at its own limit and not before", async (_name, options, limit) => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    server.use(http.all(api("/slow"), () => new Promise<never>(() => {})));
    let outcome: unknown = "waiting";
    apiRequest("/slow", options).then(
      () => (outcome = "answered"),
      (error: ApiError) => (outcome = [error.message, error.status, error.timedOut]),
    );
    await vi.advanceTimersByTimeAsync(limit - 1);
    expect(outcome).toBe("waiting");
    await vi.advanceTimersByTimeAsync(1);
    expect(outcome).toEqual(["Tolvar did not answer in time. Try again in a moment.", 0, true]);
  });

  it("a slow answer within the assistant's limit is taken", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    let answer!: () => void;
    const gate = new Promise<void>((resolve) => (answer = resolve));
    server.use(
      http.post(api("/chat"), async () => {
        await gate;
        return HttpResponse.json({ status: true, data: { reply: "Here is your plan." } });
      }),
    );
    const request = apiRequest("/chat", { body: { message: "Plan" }, assistant: true });
    await vi.advanceTimersByTimeAsync(WRITE_TIME_LIMIT_MS * 2);
    answer();
    expect(await request).toEqual({ reply: "Here is your plan." });
  });
});

describe("a renewal that never answers", () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  function stalledRenewals(): { renewals: () => number; answerNext: () => void } {
    let count = 0;
    let stall = true;
    server.use(
      http.all(api("/thing"), ({ request }) =>
        request.headers.get("authorization") === "Bearer new"
          ? HttpResponse.json({ status: true, data: "ok" })
          : HttpResponse.json({ error: "Token expired" }, { status: 401 }),
      ),
      http.post(api("/auth/refresh"), () => {
        count += 1;
        if (stall) return new Promise<never>(() => {});
        return HttpResponse.json({ accessToken: "new", refreshToken: "ref2" });
      }),
    );
    return { renewals: () => count, answerNext: () => (stall = false) };
  }

  it("fails a write with the time-out at its limit; a later request renews again and goes through", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    saveTokens("old", "ref");
    const service = stalledRenewals();
    let outcome: unknown = "waiting";
    apiRequest("/thing", { method: "PUT", body: { text: "words" } }).then(
      () => (outcome = "saved"),
      (error: ApiError) => (outcome = [error.message, error.timedOut]),
    );
    await vi.advanceTimersByTimeAsync(WRITE_TIME_LIMIT_MS - 1);
    expect(outcome).toBe("waiting");
    await vi.advanceTimersByTimeAsync(1);
    expect(outcome).toEqual(["Tolvar did not answer in time. Try again in a moment.", true]);
    expect(service.renewals()).toBe(1);
    // The stalled renewal is given up; the tokens are kept, since no answer came.
    await vi.advanceTimersByTimeAsync(WRITE_TIME_LIMIT_MS);
    expect([readAccessToken(), readRefreshToken()]).toEqual(["old", "ref"]);

    service.answerNext();
    const retry = apiRequest("/thing", { method: "PUT", body: { text: "words" } });
    await vi.advanceTimersByTimeAsync(0);
    expect(await retry).toBe("ok");
    expect(service.renewals()).toBe(2);
    expect(sent.filter((s) => s === "PUT /thing")).toHaveLength(3);
  });

  it("lets a read that waited on it through with the 401 once it is given up", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    saveTokens("old", "ref");
    const service = stalledRenewals();
    let outcome: unknown = "waiting";
    apiRequest("/thing").then(
      () => (outcome = "read"),
      (error: ApiError) => (outcome = [error.status, error.message]),
    );
    await vi.advanceTimersByTimeAsync(WRITE_TIME_LIMIT_MS - 1);
    expect(outcome).toBe("waiting");
    await vi.advanceTimersByTimeAsync(1);
    expect(outcome).toEqual([401, "Token expired"]);
    expect(service.renewals()).toBe(1);
    expect(readRefreshToken()).toBe("ref");
  });
});

describe("a big reply", () => {
  /** A reply streamed in pieces of `size` bytes, with no Content-Length. */
  function streamed(text: string, size: number, failAfter?: number) {
    const bytes = new TextEncoder().encode(text);
    let at = 0;
    return new Response(
      new ReadableStream<Uint8Array>({
        pull(controller) {
          if (failAfter !== undefined && at >= failAfter) return controller.error(new Error("connection reset"));
          if (at >= bytes.length) return controller.close();
          controller.enqueue(bytes.slice(at, at + size));
          at += size;
        },
      }),
      { headers: { "Content-Type": "application/json" } },
    );
  }

  // Pieces of 7 bytes cut the two-, three- and four-byte characters apart.
  const title = "Ünïcödé ✓ 日本語 🙂 ".repeat(120_000);

  it("is read whole, its characters intact where the pieces cut them, and the page gets turns while it arrives", async () => {
    replyWith(() => streamed(JSON.stringify({ status: true, data: { title } }), 7 * 1024 + 3));
    let turns = 0;
    const ticking = setInterval(() => (turns += 1), 0);
    try {
      const reply = await apiRequest<{ title: string }>("/thing");
      expect(reply.title.length).toBe(title.length);
      expect(reply.title === title).toBe(true);
    } finally {
      clearInterval(ticking);
    }
    expect(turns).toBeGreaterThan(1);
  });

  it("that breaks off on the way is a reply that never came, not a half record", async () => {
    replyWith(() => streamed(JSON.stringify({ status: true, data: { title } }), 64 * 1024, 3 << 20));
    const error = await failureOf(apiRequest("/thing"));
    expect(error.message).toBe(UNREACHABLE);
  });
});
