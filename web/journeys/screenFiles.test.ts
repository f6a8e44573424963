// The first screen loads only what it shows: the page's own script files (the
// module script and the files it links for preloading) carry the store, the
// frame, the sign-in pages and home; every other screen, and the map library
// with the focus page, comes in files of its own that the page fetches once
// the first screen is drawn and the page is idle. Moving to a screen whose
// file has not arrived yet keeps the screen shown until the new one can show.
import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { beforeEach, describe, expect, inject, it } from "vitest";
import type { Page, Route } from "playwright-core";
import {
  control,
  gotoSignedIn,
  pathOf,
  journeyEnv,
  registerUser,
  resetService,
  seedStorage,
  signInAgain,
  signedInStorage,
  type SignedIn,
} from "./harness";
import { fileBrowser } from "./fileBrowser";

const appDir = inject("journeyBuild").appDir;
const page0 = readFileSync(join(appDir, "index.html"), "utf8");

/** The scripts the page itself names: its module script and its module preloads. */
const startFiles = [...page0.matchAll(/<(?:script|link)\b[^>]*\b(?:src|href)="(\/assets\/[^"]+\.js)"/g)].map((m) => m[1]);
const allScripts = readdirSync(join(appDir, "assets"))
  .filter((name) => name.endsWith(".js"))
  .map((name) => `/assets/${name}`);
/** The file that carries the map library (its attribution names its site). */
const mapFile = allScripts.find((path) => readFileSync(join(appDir, path), "utf8").includes("leafletjs.com"));

const browser = fileBrowser();
let page: Page;
let user: SignedIn;

declare global {
  interface Window {
    screenStates: string[];
    firstScreenAt: number | null;
  }
}

beforeEach(async () => {
  await resetService();
  ({ page } = await browser.open({ width: 1280 }));
  user = await registerUser({ firstName: "Grace", lastName: "Hopper", timezone: "UTC" });
  // What the window shows, each time it changes: the splash, a frame with an
  // empty content area, or the title of the screen in it.
  await page.addInitScript(() => {
    window.screenStates = [];
    window.firstScreenAt = null;
    const state = () => {
      if (document.querySelector(".splash")) return "splash";
      const content = document.getElementById("content");
      if (document.querySelector(".app") && (!content || content.childElementCount === 0)) return "blank";
      if (!content) return "other";
      return document.title;
    };
    const record = () => {
      const now = state();
      if (now.endsWith(" · Tolvar AI") && window.firstScreenAt === null) window.firstScreenAt = performance.now();
      if (window.screenStates[window.screenStates.length - 1] !== now) window.screenStates.push(now);
    };
    new MutationObserver(record).observe(document, { childList: true, subtree: true, characterData: true, attributes: true });
  });
});

/** The scripts this page has asked for, with when each request started (page time). */
async function scriptRequests(): Promise<{ path: string; startTime: number }[]> {
  return page.evaluate(() =>
    performance
      .getEntriesByType("resource")
      .filter((entry) => /\/assets\/[^/]+\.js$/.test(new URL(entry.name).pathname))
      .map((entry) => ({ path: new URL(entry.name).pathname, startTime: entry.startTime })),
  );
}

/** Holds back every script but the start files until `release` is called. */
async function holdScreenFiles() {
  const held: Route[] = [];
  let open = false;
  await page.route(/\/assets\/[^/]+\.js$/, (route) => {
    const path = new URL(route.request().url()).pathname;
    if (open || startFiles.includes(path)) return route.continue();
    held.push(route);
  });
  return {
    requested: () => held.map((route) => new URL(route.request().url()).pathname),
    release: async () => {
      open = true;
      await Promise.all(held.splice(0).map((route) => route.continue()));
    },
  };
}

