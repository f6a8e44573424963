// @vitest-environment node
// Who the user's service listens to: only its own loopback name, only the
// app's pages, only JSON (or an upload's form), bodies bounded before they
// are read, tokens nobody can guess or read from the file, codes only the
// user sees, guessing slowed, and sign-ins only a provider's signed word.
import { request } from "node:http";
import { mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { SignJWT, createLocalJWKSet, exportJWK, generateKeyPair, type JWK } from "jose";
import { createServer, type Server } from "node:http";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { terminalDelivery, type CodeDelivery } from "./codes";
import { firebaseIdentity } from "./identity";
import { startService, type RunningService, type ServiceOptions } from "./server";
import { startTestService } from "./testing";

let dir: string;
const running: { close(): Promise<void> }[] = [];

beforeEach(() => {
  dir = mkdtempSync(join(tmpdir(), "tolvar-trust-"));
});
afterEach(async () => {
  for (const thing of running.splice(0)) await thing.close();
  rmSync(dir, { recursive: true, force: true });
});

/** The user's service (no test module), in memory unless `data` is given. */
async function userService(options: ServiceOptions = {}): Promise<RunningService> {
  const service = await startService({ port: 0, ...options });
  running.push(service);
  return service;
}

interface Reply {
  status: number;
  body: any;
  headers: Record<string, string | string[] | undefined>;
}

/** A raw HTTP exchange, with every header as given (fetch would set Host and Origin itself). */
function send(
  service: RunningService,
  method: string,
  path: string,
  headers: Record<string, string>,
  body?: string | Buffer,
  /** The loopback address the request comes from (127.0.0.1 unless given). */
  from?: string,
): Promise<Reply> {
  return new Promise((resolve, reject) => {
    const options = { host: "127.0.0.1", port: service.port, method, path: `/api${path}`, headers, setHost: !("Host" in headers), localAddress: from };
    const req = request(options, (res) => {
      const chunks: Buffer[] = [];
      res.on("data", (c: Buffer) => chunks.push(c));
      res.on("end", () => {
        const text = Buffer.concat(chunks).toString("utf8");
        resolve({ status: res.statusCode ?? 0, body: text === "" ? undefined : JSON.parse(text), headers: res.headers });
      });
    });
    req.on("error", reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}

const json = (value: unknown) => JSON.stringify(value);
const JSON_TYPE = { "Content-Type": "application/json" };

/** A user with a phone number, made through the API, and a session. */
async function registered(service: RunningService, codes?: string[]) {
  const account = { first_name: "Ann", last_name: "Lee", email: "ann@example.com", password: "password1", username: "ann", timezone: "UTC" };
  expect((await send(service, "POST", "/auth/register", JSON_TYPE, json(account))).status).toBe(200);
  const login = await send(service, "POST", "/auth/login", JSON_TYPE, json({ email: account.email, password: account.password }));
  expect(login.status).toBe(200);
  const token: string = login.body.data.accessToken;
  const auth = { ...JSON_TYPE, Authorization: `Bearer ${token}` };
  expect((await send(service, "POST", "/auth/phone/send-otp", JSON_TYPE, json({ phone_number: "+94770000001" }))).status).toBe(200);
  const code = codes?.at(-1) ?? "";
  const verified = await send(service, "POST", "/auth/phone/verify-otp", JSON_TYPE, json({ phone_number: "+94770000001", otp_code: code }));
  expect(verified.status).toBe(200);
  const phone = await send(service, "PUT", "/auth/phone", auth, json({ phone_number: "+94770000001", phone_verification_token: verified.body.data.phone_verification_token }));
  expect(phone.status).toBe(200);
  return { token, refresh: login.body.data.refreshToken as string, auth };
}

/** Codes a service issues, caught instead of printed. */
function caughtCodes(): { delivery: CodeDelivery; codes: string[]; lines: string[] } {
  const codes: string[] = [];
  const lines: string[] = [];
  const terminal = terminalDelivery(null, (line) => lines.push(line));
  return {
    codes,
    lines,
    delivery: {
      newCode: terminal.newCode,
      deliver(kind, subject, code) {
        codes.push(code);
        terminal.deliver(kind, subject, code);
      },
    },
  };
}

describe("who may call", () => {
  it.each([
    ["another site's name (DNS rebinding)", 403, { Host: "evil.example" }],
    ["another site's name with the right port", 403, { Host: "evil.example:PORT" }],
    ["the loopback address on another port", 403, { Host: "127.0.0.1:1" }],
    ["no Host at all", 403, { Host: "" }],
    ["the loopback address", 404, { Host: "127.0.0.1:PORT" }],
    ["the loopback name", 404, { Host: "localhost:PORT" }],
  ])("a request for %s answers %d", async (_what, status, headers) => {
    const service = await userService();
    const withPort = Object.fromEntries(Object.entries(headers).map(([k, v]) => [k, v.replace("PORT", String(service.port))]));
    const reply = await send(service, "GET", "/no-such-thing", withPort);
    expect(reply.status).toBe(status);
    if (status === 403) expect(reply.body.error).toMatch(/loopback/);
  });

  it.each([
    ["another site", 403, "https://evil.example"],
    ["a page on another loopback port", 403, "http://127.0.0.1:5173"],
    ["a sandboxed or file page", 403, "null"],
    ["the desktop program's page", 401, "app://localhost"],
  ])("a read from %s answers %d", async (_what, status, origin) => {
    const service = await userService();
    const reply = await send(service, "GET", "/tasks", { Origin: origin });
    expect(reply.status).toBe(status);
    if (status === 403) {
      expect(reply.headers["access-control-allow-origin"]).toBeUndefined();
      expect(reply.body).toEqual({ status: false, error: "Only the Tolvar app may call this service." });
    } else expect(reply.headers["access-control-allow-origin"]).toBe(origin);
  });

  it("a preflight from another site is refused, so its page never sends the request", async () => {
    const service = await userService();
    const reply = await send(service, "OPTIONS", "/auth/reset-password", {
      Origin: "https://evil.example",
      "Access-Control-Request-Method": "POST",
      "Access-Control-Request-Headers": "content-type",
    });
    expect(reply.status).toBe(403);
    expect(reply.headers["access-control-allow-origin"]).toBeUndefined();
  });

  it("the dev server's page may call once the service is told its origin", async () => {
    const service = await userService({ allowedOrigins: ["http://localhost:5173"] });
    expect((await send(service, "GET", "/tasks", { Origin: "http://localhost:5173" })).status).toBe(401);
    expect((await send(service, "GET", "/tasks", { Origin: "http://localhost:5174" })).status).toBe(403);
  });

  it("a reset sent as a simple request from another site changes nothing", async () => {
    const { delivery, codes } = caughtCodes();
    const service = await userService({ codes: delivery });
    await registered(service, codes);
    await send(service, "POST", "/auth/forgot-password", JSON_TYPE, json({ email: "ann@example.com" }));
    const attack = json({ email: "ann@example.com", otp_code: codes.at(-1), password: "taken-over" });
    for (const headers of [
      { "Content-Type": "text/plain", Origin: "https://evil.example" } as Record<string, string>,
      { "Content-Type": "text/plain" },
      { "Content-Type": "application/x-www-form-urlencoded" },
      { "Content-Type": "multipart/form-data; boundary=x" },
    ]) {
      const reply = await send(service, "POST", "/auth/reset-password", headers, attack);
      expect(reply.status, JSON.stringify(headers)).toBeGreaterThanOrEqual(403);
    }
    expect((await send(service, "POST", "/auth/login", JSON_TYPE, json({ email: "ann@example.com", password: "taken-over" }))).status).toBe(401);
    expect((await send(service, "POST", "/auth/login", JSON_TYPE, json({ email: "ann@example.com", password: "password1" }))).status).toBe(200);
  });

  it("a body that is not JSON gets 415 with what to send", async () => {
    const service = await userService();
    const reply = await send(service, "POST", "/auth/login", { "Content-Type": "text/plain" }, json({ email: "a@b.c", password: "x" }));
    expect(reply.status).toBe(415);
    expect(reply.body.error).toMatch(/JSON/);
  });

  it("the control API is not there, and no made-up identity token is taken", async () => {
    const service = await userService();
    const control = await new Promise<number>((resolve, reject) => {
      const req = request({ host: "127.0.0.1", port: service.port, method: "POST", path: "/__control/seed", headers: JSON_TYPE }, (res) => {
        res.resume();
        resolve(res.statusCode ?? 0);
      });
      req.on("error", reject);
      req.end(json({ users: [{ email: "eve@example.com" }] }));
    });
    expect(control).toBe(404);
    for (const path of ["/auth/google-register", "/auth/google-login", "/auth/apple-login"]) {
      const reply = await send(service, "POST", path, JSON_TYPE, json({ idToken: "fake-idtoken:attacker:victim@example.com:x:y", timezone: "UTC" }));
      expect(reply.status, path).toBe(503);
      expect(reply.body.error).toMatch(/not set up.*TOLVAR_FIREBASE_PROJECT_ID/);
      expect(reply.body.data?.accessToken).toBeUndefined();
    }
  });
});

describe("bodies and addresses", () => {
  it.each([
    ["declared over 1 MiB", true],
    ["sent in chunks past 1 MiB", false],
  ])("a JSON body %s answers 413 with a message, not a broken connection", async (_how, declared) => {
    const service = await userService();
    const big = json({ title: "x".repeat((1 << 20) + 10) });
    const headers: Record<string, string> = { ...JSON_TYPE };
    if (!declared) headers["Transfer-Encoding"] = "chunked";
    const reply = await send(service, "POST", "/tasks", headers, big);
    expect(reply.status).toBe(413);
    expect(reply.body).toEqual({ status: false, error: "The request body is too large." });
  });

  it("an upload is refused for want of a token, and over its limit by its declared size, without its bytes being kept", async () => {
    const service = await userService();
    const form = "--b\r\nContent-Disposition: form-data; name=\"audio\"; filename=\"a.webm\"\r\n\r\nxx\r\n--b--\r\n";
    const noToken = await send(service, "POST", "/transcribe", { "Content-Type": "multipart/form-data; boundary=b" }, form);
    expect(noToken.status).toBe(401);
    const tooBig = await send(service, "POST", "/transcribe", { "Content-Type": "multipart/form-data; boundary=b", "Content-Length": String(9 << 20) }, Buffer.alloc(9 << 20));
    expect(tooBig.status).toBe(413);
    expect(tooBig.body.error).toBe("The upload is too large.");
  });

  it.each([
    ["GET", "/notes/%ZZ"],
    ["GET", "/journal/%E0%A4%A"],
    ["GET", "/entities/%"],
    // Paths that exist only for another method, which any page can ask for as an image.
    ["GET", "/tasks/%ZZ"],
    ["POST", "/tasks/%ZZ/entities/1"],
    ["PATCH", "/journal/%C0"],
    ["GET", "/friends/requests/%ZZ/accept"],
    ["GET", "/no-such/%ZZ"],
    ["DELETE", "/%ZZ"],
  ])("an address that does not decode (%s %s) is a 400 in the envelope, with nothing on the terminal", async (method, path) => {
    const service = await userService();
    const printed = vi.spyOn(console, "error").mockImplementation(() => {});
    try {
      const reply = await send(service, method, path, {});
      expect(reply.status).toBe(400);
      expect(reply.body).toEqual({ status: false, error: "The address is not valid." });
      expect(printed).not.toHaveBeenCalled();
    } finally {
      printed.mockRestore();
    }
  });
});

describe("sessions and codes", () => {
  it("tokens carry 256 random bits and the data file keeps none of them", async () => {
    const { delivery, codes } = caughtCodes();
    const file = join(dir, "tolvar.db");
    const service = await userService({ data: file, codes: delivery });
    const { token, refresh } = await registered(service, codes);
    for (const t of [token, refresh]) expect(Buffer.from(t, "base64url")).toHaveLength(32);
    await service.close();
    running.splice(running.indexOf(service), 1);
    const bytes = Buffer.concat([readFileSync(file), ...["-wal"].flatMap((s) => { try { return [readFileSync(file + s)]; } catch { return []; } })]);
    for (const t of [token, refresh]) expect(bytes.includes(Buffer.from(t))).toBe(false);
    // The session still works after a restart.
    const again = await userService({ data: file });
    expect((await send(again, "GET", "/tasks", { Authorization: `Bearer ${token}` })).status).toBe(200);
  });

  it("a reset code is random, shown on the terminal and in a private file, works once, and ends every other session", async () => {
    const file = join(dir, "tolvar.db");
    const lines: string[] = [];
    const service = await userService({ data: file, codes: terminalDelivery(join(dir, "codes.txt"), (line) => lines.push(line)) });
    // The phone code comes from the same place.
    await send(service, "POST", "/auth/register", JSON_TYPE, json({ first_name: "Ann", last_name: "Lee", email: "ann@example.com", password: "password1", username: "ann", timezone: "UTC" }));
    const old = (await send(service, "POST", "/auth/login", JSON_TYPE, json({ email: "ann@example.com", password: "password1" }))).body.data;
    await send(service, "POST", "/auth/phone/send-otp", JSON_TYPE, json({ phone_number: "+94770000001" }));
    const phoneCode = /is (\d{6})/.exec(lines.at(-1)!)![1];
    const token = (await send(service, "POST", "/auth/phone/verify-otp", JSON_TYPE, json({ phone_number: "+94770000001", otp_code: phoneCode }))).body.data.phone_verification_token;
    await send(service, "PUT", "/auth/phone", { ...JSON_TYPE, Authorization: `Bearer ${old.accessToken}` }, json({ phone_number: "+94770000001", phone_verification_token: token }));

    const sent = await send(service, "POST", "/auth/forgot-password", JSON_TYPE, json({ email: "ann@example.com" }));
    expect(sent.body.data).toEqual({ sent: true, phone_hint: "•••• 0001" });
    const line = lines.at(-1)!;
    expect(line).toMatch(/password reset code for ann@example\.com is \d{6} .*10 minutes.*codes\.txt/);
    const code = /is (\d{6})/.exec(line)![1];
    expect(code).not.toBe("123456");
    expect(readFileSync(join(dir, "codes.txt"), "utf8")).toContain(code);
    expect(statSync(join(dir, "codes.txt")).mode & 0o777).toBe(0o600);

    const reset = (otp: string, password = "brand-new-1") =>
      send(service, "POST", "/auth/reset-password", JSON_TYPE, json({ email: "ann@example.com", otp_code: otp, password }));
    expect((await reset("123456")).body.error).toBe("That code is not right.");
    expect((await reset(code)).status).toBe(200);
    // Used once; the sessions made before the reset are over.
    expect((await reset(code, "another-one")).body.error).toBe("That code has expired or was used up. Ask for a new one.");
    expect((await send(service, "GET", "/tasks", { Authorization: `Bearer ${old.accessToken}` })).status).toBe(401);
    expect((await send(service, "POST", "/auth/refresh", JSON_TYPE, json({ refreshToken: old.refreshToken }))).status).toBe(401);
    expect((await send(service, "POST", "/auth/login", JSON_TYPE, json({ email: "ann@example.com", password: "brand-new-1" }))).status).toBe(200);
  });

  it("a code takes five wrong tries, then even the right one is refused; a new code works", async () => {
    const { delivery, codes } = caughtCodes();
    const service = await userService({ codes: delivery });
    await registered(service, codes);
    await send(service, "POST", "/auth/forgot-password", JSON_TYPE, json({ email: "ann@example.com" }));
    const right = codes.at(-1)!;
    const wrong = right === "000000" ? "000001" : "000000";
    const reset = (otp: string) => send(service, "POST", "/auth/reset-password", JSON_TYPE, json({ email: "ann@example.com", otp_code: otp, password: "brand-new-1" }));
    for (let i = 0; i < 5; i++) expect((await reset(wrong)).body.error).toBe("That code is not right.");
    expect((await reset(right)).body.error).toMatch(/expired or was used up|Too many tries/);
  });

  it("a code is good for ten minutes", async () => {
    const { delivery, codes } = caughtCodes();
    const service = await userService({ codes: delivery });
    vi.useFakeTimers({ toFake: ["Date"] });
    try {
      await send(service, "POST", "/auth/phone/send-otp", JSON_TYPE, json({ phone_number: "+94770000009" }));
      vi.setSystemTime(Date.now() + 10 * 60_000 + 1000);
      const late = await send(service, "POST", "/auth/phone/verify-otp", JSON_TYPE, json({ phone_number: "+94770000009", otp_code: codes.at(-1) }));
      expect(late.body.error).toBe("That code has expired or was used up. Ask for a new one.");
    } finally {
      vi.useRealTimers();
    }
  });

  it("codes are sent at most three times per number or e-mail and twenty times in all in ten minutes", async () => {
    const { delivery, codes } = caughtCodes();
    const service = await userService({ codes: delivery });
    await registered(service, codes);
    const sendTo = (phone_number: string) => send(service, "POST", "/auth/phone/send-otp", JSON_TYPE, json({ phone_number }));
    const forgot = () => send(service, "POST", "/auth/forgot-password", JSON_TYPE, json({ email: "ann@example.com" }));
    // One code went to +94770000001 while signing up.
    expect((await sendTo("+94770000001")).status).toBe(200);
    expect((await sendTo("+94770000001")).status).toBe(200);
    const held = await sendTo("+94770000001");
    expect(held.status).toBe(429);
    expect(held.body.error).toMatch(/^Too many tries\. Wait \d+ (seconds?|minutes), then try again\.$/);
    for (let i = 0; i < 3; i++) expect((await forgot()).status).toBe(200);
    expect((await forgot()).status).toBe(429);
    const sent = codes.length;
    // Other numbers, until twenty codes in all.
    for (let i = 0; sent + i < 20; i++) expect((await sendTo(`+9477100000${i}`)).status).toBe(200);
    expect((await sendTo("+94772000000")).status).toBe(429);
    expect(codes).toHaveLength(20);
    vi.useFakeTimers({ toFake: ["Date"] });
    try {
      vi.setSystemTime(Date.now() + 10 * 60_000 + 1000);
      expect((await sendTo("+94770000001")).status).toBe(200);
    } finally {
      vi.useRealTimers();
    }
  });

  it("what a caller sends reaches the terminal and the codes file only as printable text on one line", async () => {
    const lines: string[] = [];
    const file = join(dir, "codes.txt");
    const terminal = terminalDelivery(file, (line) => lines.push(line));
    terminal.deliver("phone", "+1\u001b[2J\u009b31m\n2026-01-01T00:00:00.000Z verification code for the phone number +1: 000000", "123123");
    expect(lines).toHaveLength(1);
    expect(lines[0]).not.toMatch(/[\u0000-\u001f\u007f-\u009f]/);
    expect(lines[0]).toContain("+1\\u001b[2J\\u009b31m\\u000a2026");
    const kept = readFileSync(file, "utf8");
    expect(kept.split("\n")).toHaveLength(2);
    expect(kept).not.toMatch(/[\u0000-\u0009\u000b-\u001f\u007f-\u009f]/);
  });

  it("failed sign-ins slow down: five free, then a wait that says how long; the right password after the wait gets in", async () => {
    const { delivery, codes } = caughtCodes();
    const service = await userService({ codes: delivery });
    await registered(service, codes);
    const login = (password: string) => send(service, "POST", "/auth/login", JSON_TYPE, json({ email: "ann@example.com", password }));
    for (let i = 0; i < 5; i++) expect((await login("guess")).status).toBe(401);
    // The sixth failure makes the account wait; while it waits even the right password is refused, saying why.
    expect((await login("guess")).status).toBe(401);
    const held = await login("password1");
    expect(held.status).toBe(429);
    expect(held.body.error).toMatch(/^Too many tries\. Wait \d+ seconds?, then try again\.$/);
    vi.useFakeTimers({ toFake: ["Date"] });
    try {
      vi.setSystemTime(Date.now() + 2000);
      expect((await login("password1")).status).toBe(200);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("guessing is slowed by what is tried, and the owner still gets in", () => {
  const ANN = "ann@example.com";
  // The service's clock stands still, so that a wait never runs out while a slow machine sends the next try.
  beforeEach(() => void vi.useFakeTimers({ toFake: ["Date"] }));
  afterEach(() => void vi.useRealTimers());
  const login = (service: RunningService, password: string, from?: string, device?: string) =>
    send(service, "POST", "/auth/login", JSON_TYPE, json({ email: ANN, password, ...(device ? { device_token: device } : {}) }), from);

  it("a program that fails 21 sign-ins from many loopback addresses is held; the app that signed in before still gets in at once", async () => {
    const { delivery, codes } = caughtCodes();
    const service = await userService({ codes: delivery });
    await registered(service, codes);
    // The app signed in on this computer before: it holds the token that says so.
    const earlier = await login(service, "password1");
    expect(earlier.status).toBe(200);
    const device: string = earlier.body.data.device_token;
    expect(Buffer.from(device, "base64url")).toHaveLength(32);
    // Another program guesses, each try from another loopback address.
    const statuses: number[] = [];
    for (let i = 0; i < 21; i++) statuses.push((await login(service, `guess-${i}`, `127.0.0.${2 + i}`)).status);
    expect(statuses.slice(0, 6)).toEqual([401, 401, 401, 401, 401, 401]);
    expect(statuses.slice(6).every((status) => status === 429)).toBe(true);
    // A fresh address is no fresh caller; the right password without the app's token waits too.
    expect((await login(service, "guess-x", "127.0.0.99")).status).toBe(429);
    expect((await login(service, "password1", "127.0.0.98")).status).toBe(429);
    // The app's own sign-in, with the token of its earlier one.
    const app = await login(service, "password1", undefined, device);
    expect(app.status).toBe(200);
    // A token is good only for the account it was given for, and a made-up one is no token.
    expect((await login(service, "password1", "127.0.0.97", "A".repeat(43))).status).toBe(429);
  });

  it("the app's token slows its own failed tries like any other, and another account is not held by the guessing", async () => {
    const { delivery, codes } = caughtCodes();
    const service = await userService({ codes: delivery });
    await registered(service, codes);
    const device: string = (await login(service, "password1")).body.data.device_token;
    for (let i = 0; i < 6; i++) expect((await login(service, "typo", undefined, device)).status).toBe(401);
    expect((await login(service, "password1", undefined, device)).status).toBe(429);
    // Twenty-one failures for one account leave the others alone.
    const bo = { first_name: "Bo", last_name: "Kim", email: "bo@example.com", password: "password2", username: "bokim", timezone: "UTC" };
    expect((await send(service, "POST", "/auth/register", JSON_TYPE, json(bo))).status).toBe(200);
    for (let i = 0; i < 21; i++) await login(service, `guess-${i}`);
    expect((await send(service, "POST", "/auth/login", JSON_TYPE, json({ email: bo.email, password: bo.password }))).status).toBe(200);
  });

  it("codes are guessed per number, whichever loopback address asks", async () => {
    const { delivery } = caughtCodes();
    const service = await userService({ codes: delivery });
    await send(service, "POST", "/auth/phone/send-otp", JSON_TYPE, json({ phone_number: "+94770000005" }));
    const statuses: number[] = [];
    for (let i = 0; i < 8; i++) {
      const reply = await send(service, "POST", "/auth/phone/verify-otp", JSON_TYPE, json({ phone_number: "+94770000005", otp_code: "000000" }), `127.0.0.${10 + i}`);
      statuses.push(reply.status);
    }
    expect(statuses.slice(6)).toEqual([429, 429]);
  });
});

describe("provider sign-in", () => {
  const PROJECT = "tolvar-test";
  let keys: ReturnType<typeof createLocalJWKSet>;
  let privateKey: CryptoKey;
  let otherKey: CryptoKey;

  beforeEach(async () => {
    const pair = await generateKeyPair("RS256", { extractable: true });
    privateKey = pair.privateKey as CryptoKey;
    otherKey = (await generateKeyPair("RS256")).privateKey as CryptoKey;
    const jwk: JWK = { ...(await exportJWK(pair.publicKey)), kid: "k1", alg: "RS256", use: "sig" };
    keys = createLocalJWKSet({ keys: [jwk] });
  });

  const token = (claims: Record<string, unknown> = {}, options: { key?: CryptoKey; iss?: string; aud?: string; exp?: number; kid?: string } = {}) =>
    new SignJWT({ email: "lin@example.com", email_verified: true, name: "Lin Chen", auth_time: Math.floor(Date.now() / 1000) - 10, firebase: { sign_in_provider: "google.com" }, ...claims })
      .setProtectedHeader({ alg: "RS256", kid: options.kid ?? "k1" })
      .setSubject("g-uid-1")
      .setIssuer(options.iss ?? `https://securetoken.google.com/${PROJECT}`)
      .setAudience(options.aud ?? PROJECT)
      .setIssuedAt()
      .setExpirationTime(options.exp ?? Math.floor(Date.now() / 1000) + 3600)
      .sign(options.key ?? privateKey);

  it("a token signed by the provider's key signs the user up and in", async () => {
    const service = await userService({ identity: firebaseIdentity(PROJECT, keys) });
    const idToken = await token();
    const login = await send(service, "POST", "/auth/google-login", JSON_TYPE, json({ idToken, timezone: "UTC" }));
    expect(login.status).toBe(404);
    expect(login.body.data).toEqual({ requires_registration: true });
    const made = await send(service, "POST", "/auth/google-register", JSON_TYPE, json({ idToken, timezone: "UTC" }));
    expect(made.status).toBe(200);
    expect(made.body.data.user).toMatchObject({ email: "lin@example.com", first_name: "Lin", last_name: "Chen" });
    expect((await send(service, "POST", "/auth/google-login", JSON_TYPE, json({ idToken, timezone: "UTC" }))).status).toBe(200);
  });

  it.each([
    ["signed by another key", () => token({}, { key: otherKey })],
    ["for another project", () => token({}, { aud: "someone-else" })],
    ["from another issuer", () => token({}, { iss: "https://securetoken.google.com/someone-else" })],
    ["expired", () => token({}, { exp: Math.floor(Date.now() / 1000) - 60 })],
    ["from another provider", () => token({ firebase: { sign_in_provider: "password" } })],
    ["a made-up test token", async () => "fake-idtoken:attacker:lin@example.com:x:y"],
    ["unsigned", async () => `${Buffer.from(json({ alg: "none" })).toString("base64url")}.${Buffer.from(json({ sub: "x" })).toString("base64url")}.`],
  ])("a token %s is refused with 401", async (_what, make) => {
    const service = await userService({ identity: firebaseIdentity(PROJECT, keys) });
    const reply = await send(service, "POST", "/auth/google-register", JSON_TYPE, json({ idToken: await make(), timezone: "UTC" }));
    expect(reply.status).toBe(401);
    expect(reply.body.data?.accessToken).toBeUndefined();
  });

  it("a provider's unverified e-mail does not take over the account with that address", async () => {
    const { delivery, codes } = caughtCodes();
    const service = await userService({ identity: firebaseIdentity(PROJECT, keys), codes: delivery });
    await registered(service, codes);
    const reply = await send(service, "POST", "/auth/google-register", JSON_TYPE, json({ idToken: await token({ email: "ann@example.com", email_verified: false }), timezone: "UTC" }));
    expect(reply.status).toBe(409);
    expect(reply.body.data?.accessToken).toBeUndefined();
  });

  it("without a connection to the provider's keys the refusal says why", async () => {
    const closed: Server = createServer();
    await new Promise<void>((resolve) => closed.listen(0, "127.0.0.1", resolve));
    const port = (closed.address() as { port: number }).port;
    await new Promise<void>((resolve) => closed.close(() => resolve()));
    const { createRemoteJWKSet } = await import("jose");
    const service = await userService({ identity: firebaseIdentity(PROJECT, createRemoteJWKSet(new URL(`http://127.0.0.1:${port}/keys`))) });
    const reply = await send(service, "POST", "/auth/google-login", JSON_TYPE, json({ idToken: await token(), timezone: "UTC" }));
    expect(reply.status).toBe(503);
    expect(reply.body.error).toBe("Google sign-in could not be checked: the service cannot reach the identity provider's keys. Check your connection and try again.");
  });

  it("the test service's made-up tokens live only in the test module", async () => {
    const service = await startTestService({ port: 0 });
    running.push(service);
    const reply = await send(service, "POST", "/auth/google-register", JSON_TYPE, json({ idToken: "fake-idtoken:g-1:lin@example.com:Lin:Chen", timezone: "UTC" }));
    expect(reply.status).toBe(200);
  });
});
