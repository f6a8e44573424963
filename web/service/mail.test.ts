// @vitest-environment node
// Codes by e-mail: a real SMTP server on loopback receives what the service
// sends (over STARTTLS, TLS from the start, or plain), and the code in the
// message resets the password. A relay that is down or refuses answers a
// clear 503 and leaves the code sent before in force; a service that cannot
// mail refuses, saying so; no code and no relay password is ever printed.
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer, type AddressInfo, type Socket } from "node:net";
import { networkInterfaces, tmpdir } from "node:os";
import { join } from "node:path";
import { SMTPServer, type SMTPServerOptions } from "smtp-server";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { CodeDelivery } from "./codes";
import { MAIL_FAILED, NO_RELAY, NO_TEXTS, mailDelivery, mailSettings, noDelivery, type MailSettings } from "./mail";
import { startService, type RunningService } from "./server";
import { startServiceProgram } from "./testing/program";

const PASSWORD = "relay-secret-7Qx";
const USER = "tolvar";
const FROM = "Tolvar <no-reply@example.org>";

let dir: string;
let cert: { key: string; cert: string };
const running: { close(): Promise<void> }[] = [];

beforeAll(() => {
  dir = mkdtempSync(join(tmpdir(), "tolvar-mail-"));
  // A certificate for the relay on 127.0.0.1, trusted only by the deliveries given it.
  execFileSync("openssl", [
    "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
    "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", join(dir, "key.pem"), "-out", join(dir, "cert.pem"),
  ], { stdio: "ignore" });
  cert = { key: readFileSync(join(dir, "key.pem"), "utf8"), cert: readFileSync(join(dir, "cert.pem"), "utf8") };
});
afterAll(() => rmSync(dir, { recursive: true, force: true }));

/** Every line the service writes to its console while a test runs. */
let printed: string[];
beforeEach(() => {
  printed = [];
  for (const method of ["log", "info", "warn", "error"] as const) {
    vi.spyOn(console, method).mockImplementation((...args: unknown[]) => void printed.push(args.map(String).join(" ")));
  }
});
afterEach(async () => {
  vi.restoreAllMocks();
  for (const thing of running.splice(0).reverse()) await thing.close();
});

interface Received {
  from: string;
  to: string[];
  raw: string;
  secure: boolean;
  user: string | undefined;
}

/** A real SMTP server on loopback that keeps what it is sent; `refuse` makes it turn recipients away. */
async function relay(options: Partial<SMTPServerOptions> = {}, host = "127.0.0.1") {
  const mails: Received[] = [];
  let sessions = 0;
  let signedIn = 0;
  const state = { refuse: false };
  const server = new SMTPServer({
    logger: false,
    ...cert,
    onConnect(_session, callback) {
      sessions += 1;
      callback();
    },
    onAuth(auth, _session, callback) {
      signedIn += 1;
      if (auth.username === USER && auth.password === PASSWORD) callback(null, { user: auth.username });
      else callback(new Error("Invalid username or password"));
    },
    onRcptTo(_address, _session, callback) {
      if (state.refuse) callback(Object.assign(new Error("Mailbox unavailable"), { responseCode: 550 }));
      else callback();
    },
    onData(stream, session, callback) {
      const chunks: Buffer[] = [];
      stream.on("data", (chunk: Buffer) => chunks.push(chunk));
      stream.on("end", () => {
        mails.push({
          from: session.envelope.mailFrom ? session.envelope.mailFrom.address : "",
          to: session.envelope.rcptTo.map((r) => r.address),
          raw: Buffer.concat(chunks).toString("utf8"),
          secure: session.secure,
          user: session.user as string | undefined,
        });
        callback();
      });
    },
    ...options,
  });
  // A client that gives up (an untrusted certificate) is the relay's error, not the test's.
  server.on("error", () => {});
  await new Promise<void>((resolve) => server.listen(0, host, resolve));
  const port = (server.server.address() as AddressInfo).port;
  const handle = {
    port,
    mails,
    state,
    sessions: () => sessions,
    signedIn: () => signedIn,
    close: () => new Promise<void>((resolve) => server.close(() => resolve())),
  };
  running.push(handle);
  return handle;
}

