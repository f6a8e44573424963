// The Friends page at "/friends" in Chromium against the test service: the
// search and "Add", the three lists and their answers, the removal dialog,
// the week's board from seeded focus days, and the layout at two widths.
import { beforeEach, describe, expect, it } from "vitest";
import type { BrowserContext, Page } from "playwright-core";
import { artefactPath, control, freshUser, gotoSignedIn, type SignedIn } from "./harness";
import { fileBrowser } from "./fileBrowser";

// A Wednesday; the board's week runs from Monday 29 December.
const NOW = "2025-12-31T10:00:00Z";

const browser = fileBrowser();
let context: BrowserContext | undefined;
let user: SignedIn;

beforeEach(async () => {
  user = await freshUser({ firstName: "Ann", lastName: "Lee", timezone: "UTC" }, { now: NOW });
});

const people = {
  bo: { email: "bo@example.com", firstName: "Bo", lastName: "Kim", username: "bo" },
  cy: { email: "cy@example.com", firstName: "Cy", lastName: "Park", username: "cy" },
  di: { email: "di@example.com", firstName: "Di", lastName: "Ng", username: "di" },
  ed: { email: "ed@example.com", firstName: "Ed", lastName: "Ruiz", username: "ed" },
};

async function seed(body: Record<string, unknown>): Promise<void> {
  await control("/seed", { users: Object.values(people), ...body });
}

async function open(path = "/friends", { width = 1280, height = 820 } = {}): Promise<Page> {
  const opened = await browser.open({ width, height });
  context = opened.context;
  await gotoSignedIn(opened.page, user, path);
  await opened.page.locator(".page-head h1").waitFor();
  return opened.page;
}

const me = () => user.user.email;

async function tabs(page: Page): Promise<[string | null, string | null, string][]> {
  return page.getByRole("tab").evaluateAll((list) =>
    list.map((tab) => [
      tab.firstChild?.textContent ?? null,
      tab.querySelector(".tab-count")?.textContent ?? null,
      tab.getAttribute("aria-selected") ?? "",
    ]),
  ) as Promise<[string | null, string | null, string][]>;
}

const names = (page: Page) => page.locator(".friends-list .person .person-name").allInnerTexts();
const found = (page: Page) => page.locator(".found .person-sub");

describe("search", () => {
  it("@name finds a person; Add sends the request and the Sent count grows", async () => {
    await seed({});
    const page = await open();
    await page.locator(".friends-list .empty").waitFor();
    const box = page.getByLabel("Username");
    await box.fill("  @bo ");
    await box.press("Enter");
    await found(page).waitFor();
    expect(await page.locator(".found .person-name").innerText()).toBe("Bo Kim");
    expect(await found(page).textContent()).toBe("@bo · Not connected yet");
    await page.locator(".found").getByRole("button", { name: "Add" }).click();
    await page.waitForFunction(() => document.querySelector(".found .person-sub")?.textContent === "@bo · Request sent");
    expect(await page.locator(".found").getByRole("button").count()).toBe(0);
    await page.waitForFunction(() => document.querySelectorAll(".tab-count").length === 1);
    expect(await tabs(page)).toEqual([
      ["Friends", null, "true"],
      ["Requests", null, "false"],
      ["Sent", "1", "false"],
    ]);
    const sent = (await control("/requests", undefined, "GET")) as { method: string; path: string; body: unknown }[];
    expect(sent.filter((r) => r.method === "POST" && r.path.startsWith("/friends/")).map((r) => [r.path, r.body])).toEqual([
      ["/friends/lookup", { username: "bo" }],
      ["/friends/requests", { username: "bo" }],
    ]);

    // Oneself, and no one.
    await box.fill(user.user.username ?? "");
    await box.press("Enter");
    await page.waitForFunction(() => document.querySelector(".found .person-sub")?.textContent?.endsWith("That’s you"));
    await box.fill("nobody-here");
    await box.press("Enter");
    await page.getByRole("alert").waitFor();
    expect(await page.getByRole("alert").innerText()).toBe("No one has that username.");
    expect(await page.locator(".found").count()).toBe(0);
  });

  it("opens on Requests when one waits; Review of that person comes back to it", async () => {
    await seed({ friendRequests: [{ from: people.cy.email, to: me() }] });
    const page = await open();
    await page.getByText("Wants to be your friend").waitFor();
    expect(await tabs(page)).toEqual([
      ["Friends", null, "false"],
      ["Requests", "1", "true"],
      ["Sent", null, "false"],
    ]);
    const count = page.locator(".tab-count.alert-count");
    expect(await count.evaluate((el) => getComputedStyle(el).backgroundColor)).toBe("rgb(227, 44, 40)");

    await page.getByRole("tab", { name: /^Friends/ }).click();
    await page.getByLabel("Username").fill("cy");
    await page.getByRole("button", { name: "Search" }).click();
    await page.locator(".found").getByRole("button", { name: "Review" }).click();
    expect((await tabs(page))[1][2]).toBe("true");
    // The tab arrows move between the tabs, wrapping.
    await page.getByRole("tab", { name: /^Requests/ }).press("ArrowRight");
    expect((await tabs(page))[2][2]).toBe("true");
    await page.keyboard.press("ArrowRight");
    expect((await tabs(page))[0][2]).toBe("true");
  });
});

