import { readFileSync } from "node:fs";
import { join } from "node:path";
import { beforeEach, describe, expect, inject, it } from "vitest";
import type { BrowserContext, Page, Route } from "playwright-core";
import { freshUser, journeyEnv, pathOf, seedStorage, signedInStorage, signInAgain, type SignedIn } from "./harness";
import { fileBrowser } from "./fileBrowser";

// The page shell's inline guard reloads once when a built file under /assets/
// that the page needs to start fails to load, and never loops. The screens'
// own files, fetched in the background or on a visit, never reload the page:
// a screen whose file failed says so itself, and its Try again loads a newer
// release when one has replaced the build.

const browser = fileBrowser();
let context: BrowserContext | undefined;
let page: Page;
let documentLoads: number;

beforeEach(async () => {
  ({ context, page } = await browser.open());
  documentLoads = 0;
  page.on("request", (request) => {
    if (request.isNavigationRequest() && request.frame() === page.mainFrame()) documentLoads += 1;
  });
});

/** Makes every request for the built module script fail, as after a release replaced it. */
async function breakTheScript() {
  await page.route(/\/assets\/.*\.js$/, (route) => route.abort());
}

/**
 * Waits for the current document's load event, then for one round trip to the
 * server: a reload starts from the failing file's error event, before "load",
 * so its request would have shown by then.
 */
async function settled(): Promise<void> {
  await page.waitForLoadState("load");
  await page.evaluate(() => fetch("/mark.png", { cache: "no-store" }).then(() => undefined));
}

describe("reload guard", () => {
  it("reloads once when the script fails, and not again soon after", async () => {
    await breakTheScript();
    await page.clock.install();
    await page.goto(`${journeyEnv().appUrl}/tasks`);
    await expect.poll(() => documentLoads).toBe(2);
    await settled();
    expect(documentLoads).toBe(2);
    expect(await page.evaluate(() => sessionStorage.getItem("tolvar.reloaded"))).toBe("1");

    // 5 s after a completed load the mark is cleared, so a later release can reload again.
    await page.clock.runFor(5000);
    expect(await page.evaluate(() => sessionStorage.getItem("tolvar.reloaded"))).toBeNull();
    expect(documentLoads).toBe(2);
  });

  it("ignores a failing picture outside /assets/", async () => {
    await page.goto(`${journeyEnv().appUrl}/login`);
    await settled();
    const failed = await page.evaluate(
      () =>
        new Promise<boolean>((done) => {
          const img = document.createElement("img");
          img.onerror = () => done(true);
          img.onload = () => done(false);
          img.src = "/art/missing-picture.jpg";
          document.body.append(img);
        }),
    );
    expect(failed).toBe(true);
    await settled();
    expect(documentLoads).toBe(1);
    expect(await page.evaluate(() => sessionStorage.getItem("tolvar.reloaded"))).toBeNull();
  });

  it("never reloads when session storage is unavailable", async () => {
    await context!.addInitScript(() => {
      Object.defineProperty(window, "sessionStorage", {
        get() {
          throw new DOMException("The operation is insecure.", "SecurityError");
        },
      });
    });
    await breakTheScript();
    await page.goto(`${journeyEnv().appUrl}/`);
    await settled();
    expect(documentLoads).toBe(1);
  });
});

// ---- the screens' own files: fetched in the background or on a visit -----------

const appDir = inject("journeyBuild").appDir;
/** The scripts the page itself names: its module script and its module preloads. */
const startFiles = [
  ...readFileSync(join(appDir, "index.html"), "utf8").matchAll(/<(?:script|link)\b[^>]*\b(?:src|href)="(\/assets\/[^"]+\.js)"/g),
].map((m) => m[1]);
const isScreenFile = (url: URL) => {
  const path = url.pathname;
  return /^\/assets\/[^/]+\.js$/.test(path) && !startFiles.includes(path);
};

/** Waits until the page has been idle twice, so the background fetches it schedules when idle have started. */
async function idleTwice(): Promise<void> {
  for (let i = 0; i < 2; i += 1) {
    await page.evaluate(() => new Promise<void>((done) => requestIdleCallback(() => done(), { timeout: 2000 })));
  }
}

/** Holds back every screen's file (the start files go through) until the journey answers them. */
async function holdScreenFiles() {
  const held: Route[] = [];
  const asked: string[] = [];
  let answer: "hold" | "fail" | "pass" = "hold";
  await page.route(isScreenFile, (route) => {
    asked.push(new URL(route.request().url()).pathname);
    if (answer === "fail") return route.abort("internetdisconnected");
    if (answer === "pass") return route.continue();
    held.push(route);
  });
  return {
    asked,
    /** Fails the files held so far, and from now on every one asked for; answers how many it held. */
    fail: async () => {
      answer = "fail";
      const failing = held.splice(0);
      await Promise.all(failing.map((route) => route.abort("failed").catch(() => {})));
      return failing.length;
    },
    pass: async () => {
      answer = "pass";
      await Promise.all(held.splice(0).map((route) => route.continue().catch(() => {})));
    },
  };
}

