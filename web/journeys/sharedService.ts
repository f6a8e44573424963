// A shared service for a journey file: the test service over HTTPS at a public
// name with a throwaway certificate, keeping its state on PostgreSQL, and the
// run's build of the client served pointed at it. Chromium reaches the name
// through a host rule and trusts only that certificate's key; the file's own
// calls (seeding, sign-ins) go through node's https with the certificate as
// the one authority, so a wrong certificate fails on both sides.
import { execFileSync, spawn } from "node:child_process";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { request } from "node:https";
import { createServer, type AddressInfo } from "node:net";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import type { Page } from "playwright-core";
import { startTestService, type TestService } from "../service/testing";
import { freshDatabase, testDatabaseUrl, type TestDatabase } from "../service/testing/postgres";
import { LIGHT_PASSWORD_COST } from "../service/state";
import { signedInStorage, type NewUser, type SignedIn } from "./harness";
import { startStaticServer, type StaticServer } from "./staticServer";

/** The name the shared service answers at; Chromium resolves it to loopback. */
export const PUBLIC_NAME = "tolvar.test";

const repo = fileURLToPath(new URL("../..", import.meta.url));

/** A free loopback port, to put in the public address before the service listens on it. */
async function freePort(): Promise<number> {
  const server = createServer();
  await new Promise<void>((done, fail) => {
    server.once("error", fail);
    server.listen(0, "127.0.0.1", done);
  });
  const { port } = server.address() as AddressInfo;
  await new Promise<void>((done) => server.close(() => done()));
  return port;
}

export interface Certificate {
  cert: Buffer;
  key: Buffer;
  /** The base64 SHA-256 of the certificate's public key, as Chromium's --ignore-certificate-errors-spki-list takes it. */
  spki: string;
}

/** A self-signed certificate for `name`, made with openssl in `dir`. */
export async function throwawayCertificate(dir: string, name: string): Promise<Certificate> {
  const certFile = join(dir, "cert.pem");
  const keyFile = join(dir, "key.pem");
  execFileSync("openssl", ["req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", keyFile, "-out", certFile,
    "-days", "2", "-subj", `/CN=${name}`, "-addext", `subjectAltName=DNS:${name}`], { stdio: "ignore" });
  const publicKey = execFileSync("openssl", ["x509", "-in", certFile, "-noout", "-pubkey"]);
  const der = execFileSync("openssl", ["pkey", "-pubin", "-outform", "der"], { input: publicKey });
  const spki = execFileSync("openssl", ["dgst", "-sha256", "-binary"], { input: der }).toString("base64");
  return { cert: await readFile(certFile), key: await readFile(keyFile), spki };
}

export interface Cluster {
  url: string;
  stop(): Promise<void>;
}

/**
 * A throwaway PostgreSQL cluster held for as long as the caller needs it:
 * scripts/with-postgres.sh runs a command that prints the cluster's address
 * and waits for its input to close; `stop` closes it, and the script removes
 * the cluster.
 */
export function holdPostgres(): Promise<Cluster> {
  const child = spawn(join(repo, "scripts", "with-postgres.sh"), ["sh", "-c", 'printf "%s\\n" "$TOLVAR_TEST_DATABASE_URL"; cat >/dev/null'], {
    // The cluster's owner must be able to reach its folder: not the worker's private one.
    env: { ...process.env, TMPDIR: "/tmp" },
    stdio: ["pipe", "pipe", "pipe"],
  });
  const ended = new Promise<number | null>((done) => child.once("exit", (code) => done(code)));
  let printed = "";
  let complaint = "";
  child.stderr.on("data", (chunk: Buffer) => (complaint += chunk.toString()));
  return new Promise<Cluster>((done, fail) => {
    child.once("error", fail);
    child.stdout.on("data", (chunk: Buffer) => {
      printed += chunk.toString();
      const line = printed.split("\n");
      if (line.length < 2) return;
      done({
        url: line[0].trim(),
        async stop() {
          child.stdin.end();
          await ended;
        },
      });
    });
    void ended.then((code) =>
      fail(new Error(`scripts/with-postgres.sh ended (${code}) before it gave a cluster: ${complaint.trim() || "no message"}`)),
    );
  });
}

export interface SharedService {
  /** The public origin, such as https://tolvar.test:41234. */
  origin: string;
  /** The client's page, served over loopback with its API at the public origin. */
  appUrl: string;
  /** Chromium's flags to reach the public name and trust the certificate's key (and no other). */
  browserFlags: string[];
  /** The PostgreSQL database the service keeps its state in. */
  databaseUrl: string;
  /** Whether the state is kept on a cluster this file started (else on TOLVAR_TEST_DATABASE_URL's). */
  ownCluster: boolean;
  api(path: string, options?: { method?: string; body?: unknown; token?: string }): Promise<unknown>;
  control(path: string, body?: unknown, method?: string): Promise<unknown>;
  registerUser(fields: NewUser & { firstName: string; lastName: string; username: string }): Promise<SignedIn>;
  /** Seeds this user's signed-in storage on the page's origin (a fresh token pair), then opens `path`. */
  gotoSignedIn(page: Page, user: SignedIn, path: string): Promise<void>;
  close(): Promise<void>;
}

