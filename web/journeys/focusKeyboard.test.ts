// The focus page by keyboard: controls that go busy keep the focus, and what
// replaces them takes it.
import { beforeEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { control, freshUser, type SignedIn } from "./harness";
import { fileBrowser } from "./fileBrowser";
import { focusPage, requests } from "./focusKit";

const browser = fileBrowser();
let page: Page;
let user: SignedIn;
let pageErrors: string[];

beforeEach(async () => {
  user = await freshUser({ firstName: "Grace", lastName: "Hopper", timezone: "Europe/London" });
  ({ page } = await browser.open({ width: 1280, height: 820 }));
  pageErrors = [];
  page.on("pageerror", (error) => pageErrors.push(error.message));
});

const { openFocus, takeOff } = focusPage(() => ({ page, user }));

// ---- the keyboard ------------------------------------------------------------

/** What has the keyboard focus: its role or tag, its accessible text and whether it is busy; or "body". */
function focused(): Promise<string> {
  return page.evaluate(() => {
    const el = document.activeElement;
    if (!el || el === document.body) return "body";
    const name =
      el instanceof HTMLSelectElement
        ? el.labels?.[0]?.firstChild?.textContent
        : (el.getAttribute("aria-label") ?? el.textContent?.replace(/\s+/g, " ").trim());
    // Read together with the focus, so a busy state seen is the focused control's.
    const busy = el.getAttribute("aria-busy") === "true" ? " (busy)" : "";
    return `${el.getAttribute("role") ?? el.tagName.toLowerCase()} ${name}${busy}`;
  });
}

describe("the keyboard", () => {
  it("Take off, Pause, Resume and End session keep the focus while they run, and what replaces them takes it after", async () => {
    await openFocus();
    // Exact: while paused, the sidebar's flight button reads "Paused …".
    const pauseButton = page.getByRole("button", { name: "Pause", exact: true });
    const slow = (method: string, path: string) => control("/rules", { method, path, delayMs: 1500, times: 1 });

    await slow("POST", "/focus-sessions");
    await takeOff().focus();
    await page.keyboard.press("Enter");
    await expect.poll(focused).toBe("button Take off (busy)");
    // A second press while it runs does nothing.
    await page.keyboard.press("Enter");
    await page.getByText("Working on").waitFor();
    await expect.poll(focused).toBe("button Pause");
    expect(await requests("POST", /^\/focus-sessions$/)).toHaveLength(1);

    await slow("PATCH", "/focus-sessions/:id/pause");
    await page.keyboard.press("Enter");
    await expect.poll(focused).toBe("button Pause (busy)");
    await page.getByRole("button", { name: "Resume" }).waitFor();
    expect(await focused()).toBe("button Resume");

    await page.keyboard.press("Space");
    await pauseButton.waitFor();
    expect(await focused()).toBe("button Pause");

    await page.keyboard.press("Tab");
    expect(await focused()).toBe("button End session");
    await page.keyboard.press("Enter");
    const dialog = page.getByRole("dialog", { name: "End this session?" });
    await dialog.waitFor();
    expect(await focused()).toBe("button Keep focusing");
    await slow("PATCH", "/focus-sessions/:id/stop");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Enter");
    await dialog.waitFor({ state: "detached" });
    expect(await focused()).toBe("button End session (busy)");
    await page.getByRole("heading", { name: "Plan your flight" }).waitFor();
    await expect.poll(focused).toBe("h2 Plan your flight");
    await page.keyboard.press("Tab");
    expect(await focused()).toBe("select Focus on");
  });

  it("after the arrival dialog the plan form takes the focus", async () => {
    await control("/config", { focusPlannedSeconds: 2 });
    await openFocus();
    await takeOff().focus();
    await page.keyboard.press("Enter");
    const arrival = page.getByRole("dialog", { name: "Welcome to Singapore" });
    await arrival.waitFor({ timeout: 15_000 });
    expect(await focused()).toBe("button Nice");
    await page.keyboard.press("Enter");
    await arrival.waitFor({ state: "detached" });
    expect(await focused()).toBe("h2 Plan your flight");
  });
});
