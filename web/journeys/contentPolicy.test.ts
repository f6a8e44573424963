import { beforeEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import {
  gotoSignedIn,
  journeyEnv,
  registerUser,
  resetService,
  seedStorage,
  signInAgain,
  signedInStorage,
} from "./harness";
import { fileBrowser } from "./fileBrowser";

// The page keeps to its own: every screen works under the content-security
// policy the build writes into index.html, and the policy is there to refuse.

const browser = fileBrowser();
let page: Page;
let violations: string[];

declare global {
  interface Window {
    reportViolation(text: string): void;
  }
}

beforeEach(async () => {
  await resetService();
  ({ page } = await browser.open());
  violations = [];
  await page.exposeFunction("reportViolation", (text: string) => violations.push(text));
  await page.addInitScript(() => {
    document.addEventListener("securitypolicyviolation", (event) => {
      window.reportViolation(`${event.effectiveDirective} ${event.blockedURI} (${event.sourceFile}:${event.lineNumber})`);
    });
  });
  page.on("console", (message) => {
    if (/Content Security Policy|Refused to/i.test(message.text())) violations.push(`console: ${message.text()}`);
  });
});

/** Opens `path` with a full page load and waits until its requests have settled. */
async function visit(path: string): Promise<void> {
  await page.goto(`${journeyEnv().appUrl}${path}`);
  await page.waitForLoadState("networkidle");
}

describe("content-security policy", () => {
  it("the signed-out screens show with no policy violation", async () => {
    await visit("/welcome");
    await page.locator("body").getByRole("button").first().waitFor();
    const policy = await page.locator('meta[http-equiv="Content-Security-Policy"]').getAttribute("content");
    expect(policy).toContain("script-src 'self'");
    expect(policy).toContain("object-src 'none'");
    expect(policy).toContain("form-action 'self'");

    await seedStorage(page, { "tolvar.onboarded": "1" });
    for (const path of ["/login", "/signup", "/forgot"]) {
      await visit(path);
      await page.locator("form").first().waitFor();
    }
    expect(violations).toEqual([]);
  });

  // Fourteen full loads, each until the network rests: on a busy two-core
  // machine they alone can take longer than a journey's minute.
  it("every signed-in screen shows with no policy violation", async () => {
    const user = await registerUser({ firstName: "Grace", lastName: "Hopper" });
    // The consent screen, before the frame.
    await seedStorage(page, signedInStorage(await signInAgain(user), { consent: false }));
    await visit("/");
    await page.waitForURL((url) => url.pathname === "/consent");
    await gotoSignedIn(page, user, "/");
    for (const path of [
      "/",
      "/tasks",
      "/tasks/new",
      "/notes",
      "/notes/new",
      "/journal",
      "/entities",
      "/focus",
      "/friends",
      "/chat",
      "/notifications",
      "/profile",
    ]) {
      await visit(path);
      await page.locator(".app").waitFor();
    }
    // The flight map has drawn its tiles: pictures from the tile server.
    await visit("/focus");
    await page.locator(".leaflet-tile-loaded").first().waitFor();
    expect(violations).toEqual([]);
  }, 180_000);

  it("a script from another origin is refused", async () => {
    await visit("/welcome");
    const loaded = await page.evaluate(
      () =>
        new Promise<string>((resolve) => {
          const script = document.createElement("script");
          script.src = "http://127.0.0.1:9/other-origin.js";
          script.onload = () => resolve("loaded");
          script.onerror = () => resolve("refused");
          document.head.appendChild(script);
        }),
    );
    expect(loaded).toBe("refused");
    await expect.poll(() => violations.some((v) => v.startsWith("script-src-elem http://127.0.0.1:9/"))).toBe(true);
  });
});
