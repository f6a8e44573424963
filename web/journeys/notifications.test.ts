// The notifications page at "/notifications" in Chromium against the fake
// service, and the desktop reminders' silence in a plain browser. The page's
// clock stands at Wednesday 31 December 2025, 10:00 UTC; the user's zone is UTC.
import { beforeEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { control, freshUser, gotoSignedIn, pathOf, type SignedIn } from "./harness";
import { fileBrowser } from "./fileBrowser";

const NOW = "2025-12-31T10:00:00Z";
const TODAY = "2025-12-31";

const browser = fileBrowser();
let user: SignedIn;

beforeEach(async () => {
  user = await freshUser({ firstName: "Grace", lastName: "Hopper", timezone: "UTC" }, { now: NOW });
});

/** Friend requests to the user from new people, in this order. */
async function seedRequests(names: [string, string][]) {
  const users = names.map(([firstName, lastName], i) => ({
    email: `${firstName.toLowerCase()}.${i}@example.com`,
    firstName,
    lastName,
    username: `${firstName.toLowerCase()}${i}`,
    timezone: "UTC",
  }));
  await control("/seed", {
    users,
    friendRequests: users.map((u) => ({ from: u.email, to: user.user.id })),
  });
}

async function seedTasks(tasks: Record<string, unknown>[]): Promise<number[]> {
  const reply = (await control("/seed", { tasks: tasks.map((t) => ({ owner: user.user.id, ...t })) })) as {
    tasks: number[];
  };
  return reply.tasks;
}

async function open(path = "/notifications"): Promise<Page> {
  const opened = await browser.open();
  await opened.page.clock.setFixedTime(new Date(NOW));
  await gotoSignedIn(opened.page, user, path);
  return opened.page;
}

const card = (page: Page) => page.locator(".card-flush").filter({ has: page.getByRole("heading", { name: "Today" }) });

async function rows(page: Page) {
  return card(page)
    .locator("a.notice-row")
    .evaluateAll((links) =>
      links.map((a) => [
        new URL((a as HTMLAnchorElement).href).pathname,
        (a as HTMLElement).innerText.replace(/\s+/g, " ").trim(),
      ]),
    );
}

describe("the notifications page", () => {
  it("lists the requests, then today's open reminders by time, each leading to its page", async () => {
    await seedRequests([
      ["Ann", "Lee"],
      ["Bo", "Ng"],
    ]);
    const [later, earlier, , , , eveningBefore] = await seedTasks([
      { title: "Call the bank", dueDate: TODAY, reminderDate: TODAY, reminderTime: "16:30" },
      { title: "Water the plants", dueDate: TODAY, reminderDate: TODAY, reminderTime: "08:05" },
      { title: "Already done", dueDate: TODAY, reminderDate: TODAY, reminderTime: "09:00", status: "Completed" },
      { title: "No reminder", dueDate: TODAY },
      { title: "Tomorrow's", dueDate: "2026-01-01", reminderDate: "2026-01-01", reminderTime: "07:00" },
      { title: "Catch the early train", dueDate: "2026-01-01", reminderDate: TODAY, reminderTime: "20:00" },
    ]);
    const page = await open();
    await card(page).locator("a.notice-row").first().waitFor();

    const intro = "Friend requests and today’s reminders. Push alerts are delivered on the mobile app.";
    expect(await page.getByText(intro).count()).toBe(1);
    // A task due tomorrow with its reminder this evening is one of today's.
    await expect.poll(() => card(page).locator(".card-sub").innerText()).toBe("5 items need you");
    expect(await rows(page)).toEqual([
      ["/friends", "Friend request Ann Lee wants to connect"],
      ["/friends", "Friend request Bo Ng wants to connect"],
      [`/tasks/${earlier}`, "Water the plants Reminder at 08:05"],
      [`/tasks/${later}`, "Call the bank Reminder at 16:30"],
      [`/tasks/${eveningBefore}`, "Catch the early train Reminder at 20:00"],
    ]);

    await card(page).getByRole("link", { name: /Call the bank/ }).click();
    await expect.poll(() => pathOf(page)).toBe(`/tasks/${later}`);
    await page.goBack();
    await card(page).getByRole("link", { name: /Ann Lee/ }).click();
    await expect.poll(() => pathOf(page)).toBe("/friends");
  });

  it("is all caught up with nothing to show", async () => {
    await seedTasks([{ title: "Plain task", dueDate: TODAY }]);
    const page = await open();
    await page.getByText("You’re all caught up").waitFor();
    expect(await page.getByText("New friend requests and reminders for today will show up here.").count()).toBe(1);
    expect(await card(page).locator(".card-sub").count()).toBe(0);
  });

  it("has the top bar's bell count only the requests", async () => {
    await seedRequests([["Ann", "Lee"]]);
    await seedTasks([
      { title: "Morning", dueDate: TODAY, reminderDate: TODAY, reminderTime: "08:00" },
      { title: "Evening", dueDate: TODAY, reminderDate: TODAY, reminderTime: "18:00" },
    ]);
    const page = await open("/tasks");
    const bell = page.locator(".topbar-actions a.icon-btn");
    await expect.poll(() => bell.getAttribute("aria-label")).toBe("Notifications, 1 new");
    expect(await bell.locator(".count-dot").innerText()).toBe("1");
    await bell.click();
    await expect.poll(() => pathOf(page)).toBe("/notifications");
    await expect.poll(() => card(page).locator(".card-sub").textContent()).toBe("3 items need you");
  });
});

describe("the desktop reminders", () => {
  /** Opens the page with the page clock installed, waits for the sign-in loads, and forgets their requests. */
  async function openQuiet(asDesktop: boolean): Promise<Page> {
    const opened = await browser.open();
    const page = opened.page;
    if (asDesktop) {
      // What the desktop program puts in every page, as far as the reminders look.
      await page.addInitScript(() => {
        Object.defineProperty(window, "__FW__", { value: Object.freeze({}) });
      });
    }
    await page.clock.install({ time: new Date(NOW) });
    await gotoSignedIn(page, user, "/notifications");
    await card(page).getByText("You’re all caught up").waitFor();
    await control("/requests", undefined, "DELETE");
    return page;
  }

  async function recorded(): Promise<string[]> {
    const list = (await control("/requests", undefined, "GET")) as { method: string; path: string }[];
    return list.map((r) => `${r.method} ${r.path}`);
  }

  it("never poll in a plain browser, however long the page runs", async () => {
    const page = await openQuiet(false);
    await page.clock.runFor(5 * 60_000);
    expect(await recorded()).toEqual([]);
  });

  it("poll with the desktop's bridge present (the same clock, as a check of the check)", async () => {
    const page = await openQuiet(true);
    await page.clock.runFor(2 * 60_000);
    // The polls' requests are counted once they have reached the service (the last may still be on its way).
    const count = async (call: string) => (await recorded()).filter((c) => c === call).length;
    await expect.poll(() => count("GET /friends")).toBe(2);
    // Today's and tomorrow's.
    await expect.poll(() => count("GET /tasks/by-date")).toBe(2);
  });
});