describe("the lists", () => {
  it("accept, decline and cancel reach the service and reload the lists", async () => {
    await seed({
      friendRequests: [
        { from: people.cy.email, to: me() },
        { from: people.di.email, to: me() },
        { from: me(), to: people.ed.email },
      ],
    });
    const page = await open();
    await page.getByText("Wants to be your friend").first().waitFor();
    expect(await names(page)).toEqual(["Cy Park", "Di Ng"]);

    await page.locator(".person", { hasText: "Cy Park" }).getByRole("button", { name: "Accept" }).click();
    await page.waitForFunction(() => document.querySelectorAll(".friends-list .person").length === 1);
    await page.locator(".person", { hasText: "Di Ng" }).getByRole("button", { name: "Decline" }).click();
    await page.getByText("No requests waiting").waitFor();
    expect(await tabs(page)).toEqual([
      ["Friends", "1", "false"],
      ["Requests", null, "true"],
      ["Sent", "1", "false"],
    ]);

    await page.getByRole("tab", { name: /^Sent/ }).click();
    expect(await names(page)).toEqual(["Ed Ruiz"]);
    await page.getByRole("button", { name: "Cancel request" }).click();
    await page.getByText("No pending requests").waitFor();

    await page.getByRole("tab", { name: /^Friends/ }).click();
    expect(await names(page)).toEqual(["Cy Park"]);
    expect(await page.locator(".person .person-sub").innerText()).toBe("Friends since Dec 2025");
    const state = (await control("/state", undefined, "GET")) as { friendRequests: unknown[]; friendships: unknown[] };
    expect(state.friendRequests).toEqual([]);
    expect(state.friendships).toHaveLength(1);
  });

  it("a failed removal keeps the dialog with its text; Escape is ignored while a removal runs", async () => {
    await seed({ friends: [{ a: me(), b: people.bo.email, since: "2025-03-04T10:00:00Z" }] });
    const page = await open();
    await page.getByText("Friends since Mar 2025").waitFor();
    await control("/rules", { method: "DELETE", path: "/friends/:userId", status: 500, body: { status: false, error: "The friends list is busy" }, times: 1 });
    await page.getByRole("button", { name: "Remove" }).click();
    const dialog = page.getByRole("dialog", { name: "Remove friend?" });
    expect(await dialog.locator(".dialog-body").innerText()).toBe(
      "You and Bo Kim will no longer be able to share tasks. You can send a new request later.",
    );
    await dialog.getByRole("button", { name: "Remove" }).click();
    await dialog.getByRole("alert").waitFor();
    expect(await dialog.getByRole("alert").innerText()).toBe("The friends list is busy");

    await control("/rules", { method: "DELETE", path: "/friends/:userId", delayMs: 1500, times: 1 });
    await dialog.getByRole("button", { name: "Remove" }).click();
    await dialog.locator('button[aria-busy="true"]').waitFor();
    await page.keyboard.press("Escape");
    await page.mouse.click(5, 5);
    expect(await dialog.isVisible()).toBe(true);
    await dialog.waitFor({ state: "detached" });
    await page.getByText("No friends yet").waitFor();
  });
});

