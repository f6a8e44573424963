// The focus page in Chromium against the test service: the plan form and
// flights (take-off, pause, resume, ending, landing, reloads).
import { beforeEach, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { control, freshUser, gotoSignedIn, type SignedIn } from "./harness";
import { fileBrowser } from "./fileBrowser";
import { focusPage, requests, STOP, londonDate, streakDays, colomboToSingapore, textOf, seconds } from "./focusKit";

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

const { seedFlight, openFocus, routeSummary, destinations, cityButton, takeOff, sideFocus, timer, focusedSeconds } = focusPage(() => ({ page, user }));

// ---- the plan form -----------------------------------------------------------

describe("plan form", () => {
  it("starts on Colombo → Singapore, 45m and 2,749 km, with the destinations in order and the far ones locked", async () => {
    await openFocus();
    expect(await textOf(routeSummary())).toBe("CMB Colombo SIN Singapore 45m 2,749 km");
    expect(await textOf(page.locator(".map-overlay"))).toBe("CMB Colombo SIN Singapore 45m 2,749 km");
    await page.getByRole("group", { name: "Map of the route from Colombo to Singapore" }).waitFor();

    const codes = await destinations().locator(".city-code").allInnerTexts();
    expect(codes.slice(0, 8)).toEqual(["BLR", "BOM", "DEL", "SIN", "BKK", "HKG", "ICN", "NRT"]);
    expect(codes).toHaveLength(20);
    expect(await cityButton(/Singapore/).getAttribute("aria-pressed")).toBe("true");
    expect(await cityButton(/Singapore/).innerText()).toContain("45m");
    for (const name of ["Bangkok", "Hong Kong"]) {
      expect(await cityButton(new RegExp(name)).isDisabled(), name).toBe(true);
      expect(await textOf(cityButton(new RegExp(name)).locator(".city-time"))).toBe("3d streak");
    }
    expect(await destinations().evaluateAll((all) => all.filter((b) => !(b as HTMLButtonElement).disabled).length)).toBe(4);

    const task = page.getByRole("combobox", { name: "Focus on" });
    expect(await task.locator("option").allInnerTexts()).toEqual(["Just focus (no task)"]);
    const departing = page.getByRole("combobox", { name: "Departing from" });
    expect((await departing.locator("option").allInnerTexts()).slice(0, 2)).toEqual(["Colombo (CMB)", "Mumbai (BOM)"]);
    expect(pageErrors).toEqual([]);
  });

  it("searches names, countries and codes, and says when nothing matches", async () => {
    await openFocus();
    const search = page.getByRole("searchbox", { name: "Search destinations" });
    await search.fill("india");
    expect(await destinations().locator(".city-name strong").allInnerTexts()).toEqual(["Bengaluru", "Mumbai", "Delhi"]);
    await search.fill("atlantis");
    await page.getByText("No cities match “atlantis”.").waitFor();
    expect(await destinations().count()).toBe(0);
    await search.fill(" ");
    expect(await destinations().count()).toBe(20);
  });

  it("shows each select's value whole at every width of the style", async () => {
    await control("/seed", { tasks: [{ owner: user.user.id, title: "Write the quarterly report", dueDate: londonDate() }] });
    await openFocus();
    await page.locator(".plan select option", { hasText: "Write the quarterly report" }).waitFor({ state: "attached" });
    const cutOff: string[] = [];
    for (const width of [1440, 1280, 1181, 1180, 1025, 1024, 900, 800, 761, 760, 600, 481, 480, 420, 360]) {
      await page.setViewportSize({ width, height: 820 });
      // Every option, as the select's own font draws it, against the room inside the select.
      const cut = await page.evaluate(() => {
        const pen = document.createElement("canvas").getContext("2d")!;
        return [...document.querySelectorAll<HTMLSelectElement>(".plan select")].flatMap((select) => {
          const style = getComputedStyle(select);
          pen.font = style.font;
          const room = select.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
          return [...select.options].filter((option) => pen.measureText(option.text).width > room).map((option) => option.text);
        });
      });
      cutOff.push(...cut.map((text) => `${width} px: ${text}`));
    }
    expect(cutOff).toEqual([]);
  });

  it("moves the destination off a new departure, and a streak opens farther cities", async () => {
    await control("/seed", { focus: [{ user: user.user.id, days: streakDays(3) }] });
    await openFocus();
    await page.getByRole("combobox", { name: "Departing from" }).selectOption("SIN");
    expect(await textOf(routeSummary())).toMatch(/^SIN Singapore CMB Colombo /);
    expect(await destinations().locator(".city-code").allInnerTexts()).not.toContain("SIN");

    await page.getByRole("combobox", { name: "Departing from" }).selectOption("CMB");
    // Colombo was the destination; the first open city in table order takes its place.
    expect(await textOf(routeSummary())).toMatch(/^CMB Colombo BOM Mumbai /);

    // A streak of 3 opens Bangkok.
    await cityButton(/Bangkok/).click();
    expect(await textOf(routeSummary())).toMatch(/^CMB Colombo BKK Bangkok /);
    expect(await cityButton(/Bangkok/).getAttribute("aria-pressed")).toBe("true");
    expect(await cityButton(/Tokyo/).isDisabled()).toBe(true);
  });
});

// ---- flights -----------------------------------------------------------------

describe("flights", () => {
  it("takes off without a task, pauses, resumes and ends early; the frame follows", async () => {
    await openFocus();
    await takeOff().click();
    await page.getByText("Working on").waitFor();

    const [start] = await requests("POST", /^\/focus-sessions$/);
    expect(Object.keys(start.body ?? {})).toEqual([
      "taskTitle",
      "isRecurring",
      "originCode",
      "originName",
      "originLat",
      "originLng",
      "destinationCode",
      "destinationName",
      "destinationLat",
      "destinationLng",
      "plannedDurationSeconds",
      "clientStartedAt",
    ]);
    expect(start.body).toMatchObject({ taskTitle: "Colombo → Singapore", isRecurring: false, ...colomboToSingapore, plannedDurationSeconds: 2700 });
    expect(start.body?.clientStartedAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);

    await expect.poll(() => textOf(page.locator(".focus-session-status"))).toBe("Focusing 0% of the way");
    expect(await page.locator(".session-task").innerText()).toBe("Colombo → Singapore");
    expect(await timer().getAttribute("aria-label")).toMatch(/^(45:00|44:5\d) left$/);
    expect(await page.getByRole("progressbar", { name: "Flight progress" }).getAttribute("aria-valuenow")).toBe("0");
    expect(await textOf(sideFocus())).toMatch(/^Focusing Colombo → Singapore 00:0\d$/);
    await expect.poll(focusedSeconds).toBeGreaterThanOrEqual(1);

    await page.getByRole("button", { name: "Pause" }).click();
    await page.getByText("Paused", { exact: true }).first().waitFor();
    expect(await timer().getAttribute("class")).toBe("timer paused");
    expect(await sideFocus().locator(".live-dot").getAttribute("class")).toBe("live-dot paused");
    const [pause] = await requests("PATCH", /\/pause$/);
    expect(pause.body?.activeElapsedSeconds).toBeGreaterThanOrEqual(1);
    const held = await focusedSeconds();
    await page.waitForTimeout(1500);
    expect(await focusedSeconds()).toBe(held);

    await page.getByRole("button", { name: "Resume" }).click();
    await page.getByRole("button", { name: "Pause" }).waitFor();
    await expect.poll(focusedSeconds).toBeGreaterThan(held);
    expect(await timer().getAttribute("class")).toBe("timer");

    await page.getByRole("button", { name: "End session" }).click();
    const dialog = page.getByRole("dialog", { name: "End this session?" });
    await dialog.waitFor();
    expect(await dialog.locator(".dialog-body").innerText()).toMatch(
      /^Your flight to Singapore will stop before landing\. The \dm you’ve focused so far still counts\.$/,
    );
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("Keep focusing");
    // The dialog's backdrop covers the map and its chips.
    const chip = (await page.locator(".route-chip").first().boundingBox())!;
    const onTop = await page.evaluate(([x, y]) => document.elementFromPoint(x, y)?.className, [chip.x + 10, chip.y + 10]);
    expect(onTop).toBe("dialog-backdrop");
    await dialog.getByRole("button", { name: "Keep focusing" }).click();
    await dialog.waitFor({ state: "detached" });
    expect(await requests("PATCH", STOP)).toHaveLength(0);

    await page.getByRole("button", { name: "End session" }).click();
    await dialog.getByRole("button", { name: "End session" }).click();
    await page.getByRole("heading", { name: "Plan your flight" }).waitFor();
    const stops = await requests("PATCH", STOP);
    expect(stops).toHaveLength(1);
    expect(stops[0].body).toMatchObject({ cancelled: false });
    expect(stops[0].body?.activeElapsedSeconds).toBeGreaterThanOrEqual(2);
    await sideFocus().waitFor({ state: "detached" });
    expect(await page.getByRole("dialog").count()).toBe(0);
    expect(pageErrors).toEqual([]);
  });

  it("takes off with the task handed over in the router's state", async () => {
    const today = londonDate();
    const seeded = (await control("/seed", {
      tasks: [
        { owner: user.user.id, title: "Write the report", dueDate: today, frequency: "daily" },
        { owner: user.user.id, title: "Already done", dueDate: today, status: "Completed" },
      ],
    })) as { tasks: number[] };
    await gotoSignedIn(page, user, "/");
    // Other pages hand a task over in the router's state; one that is not
    // among today's open tasks leaves the choice on no task.
    await page.evaluate(() => {
      history.pushState({ usr: { taskId: "no-such-task" }, key: "a", idx: 1 }, "", "/focus");
      dispatchEvent(new PopStateEvent("popstate"));
    });
    const select = page.getByRole("combobox", { name: "Focus on" });
    await select.waitFor();
    await expect.poll(() => select.locator("option").allInnerTexts()).toEqual(["Just focus (no task)", "Write the report"]);
    expect(await select.inputValue()).toBe("");

    const occurrence = await select.locator("option", { hasText: "Write the report" }).getAttribute("value");
    await page.evaluate((taskId) => {
      history.pushState({ usr: { taskId }, key: "b", idx: 2 }, "", "/focus");
      dispatchEvent(new PopStateEvent("popstate"));
    }, occurrence);
    await expect.poll(() => select.inputValue()).toBe(occurrence);

    await takeOff().click();
    await page.getByText("Working on").waitFor();
    const [start] = await requests("POST", /^\/focus-sessions$/);
    expect(start.body).toMatchObject({
      taskTitle: "Write the report",
      isRecurring: true,
      taskId: seeded.tasks[0],
      occurrenceId: Number(occurrence),
    });
    expect(Object.keys(start.body ?? {}).slice(-3)).toEqual(["taskId", "occurrenceId", "clientStartedAt"]);
    expect(await page.locator(".session-task").innerText()).toBe("Write the report");
  });

  it.each([
    ["take-off", "POST", "/focus-sessions", "Take off"],
    ["pause", "PATCH", "/focus-sessions/:id/pause", "Pause"],
  ])("shows the service's text when the %s fails, keeps the view, and clears it on the next try", async (_name, method, path, label) => {
    await openFocus();
    if (label === "Pause") {
      await takeOff().click();
      await page.getByText("Working on").waitFor();
    }
    await control("/rules", { method, path, status: 500, body: { status: false, error: "The tower said no." }, times: 1 });
    const button = page.getByRole("button", { name: label });
    await button.click();
    await page.getByRole("alert").filter({ hasText: "The tower said no." }).waitFor();
    expect(await button.isEnabled()).toBe(true);
    expect(await page.getByText("Working on").count()).toBe(label === "Pause" ? 1 : 0);

    await button.click();
    await page.getByRole("alert").waitFor({ state: "detached" });
    await (label === "Pause" ? page.getByRole("button", { name: "Resume" }) : page.getByText("Working on")).waitFor();
  });

  it("lands once when the planned time is up, crediting the planned seconds, and greets the destination", async () => {
    await control("/config", { focusPlannedSeconds: 3 });
    await openFocus();
    await takeOff().click();
    const arrival = page.getByRole("dialog", { name: "Welcome to Singapore" });
    await arrival.waitFor({ timeout: 15_000 });
    expect(await arrival.innerText()).toContain("You stayed with it the whole way. That time is on the leaderboard.");
    await page.getByRole("heading", { name: "Plan your flight" }).waitFor();
    await sideFocus().waitFor({ state: "detached" });

    const stops = await requests("PATCH", STOP);
    expect(stops.map((s) => s.body)).toEqual([{ activeElapsedSeconds: 3, cancelled: false }]);
    await arrival.getByRole("button", { name: "Nice" }).click();
    await arrival.waitFor({ state: "detached" });
    await page.waitForTimeout(1500);
    expect(await requests("PATCH", STOP)).toHaveLength(1);
    expect(pageErrors).toEqual([]);
  });

  it("forgets an open “End this session?” when its flight lands: closing the arrival and taking off again shows no dialog", async () => {
    await control("/config", { focusPlannedSeconds: 3 });
    await openFocus();
    await takeOff().click();
    await page.getByRole("button", { name: "End session" }).click();
    const ending = page.getByRole("dialog", { name: "End this session?" });
    await ending.waitFor();
    const arrival = page.getByRole("dialog", { name: "Welcome to Singapore" });
    await arrival.waitFor({ timeout: 15_000 });
    expect(await ending.count()).toBe(0);
    await arrival.getByRole("button", { name: "Nice" }).click();

    await control("/config", { focusPlannedSeconds: 600 });
    await takeOff().click();
    await page.getByText("Working on").waitFor();
    await page.waitForTimeout(1000);
    expect(await page.getByRole("dialog").count()).toBe(0);
    expect(await requests("PATCH", STOP)).toHaveLength(1);
  });

  it("lands at once a flight whose time ran out while the program was closed, crediting no more than planned", async () => {
    const nineHoursAgo = new Date(Date.now() - 9 * 3600_000).toISOString();
    await seedFlight({ taskTitle: "Deep work", startTime: nineHoursAgo, plannedDurationSeconds: 2700, ...colomboToSingapore });
    await openFocus();
    await page.getByRole("dialog", { name: "Welcome to Singapore" }).waitFor();
    const stops = await requests("PATCH", STOP);
    expect(stops.map((s) => s.body)).toEqual([{ activeElapsedSeconds: 2700, cancelled: false }]);
    const state = (await control("/state", undefined, "GET")) as { focus: Record<string, { days: Record<string, number> }> };
    expect(state.focus[String(user.user.id)].days[londonDate()]).toBe(2700);
  });

  it("gives up a landing whose stop keeps failing after a few tries and says why; ending it then works", async () => {
    await control("/rules", { method: "PATCH", path: "/focus-sessions/:id/stop", status: 503, body: { status: false, error: "Landing is closed." } });
    const hourAgo = new Date(Date.now() - 3600_000).toISOString();
    await seedFlight({ taskTitle: "Deep work", startTime: hourAgo, plannedDurationSeconds: 900, ...colomboToSingapore });
    await openFocus();
    await page.getByRole("alert").filter({ hasText: "Landing is closed." }).waitFor({ timeout: 15_000 });
    expect(await requests("PATCH", STOP)).toHaveLength(5);
    await page.waitForTimeout(2000);
    expect(await requests("PATCH", STOP)).toHaveLength(5);
    expect(await textOf(page.locator(".focus-session-status"))).toBe("Focusing 100% of the way");
    expect(await timer().innerText()).toBe("00:00");

    await control("/rules", undefined, "DELETE");
    await page.getByRole("button", { name: "End session" }).click();
    await page.getByRole("dialog", { name: "End this session?" }).getByRole("button", { name: "End session" }).click();
    await page.getByRole("heading", { name: "Plan your flight" }).waitFor();
    const stops = await requests("PATCH", STOP);
    expect(stops).toHaveLength(6);
    expect(stops[5]).toMatchObject({ status: 200, body: { activeElapsedSeconds: 900, cancelled: false } });
    expect(await page.getByRole("alert").count()).toBe(0);
  });

  it("never lands a paused flight, even past its planned time", async () => {
    await seedFlight({ taskTitle: "Deep work", status: "paused", elapsedSeconds: 3000, plannedDurationSeconds: 2700, ...colomboToSingapore });
    await openFocus();
    expect(await textOf(page.locator(".focus-session-status"))).toBe("Paused 100% of the way");
    expect(await timer().getAttribute("aria-label")).toBe("00:00 left");
    expect(await page.getByText(/ focused$/).innerText()).toBe("50:00 focused");
    await page.waitForTimeout(2500);
    expect(await requests("PATCH", STOP)).toHaveLength(0);
    expect(await page.getByRole("dialog").count()).toBe(0);
  });

  it("keeps counting across a reload mid-flight", async () => {
    await openFocus();
    await takeOff().click();
    await expect.poll(focusedSeconds, { timeout: 10_000 }).toBeGreaterThanOrEqual(3);
    const before = await focusedSeconds();
    await page.reload();
    await page.getByText("Working on").waitFor();
    const after = await focusedSeconds();
    expect(after).toBeGreaterThanOrEqual(before);
    expect(seconds((await timer().innerText()).trim())).toBeLessThanOrEqual(2700 - before);
    await expect.poll(focusedSeconds).toBeGreaterThan(after);
    expect(await requests("PATCH", STOP)).toHaveLength(0);
  });
});