/** A loopback port nothing listens on. */
async function deadPort(): Promise<number> {
  const server = new SMTPServer({ logger: false });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const port = (server.server.address() as AddressInfo).port;
  await new Promise<void>((resolve) => server.close(() => resolve()));
  return port;
}

const settingsFor = (port: number, scheme = "smtp", extra: Partial<MailSettings> = {}): MailSettings => ({
  smtpUrl: `${scheme}://${USER}:${PASSWORD}@127.0.0.1:${port}`,
  from: FROM,
  ca: cert.cert,
  ...extra,
});

async function service(codes: CodeDelivery, data?: string): Promise<RunningService> {
  const started = await startService({ port: 0, codes, data });
  running.push(started);
  return started;
}

async function post(api: RunningService, path: string, body: unknown) {
  const reply = await fetch(`${api.url}${path}`, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) });
  return { status: reply.status, body: await reply.json() };
}

const ANN = { first_name: "Ann", last_name: "Lee", email: "ann@example.com", password: "old password 1", username: "ann", timezone: "UTC" };

async function registered(api: RunningService) {
  expect((await post(api, "/auth/register", ANN)).status).toBe(200);
}

/** The message's subject and text body (short plain text, as sent). */
function readMail(raw: string) {
  const [head, ...rest] = raw.split(/\r?\n\r?\n/);
  const subject = /^Subject: (.*)$/m.exec(head)?.[1] ?? "";
  const body = rest.join("\n\n");
  const code = /\b(\d{6})\b/.exec(body)?.[1];
  return { head, subject, body, code };
}

function printedNothingOf(...secrets: (string | undefined)[]) {
  const all = printed.join("\n");
  for (const secret of secrets) if (secret) expect(all).not.toContain(secret);
}

describe("a password reset by e-mail", () => {
  it.each<[string, string, Partial<SMTPServerOptions>, boolean]>([
    ["smtp:// with STARTTLS offered", "smtp", {}, true],
    ["smtp:// to a relay that offers no STARTTLS", "smtp", { disabledCommands: ["STARTTLS"], allowInsecureAuth: true }, false],
    ["smtps://", "smtps", { secure: true }, true],
  ])("over %s: the code in the mail resets the password", async (_how, scheme, options, secure) => {
    const smtp = await relay(options);
    const folder = mkdtempSync(join(dir, "data-"));
    const api = await service(mailDelivery(settingsFor(smtp.port, scheme)), join(folder, "tolvar.db"));
    // An account without a phone number: the code goes to its e-mail.
    await registered(api);

    const forgot = await post(api, "/auth/forgot-password", { email: "ann@example.com" });
    expect(forgot).toEqual({ status: 200, body: { status: true, data: { sent: true, phone_hint: "ann@example.com" } } });
    expect(smtp.mails).toHaveLength(1);
    const [mail] = smtp.mails;
    expect(mail).toMatchObject({ from: "no-reply@example.org", to: ["ann@example.com"], secure, user: USER });
    const { head, subject, body, code } = readMail(mail.raw);
    expect(head).toMatch(/^From: Tolvar <no-reply@example\.org>$/m);
    expect(head).toMatch(/^To: ann@example\.com$/m);
    expect(subject).toContain("Tolvar");
    expect(body).toContain("Tolvar");
    expect(body).toContain("10 minutes");
    expect(code).toMatch(/^\d{6}$/);

    const reset = await post(api, "/auth/reset-password", { email: "ann@example.com", otp_code: code, password: "new password 2" });
    expect(reset.status).toBe(200);
    expect((await post(api, "/auth/login", { email: "ann@example.com", password: "new password 2" })).status).toBe(200);
    expect((await post(api, "/auth/login", { email: "ann@example.com", password: ANN.password })).status).toBe(401);
    // The code went only to the mailbox: not to the console, not to codes.txt.
    printedNothingOf(code, PASSWORD);
    expect(existsSync(join(folder, "codes.txt"))).toBe(false);
  });

  it("an unknown e-mail is told no code was sent, and nothing is mailed", async () => {
    const smtp = await relay();
    const api = await service(mailDelivery(settingsFor(smtp.port)));
    expect(await post(api, "/auth/forgot-password", { email: "nobody@example.com" })).toEqual({ status: 200, body: { status: true, data: { sent: false } } });
    expect(smtp.sessions()).toBe(0);
  });
});