describe("screen files", () => {
  it("the build splits the map library and the other screens from the start files", () => {
    expect(startFiles.length).toBeGreaterThan(0);
    expect(mapFile, "a script that carries the map library").toBeDefined();
    expect(startFiles).not.toContain(mapFile);
    expect(allScripts.length).toBeGreaterThan(startFiles.length + 5);
  });

  it("the first screen asks only for the start files; the others follow once it is drawn", async () => {
    await gotoSignedIn(page, user, "/");
    await page.waitForFunction(() => document.title === "Home · Tolvar AI");
    // Every other screen's file arrives in the background, with no click.
    await expect.poll(async () => (await scriptRequests()).length, { timeout: 30_000 }).toBe(allScripts.length);
    const firstScreenAt = await page.evaluate(() => window.firstScreenAt);
    expect(firstScreenAt).not.toBeNull();
    const requests = await scriptRequests();
    const early = requests.filter((r) => r.startTime < firstScreenAt!).map((r) => r.path);
    expect(early.every((path) => startFiles.includes(path)), `asked for before the first screen: ${early}`).toBe(true);
    const map = requests.find((r) => r.path === mapFile)!;
    expect(map.startTime).toBeGreaterThan(firstScreenAt!);
    expect(await page.evaluate(() => window.screenStates)).not.toContain("blank");
  });

  it("moving to a screen whose file is still on its way keeps the screen shown until the new one shows", async () => {
    const files = await holdScreenFiles();
    await gotoSignedIn(page, user, "/");
    await page.waitForFunction(() => document.title === "Home · Tolvar AI");
    await page.evaluate(() => (window.screenStates = [document.title]));

    await page.locator('.sidebar a.nav-link[href="/focus"]').click();
    await page.waitForURL((url) => url.pathname === "/focus");
    // The focus page's file (with the map library) is asked for and held back.
    await expect.poll(() => files.requested()).toContain(mapFile);
    // The address has moved on; the window still shows home, whole.
    expect(await page.evaluate(() => document.title)).toBe("Home · Tolvar AI");
    expect(await page.locator(".sidebar a.nav-link.active").getAttribute("href")).toBe("/");

    await files.release();
    await page.waitForFunction(() => document.title === "Focus · Tolvar AI");
    expect(await page.evaluate(() => window.screenStates)).toEqual(["Home · Tolvar AI", "Focus · Tolvar AI"]);
  });

  it("a new note still shown while the next screen's file comes saves without taking the address back", async () => {
    const held: Route[] = [];
    let open = false;
    await page.route((url) => url.pathname === mapFile, (route) => (open ? route.continue() : void held.push(route)));
    await gotoSignedIn(page, user, "/notes/new");
    await page.getByLabel("Note", { exact: true }).fill("Buy milk");
    await page.locator('.sidebar a.nav-link[href="/focus"]').click();
    await page.waitForURL((url) => url.pathname === "/focus");
    // The note's first save lands while its editor is still shown.
    type Seen = { method: string; path: string; status: number | null };
    const created = async () =>
      ((await control("/requests", undefined, "GET")) as Seen[]).some((r) => r.method === "POST" && r.path === "/notes" && r.status !== null && r.status < 300);
    await expect.poll(created).toBe(true);
    await page.locator(".dump-status").filter({ hasText: "Saved" }).waitFor();
    expect(pathOf(page)).toBe("/focus");
    open = true;
    await Promise.all(held.splice(0).map((route) => route.continue()));
    await page.waitForFunction(() => document.title === "Focus · Tolvar AI");
    expect(pathOf(page)).toBe("/focus");
  });

  it("a start on a screen whose file is on its way shows the splash until the screen can show", async () => {
    const files = await holdScreenFiles();
    await seedStorage(page, signedInStorage(await signInAgain(user)));
    await page.goto(`${journeyEnv().appUrl}/journal`);
    await expect.poll(() => files.requested().length).toBeGreaterThan(0);
    await page.locator(".splash").waitFor();
    await files.release();
    await page.waitForFunction(() => document.title === "Journal · Tolvar AI");
    const states = await page.evaluate(() => window.screenStates);
    expect(states).not.toContain("blank");
    expect(states[states.length - 1]).toBe("Journal · Tolvar AI");
  });
});
