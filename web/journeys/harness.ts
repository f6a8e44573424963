// What journeys share: the run's servers, Debian's Chromium through
// playwright-core, the test service's API and control calls, and a signed-in
// user seeded into the page's storage before the client starts.
import { mkdirSync, statfsSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import type { JourneyEnv } from "./env";
import { measurePage, timed } from "./timing";

export type { JourneyEnv } from "./env";

// Set by workerSetup.ts before the file's tests run. Kept on the global object
// so that every copy of this module in the worker sees the same servers.
const ENV_KEY = Symbol.for("tolvar.journeyEnv");
type EnvHolder = { [ENV_KEY]?: JourneyEnv };

/** This file's servers and folder: its own test service, the client pointed at it, the fixtures. */
export function journeyEnv(): JourneyEnv {
  const env = (globalThis as EnvHolder)[ENV_KEY];
  if (!env) throw new Error("journeyEnv(): no journey servers; run journeys with -c vitest.journeys.config.ts");
  return env;
}

/** Makes `env` this worker's journey servers (workerSetup.ts). */
export function setJourneyEnv(env: JourneyEnv): void {
  (globalThis as EnvHolder)[ENV_KEY] = env;
}

/** Hosts no journey may reach: the web fonts and the map's satellite tiles. */
export const blockedHosts: readonly RegExp[] = [
  /^fonts\.googleapis\.com$/,
  /^fonts\.gstatic\.com$/,
  /(^|\.)arcgisonline\.com$/,
  /(^|\.)arcgis\.com$/,
];

/**
 * The same hosts as Chromium's resolver rules: the browser itself never finds
 * them, so no request of a page has to stop in the driver to be checked (a
 * route on every address would hold each script, style and API call of every
 * page until the driver let it go).
 */
const blockedHostRules = [
  "MAP fonts.googleapis.com ~NOTFOUND",
  "MAP fonts.gstatic.com ~NOTFOUND",
  "MAP arcgisonline.com ~NOTFOUND",
  "MAP *.arcgisonline.com ~NOTFOUND",
  "MAP arcgis.com ~NOTFOUND",
  "MAP *.arcgis.com ~NOTFOUND",
];

const HOST_RULES = "--host-resolver-rules=";

/**
 * Flags that make a page cost the machine less without changing what it does
 * or shows. With no GPU, Chromium otherwise draws and rasterises the pages
 * through an emulated one (SwiftShader; Debian's wrapper turns GPU
 * rasterisation on): plain software compositing and raster draw the same
 * pixels for less. Chromium also keeps a spare renderer process warm for the
 * context that last navigated, and a journey's context is closed soon after:
 * most spares were started for nothing. Each window (each context's page is
 * one) also loads the address bar's suggestion pop-up, pages of the browser's
 * own in a renderer of their own, which a headless window never shows: they
 * cost more CPU than the journey's own page and its load together. Chromium reads one
 * --disable-features flag, so the list holds playwright's own (its
 * chromiumSwitches) as well.
 *
 * What a journey's context costs before its page loads anything (15 contexts
 * made and closed in a row, on three pinned cores): about 0.75 CPU-s each,
 * of which the browser process takes 0.35 (a new window per context: its
 * tab strip and toolbar built, laid out and rastered in software, the
 * off-the-record profile's services made and torn down), the renderer 0.25
 * (its start) and the GPU process 0.1 (the window's display). Left out because
 * they saved nothing beyond noise: --window-size equal to the usual viewport,
 * so that a new window is not resized (5% of a bare context at best), together
 * with turning off Translate, the autofill server, the optimization guide's
 * downloads and hints, the privacy sandbox settings, live captions and tab
 * hover cards (the whole run took 1552 CPU-s with them, 1534 without); and
 * --js-flags=--no-maglev (maglev compiles 2 s of home.test.ts's 17 renderer
 * CPU-s, yet the file took 49-55 CPU-s with it off, 51-54 with it on).
 * Debian's old headless shell (chromium-headless-shell, the same engine with
 * no browser window per context) took 8% less CPU over the whole run (2430
 * CPU-s against 2657, side by side on a loaded machine), but a microphone the
 * page is refused reached it differently: dictation's "blocked microphone"
 * journey failed there. Not worth a second browser and a journey of its own.
 */
const lighterDrawing = [
  "--disable-gpu-compositing",
  "--disable-gpu-rasterization",
  `--disable-features=${[
    // playwright-core's
    "AvoidUnnecessaryBeforeUnloadCheckSync",
    "DestroyProfileOnBrowserClose",
    "HttpsUpgrades",
    "HttpsFirstBalancedModeAutoEnable",
    "LensOverlay",
    "MediaRouter",
    "PaintHolding",
    "ThirdPartyStoragePartitioning",
    "AvoidCorsURLLoaderRestartOnRedirect",
    "TcpPortRandomizationWin",
    "OptimizationHints",
    "NetworkTimeServiceQuerying",
    "AimEnabled",
    "PreconnectToSearch",
    "msForceBrowserSignIn",
    "msEdgeUpdateLaunchServicesPreferredVersion",
    // ours
    "SpareRendererForSitePerProcess",
    // the address bar's pop-up as pages of their own
    "WebUIOmniboxPopup",
    "WebUIOmniboxAimPopup",
    "WebUIOmniboxFullPopup",
  ].join(",")}`,
];

/**
 * Whether /dev/shm has room for Chromium's shared memory (Debian's wrapper
 * asks for 3.8 GB, as we do). Then playwright's --disable-dev-shm-usage, which
 * puts it in files under the temporary folder (on disk), is left out.
 */
function roomyShm(): boolean {
  try {
    const fs = statfsSync("/dev/shm");
    return fs.bavail * fs.bsize >= 3.8e9;
  } catch {
    return false;
  }
}

/**
 * Chromium with the fixed flags, and any extra ones a journey needs (such as
 * the fake microphone's). Extra resolver rules are kept ahead of the blocked
 * hosts' (Chromium reads one --host-resolver-rules flag).
 */
export function launchBrowser(extraArgs: readonly string[] = []): Promise<Browser> {
  const ownRules = extraArgs.filter((arg) => arg.startsWith(HOST_RULES)).map((arg) => arg.slice(HOST_RULES.length));
  const others = extraArgs.filter((arg) => !arg.startsWith(HOST_RULES));
  // playwright gives every launch a fresh, temporary --user-data-dir of its own.
  return timed("launch", () => chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    ignoreDefaultArgs: roomyShm() ? ["--disable-dev-shm-usage"] : [],
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      ...lighterDrawing,
      `${HOST_RULES}${[...ownRules, ...blockedHostRules].join(", ")}`,
      ...others,
    ],
  }));
}