/** One of this machine's addresses that is not loopback, if it has one. */
const outsideAddress = Object.values(networkInterfaces())
  .flat()
  .find((a) => a !== undefined && a.family === "IPv4" && !a.internal)?.address;

describe("the relay's password", () => {
  it.skipIf(outsideAddress === undefined)("is never sent in the clear to a relay off this machine that offers no STARTTLS", async () => {
    const smtp = await relay({ disabledCommands: ["STARTTLS"], allowInsecureAuth: true }, outsideAddress);
    const api = await service(mailDelivery({ ...settingsFor(smtp.port), smtpUrl: `smtp://${USER}:${PASSWORD}@${outsideAddress}:${smtp.port}` }));
    await registered(api);
    expect((await post(api, "/auth/forgot-password", { email: "ann@example.com" })).status).toBe(503);
    expect(smtp.mails).toHaveLength(0);
    expect(smtp.signedIn()).toBe(0);
    printedNothingOf(PASSWORD);
  });
});

describe("a relay that does not take the mail", () => {
  it.each([
    ["is not there", async () => ({ port: await deadPort(), scheme: "smtp" })],
    ["refuses the recipient", async () => {
      const smtp = await relay();
      smtp.state.refuse = true;
      return { port: smtp.port, scheme: "smtp" };
    }],
    ["refuses the password", async () => {
      const smtp = await relay({ onAuth: (_auth, _session, callback) => callback(new Error("Invalid username or password")) });
      return { port: smtp.port, scheme: "smtp" };
    }],
    ["presents a certificate nobody vouches for", async () => {
      const smtp = await relay({ secure: true });
      return { port: smtp.port, scheme: "smtps", ca: "" };
    }],
  ] as const)("that %s: the reset answers 503, and neither the code nor the password is printed", async (_what, make) => {
    const made = await make();
    const settings = settingsFor(made.port, made.scheme, "ca" in made ? { ca: undefined } : {});
    let sent: string | undefined;
    const delivery = mailDelivery(settings);
    const api = await service({ ...delivery, newCode: () => (sent = delivery.newCode()) });
    await registered(api);
    const forgot = await post(api, "/auth/forgot-password", { email: "ann@example.com" });
    expect(forgot).toEqual({ status: 503, body: { status: false, error: MAIL_FAILED } });
    expect(sent).toMatch(/^\d{6}$/);
    // The operator is told which relay failed, without its password.
    expect(printed.join("\n")).toContain(`smtp${made.scheme === "smtps" ? "s" : ""}://${USER}:***@127.0.0.1:${made.port}`);
    printedNothingOf(sent, PASSWORD);
    // The code that was not sent does not work.
    const reset = await post(api, "/auth/reset-password", { email: "ann@example.com", otp_code: sent, password: "new password 2" });
    expect(reset.status).toBe(400);
  });

  it("a failed send leaves the code sent before in force", async () => {
    const smtp = await relay();
    const api = await service(mailDelivery(settingsFor(smtp.port)));
    await registered(api);
    expect((await post(api, "/auth/forgot-password", { email: "ann@example.com" })).status).toBe(200);
    const { code } = readMail(smtp.mails[0].raw);
    smtp.state.refuse = true;
    expect((await post(api, "/auth/forgot-password", { email: "ann@example.com" })).status).toBe(503);
    const reset = await post(api, "/auth/reset-password", { email: "ann@example.com", otp_code: code, password: "new password 2" });
    expect(reset.status).toBe(200);
  });

  it("failed sends count against the address's codes, so a refusing relay is not asked again and again", async () => {
    const smtp = await relay();
    smtp.state.refuse = true;
    const api = await service(mailDelivery(settingsFor(smtp.port)));
    await registered(api);
    const statuses: number[] = [];
    for (let i = 0; i < 4; i++) statuses.push((await post(api, "/auth/forgot-password", { email: "ann@example.com" })).status);
    expect(statuses).toEqual([503, 503, 503, 429]);
    expect(smtp.sessions()).toBe(3);
  });
});

