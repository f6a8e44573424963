// The home dashboard at "/" in Chromium against the test service. The page's
// clock and the service's are fixed at Wednesday 31 December 2025, 10:00 UTC;
// the user lives in Tokyo (19:00 there), the browser's own zone is not Tokyo's.
import { beforeEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { artefactPath, control, freshUser, gotoSignedIn, pathOf, registerUser, type SignedIn } from "./harness";
import { fileBrowser } from "./fileBrowser";

const NOW = "2025-12-31T10:00:00Z";
const TODAY = "2025-12-31";
const ZONE = "Asia/Tokyo";

const browser = fileBrowser();
let user: SignedIn;

beforeEach(async () => {
  user = await freshUser({ firstName: "Grace", lastName: "Hopper", timezone: ZONE }, { now: NOW });
});

async function seed(body: Record<string, unknown>) {
  return control("/seed", body);
}

async function open({ width = 1280, height = 900, fixed = true } = {}): Promise<Page> {
  const opened = await browser.open({ width, height });
  if (fixed) await opened.page.clock.setFixedTime(new Date(NOW));
  else await opened.page.clock.install({ time: new Date(NOW) });
  await gotoSignedIn(opened.page, user, "/");
  await opened.page.locator(".page-head h1").waitFor();
  return opened.page;
}

type Recorded = { method: string; path: string; body: unknown; status: number };
async function requests(): Promise<Recorded[]> {
  return (await control("/requests", undefined, "GET")) as Recorded[];
}

describe("the head and today's tasks", () => {
  it("a fresh load asks for today's tasks once", async () => {
    await seed({ tasks: [{ owner: user.user.id, title: "Water the plants", dueDate: TODAY }] });
    const page = await open();
    await page.locator(".home-tasks .task-line").waitFor();
    await page.waitForLoadState("networkidle");
    const days = (await requests()).filter((r) => r.method === "GET" && r.path === "/tasks/by-date");
    expect(days).toHaveLength(1);
  });

  it("greets in the user's zone, names the next task and ticks it off", async () => {
    await seed({
      tasks: [
        { owner: user.user.id, title: "Review budget", dueDate: TODAY, dueTime: "14:00" },
        { owner: user.user.id, title: "Call the bank", dueDate: TODAY, dueTime: "09:30" },
        { owner: user.user.id, title: "Water plants", dueDate: TODAY },
      ],
    });
    const page = await open();
    expect(await page.locator(".page-head h1").innerText()).toBe("Good evening, Grace");
    expect(await page.locator(".home-next").innerText()).toBe("Next up: Call the bank · 09:30");
    const titles = page.locator(".task-line .task-title");
    await expect.poll(() => titles.allInnerTexts()).toEqual(["Call the bank", "Review budget", "Water plants"]);
    expect(await page.locator(".home-tasks .card-sub").innerText()).toBe("3 open · 0 done");

    const check = page.getByRole("checkbox", { name: "Mark “Call the bank” done" });
    await check.focus();
    await page.keyboard.press("Space");
    await expect.poll(() => page.locator(".home-tasks .card-sub").innerText()).toBe("2 open · 1 done");
    expect(await page.locator(".home-progress").innerText()).toContain("33% done");
    await expect.poll(() => page.locator(".task-line.done .task-title").innerText()).toBe("Call the bank");
    expect(await page.locator(".home-next").innerText()).toBe("Next up: Review budget · 14:00");
    // Keyboard focus stays on the check through its call.
    expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Mark “Call the bank” not done");
    const bar = await page.locator(".home-progress .progress > div").evaluate((el) => (el as HTMLElement).style.width);
    expect(bar).toBe("33%");
    await page.screenshot({ path: artefactPath("home-1280.png"), fullPage: true });
  });

  it("a failing toggle puts the check back and says why", async () => {
    await seed({ tasks: [{ owner: user.user.id, title: "Stretch", dueDate: TODAY }] });
    await control("/rules", { method: "PUT", path: "/tasks/:id", status: 500, body: { status: false, message: "Tasks are resting" } });
    const page = await open();
    const check = page.getByRole("checkbox", { name: "Mark “Stretch” done" });
    await check.click();
    await expect.poll(() => page.getByText("Tasks are resting").count()).toBe(1);
    expect(await check.getAttribute("aria-checked")).toBe("false");
    expect(await check.getAttribute("aria-disabled")).toBeNull();
  });
});

describe("the focus card", () => {
  it("a missed yesterday offers a leave day; using it updates the prompt and the dots", async () => {
    await seed({ focus: [{ user: user.user.id, days: { "2025-12-29": 1200 } }] });
    const page = await open();
    const box = page.locator(".home-leave");
    expect(await box.innerText()).toContain("You missed 2025-12-30. Use a leave day to keep your streak?");
    const dotStates = () =>
      page.locator(".week-dot").evaluateAll((dots) => dots.map((d) => d.className.replace("week-dot ", "")));
    expect(await dotStates()).toEqual(["done", "missed", "today", "future", "future", "future", "future"]);

    await page.getByRole("button", { name: "Use leave (3 left)" }).click();
    await expect.poll(() => box.count()).toBe(0);
    await expect.poll(dotStates).toEqual(["done", "frozen", "today", "future", "future", "future", "future"]);
    const leave = (await requests()).find((r) => r.path === "/focus-sessions/streak/annual-leave");
    expect(leave?.body).toEqual({ date: "2025-12-30", use: true });
    expect(await page.locator(".home-week-line").innerText()).toContain("2-day streak");
  });

  it("a failing leave day shows its text in the box; a streak without figures shows no “undefined”", async () => {
    await seed({ focus: [{ user: user.user.id, days: { "2025-12-29": 1200 } }] });
    await control("/rules", { method: "POST", path: "/focus-sessions/streak/annual-leave", status: 500, body: { status: false, message: "Leave is closed today" } });
    const page = await open();
    await page.getByRole("button", { name: /Use leave/ }).click();
    await expect.poll(() => page.locator(".home-leave-error").innerText()).toBe("Leave is closed today");

    await control("/rules", undefined, "DELETE");
    await control("/rules", {
      method: "GET",
      path: "/focus-sessions/streak",
      status: 200,
      body: { status: true, data: { annualLeavePrompt: { date: "2025-12-30" } } },
    });
    await page.reload();
    await page.locator(".home-week-line").waitFor();
    const text = await page.locator(".home-focus").innerText();
    expect(text).not.toMatch(/undefined|NaN/);
    expect(text).toContain("0-day streak");
    expect(text).toContain("Use leave (0 left)");
  });

  it("a failed streak load keeps the week's two skeleton bars: no error, no retry, no second request", async () => {
    await control("/rules", { method: "GET", path: "/focus-sessions/streak", status: 500, body: { status: false, error: "Down" } });
    const page = await open();
    await page.locator(".home-tasks .home-progress, .home-tasks .illo-empty").first().waitFor();
    await expect.poll(async () => (await requests()).filter((r) => r.path === "/focus-sessions/streak").length).toBe(1);
    const card = page.locator(".home-focus");
    expect(await card.locator(".skeleton").count()).toBe(2);
    expect(await card.getByRole("alert").count()).toBe(0);
    expect(await card.getByRole("button", { name: "Try again" }).count()).toBe(0);
    await page.waitForTimeout(1000);
    expect((await requests()).filter((r) => r.path === "/focus-sessions/streak")).toHaveLength(1);
  });

  it("an active flight shows its route and a counting clock; “Open flight” goes to /focus", async () => {
    await seed({
      focus: [
        {
          user: user.user.id,
          active: {
            taskTitle: "Deep work",
            status: "active",
            originName: "Lisbon",
            destinationName: "Madrid",
            startTime: "2025-12-31T09:59:00Z",
            elapsedSeconds: 60,
            plannedDurationSeconds: 3600,
          },
        },
      ],
    });
    const page = await open({ fixed: false });
    const route = page.locator(".home-focus-route");
    await route.waitFor();
    expect(await route.innerText()).toMatch(/→/);
    const first = await route.innerText();
    await page.clock.runFor(3000);
    await expect.poll(() => route.innerText()).not.toBe(first);
    // The clock's own box keeps its digits on the route line's baseline.
    const [line, clock] = await page.evaluate(() => {
      const box = (node: Node) => {
        const range = document.createRange();
        range.selectNodeContents(node);
        return range.getBoundingClientRect();
      };
      const route = document.querySelector(".home-focus-route")!;
      const text = [...route.childNodes].find((node) => node.nodeType === Node.TEXT_NODE)!;
      return [box(text).bottom, box(route.querySelector(".home-focus-clock")!).bottom];
    });
    expect(Math.abs(line - clock)).toBeLessThan(0.5);
    await page.getByRole("button", { name: "Open flight" }).click();
    await expect.poll(() => pathOf(page)).toBe("/focus");
  });

  it("the rank card follows a week with a friend; “Start a focus session” carries the next task", async () => {
    const friend = await registerUser({ firstName: "Ann", lastName: "Lee", timezone: ZONE });
    await seed({
      friends: [[user.user.id, friend.user.id]],
      focus: [
        { user: user.user.id, days: { "2025-12-30": 1800 } },
        { user: friend.user.id, days: { "2025-12-30": 3600 } },
      ],
      tasks: [{ owner: user.user.id, title: "Plan the week", dueDate: TODAY }],
    });
    const page = await open();
    const rank = page.locator(".rank-card");
    await rank.waitFor();
    expect(await rank.innerText()).toContain("#2 on the leaderboard");
    expect(await rank.innerText()).toContain("30m focused");
    expect(await page.locator(".home-focus").innerText()).toContain("Start with Plan the week");
    await page.getByRole("button", { name: "Start a focus session" }).click();
    await expect.poll(() => pathOf(page)).toBe("/focus");
    expect(await page.evaluate(() => (history.state as { usr?: { taskId?: unknown } })?.usr?.taskId)).toBeTruthy();
  });
});

describe("the capture card and the layout", () => {
  it("recent notes, and Ctrl+Enter opens a new note with the trimmed text", async () => {
    await seed({
      notes: [
        { owner: user.user.id, body: "Groceries\nmilk", updatedAt: "2025-12-31T08:00:00Z", taskCount: 2 },
        { owner: user.user.id, body: "Older idea", updatedAt: "2025-12-20T08:00:00Z" },
      ],
    });
    const page = await open();
    const recent = page.locator(".home-dump-note");
    await expect.poll(() => recent.count()).toBe(2);
    expect((await recent.first().innerText()).replace(/\s+/g, " ")).toBe("Groceries 2 tasks 5:00 PM");
    expect((await recent.nth(1).innerText()).replace(/\s+/g, " ")).toBe("Older idea Dec 20");

    const box = page.getByRole("textbox", { name: "Start a brain dump" });
    await box.fill("  call the plumber\n");
    await box.press("Enter");
    expect(await box.inputValue()).toBe("  call the plumber\n\n");
    expect(await pathOf(page)).toBe("/");
    await box.press("Control+Enter");
    await expect.poll(() => pathOf(page)).toMatch(/^\/notes\//);
  });

  it("a capture longer than a note holds is kept: leaving its note says so, and the way back brings the words", async () => {
    const page = await open();
    const long = `Meeting notes\n${"a long document line\n".repeat(2_600)}`.trim();
    expect(long.length).toBeGreaterThan(50_000);
    const box = page.getByRole("textbox", { name: "Start a brain dump" });
    await box.evaluate((el, text) => {
      const area = el as HTMLTextAreaElement;
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!.call(area, text);
      area.dispatchEvent(new Event("input", { bubbles: true }));
    }, long);
    await page.getByRole("button", { name: "Sort it out" }).click();
    await page.locator(".dump-status").filter({ hasText: "Too long to save" }).waitFor();
    await page.locator(".sidebar").getByRole("link", { name: "Tasks", exact: true }).click();
    const notice = page.getByRole("alert").filter({ hasText: "Your last changes to a note could not be saved" });
    await notice.waitFor();
    expect((await requests()).filter((r) => r.method === "POST" && r.path === "/notes")).toEqual([]);
    await notice.getByRole("link", { name: "Open the note" }).click();
    await expect.poll(() => page.getByLabel("Note", { exact: true }).inputValue()).toBe(long);
  });

  it("at 760 px the hint hides and keeps its place; at 1024 px one column", async () => {
    const page = await open({ width: 760 });
    const hint = page.locator(".home-dump-hint");
    expect(await hint.evaluate((el) => getComputedStyle(el).visibility)).toBe("hidden");
    expect((await hint.boundingBox())?.width ?? 0).toBeGreaterThan(0);
    await page.setViewportSize({ width: 1024, height: 900 });
    const columns = await page.locator(".home-grid").evaluate((el) => getComputedStyle(el).gridTemplateColumns.split(" ").length);
    expect(columns).toBe(1);
    await page.setViewportSize({ width: 1280, height: 900 });
    const wide = await page.locator(".home-grid").evaluate((el) => getComputedStyle(el).gridTemplateColumns.split(" ").length);
    expect(wide).toBe(2);
    expect(await hint.evaluate((el) => getComputedStyle(el).visibility)).toBe("visible");
  });
});