export interface PageOptions {
  width?: number;
  height?: number;
  reducedMotion?: "reduce" | "no-preference";
}

/** A fresh context (empty storage) and a page in it; the blocked hosts are never found (`launchBrowser`). */
export async function openPage(
  browser: Browser,
  { width = 1280, height = 820, reducedMotion = "no-preference" }: PageOptions = {},
): Promise<{ context: BrowserContext; page: Page }> {
  return timed("context", async () => {
    const context = await browser.newContext({ viewport: { width, height }, reducedMotion });
    const page = measurePage(await context.newPage());
    return { context, page };
  });
}

// ---- the test service ------------------------------------------------------

async function send(url: string, method: string, body?: unknown, token?: string): Promise<unknown> {
  const headers: Record<string, string> = {};
  if (body !== undefined) headers["Content-Type"] = "application/json";
  if (token) headers.Authorization = `Bearer ${token}`;
  const reply = await fetch(url, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
  const text = await reply.text();
  const parsed: unknown = text === "" ? null : JSON.parse(text);
  if (!reply.ok) throw new Error(`${method} ${url} answered ${reply.status}: ${text}`);
  return parsed;
}

/** A control call, such as control("/seed", {...}) or control("/requests", undefined, "GET"); returns the JSON reply. */
export function control(path: string, body?: unknown, method = "POST"): Promise<unknown> {
  return send(`${journeyEnv().controlUrl}${path}`, method, body);
}

/** An API call; returns the envelope's `data`. */
export async function api(path: string, { method = "GET", body, token }: { method?: string; body?: unknown; token?: string } = {}) {
  const reply = (await send(`${journeyEnv().apiUrl}${path}`, method, body, token)) as { status?: unknown; data?: unknown };
  if (reply?.status !== true) throw new Error(`${method} ${path} was refused: ${JSON.stringify(reply)}`);
  return reply.data;
}

export function resetService(): Promise<unknown> {
  return control("/reset");
}

export interface WireUser {
  id: number;
  first_name: string;
  last_name: string;
  email: string;
  username: string | null;
  timezone: string;
  [key: string]: unknown;
}

export interface SignedIn {
  accessToken: string;
  refreshToken: string;
  user: WireUser;
  password: string;
}

let serial = 0;

export interface NewUser {
  firstName?: string;
  lastName?: string;
  email?: string;
  password?: string;
  username?: string;
  timezone?: string;
}

/** Registers an account through the service's API and signs it in. */
export function registerUser(fields: NewUser = {}): Promise<SignedIn> {
  return timed("register", () => register(fields));
}

async function register(fields: NewUser): Promise<SignedIn> {
  serial += 1;
  const tag = `${Date.now().toString(36)}${serial}`;
  const password = fields.password ?? "correct horse battery";
  const email = fields.email ?? `journey.${tag}@example.com`;
  await api("/auth/register", {
    method: "POST",
    body: {
      first_name: fields.firstName ?? "Ada",
      last_name: fields.lastName ?? "Lovelace",
      email,
      password,
      username: fields.username ?? `ada${tag}`,
      timezone: fields.timezone ?? "Europe/London",
    },
  });
  const session = (await api("/auth/login", { method: "POST", body: { email, password } })) as Omit<SignedIn, "password">;
  return { ...session, password };
}

/**
 * Every journey's start: the test service emptied, its clock fixed at `now`
 * when one is given (an ISO time), and one user registered and signed in.
 */
export function freshUser(fields: NewUser = {}, { now }: { now?: string } = {}): Promise<SignedIn> {
  return timed("start", async () => {
    await resetService();
    if (now !== undefined) await control("/config", { now });
    return registerUser(fields);
  });
}

// ---- the page's storage ----------------------------------------------------

/** Writes local-storage entries on the app's origin before the client first runs there. */
export async function seedStorage(page: Page, entries: Record<string, string>): Promise<void> {
  const { appUrl } = journeyEnv();
  const blank = `${appUrl}/__journey-seed`;
  await page.route(blank, (route) => route.fulfill({ status: 200, contentType: "text/html", body: "<!doctype html><title>seed</title>" }));
  await page.goto(blank);
  await page.evaluate((values) => {
    for (const [key, value] of Object.entries(values)) localStorage.setItem(key, value);
  }, entries);
  await page.unroute(blank);
}

export interface SeedFlags {
  /** The intro was completed on this device (default true). */
  onboarded?: boolean;
  /** The user gave consent on this device (default true). */
  consent?: boolean;
  /** The user confirmed the time zone on this device (default true). */
  tzConfirmed?: boolean;
}

/** The storage of a device on which this user is signed in. */
export function signedInStorage(signedIn: SignedIn, { onboarded = true, consent = true, tzConfirmed = true }: SeedFlags = {}) {
  const u = signedIn.user;
  const entries: Record<string, string> = {
    "tolvar.access": signedIn.accessToken,
    "tolvar.refresh": signedIn.refreshToken,
    "tolvar.user": JSON.stringify({
      id: u.id,
      firstName: u.first_name,
      lastName: u.last_name,
      email: u.email,
      timezone: u.timezone,
      phoneNumber: u.phone_number ?? null,
      phoneVerified: u.phone_verified === true,
      username: u.username,
      personaId: typeof u.persona_id === "number" ? u.persona_id : 1,
      activeSubscription: u.active_subscription === true,
    }),
  };
  if (onboarded) entries["tolvar.onboarded"] = "1";
  if (consent) entries[`tolvar.consent.${u.id}`] = "1";
  if (tzConfirmed) entries[`tolvar.tz.${u.id}`] = "1";
  return entries;
}

/** A fresh token pair for this account (a page load renews the session, spending the stored refresh token). */
export async function signInAgain(signedIn: SignedIn): Promise<SignedIn> {
  const session = (await api("/auth/login", {
    method: "POST",
    body: { email: signedIn.user.email, password: signedIn.password },
  })) as Omit<SignedIn, "password">;
  return { ...session, password: signedIn.password };
}

/**
 * Opens `path` of the client as this signed-in user, with a fresh token pair,
 * and waits for the frame.
 */
export async function gotoSignedIn(page: Page, signedIn: SignedIn, path = "/", flags: SeedFlags = {}): Promise<void> {
  const { appUrl } = journeyEnv();
  const entries = await timed("signed-in storage", async () => signedInStorage(await signInAgain(signedIn), flags));
  await timed("signed-in load", async () => {
    // The entries are written by a script that runs in the loading document
    // before the client's own, on this one load only: no page of its own, and
    // a later reload or visit sees what the client itself has stored since.
    const seed = await page.addInitScript(
      ({ origin, values }) => {
        if (window !== window.top || location.origin !== origin) return;
        if ((performance.getEntriesByType("navigation")[0] as PerformanceNavigationTiming | undefined)?.type === "reload") return;
        for (const [key, value] of Object.entries(values)) localStorage.setItem(key, value);
      },
      { origin: new URL(appUrl).origin, values: entries },
    );
    try {
      await page.goto(`${appUrl}${path}`);
    } finally {
      await seed.dispose();
    }
    await page.locator(".app").waitFor();
  });
}

/** The client's current path. */
export function pathOf(page: Page): string {
  return new URL(page.url()).pathname;
}

// ---- artefacts -------------------------------------------------------------

const resultsDir = fileURLToPath(new URL("../test-results/", import.meta.url));

/** A path under web/test-results/ (ignored by git) for screenshots and other artefacts. */
export function artefactPath(name: string): string {
  mkdirSync(resultsDir, { recursive: true });
  return join(resultsDir, name);
}