describe("a relay that does not answer", () => {
  /** A loopback server that takes connections and never says a word. */
  async function silentRelay() {
    const sockets: Socket[] = [];
    const server = createServer((socket) => void sockets.push(socket));
    const connected = new Promise<void>((resolve) => server.once("connection", () => resolve()));
    await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
    const handle = {
      port: (server.address() as AddressInfo).port,
      connected,
      hangUp: () => sockets.forEach((socket) => socket.destroy()),
      close: () => new Promise<void>((resolve) => (handle.hangUp(), server.close(() => resolve()))),
    };
    running.push(handle);
    return handle;
  }

  it("holds no other request while the service waits for it", async () => {
    const relay = await silentRelay();
    const api = await service(mailDelivery(settingsFor(relay.port)));
    await registered(api);
    let answered = false;
    const forgot = post(api, "/auth/forgot-password", { email: "ann@example.com" }).finally(() => (answered = true));
    await relay.connected;
    // A sign-in needs the database while the reset waits on the relay.
    expect((await post(api, "/auth/login", { email: "ann@example.com", password: ANN.password })).status).toBe(200);
    expect(answered).toBe(false);
    relay.hangUp();
    expect((await forgot).status).toBe(503);
  });

  it("is given up on after the wait the settings allow, with a 503", async () => {
    const relay = await silentRelay();
    const api = await service(mailDelivery(settingsFor(relay.port, "smtp", { waitMs: 300 })));
    await registered(api);
    const asked = Date.now();
    expect(await post(api, "/auth/forgot-password", { email: "ann@example.com" })).toEqual({ status: 503, body: { status: false, error: MAIL_FAILED } });
    // Well short of the usual wait (15 s), however busy the machine.
    expect(Date.now() - asked).toBeLessThan(10_000);
  });
});

describe("codes a service cannot send", () => {
  it("a phone code from a service that mails is refused, and nothing is sent", async () => {
    const smtp = await relay();
    const api = await service(mailDelivery(settingsFor(smtp.port)));
    expect(await post(api, "/auth/phone/send-otp", { phone_number: "+94770000001" })).toEqual({ status: 501, body: { status: false, error: NO_TEXTS } });
    expect(smtp.sessions()).toBe(0);
  });

  it.each([
    ["a reset for an account", "/auth/forgot-password", { email: "ann@example.com" }, NO_RELAY],
    ["a reset for no account (the same answer)", "/auth/forgot-password", { email: "nobody@example.com" }, NO_RELAY],
    ["a phone code", "/auth/phone/send-otp", { phone_number: "+94770000001" }, NO_TEXTS],
  ])("a shared service without a relay refuses %s", async (_what, path, body, error) => {
    const api = await service(noDelivery());
    await registered(api);
    expect(await post(api, path, body)).toEqual({ status: 501, body: { status: false, error } });
    expect(printed.join("\n")).not.toMatch(/\b\d{6}\b/);
  });
});

describe("addresses that could carry headers", () => {
  it.each([
    ["a new line and a header", "ann@example.com\r\nBcc: eve@example.com"],
    ["a bare line feed", "ann@example.com\nBcc: eve@example.com"],
  ])("an account's e-mail with %s cannot be registered", async (_what, email) => {
    const api = await service(noDelivery());
    const reply = await post(api, "/auth/register", { ...ANN, email });
    expect(reply.status).toBe(400);
  });

  it.each([
    ["a new line and a header", "ann@example.com\r\nBcc: eve@example.com"],
    ["two addresses", "ann@example.com, eve@example.com"],
    ["a name and an address", "Eve <eve@example.com>"],
  ])("a delivery asked to mail an address with %s sends nothing", async (_what, address) => {
    const smtp = await relay();
    await expect(Promise.resolve(mailDelivery(settingsFor(smtp.port)).deliver("reset", address, "123456"))).rejects.toMatchObject({ status: 400 });
    expect(smtp.sessions()).toBe(0);
  });
});

