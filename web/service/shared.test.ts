// @vitest-environment node
// The service as a shared one that other machines reach: started as its own
// program with a public URL, it refuses settings that would expose it (plain
// HTTP on the network, a public URL that is not https, a certificate that
// does not fit its key), answers to its public name, believes the caller's
// address only from the proxy it trusts, answers the proxy's health probe,
// and logs one line per request with nothing secret in it.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { request as httpRequest } from "node:http";
import { request as httpsRequest } from "node:https";
import { connect, createServer, type Socket } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { DATABASE_UNAVAILABLE } from "./data/database";
import { callerAddress, normalAddress, reachFrom } from "./reach";
import { startService, type RunningService } from "./server";
import type { ServiceDb } from "./state";
import { freshDatabase, testDatabaseUrl } from "./testing/postgres";
import { startServiceProgram, type ServiceProgram } from "./testing/program";

// Each program loads the whole service first, which on a busy machine takes a while.
vi.setConfig({ testTimeout: 240_000, hookTimeout: 240_000 });

let dir: string;
let cert: string;
let key: string;
let otherKey: string;
let ca: Buffer;

beforeAll(() => {
  dir = mkdtempSync(join(tmpdir(), "tolvar-shared-"));
  cert = join(dir, "cert.pem");
  key = join(dir, "key.pem");
  otherKey = join(dir, "other.pem");
  // A throwaway certificate for the public name the tests use.
  execFileSync("openssl", ["req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", cert,
    "-days", "2", "-subj", "/CN=tolvar.test", "-addext", "subjectAltName=DNS:tolvar.test"], { stdio: "ignore" });
  execFileSync("openssl", ["genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-out", otherKey], { stdio: "ignore" });
  ca = readFileSync(cert);
});
/** Every program a test started, stopped at the end whatever the test came to. */
const programs: Program[] = [];
afterAll(async () => {
  await Promise.all(programs.map((program) => program.stop()));
  rmSync(dir, { recursive: true, force: true });
});

type Program = ServiceProgram;

/**
 * Runs service/main.ts with these arguments and environment (none of the
 * runner's own TOLVAR_ settings, an empty home), on a free loopback port
 * unless the arguments name another place.
 */
function run(env: Record<string, string>, ...args: string[]): Program {
  const own = Object.fromEntries(Object.entries(process.env).filter(([name]) => !name.startsWith("TOLVAR_")));
  const home = mkdtempSync(join(dir, "home-"));
  const program = startServiceProgram(args, { ...own, HOME: home, TOLVAR_LISTEN: "127.0.0.1:0", ...env });
  programs.push(program);
  return program;
}

interface Reply {
  status: number;
  body: any;
}

/** One exchange with every header as given (Host included), trusting the test's certificate; `from` is the loopback address to call from. */
function call(base: string, method: string, path: string, headers: Record<string, string> = {}, body?: unknown, from?: string): Promise<Reply> {
  const url = new URL(path, base);
  const payload = body === undefined ? undefined : JSON.stringify(body);
  const options = {
    host: url.hostname === "0.0.0.0" ? "127.0.0.1" : url.hostname,
    port: url.port,
    method,
    path: url.pathname + url.search,
    headers: { ...(payload ? { "Content-Type": "application/json" } : {}), ...headers },
    setHost: !("Host" in headers),
    localAddress: from,
    ca,
    servername: "tolvar.test",
  };
  return new Promise((resolve, reject) => {
    const req = (url.protocol === "https:" ? httpsRequest : httpRequest)(options, (res) => {
      const chunks: Buffer[] = [];
      res.on("data", (c: Buffer) => chunks.push(c));
      res.on("end", () => {
        const text = Buffer.concat(chunks).toString("utf8");
        resolve({ status: res.statusCode ?? 0, body: text === "" ? undefined : JSON.parse(text) });
      });
    });
    req.on("error", reject);
    req.end(payload);
  });
}

const LOG_LINE = /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z (GET|POST|PUT|PATCH|DELETE|OPTIONS) \S+ (\d{3}|-) \d+ms \S+$/;

