// Two people, each on a desktop of their own, on one shared service reached
// over HTTPS at its public name, keeping its state on PostgreSQL: a friend
// request sent on the Friends screen and accepted on the other side (whose
// page, shown by the desktop program, raises the notice for it), a task one
// shares and the other sees read-only, and a flight each that puts both on
// the week's board on both sides. The pages' clocks and the service's stand
// at Wednesday 31 December 2025, 10:00 UTC and are moved on together.
import { mkdtemp, rm } from "node:fs/promises";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, inject, it } from "vitest";
import type { Page } from "playwright-core";
import pg from "pg";
import { launchBrowser, openPage, type SignedIn } from "./harness";
import { fileBrowser } from "./fileBrowser";
import { startSharedService, throwawayCertificate, PUBLIC_NAME, type SharedService } from "./sharedService";
import { textOf } from "./focusKit";

const NOW = "2025-12-31T10:00:00Z";
const at = (minutesLater: number) => new Date(Date.parse(NOW) + minutesLater * 60_000);

const build = inject("journeyBuild");
// Filled once the service is up: the host rule and the certificate's key.
const flags: string[] = [];
const browser = fileBrowser(flags);
let shared: SharedService;

beforeAll(async () => {
  shared = await startSharedService(build);
  flags.push(...shared.browserFlags);
});
afterAll(async () => {
  await shared?.close();
});

/** Every call a page makes to the API, by origin. */
function apiOrigins(page: Page): Set<string> {
  const seen = new Set<string>();
  page.on("request", (call) => {
    const url = new URL(call.url());
    if (url.pathname.startsWith("/api/")) seen.add(url.origin);
  });
  return seen;
}

/**
 * What the desktop program puts in every page, as far as the client looks:
 * its bridge global, and notifications that are allowed and, here, kept in
 * a list instead of shown.
 */
async function asDesktop(page: Page): Promise<void> {
  await page.addInitScript(() => {
    Object.defineProperty(window, "__FW__", { value: Object.freeze({}) });
    const shown: [string, string][] = [];
    class Notice {
      static permission = "granted";
      static requestPermission = async () => "granted";
      constructor(title: string, options?: { body?: string }) {
        shown.push([title, options?.body ?? ""]);
      }
    }
    Object.defineProperty(window, "Notification", { value: Notice, configurable: true });
    Object.defineProperty(window, "__notices", { value: shown });
  });
}

const notices = (page: Page) => page.evaluate(() => (window as unknown as { __notices: [string, string][] }).__notices);

async function recorded(): Promise<{ method: string; path: string; status: number | null }[]> {
  return (await shared.control("/requests", undefined, "GET")) as { method: string; path: string; status: number | null }[];
}

const friendNames = (page: Page) => page.locator(".friends-list .person .person-name").allInnerTexts();

/** The week's board as a page shows it: rank, name, whether it is the viewer, time. */
function board(page: Page) {
  return page.locator(".board-row").evaluateAll((rows) =>
    rows.map((row) => [
      row.querySelector(".board-rank")?.textContent,
      row.querySelector(".grow")?.firstChild?.textContent,
      row.classList.contains("me"),
      row.querySelector(".board-time")?.textContent,
    ]),
  );
}

async function openFocus(page: Page): Promise<void> {
  await page.goto(`${shared.appUrl}/focus`);
  await page.getByRole("heading", { name: "Plan your flight" }).waitFor();
}