describe("the relay's settings", () => {
  const URL_OK = `smtp://${USER}:${PASSWORD}@mail.example.org:587`;
  it.each<[string, string[], Record<string, string>, MailSettings | null | RegExp]>([
    ["nothing named", [], {}, null],
    ["the options", ["--smtp", URL_OK, "--mail-from", FROM], {}, { smtpUrl: URL_OK, from: FROM }],
    ["the options with =", [`--smtp=${URL_OK}`, `--mail-from=${FROM}`], {}, { smtpUrl: URL_OK, from: FROM }],
    ["the environment", [], { TOLVAR_SMTP_URL: URL_OK, TOLVAR_MAIL_FROM: "no-reply@example.org" }, { smtpUrl: URL_OK, from: "no-reply@example.org" }],
    ["an option over its variable", ["--smtp", "smtps://mail.example.org"], { TOLVAR_SMTP_URL: URL_OK, TOLVAR_MAIL_FROM: FROM }, { smtpUrl: "smtps://mail.example.org", from: FROM }],
    ["a relay without a sender", ["--smtp", URL_OK], {}, /--mail-from/],
    ["a sender without a relay", ["--mail-from", FROM], {}, /--mail-from .*--smtp/],
    ["--smtp with no value", ["--smtp"], {}, /--smtp needs/],
    ["another scheme", ["--smtp", `http://${USER}:${PASSWORD}@mail.example.org`, "--mail-from", FROM], {}, /smtp:\/\/ or smtps:\/\//],
    ["no host", ["--smtp", "smtp://", "--mail-from", FROM], {}, /smtp:\/\/ or smtps:\/\//],
    ["a sender with a new line", ["--smtp", URL_OK, "--mail-from", "no-reply@example.org\r\nBcc: eve@example.com"], {}, /--mail-from/],
    ["a sender that is no address", ["--smtp", URL_OK, "--mail-from", "Tolvar"], {}, /--mail-from/],
  ])("%s", (_what, args, env, expected) => {
    const got = mailSettings(args, env);
    if (expected instanceof RegExp) {
      expect(typeof got).toBe("string");
      expect(got).toMatch(expected);
      expect(got).not.toContain(PASSWORD);
    } else expect(got).toEqual(expected);
  });
});

// Each case starts the program through tsx, which takes seconds on a busy machine.
describe("the service as run", { timeout: 60_000 }, () => {

  /** Runs service/main.ts (none of the runner's mail or database settings); `listening` is its API once it listens. */
  function run(...args: string[]) {
    const program = startServiceProgram(["--port", "0", ...args], {
      ...process.env,
      HOME: dir,
      TOLVAR_SMTP_URL: "",
      TOLVAR_MAIL_FROM: "",
      TOLVAR_PUBLIC_URL: "",
      TOLVAR_DATABASE_URL: "",
    });
    running.push({ close: async () => void (await program.stop()) });
    return { listening: program.api, ended: program.ended, printed: program.printed };
  }

  it("mails the codes of the relay it is given, and prints neither the codes nor the relay's password", async () => {
    const smtp = await relay({ disabledCommands: ["STARTTLS"], allowInsecureAuth: true });
    const folder = mkdtempSync(join(dir, "run-"));
    const program = run("--data", join(folder, "tolvar.db"), "--smtp", `smtp://${USER}:${PASSWORD}@127.0.0.1:${smtp.port}`, "--mail-from", FROM);
    const url = await program.listening;
    expect(url, program.printed()).not.toBeNull();
    const api = { url } as RunningService;
    await registered(api);
    expect((await post(api, "/auth/forgot-password", { email: "ann@example.com" })).status).toBe(200);
    const { code } = readMail(smtp.mails[0].raw);
    expect(program.printed()).toContain(`smtp://${USER}:***@127.0.0.1:${smtp.port}`);
    expect(program.printed()).not.toContain(PASSWORD);
    expect(program.printed()).not.toContain(code);
    expect(existsSync(join(folder, "codes.txt"))).toBe(false);
  });

  it("as a shared service without a relay, says that it sends no codes and refuses a reset", async () => {
    const program = run("--public-url", "https://tolvar.example.org", "--trust-proxy", "127.0.0.1");
    const url = await program.listening;
    expect(url, program.printed()).not.toBeNull();
    expect(program.printed()).toMatch(/sends no codes.*--smtp/);
    const api = { url } as RunningService;
    await registered(api);
    expect(await post(api, "/auth/forgot-password", { email: "ann@example.com" })).toEqual({ status: 501, body: { status: false, error: NO_RELAY } });
    expect(program.printed()).not.toMatch(/\b\d{6}\b/);
  });

  it("refuses a relay address it cannot use, without printing its password", async () => {
    const program = run("--smtp", `http://${USER}:${PASSWORD}@mail.example.org`, "--mail-from", FROM);
    expect(await program.ended).toBe(2);
    expect(program.printed()).toMatch(/smtp:\/\/ or smtps:\/\//);
    expect(program.printed()).not.toContain(PASSWORD);
  });
});
