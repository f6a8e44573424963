// The client against a service that answers some calls with broken shapes or
// failures (the rest from the test service): nothing blanks the window, and a
// running flight stays on screen whatever the side loads do.
import { beforeEach, describe, expect, it } from "vitest";
import type { Page, Route } from "playwright-core";
import { freshUser, gotoSignedIn, journeyEnv, type SignedIn } from "./harness";
import { fileBrowser } from "./fileBrowser";
import { colomboToSingapore, focusPage, textOf } from "./focusKit";

const browser = fileBrowser();
let page: Page;
let user: SignedIn;

beforeEach(async () => {
  user = await freshUser({ firstName: "Grace", lastName: "Hopper", timezone: "Europe/London" });
  ({ page } = await browser.open({ width: 1280, height: 820 }));
});

const { seedFlight, takeOff, sideFocus } = focusPage(() => ({ page, user }));

/** Answers GET `path` of the API with `reply` (an enveloped body, or a status and body). */
async function answer(path: string, reply: { status?: number; body: unknown }, method = "GET") {
  await page.route(
    (url) => url.href.startsWith(`${journeyEnv().apiUrl}${path}`),
    (route: Route) =>
      route.request().method() === method
        ? route.fulfill({ status: reply.status ?? 200, contentType: "application/json", body: JSON.stringify(reply.body) })
        : route.fallback(),
  );
}

const sidebar = () => page.getByRole("complementary", { name: "Main navigation" });

describe("a list item that is no record", () => {
  it.each(["/", "/friends"])("a null leaderboard entry leaves %s and its frame on screen", async (path) => {
    await answer("/focus-sessions/leaderboard", {
      body: { status: true, data: { entries: [null, { userId: user.user.id, rank: 1, displayName: "Grace Hopper", isCurrentUser: true, totalSeconds: 3600 }] } },
    });
    await gotoSignedIn(page, user, path);
    await page.getByText(path === "/" ? "#1 on the leaderboard" : "Grace Hopper · you").waitFor();
    expect(await sidebar().isVisible()).toBe(true);
    expect(await page.getByText("This screen couldn’t be shown").count()).toBe(0);
  });
});

describe("the focus loads stand on their own", () => {
  it.each([
    ["/focus-sessions/leaderboard", { status: 500, body: { status: false, error: "Leaderboard is down" } }],
    ["/focus-sessions/streak", { status: 500, body: { status: false, error: "Streaks are down" } }],
  ])("a failing %s never hides the flight in progress or its sidebar indicator", async (path, reply) => {
    await seedFlight({ ...colomboToSingapore, taskTitle: "Write the report", plannedDurationSeconds: 2700 });
    await answer(path, reply);
    await gotoSignedIn(page, user, "/focus");
    await page.getByText("Working on").waitFor();
    expect(await textOf(page.locator(".session-task"))).toBe("Write the report");
    expect(await textOf(sideFocus())).toContain("Write the report");
    expect(await takeOff().count()).toBe(0);
    if (path.endsWith("streak")) expect(await textOf(page.locator(".focus-load-notice"))).toContain("Streaks are down");
  });

  it("a flight the page could not see: its failed check shows, and a take-off refused with 409 loads it", async () => {
    await seedFlight({ ...colomboToSingapore, taskTitle: "Already flying", plannedDurationSeconds: 2700 });
    let checks = 0;
    await page.route(
      (url) => url.href.startsWith(`${journeyEnv().apiUrl}/focus-sessions/active`),
      (route: Route) => (checks++ === 0 ? route.fulfill({ status: 503, contentType: "text/html", body: "<h1>busy</h1>" }) : route.fallback()),
    );
    await answer("/focus-sessions", { status: 409, body: { status: false, error: "You already have a flight in the air." } }, "POST");
    await gotoSignedIn(page, user, "/focus");
    await page.getByRole("heading", { name: "Plan your flight" }).waitFor();
    expect(await textOf(page.locator(".focus-load-notice"))).toContain("Tolvar did not accept that request.");

    await takeOff().click();
    await page.getByText("Working on").waitFor();
    expect(await textOf(page.locator(".session-task"))).toBe("Already flying");
    expect(await textOf(page.locator(".focus-session"))).toContain("You already have a flight in the air.");
    expect(await sideFocus().isVisible()).toBe(true);
  });
});
