import { beforeEach, describe, expect, it } from "vitest";
import type { BrowserContext, Page } from "playwright-core";
import { journeyEnv } from "./harness";
import { fileBrowser } from "./fileBrowser";

// The page shell's inline guard reloads once when a built file under /assets/
// fails to load, and never loops.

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