describe("the screens' files never reload the page under the user", () => {
  let user: SignedIn;
  beforeEach(async () => {
    user = await freshUser({ firstName: "Grace", lastName: "Hopper", timezone: "UTC" });
  });

  it.each([
    ["the intro, with the session just written", "/welcome", false],
    ["home, signed in", "/", true],
  ])("opening /tasks from %s while a background file fails lands on Tasks", async (_, from, signedIn) => {
    const files = await holdScreenFiles();
    const session = signedInStorage(await signInAgain(user));
    if (signedIn) await seedStorage(page, session);
    await page.goto(`${journeyEnv().appUrl}${from}`);
    await page.waitForFunction(() => document.getElementById("root")!.childElementCount > 0 && !document.querySelector(".splash"));
    await idleTwice();
    if (!signedIn) await page.evaluate((entries) => Object.entries(entries).forEach(([k, v]) => localStorage.setItem(k, v)), session);

    // The new address's page is held while the background files fail.
    let releasePage!: () => void;
    const pageHeld = new Promise<void>((held) =>
      page.route(`${journeyEnv().appUrl}/tasks`, async (route) => {
        held();
        await new Promise<void>((go) => (releasePage = go));
        await route.continue().catch(() => {});
      }),
    );
    // The old page tells of each failed file once its own handlers have seen it.
    let failuresSeen = 0;
    await page.route(`${journeyEnv().appUrl}/__failure-seen`, (route) => {
      failuresSeen += 1;
      return route.fulfill({ status: 204 });
    });
    await page.evaluate(() =>
      addEventListener("error", (event) => {
        if (event.target instanceof HTMLLinkElement || event.target instanceof HTMLScriptElement) {
          void fetch("/__failure-seen", { cache: "no-store" }).catch(() => {});
        }
      }, true),
    );
    const going = page.goto(`${journeyEnv().appUrl}/tasks`).catch(() => null);
    await pageHeld;
    // A busy page asks for some files only now; they fail at once, and a
    // file the page imports (not through an element) fails without an error
    // event. Every one held so far has an element, so its event must come.
    const failed = await files.fail();
    await expect.poll(() => failuresSeen).toBeGreaterThanOrEqual(failed);
    await files.pass();
    releasePage();
    await going;
    await page.waitForFunction(() => /^(Home|Tasks) · Tolvar AI$/.test(document.title));
    expect([pathOf(page), await page.title()]).toEqual(["/tasks", "Tasks · Tolvar AI"]);
  });

  it("the sign-in page fetches no signed-in screen, and what is typed stays", async () => {
    const files = await holdScreenFiles();
    await files.fail();
    await seedStorage(page, { "tolvar.onboarded": "1" });
    await page.goto(`${journeyEnv().appUrl}/login`);
    await page.getByLabel("Email").fill("grace@example.com");
    await page.getByLabel("Password", { exact: true }).fill("correct horse");
    await idleTwice();
    await settled();
    expect(files.asked).toEqual([]);
    expect(documentLoads).toBe(2);
    expect(await page.getByLabel("Email").inputValue()).toBe("grace@example.com");
    expect(await page.getByLabel("Password", { exact: true }).inputValue()).toBe("correct horse");
  });

  it("offline, a screen whose file has not arrived shows its own notice; Try again shows it once back online", async () => {
    const files = await holdScreenFiles();
    await seedStorage(page, signedInStorage(await signInAgain(user)));
    await page.goto(`${journeyEnv().appUrl}/`);
    await page.waitForFunction(() => document.title === "Home · Tolvar AI");
    const loadsBefore = documentLoads;
    await context!.setOffline(true);
    await files.fail();
    await page.locator('.sidebar a.nav-link[href="/chat"]').click();
    const notice = page.getByRole("alert").filter({ hasText: "This screen couldn’t be shown" });
    await notice.waitFor();
    await idleTwice();
    expect(documentLoads).toBe(loadsBefore);
    expect(pathOf(page)).toBe("/chat");

    await context!.setOffline(false);
    await files.pass();
    await notice.getByRole("button", { name: "Try again" }).click();
    await page.waitForFunction(() => document.title === "Tolvar · Tolvar AI");
    expect(documentLoads).toBe(loadsBefore);
  });

  it("a screen whose file a newer release removed: its notice's Try again loads the new release on that screen", async () => {
    const pageShell = readFileSync(join(appDir, "index.html"), "utf8");
    const chatFile = (url: URL) => /^\/assets\/chat-[^/]+\.js$/.test(url.pathname);
    let released = false;
    // The old build's chat file is gone; the server's page now names another build.
    await page.route(chatFile, (route) => (released ? route.continue() : route.fulfill({ status: 404, body: "" })));
    await page.route(`${journeyEnv().appUrl}/`, (route) =>
      released && route.request().resourceType() === "fetch"
        ? route.fulfill({ contentType: "text/html", body: pageShell.replace(/(src="\/assets\/)index-/, "$1index-next-") })
        : route.continue(),
    );
    await seedStorage(page, signedInStorage(await signInAgain(user)));
    await page.goto(`${journeyEnv().appUrl}/chat`);
    const notice = page.getByRole("alert").filter({ hasText: "This screen couldn’t be shown" });
    await notice.waitFor();
    const loadsBefore = documentLoads;
    released = true;
    await notice.getByRole("button", { name: "Try again" }).click();
    await page.waitForFunction(() => document.title === "Tolvar · Tolvar AI");
    expect([documentLoads, pathOf(page)]).toEqual([loadsBefore + 1, "/chat"]);
  });
});