/** The request log's lines the program printed so far. */
const logLines = (program: Program) => program.printed().split("\n").filter((line) => LOG_LINE.test(line));

/** Waits until the program has logged a line that `wanted` matches (a line is written once its reply is sent). */
async function logged(program: Program, wanted: RegExp): Promise<string> {
  for (;;) {
    const line = logLines(program).find((l) => wanted.test(l));
    if (line) return line;
    await new Promise((resolve) => setImmediate(resolve));
  }
}

describe("settings a shared service refuses at start", () => {
  const tlsArgs = () => ["--tls-cert", cert, "--tls-key", key];
  it.each<[string, Record<string, string>, () => string[], RegExp]>([
    ["a public URL over plain HTTP", {}, () => ["--public-url", "http://tolvar.test"], /^--public-url must be an https:\/\/ address/],
    ["a public URL of another kind, from the environment", { TOLVAR_PUBLIC_URL: "ftp://tolvar.test" }, () => [], /^TOLVAR_PUBLIC_URL must be an https:\/\/ address/],
    ["a public URL with a path", {}, () => ["--public-url", "https://tolvar.test/tolvar"], /^--public-url must be the service's address alone/],
    ["a public URL that is no address", {}, () => ["--public-url", "tolvar.test"], /^--public-url must be the address people's apps use/],
    ["a public URL with a password, without showing it", {}, () => ["--public-url", "https://ann:hunter22@tolvar.test"], /address alone.*user name or password$/],
    ["a public URL option without its value", {}, () => ["--public-url", "--listen", "127.0.0.1:0"], /^--public-url needs a value/],
    ["an address other machines reach, without a public URL", {}, () => ["--listen", "0.0.0.0:8443"], /^--listen must be a loopback address .*"0\.0\.0\.0:8443".*--public-url/],
    ["the same from the environment", { TOLVAR_LISTEN: "[::]:8443" }, () => [], /^TOLVAR_LISTEN must be a loopback address/],
    ["--host on such an address, as before", {}, () => ["--host", "0.0.0.0", "--port", "0"], /^--host must be a loopback address/],
    ["a listen address without a port", {}, () => ["--listen", "0.0.0.0"], /^--listen must be ADDRESS:PORT/],
    ["an IPv6 listen address without brackets", {}, () => ["--listen", "::1:0"], /^--listen must be ADDRESS:PORT/],
    ["a listen address by a name other than localhost", {}, () => ["--listen", "tolvar.test:8443"], /^--listen must be ADDRESS:PORT/],
    ["a port past the last", {}, () => ["--listen", "127.0.0.1:65536"], /^--listen must be ADDRESS:PORT/],
    ["--listen beside --port", {}, () => ["--listen", "127.0.0.1:0", "--port", "0"], /give it alone, without --host or --port/],
    ["plain HTTP on the network with no proxy in front", {}, () => ["--public-url", "https://tolvar.test", "--listen", "0.0.0.0:8443"], /serves HTTPS itself .* or sits behind a reverse proxy/],
    ["a certificate without its key", {}, () => ["--public-url", "https://tolvar.test", "--tls-cert", cert], /--tls-cert and --tls-key go together/],
    ["a key without its certificate, from the environment", { TOLVAR_TLS_KEY: "KEY" }, () => ["--public-url", "https://tolvar.test"], /--tls-cert and --tls-key go together/],
    ["a certificate file that is not there", {}, () => ["--public-url", "https://tolvar.test", "--tls-cert", join(dir, "none.pem"), "--tls-key", key], /could not read the TLS certificate ".*none\.pem" \(ENOENT\)/],
    ["a key that is not the certificate's", {}, () => ["--public-url", "https://tolvar.test", "--tls-cert", cert, "--tls-key", otherKey], /certificate ".*cert\.pem" and key ".*other\.pem" cannot serve HTTPS together \(.*key values mismatch/],
    ["a key file where the certificate should be", {}, () => ["--public-url", "https://tolvar.test", "--tls-cert", key, "--tls-key", key], /cannot serve HTTPS together/],
    ["TLS for the embedded service", {}, tlsArgs, /are for a shared service: give its --public-url too/],
    ["a proxy named by its name", {}, () => ["--public-url", "https://tolvar.test", "--trust-proxy", "proxy.example"], /^--trust-proxy must be the reverse proxy's IP address/],
    ["a proxy for the embedded service", { TOLVAR_TRUST_PROXY: "127.0.0.1" }, () => [], /are for a shared service/],
  ])("%s", (_what, env, args, message) => {
    const reach = reachFrom(args(), { TOLVAR_LISTEN: "127.0.0.1:0", ...Object.fromEntries(Object.entries(env).map(([k, v]) => [k, v === "KEY" ? key : v])) }, 8787);
    expect("refusal" in reach && reach.refusal).toMatch(message);
    expect(JSON.stringify(reach)).not.toContain("hunter22");
  });

  it.each<[string, Record<string, string>, () => string[], Record<string, unknown>]>([
    ["nothing: the embedded service on its usual port", {}, () => [], { host: "127.0.0.1", port: 8787, publicUrl: undefined, trustProxy: [] }],
    ["--host and --port, over TOLVAR_LISTEN", { TOLVAR_LISTEN: "0.0.0.0:8443" }, () => ["--host", "localhost", "--port", "9000"], { host: "localhost", port: 9000 }],
    [
      "all IPv6 addresses behind two proxies",
      {},
      () => ["--public-url", "https://tolvar.test", "--listen", "[::]:8443", "--trust-proxy", "10.0.0.1", "--trust-proxy=FD00::0001"],
      { host: "::", port: 8443, publicUrl: "https://tolvar.test", trustProxy: ["10.0.0.1", "fd00::1"] },
    ],
    [
      "everything from the environment, with TLS",
      { TOLVAR_LISTEN: "0.0.0.0:8443", TOLVAR_PUBLIC_URL: "https://Tolvar.Test:8443/", TOLVAR_TLS_CERT: "CERT", TOLVAR_TLS_KEY: "KEY" },
      () => [],
      { host: "0.0.0.0", port: 8443, publicUrl: "https://tolvar.test:8443", trustProxy: [] },
    ],
    ["proxies listed in the environment", { TOLVAR_PUBLIC_URL: "https://tolvar.test", TOLVAR_TRUST_PROXY: "10.0.0.1, 10.0.0.2" }, () => [], { trustProxy: ["10.0.0.1", "10.0.0.2"] }],
  ])("takes %s", (_what, env, args, expected) => {
    const files: Record<string, string> = { CERT: cert, KEY: key };
    const reach = reachFrom(args(), Object.fromEntries(Object.entries(env).map(([k, v]) => [k, files[v] ?? v])), 8787);
    expect(reach).toMatchObject(expected);
    expect("tls" in reach && reach.tls !== undefined).toBe(env.TOLVAR_TLS_CERT !== undefined);
  });

  it.each([
    ["a public URL over plain HTTP, from the environment", { TOLVAR_PUBLIC_URL: "http://tolvar.test" }, () => [], /TOLVAR_PUBLIC_URL must be an https:\/\/ address/],
    ["plain HTTP on the network with no proxy in front", {}, () => ["--public-url", "https://tolvar.test", "--listen", "0.0.0.0:0"], /serves HTTPS itself/],
    ["a key that is not the certificate's", {}, () => ["--public-url", "https://tolvar.test", "--tls-cert", cert, "--tls-key", otherKey], /cannot serve HTTPS together/],
  ])("the program ends at once with status 2 and says why: %s", async (_what, env, args, message) => {
    const program = run(env, ...args());
    expect(await program.ended, program.printed()).toBe(2);
    expect(program.printed()).toMatch(new RegExp(`^local service: .*${message.source}`));
  });

  it("a command-line option wins over its environment variable", async () => {
    const program = run({ TOLVAR_PUBLIC_URL: "http://plain.example" }, "--public-url", "https://tolvar.test");
    const base = await program.listening;
    expect(base, program.printed()).toMatch(/^http:\/\/127\.0\.0\.1:\d+$/);
    expect(program.printed()).toContain("API https://tolvar.test/api");
  });
});

describe("a shared service serving HTTPS itself", () => {
  let program: Program;
  let base: string;
  beforeAll(async () => {
    program = run({}, "--public-url", "https://tolvar.test", "--tls-cert", cert, "--tls-key", key);
    base = (await program.listening)!;
    expect(base, program.printed()).toMatch(/^https:\/\/127\.0\.0\.1:\d+$/);
  });
  afterAll(() => program.stop());

  it.each([
    ["its public name", "tolvar.test", 200],
    ["its public name with the port said", "tolvar.test:443", 200],
    ["its public name in capitals", "TOLVAR.TEST", 200],
    ["the loopback address it listens on (a proxy or probe on this machine)", "127.0.0.1:PORT", 200],
    ["its public name on another port", "tolvar.test:8443", 403],
    ["another site's name", "evil.example", 403],
    ["no name at all", "", 403],
  ])("answers a request for %s (%s) with %d", async (_what, host, status) => {
    const reply = await call(base, "GET", "/api/health", { Host: host.replace("PORT", new URL(base).port) });
    expect(reply.status).toBe(status);
    if (status === 200) expect(reply.body).toEqual({ status: true, data: { ok: true } });
    else expect(reply.body).toEqual({ status: false, error: "This service answers only at https://tolvar.test." });
  });

  it.each([
    ["a program with no page", {}, 200],
    ["the desktop program's page", { Origin: "app://localhost" }, 200],
    ["another site's page", { Origin: "https://evil.example" }, 403],
    ["a page at the public name itself (the service serves no pages)", { Origin: "https://tolvar.test" }, 403],
  ])("lets %s call it", async (_what, headers, status) => {
    const reply = await call(base, "GET", "/api/health", { Host: "tolvar.test", ...headers });
    expect(reply.status).toBe(status);
  });

  it("answers API calls as it does on loopback: a sign-in over HTTPS, then a call with its token", async () => {
    const account = { first_name: "Ann", last_name: "Lee", email: "ann@example.com", password: "a long password 1", username: "ann", timezone: "UTC" };
    expect((await call(base, "POST", "/api/auth/register", { Host: "tolvar.test" }, account)).status).toBe(200);
    const login = await call(base, "POST", "/api/auth/login", { Host: "tolvar.test" }, { email: account.email, password: account.password });
    expect(login.status).toBe(200);
    const tasks = await call(base, "GET", "/api/tasks", { Host: "tolvar.test", Authorization: `Bearer ${login.body.data.accessToken}` });
    expect(tasks.status).toBe(200);
  });
});

describe("a shared service on the network serving HTTPS", () => {
  it("answers to its public name only, not to loopback names that no one reaching it uses", async () => {
    const program = run({}, "--public-url", "https://tolvar.test", "--listen", "0.0.0.0:0", "--tls-cert", cert, "--tls-key", key);
    try {
      const base = (await program.listening)!;
      expect(base, program.printed()).toMatch(/^https:\/\/0\.0\.0\.0:\d+$/);
      const port = new URL(base).port;
      expect((await call(base, "GET", "/api/health", { Host: "tolvar.test" })).status).toBe(200);
      expect((await call(base, "GET", "/api/health", { Host: `127.0.0.1:${port}` })).status).toBe(403);
      expect((await call(base, "GET", "/api/health", { Host: `localhost:${port}` })).status).toBe(403);
    } finally {
      await program.stop();
    }
  });
});

describe("a shared service behind a reverse proxy", () => {
  let program: Program;
  let base: string;
  beforeAll(async () => {
    program = run({ TOLVAR_PUBLIC_URL: "https://tolvar.test", TOLVAR_TRUST_PROXY: "127.0.0.2" });
    base = (await program.listening)!;
    expect(base, program.printed()).toMatch(/^http:\/\/127\.0\.0\.1:\d+$/);
  });
  afterAll(() => program.stop());

  it.each([
    ["the proxy, for a caller", "127.0.0.2", "203.0.113.9", "203.0.113.9"],
    ["the proxy, after a forged address the caller sent", "127.0.0.2", "198.51.100.7, 203.0.113.9", "203.0.113.9"],
    ["the proxy, writing the caller's port", "127.0.0.2", "[2001:db8::9]:51234", "2001:db8::9"],
    ["the proxy, with a header that holds no address", "127.0.0.2", "unknown", "127.0.0.2"],
    ["the proxy, with no header", "127.0.0.2", null, "127.0.0.2"],
    ["anyone else, claiming an address", "127.0.0.3", "203.0.113.9", "127.0.0.3"],
  ])("a request from %s is logged as from the caller the proxy saw", async (_what, from, forwarded, caller) => {
    const marker = `/api/no-such-thing/${Math.random().toString(36).slice(2)}`;
    const reply = await call(base, "GET", marker, { Host: "tolvar.test", ...(forwarded ? { "X-Forwarded-For": forwarded } : {}) }, undefined, from);
    expect(reply.status).toBe(404);
    const line = await logged(program, new RegExp(`GET ${marker} `));
    expect(line.split(" ").at(-1)).toBe(caller);
  });
});

describe("the request log", () => {
  it("has one line per request, with the path but not its query, and never a password, token or body", async () => {
    const program = run({}, "--public-url", "https://tolvar.test");
    try {
      const base = (await program.listening)!;
      const host = { Host: "tolvar.test" };
      const password = "correct horse battery 42";
      const account = { first_name: "Ann", last_name: "Lee", email: "ann@example.com", password, username: "ann", timezone: "UTC" };
      expect((await call(base, "POST", "/api/auth/register", host, account)).status).toBe(200);
      const login = await call(base, "POST", "/api/auth/login?return=secret-query-value", host, { email: account.email, password });
      expect(login.status).toBe(200);
      const { accessToken, refreshToken, device_token: deviceToken } = login.body.data;
      const auth = { ...host, Authorization: `Bearer ${accessToken}` };
      const task = await call(base, "POST", "/api/tasks", auth, { title: "Water the plants", due_date: "2025-05-07" });
      expect(task.status).toBe(200);
      const id = task.body.data.id;
      expect((await call(base, "PUT", `/api/tasks/${id}?token=${accessToken}`, auth, { title: "Water the ferns" })).status).toBe(200);
      expect((await call(base, "POST", "/api/auth/login", host, { email: account.email, password: "a wrong password 9" })).status).toBe(401);

      await logged(program, /POST \/api\/auth\/login 401 /);
      const lines = logLines(program);
      expect(lines.map((line) => line.split(" ").slice(1, 4).join(" "))).toEqual([
        "POST /api/auth/register 200",
        "POST /api/auth/login 200",
        "POST /api/tasks 200",
        `PUT /api/tasks/${id} 200`,
        "POST /api/auth/login 401",
      ]);
      for (const line of lines) expect(line.split(" ").at(-1)).toBe("127.0.0.1");
      const printed = program.printed();
      for (const secret of [password, "a wrong password 9", accessToken, refreshToken, deviceToken, "secret-query-value", "Water the", "ann@example.com"]) {
        expect(printed).not.toContain(secret);
      }
    } finally {
      await program.stop();
    }
  });

  it("is not written by the embedded service, whose terminal stays as it was", async () => {
    const program = run({});
    try {
      const base = (await program.listening)!;
      const port = new URL(base).port;
      expect((await call(base, "GET", "/api/health", { Host: `127.0.0.1:${port}` })).status).toBe(200);
      expect((await call(base, "GET", "/api/no-such-thing", { Host: `127.0.0.1:${port}` })).status).toBe(404);
      expect(logLines(program)).toEqual([]);
      expect(program.printed()).not.toContain("/api/no-such-thing");
    } finally {
      await program.stop();
    }
  });
});

describe("the health probe", () => {
  it("answers 503, as every request does, when the database cannot be reached, and needs no token", async () => {
    let db: ServiceDb | undefined;
    const service: RunningService = await startService({ port: 0, hooks: { attach: (opened) => (db = opened) } });
    try {
      const host = { Host: `127.0.0.1:${service.port}` };
      expect(await call(service.origin, "GET", "/api/health", host)).toEqual({ status: 200, body: { status: true, data: { ok: true } } });
      db!.sqlite!.close();
      expect(await call(service.origin, "GET", "/api/health", host)).toEqual({ status: 503, body: { status: false, error: DATABASE_UNAVAILABLE } });
    } finally {
      await service.close().catch(() => undefined);
    }
  });
});

const cluster = testDatabaseUrl();

describe.skipIf(!cluster)("the health probe on PostgreSQL", () => {
  it("answers 503 while the connections to the database are cut, and 200 again once they can be made", async () => {
    const database = await freshDatabase(cluster!);
    const target = new URL(database.url);
    // A relay to the database that can drop every connection and refuse new ones.
    let open = true;
    const sockets = new Set<Socket>();
    const relay = createServer((client) => {
      if (!open) return void client.destroy();
      const upstream = connect(Number(target.port), target.hostname);
      for (const socket of [client, upstream]) {
        sockets.add(socket);
        socket.on("error", () => undefined);
        socket.on("close", () => (sockets.delete(socket), client.destroy(), upstream.destroy()));
      }
      client.pipe(upstream);
      upstream.pipe(client);
    });
    await new Promise<void>((resolve) => relay.listen(0, "127.0.0.1", resolve));
    const relayed = new URL(database.url);
    relayed.port = String((relay.address() as { port: number }).port);
    const service = await startService({ port: 0, database: relayed.toString(), publicUrl: "https://tolvar.test", requestLog: null });
    try {
      const health = () => call(service.origin, "GET", "/api/health", { Host: "tolvar.test" });
      expect(await health()).toEqual({ status: 200, body: { status: true, data: { ok: true } } });
      open = false;
      for (const socket of sockets) socket.destroy();
      expect(await health()).toEqual({ status: 503, body: { status: false, error: DATABASE_UNAVAILABLE } });
      open = true;
      expect(await health()).toEqual({ status: 200, body: { status: true, data: { ok: true } } });
    } finally {
      await service.close().catch(() => undefined);
      open = false;
      for (const socket of sockets) socket.destroy();
      await new Promise((resolve) => relay.close(resolve));
      await database.drop();
    }
  });
});

describe("the caller's address", () => {
  const trusted = new Set(["10.0.0.1", "10.0.0.2", "fd00::1"]);
  it.each<[string, string | undefined, string | string[] | undefined, string]>([
    ["a caller on its own", "198.51.100.1", "203.0.113.9", "198.51.100.1"],
    ["IPv4 met on an IPv6 socket", "::ffff:198.51.100.1", undefined, "198.51.100.1"],
    ["the proxy on an IPv6 socket", "::ffff:10.0.0.1", "203.0.113.9", "203.0.113.9"],
    ["the proxy named in another IPv6 form", "fd00:0:0:0:0:0:0:1", "203.0.113.9", "203.0.113.9"],
    ["two trusted proxies in a row", "10.0.0.2", "198.51.100.7, 203.0.113.9, 10.0.0.1", "203.0.113.9"],
    ["the header sent twice", "10.0.0.1", ["198.51.100.7", "203.0.113.9"], "203.0.113.9"],
    ["the caller's port written by the proxy", "10.0.0.1", "203.0.113.9:4711", "203.0.113.9"],
    ["an empty header", "10.0.0.1", "", "10.0.0.1"],
    ["no peer (a closed socket)", undefined, "203.0.113.9", "-"],
  ])("%s", (_what, peer, forwarded, caller) => {
    expect(callerAddress(peer, forwarded, trusted)).toBe(caller);
  });

  it("writes IPv6 addresses in one form", () => {
    expect(normalAddress("FD00:0000::0001")).toBe("fd00::1");
  });
});