describe("two people on one shared service", () => {
  it("become friends, share a task and fly, and each sees the other on the week's board", { timeout: 240_000 }, async () => {
    await shared.control("/config", { now: NOW });
    const ann: SignedIn = await shared.registerUser({ firstName: "Ann", lastName: "Lee", username: "ann.lee" });
    const bo: SignedIn = await shared.registerUser({ firstName: "Bo", lastName: "Kim", username: "bo.kim" });

    // Bo's desktop first, so that its first look at the friends lists comes before Ann's request.
    const { page: boPage } = await browser.open();
    const boCalls = apiOrigins(boPage);
    await asDesktop(boPage);
    await boPage.clock.install({ time: at(0) });
    await shared.gotoSignedIn(boPage, bo, "/");
    await expect.poll(async () => (await recorded()).some((r) => r.method === "GET" && r.path === "/friends" && r.status === 200)).toBe(true);
    const bell = boPage.locator(".topbar-actions a.icon-btn");
    expect(await bell.getAttribute("aria-label")).toBe("Notifications");

    const { page: annPage } = await browser.open();
    const annCalls = apiOrigins(annPage);
    await annPage.clock.install({ time: at(0) });
    await shared.gotoSignedIn(annPage, ann, "/friends");
    await annPage.locator(".friends-list .empty").waitFor();

    // Ann finds Bo by username and sends the request.
    const box = annPage.getByLabel("Username");
    await box.fill("@bo.kim");
    await box.press("Enter");
    await annPage.locator(".found .person-sub").waitFor();
    expect(await annPage.locator(".found .person-name").innerText()).toBe("Bo Kim");
    await annPage.locator(".found").getByRole("button", { name: "Add" }).click();
    await annPage.waitForFunction(() => document.querySelector(".found .person-sub")?.textContent === "@bo.kim · Request sent");

    // Bo's desktop learns of it on its next look at the friends lists and raises one notice.
    expect(await notices(boPage)).toEqual([]);
    await boPage.clock.runFor(60_000);
    await expect.poll(() => notices(boPage)).toEqual([["Friend request", "Ann Lee wants to connect"]]);
    await expect.poll(() => bell.getAttribute("aria-label")).toBe("Notifications, 1 new");

    // Bo follows the bell to the request and accepts it.
    await bell.click();
    await boPage.getByRole("link", { name: /Ann Lee wants to connect/ }).click();
    await boPage.getByText("Wants to be your friend").waitFor();
    expect(await friendNames(boPage)).toEqual(["Ann Lee"]);
    await boPage.locator(".person", { hasText: "Ann Lee" }).getByRole("button", { name: "Accept" }).click();
    await boPage.getByText("No requests waiting").waitFor();
    await boPage.getByRole("tab", { name: /^Friends/ }).click();
    expect(await friendNames(boPage)).toEqual(["Ann Lee"]);
    await boPage.clock.runFor(60_000);
    await expect.poll(() => bell.getAttribute("aria-label")).toBe("Notifications");
    expect(await notices(boPage)).toHaveLength(1);

    await annPage.reload();
    await annPage.locator(".friends-list .person").first().waitFor();
    expect(await friendNames(annPage)).toEqual(["Bo Kim"]);
    expect(await annPage.locator(".person .person-sub").innerText()).toBe("Friends since Dec 2025");

    // Ann makes a task and shares it with Bo in the editor.
    await annPage.goto(`${shared.appUrl}/tasks/new`);
    await annPage.getByPlaceholder("e.g. Draft the project brief").fill("Plan the trip");
    const option = annPage.getByRole("button", { name: /Bo Kim/ });
    await option.click();
    expect(await option.getAttribute("aria-pressed")).toBe("true");
    await annPage.getByRole("button", { name: "Create task" }).click();
    await annPage.waitForURL(/\/tasks$/);

    // Bo finds it under Shared and opens it: read-only, with who it is shared with.
    await boPage.goto(`${shared.appUrl}/tasks`);
    const sharedTab = boPage.getByRole("tab", { name: /^Shared/ });
    await expect.poll(() => sharedTab.locator(".tab-count").textContent()).toBe("1");
    await sharedTab.click();
    const row = boPage.locator(".task-row", { hasText: "Plan the trip" });
    await row.waitFor();
    expect(await row.locator(".task-meta").innerText()).toContain("Shared with you");
    expect(await boPage.getByRole("checkbox", { name: "Mark “Plan the trip” done" }).isDisabled()).toBe(true);
    await boPage.getByRole("button", { name: /^Plan the trip/ }).click();
    await boPage.getByText("This task was shared with you. Only its owner can edit it.").waitFor();
    expect(await boPage.locator(".page-head .eyebrow").textContent()).toBe("Shared task");
    expect(await boPage.locator("fieldset").evaluate((el: HTMLFieldSetElement) => el.disabled)).toBe(true);
    expect(await boPage.getByPlaceholder("e.g. Draft the project brief").inputValue()).toBe("Plan the trip");
    for (const name of ["Save changes", "Delete", "Create task"]) expect(await boPage.getByRole("button", { name }).count(), name).toBe(0);
    const guests = boPage.locator(".card", { has: boPage.getByText("Shared with", { exact: true }) });
    expect(await guests.locator(".list-row").allInnerTexts()).toEqual(["BK\nBo Kim · you"]);
    expect(await guests.getByRole("button").count()).toBe(0);

    // Both take off at the service's 10:00.
    for (const page of [annPage, boPage]) {
      await openFocus(page);
      await page.getByRole("button", { name: "Take off" }).click();
      await page.getByText("Working on").waitFor();
    }
    // Fifty minutes pass. Ann's 45-minute flight lands on its own; Bo ends his after twenty.
    // The pages' clocks jump (each timer due fires once), so that no call in
    // flight meanwhile outlives its own time limit in an instant.
    await shared.control("/config", { now: at(50).toISOString() });
    await annPage.clock.fastForward(50 * 60_000);
    const arrival = annPage.getByRole("dialog", { name: "Welcome to Singapore" });
    await arrival.waitFor();
    await arrival.getByRole("button", { name: "Nice" }).click();
    await boPage.clock.fastForward(20 * 60_000);
    await boPage.getByRole("button", { name: "End session" }).click();
    await boPage.getByRole("dialog", { name: "End this session?" }).getByRole("button", { name: "End session" }).click();
    await boPage.getByRole("heading", { name: "Plan your flight" }).waitFor();

    const stops = (await recorded()).filter((r) => r.method === "PATCH" && /^\/focus-sessions\/\d+\/stop$/.test(r.path));
    expect(stops.map((r) => r.status)).toEqual([200, 200]);
    const week = (await shared.api("/focus-sessions/leaderboard", { token: bo.accessToken })) as {
      entries: { displayName: string; totalSeconds: number }[];
    };
    const boSeconds = week.entries.find((e) => e.displayName === "Bo Kim")?.totalSeconds ?? 0;
    expect(week.entries.map((e) => e.displayName)).toEqual(["Ann Lee", "Bo Kim"]);
    expect(week.entries[0].totalSeconds).toBe(2700);
    expect(boSeconds).toBeGreaterThanOrEqual(20 * 60);
    expect(boSeconds).toBeLessThan(45 * 60);
    const boTime = `${Math.round(boSeconds / 60)}m`;

    // The same board on both desktops, each with its own row marked.
    for (const [page, me] of [
      [annPage, "Ann Lee"],
      [boPage, "Bo Kim"],
    ] as const) {
      await page.goto(`${shared.appUrl}/friends`);
      await page.locator(".board-row").first().waitFor();
      expect(await board(page), me).toEqual([
        ["1", "Ann Lee", me === "Ann Lee", "45m"],
        ["2", "Bo Kim", me === "Bo Kim", boTime],
      ]);
      expect(await textOf(page.locator(".board-row.me"))).toMatch(new RegExp(`^\\d ${me} · you \\d+m$`));
    }

    // What they did is kept in the service's PostgreSQL database.
    const database = new pg.Client({ connectionString: shared.databaseUrl });
    await database.connect();
    try {
      const kept = await database.query(
        `SELECT version() AS engine,
                (SELECT count(*)::int FROM friendships WHERE (a, b) IN (($1, $2), ($2, $1))) AS friendships,
                (SELECT count(*)::int FROM friend_requests) AS requests,
                (SELECT array_agg(user_id::int ORDER BY user_id) FROM task_participants) AS guests`,
        [ann.user.id, bo.user.id],
      );
      expect(kept.rows[0]).toMatchObject({ friendships: 1, requests: 0, guests: [bo.user.id] });
      expect(kept.rows[0].engine).toMatch(/^PostgreSQL /);
    } finally {
      await database.end();
    }

    // Every call went to the public address over HTTPS.
    expect([...annCalls]).toEqual([shared.origin]);
    expect([...boCalls]).toEqual([shared.origin]);
    expect(shared.origin).toMatch(new RegExp(`^https://${PUBLIC_NAME.replace(".", "\\.")}:\\d+$`));
  });
});

