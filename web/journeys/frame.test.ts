import { beforeEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import {
  gotoSignedIn,
  journeyEnv,
  pathOf,
  registerUser,
  resetService,
  control,
  seedStorage,
  type SignedIn,
} from "./harness";
import { fileBrowser } from "./fileBrowser";

const browser = fileBrowser();
let page: Page;

beforeEach(async () => {
  await resetService();
  ({ page } = await browser.open());
});

describe("guards", () => {
  it("a signed-out visit to a signed-in path lands on /login, replacing the entry", async () => {
    await seedStorage(page, { "tolvar.onboarded": "1" });
    const before = await page.evaluate(() => history.length);
    await page.goto(`${journeyEnv().appUrl}/tasks/42`);
    await page.waitForURL((url) => url.pathname === "/login");
    expect(await page.evaluate(() => history.length)).toBe(before + 1);
    expect(await page.locator(".app").count()).toBe(0);
  });

  it("a device that never finished the intro goes to /welcome", async () => {
    await page.goto(`${journeyEnv().appUrl}/focus`);
    await page.waitForURL((url) => url.pathname === "/welcome");
  });
});

describe("signed-in frame", () => {
  let user: SignedIn;

  beforeEach(async () => {
    user = await registerUser({ firstName: "Grace", lastName: "Hopper" });
  });

  const routes: [string, string, string | null][] = [
    // path, document title, current sidebar link
    ["/", "Home · Tolvar AI", "Home"],
    ["/tasks", "Tasks · Tolvar AI", "Tasks"],
    ["/tasks/new", "New task · Tolvar AI", "Tasks"],
    ["/notes", "Brain Dump · Tolvar AI", "Brain Dump"],
    ["/notes/12", "Note · Tolvar AI", "Brain Dump"],
    ["/journal/2024-05-01", "Journal · Tolvar AI", "Journal"],
    ["/entities", "Entities · Tolvar AI", "Entities"],
    ["/focus", "Focus · Tolvar AI", "Focus"],
    ["/friends", "Friends · Tolvar AI", "Friends"],
    ["/chat", "Tolvar · Tolvar AI", "Tolvar"],
    ["/notifications", "Notifications · Tolvar AI", null],
    ["/profile", "Profile & settings · Tolvar AI", "Settings"],
  ];

  it("marks the current link and sets the document title on every route", async () => {
    await gotoSignedIn(page, user, "/");
    for (const [path, title, current] of routes) {
      // Client-side navigation, as a user moves around the frame.
      await page.evaluate((to) => {
        history.pushState(null, "", to);
        dispatchEvent(new PopStateEvent("popstate"));
      }, path);
      await page.waitForFunction((expected) => document.title === expected, title);
      const active = await page.locator(".sidebar a.active").allTextContents();
      expect(active, path).toEqual(current ? [current] : []);
      expect(pathOf(page)).toBe(path);
    }
  });

  it("a sidebar click renders the next screen as part of the click", async () => {
    await gotoSignedIn(page, user, "/");
    // The task page's file is in, as it is once the page has been idle after
    // its first screen (a move to a screen whose file is still on its way
    // waits for it: screenFiles.test.ts).
    await page.waitForFunction(() =>
      performance.getEntriesByType("resource").some((entry) => /\/assets\/TasksPage-[^/]+\.js$/.test(entry.name)),
    );
    // (A text, not a function: the test runner would rewrite its import().)
    await page.evaluate(`(async () => {
      const file = performance.getEntriesByType("resource").find((entry) => /\\/assets\\/TasksPage-[^/]+\\.js$/.test(entry.name));
      await import(file.name);
      await new Promise((resolve) => setTimeout(resolve, 0));
    })()`);
    // What the page shows once the click's own work is done (a microtask
    // queued after the app's): rendered then, not in slices over the
    // following frames, each of which a CPU-painted window paints.
    await page.evaluate(() => {
      const seen = window as unknown as { shownAfterClick?: (string | null)[] };
      addEventListener(
        "click",
        () =>
          queueMicrotask(() => {
            seen.shownAfterClick = [document.title, document.querySelector(".sidebar a.active")?.textContent ?? null];
          }),
        { once: true },
      );
    });
    await page.locator('.sidebar a.nav-link[href="/tasks"]').click();
    const shown = await page.evaluate(() => (window as unknown as { shownAfterClick?: unknown }).shownAfterClick);
    expect(shown).toEqual(["Tasks · Tolvar AI", "Tasks"]);
  });

  it("keeps the route on a reload", async () => {
    await gotoSignedIn(page, user, "/journal");
    await page.reload();
    await page.locator(".app").waitFor();
    expect(pathOf(page)).toBe("/journal");
    await expect.poll(() => page.title()).toBe("Journal · Tolvar AI");
  });

  it("the account menu opens, closes on Escape and on an outside press, and signs out", async () => {
    await gotoSignedIn(page, user, "/tasks");
    const toggle = page.getByRole("button", { name: "Grace" });
    const menu = page.getByRole("menu");

    await toggle.click();
    await menu.waitFor();
    expect(await toggle.getAttribute("aria-expanded")).toBe("true");
    expect(await menu.locator(".menu-head").innerText()).toContain("Grace Hopper");
    await page.keyboard.press("Escape");
    await menu.waitFor({ state: "detached" });

    await toggle.click();
    await menu.waitFor();
    await page.locator("#content").click({ position: { x: 20, y: 20 } });
    await menu.waitFor({ state: "detached" });

    await toggle.click();
    await page.getByRole("menuitem", { name: "Talk to Tolvar" }).click();
    await page.waitForURL((url) => url.pathname === "/chat");
    await menu.waitFor({ state: "detached" });

    // The item of the screen already shown, from the keyboard: the focus stays in the page.
    await toggle.focus();
    await page.keyboard.press("ArrowUp");
    await page.keyboard.press("ArrowUp");
    await page.keyboard.press("Enter");
    await menu.waitFor({ state: "detached" });
    expect(await page.evaluate(() => document.activeElement?.id)).toBe("content");

    await toggle.focus();
    await page.keyboard.press("ArrowUp");
    await page.keyboard.press("Enter");
    await page.waitForURL((url) => url.pathname === "/login");
    // The sign-in screen's content takes the focus, so it is announced.
    await expect.poll(() => page.evaluate(() => document.activeElement?.className)).toBe("auth-main");
    const stored = await page.evaluate(() => [localStorage.getItem("tolvar.access"), localStorage.getItem("tolvar.user")]);
    expect(stored).toEqual([null, null]);
  });

  it("shows the friend requests on the sidebar and the bell", async () => {
    const friend = await registerUser({ firstName: "Alan", lastName: "Turing" });
    await control("/seed", { friendRequests: [{ from: friend.user.id, to: user.user.id }] });
    await gotoSignedIn(page, user, "/");
    await page.getByRole("link", { name: "Notifications, 1 new" }).waitFor();
    expect(await page.locator(".sidebar .count-dot").getAttribute("aria-label")).toBe("1 requests");
  });
});