export async function startSharedService(build: { appDir: string; apiPlaceholder: string }): Promise<SharedService> {
  const cleanups: (() => Promise<unknown>)[] = [];
  const close = async () => {
    for (const cleanup of cleanups.splice(0).reverse()) await cleanup().catch(() => {});
  };
  try {
    const dir = await mkdtemp(join(process.env.TMPDIR ?? "/tmp", "tolvar-shared-journey-"));
    cleanups.push(() => rm(dir, { recursive: true, force: true }));
    const certificate = await throwawayCertificate(dir, PUBLIC_NAME);

    let base = testDatabaseUrl();
    const ownCluster = base === undefined;
    if (!base) {
      const cluster = await holdPostgres();
      cleanups.push(() => cluster.stop());
      base = cluster.url;
    }
    const database: TestDatabase = await freshDatabase(base);
    cleanups.push(() => database.drop());

    const port = await freePort();
    const origin = `https://${PUBLIC_NAME}:${port}`;
    const service: TestService = await startTestService({
      port,
      host: "127.0.0.1",
      publicUrl: origin,
      tls: { cert: certificate.cert, key: certificate.key },
      database: database.url,
      passwordCost: LIGHT_PASSWORD_COST,
      requestLog: null,
      allowedOrigins: [],
    });
    cleanups.push(() => service.close());
    const app: StaticServer = await startStaticServer({ root: build.appDir, rewrite: { from: build.apiPlaceholder, to: `${origin}/api` } });
    cleanups.push(() => app.close());
    service.allowOrigin(new URL(app.url).origin);

    const send = (path: string, method: string, body?: unknown, token?: string) =>
      new Promise<unknown>((done, fail) => {
        const headers: Record<string, string> = {};
        if (body !== undefined) headers["Content-Type"] = "application/json";
        if (token) headers.Authorization = `Bearer ${token}`;
        const call = request(
          {
            host: PUBLIC_NAME,
            port,
            path,
            method,
            headers,
            ca: certificate.cert,
            // The public name is this machine.
            lookup: (_name, options, answer) =>
              (options as { all?: boolean }).all ? answer(null, [{ address: "127.0.0.1", family: 4 }] as never) : answer(null, "127.0.0.1", 4),
          },
          (reply) => {
            let text = "";
            reply.setEncoding("utf8");
            reply.on("data", (chunk: string) => (text += chunk));
            reply.on("end", () => {
              if ((reply.statusCode ?? 0) >= 400) fail(new Error(`${method} ${path} answered ${reply.statusCode}: ${text}`));
              else done(text === "" ? null : JSON.parse(text));
            });
          },
        );
        call.on("error", fail);
        call.end(body === undefined ? undefined : JSON.stringify(body));
      });
    const api = async (path: string, { method = "GET", body, token }: { method?: string; body?: unknown; token?: string } = {}) => {
      const reply = (await send(`/api${path}`, method, body, token)) as { status?: unknown; data?: unknown };
      if (reply?.status !== true) throw new Error(`${method} ${path} was refused: ${JSON.stringify(reply)}`);
      return reply.data;
    };
    const signIn = async (email: string, password: string): Promise<SignedIn> => {
      const session = (await api("/auth/login", { method: "POST", body: { email, password } })) as Omit<SignedIn, "password">;
      return { ...session, password };
    };

    return {
      origin,
      appUrl: app.url,
      browserFlags: [`--host-resolver-rules=MAP ${PUBLIC_NAME} 127.0.0.1`, `--ignore-certificate-errors-spki-list=${certificate.spki}`],
      databaseUrl: database.url,
      ownCluster,
      api,
      control: (path, body, method = "POST") => send(`/__control${path}`, method, body),
      async registerUser(fields) {
        const password = fields.password ?? "correct horse battery";
        const email = fields.email ?? `${fields.username}@example.com`;
        await api("/auth/register", {
          method: "POST",
          body: { first_name: fields.firstName, last_name: fields.lastName, email, password, username: fields.username, timezone: fields.timezone ?? "UTC" },
        });
        return signIn(email, password);
      },
      async gotoSignedIn(page, user, path) {
        const entries = signedInStorage(await signIn(user.user.email, user.password));
        const blank = `${app.url}/__journey-seed`;
        await page.route(blank, (route) => route.fulfill({ status: 200, contentType: "text/html", body: "<!doctype html><title>seed</title>" }));
        await page.goto(blank);
        await page.evaluate((values) => {
          for (const [key, value] of Object.entries(values)) localStorage.setItem(key, value);
        }, entries);
        await page.unroute(blank);
        await page.goto(`${app.url}${path}`);
        await page.locator(".app").waitFor();
      },
      close,
    };
  } catch (error) {
    await close();
    throw error;
  }
}