describe("the keyboard after a removal", () => {
  it("removing the last friend with the keys leaves the focus in the page, and Tab goes on from there", async () => {
    await seed({
      friends: [[me(), people.bo.email]],
      focus: [{ user: me(), days: { "2025-12-29": 3600 } }],
    });
    const page = await open();
    await page.locator(".board-row").first().waitFor();
    await page.getByRole("button", { name: "Remove" }).focus();
    await page.keyboard.press("Enter");
    const dialog = page.getByRole("dialog", { name: "Remove friend?" });
    await dialog.getByRole("button", { name: "Remove" }).focus();
    await page.keyboard.press("Enter");
    await dialog.waitFor({ state: "detached" });
    await page.getByText("No friends yet").waitFor();
    expect(await page.evaluate(() => document.activeElement?.id)).toBe("content");
    await page.keyboard.press("Tab");
    expect(await page.evaluate(() => document.activeElement?.textContent)).not.toBe("Skip to main content");
  });
});

describe("opening the page", () => {
  it("sends each of its GETs once: the start loads are not sent again", async () => {
    await seed({ friends: [[me(), people.bo.email]], friendRequests: [{ from: people.cy.email, to: me() }] });
    const page = await open();
    await page.locator(".friends-list .person").first().waitFor();
    await page.locator(".board-empty").waitFor();
    await page.waitForLoadState("networkidle");
    const gets = ((await control("/requests", undefined, "GET")) as { method: string; path: string }[])
      .filter((r) => r.method === "GET" && (r.path.startsWith("/friends") || r.path.startsWith("/focus-sessions")))
      .map((r) => r.path)
      .sort();
    expect(gets).toEqual([
      "/focus-sessions/active",
      "/focus-sessions/leaderboard",
      "/focus-sessions/streak",
      "/friends",
      "/friends/requests/incoming",
      "/friends/requests/outgoing",
    ]);
  });
});

describe("the board and the page", () => {
  it("rows from seeded focus days, the user's own marked; the stacked grid at 480 px", async () => {
    await seed({
      friends: [
        [me(), people.bo.email],
        [me(), people.cy.email],
      ],
      focus: [
        { user: me(), days: { "2025-12-29": 3600 } },
        { user: people.bo.email, days: { "2025-12-30": 5400, "2025-12-22": 9000 } },
      ],
    });
    for (const width of [1280, 480]) {
      const page = await open("/friends", { width });
      await page.locator(".board-row").first().waitFor();
      expect(await page.locator(".board-row").allInnerTexts()).toEqual(["1\nBo Kim\n1h 30m", "2\nAnn Lee · you\n1h"]);
      expect(await page.locator(".board-row.me .board-rank.top").count()).toBe(1);
      const columns = await page.locator(".grid-main").evaluate((el) => getComputedStyle(el).gridTemplateColumns.split(" ").length);
      expect(columns).toBe(width === 1280 ? 2 : 1);
      await page.screenshot({ path: artefactPath(`friends-${width}.png`), fullPage: true });
      await context?.close();
      context = undefined;
    }
  });

  it("an empty board shows the trophy over its drawing and the landscape closes the page; Plan a flight opens /focus", async () => {
    await seed({});
    const opened = await browser.open();
    context = opened.context;
    const page = opened.page;
    const pictures = new Map<string, number>();
    page.on("response", (response) => {
      const path = new URL(response.url()).pathname;
      if (path === "/trophy.png" || path === "/art/friends-landscape.jpg") pictures.set(path, response.status());
    });
    await gotoSignedIn(page, user, "/friends");
    await page.getByRole("heading", { name: "Your board starts here" }).waitFor();
    await page.locator(".friends-scene").scrollIntoViewIfNeeded();
    await page.waitForFunction(() => {
      const img = document.querySelector<HTMLImageElement>(".illo-trophy img");
      return img !== null && img.complete && img.naturalWidth > 0;
    });
    await page.waitForFunction(() => performance.getEntriesByType("resource").some((e) => e.name.endsWith("/art/friends-landscape.jpg")));
    expect(Object.fromEntries(pictures)).toEqual({ "/trophy.png": 200, "/art/friends-landscape.jpg": 200 });
    expect(await page.locator(".friends-motto").innerText()).toBe("Small steps.\nShared momentum.");
    await page.screenshot({ path: artefactPath("friends-empty-board.png"), fullPage: true });
    await page.getByRole("button", { name: "Plan a flight" }).click();
    await page.waitForFunction(() => location.pathname === "/focus");
  });
});