describe("the certificate", () => {
  const health = (page: Page, origin: string) =>
    page.evaluate(async (url) => {
      try {
        return await (await fetch(url)).json();
      } catch (error) {
        return String(error);
      }
    }, `${origin}/api/health`);

  it("is trusted by the pinned browser only: another key's pin or none at all cannot reach the service", async () => {
    const { page } = await browser.open();
    await page.goto(shared.appUrl);
    expect(await health(page, shared.origin)).toEqual({ status: true, data: { ok: true } });

    const dir = await mkdtemp(join(process.env.TMPDIR ?? "/tmp", "tolvar-other-cert-"));
    try {
      const other = await throwawayCertificate(dir, PUBLIC_NAME);
      const hostRule = shared.browserFlags.filter((flag) => flag.startsWith("--host-resolver-rules="));
      for (const [name, extra] of [
        ["no pin", hostRule],
        ["another key's pin", [...hostRule, `--ignore-certificate-errors-spki-list=${other.spki}`]],
      ] as const) {
        const stranger = await launchBrowser([...extra]);
        try {
          const { page: strangerPage } = await openPage(stranger);
          await strangerPage.goto(shared.appUrl);
          expect(await health(strangerPage, shared.origin), name).toMatch(/^TypeError: Failed to fetch/);
        } finally {
          await stranger.close();
        }
      }
    } finally {
      await rm(dir, { recursive: true, force: true });
    }
  });
});
