import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { Browser, BrowserContext, Locator, Page } from "playwright-core";
import { control, gotoSignedIn, launchBrowser, openPage, registerUser, resetService, type SignedIn } from "./harness";

let browser: Browser;
let context: BrowserContext | undefined;
let page: Page;
let user: SignedIn;
let pageErrors: string[];

beforeAll(async () => {
  browser = await launchBrowser();
});

afterAll(async () => {
  await context?.close();
  await browser?.close();
});

beforeEach(async () => {
  await context?.close();
  await resetService();
  user = await registerUser({ firstName: "Grace", lastName: "Hopper", timezone: "Europe/London" });
  ({ context, page } = await openPage(browser, { width: 1280, height: 820 }));
  pageErrors = [];
  page.on("pageerror", (error) => pageErrors.push(error.message));
});

// ---- helpers ---------------------------------------------------------------

interface Recorded {
  method: string;
  path: string;
  body: Record<string, unknown> | null;
  status: number | null;
}

async function requests(method: string, pattern: RegExp): Promise<Recorded[]> {
  const all = (await control("/requests", undefined, "GET")) as Recorded[];
  return all.filter((r) => r.method === method && pattern.test(r.path));
}

const STOP = /^\/focus-sessions\/\d+\/stop$/;

function londonDate(offsetDays = 0): string {
  const at = new Date(Date.now() + offsetDays * 86_400_000);
  return new Intl.DateTimeFormat("en-CA", { timeZone: "Europe/London" }).format(at);
}

/** A streak of `days` days ending today. */
function streakDays(days: number): Record<string, number> {
  return Object.fromEntries(Array.from({ length: days }, (_, i) => [londonDate(-i), 900]));
}

const colomboToSingapore = {
  originCode: "CMB",
  originName: "Colombo",
  originLat: 7.1808,
  originLng: 79.8841,
  destinationCode: "SIN",
  destinationName: "Singapore",
  destinationLat: 1.3644,
  destinationLng: 103.9915,
};

async function seedFlight(active: Record<string, unknown>, extra: Record<string, unknown> = {}) {
  await control("/seed", { focus: [{ user: user.user.id, active, ...extra }] });
}

async function openFocus(): Promise<void> {
  await gotoSignedIn(page, user, "/focus");
  await page.getByRole("heading", { name: "Plan your flight" }).or(page.getByText("Working on")).waitFor();
}

const routeSummary = () => page.getByRole("group", { name: "Selected route" });
const destinations = () => page.getByRole("list", { name: "Destinations" }).getByRole("button");
const cityButton = (name: string | RegExp) => page.getByRole("list", { name: "Destinations" }).getByRole("button", { name });
const takeOff = () => page.getByRole("button", { name: "Take off" });
const sideFocus = () => page.getByTitle("Open focus session");
const timer = () => page.getByRole("timer");

/** The text of a region with its lines joined by single spaces. */
async function textOf(locator: Locator): Promise<string> {
  return (await locator.innerText()).replace(/\s+/g, " ").trim();
}

/** Seconds of a clock text such as 01:05 or 1:02:05. */
function seconds(clock: string): number {
  return clock.split(":").reduce((total, part) => total * 60 + Number(part), 0);
}

async function focusedSeconds(): Promise<number> {
  const text = await page.getByText(/ focused$/).innerText();
  return seconds(text.replace(" focused", ""));
}

// ---- the plan form -----------------------------------------------------------

describe("plan form", () => {
  it("starts on Colombo → Singapore, 45m and 2,749 km, with the destinations in order and the far ones locked", async () => {
    await openFocus();
    expect(await textOf(routeSummary())).toBe("CMB Colombo SIN Singapore 45m 2,749 km");
    expect(await textOf(page.locator(".map-overlay"))).toBe("CMB Colombo SIN Singapore 45m 2,749 km");
    await page.getByRole("img", { name: "Map of the route from Colombo to Singapore" }).waitFor();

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

// ---- the keyboard ------------------------------------------------------------

/** What has the keyboard focus: its role or tag and its accessible text, or "body". */
function focused(): Promise<string> {
  return page.evaluate(() => {
    const el = document.activeElement;
    if (!el || el === document.body) return "body";
    const name =
      el instanceof HTMLSelectElement
        ? el.labels?.[0]?.firstChild?.textContent
        : (el.getAttribute("aria-label") ?? el.textContent?.replace(/\s+/g, " ").trim());
    return `${el.getAttribute("role") ?? el.tagName.toLowerCase()} ${name}`;
  });
}

describe("the keyboard", () => {
  it("Take off, Pause, Resume and End session keep the focus while they run, and what replaces them takes it after", async () => {
    await openFocus();
    const pauseButton = page.getByRole("button", { name: "Pause" });
    const slow = (method: string, path: string) => control("/rules", { method, path, delayMs: 800, times: 1 });

    await slow("POST", "/focus-sessions");
    await takeOff().focus();
    await page.keyboard.press("Enter");
    await expect.poll(() => takeOff().getAttribute("aria-busy")).toBe("true");
    expect(await focused()).toBe("button Take off");
    // A second press while it runs does nothing.
    await page.keyboard.press("Enter");
    await page.getByText("Working on").waitFor();
    await expect.poll(focused).toBe("button Pause");
    expect(await requests("POST", /^\/focus-sessions$/)).toHaveLength(1);

    await slow("PATCH", "/focus-sessions/:id/pause");
    await page.keyboard.press("Enter");
    await expect.poll(() => pauseButton.getAttribute("aria-busy")).toBe("true");
    expect(await focused()).toBe("button Pause");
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
    expect(await focused()).toBe("button End session");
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

// ---- the map -----------------------------------------------------------------

interface MapFacts {
  tiles: number;
  tileSources: string[];
  routeStroke: string | null;
  routeDash: string | null;
  labels: string[];
  pins: Record<string, number>;
  plane: { loaded: boolean; transform: string; className: string } | null;
}

function mapFacts(): Promise<MapFacts> {
  return page.evaluate(() => {
    const map = document.querySelector(".map-canvas")!;
    const tiles = [...map.querySelectorAll<HTMLImageElement>("img.leaflet-tile-loaded")];
    const path = map.querySelector<SVGPathElement>(".leaflet-overlay-pane path");
    const plane = map.querySelector<HTMLImageElement>("img.map-plane");
    const pins: Record<string, number> = {};
    for (const pin of map.querySelectorAll(".city-pin")) {
      const key = pin.className.replace("city-pin", "").trim() || "open";
      pins[key] = (pins[key] ?? 0) + 1;
    }
    return {
      tiles: tiles.filter((t) => t.naturalWidth > 0).length,
      tileSources: [...new Set(tiles.map((t) => new URL(t.src).origin + new URL(t.src).pathname))],
      routeStroke: path?.getAttribute("stroke") ?? null,
      routeDash: path?.getAttribute("stroke-dasharray") ?? null,
      labels: [...map.querySelectorAll(".city-label")].map((l) => l.textContent ?? ""),
      pins,
      plane: plane ? { loaded: plane.complete && plane.naturalWidth > 0, transform: plane.style.transform, className: plane.className } : null,
    };
  });
}

function rotation(transform: string): number {
  return Number(/rotate\(([-\d.]+)deg\)/.exec(transform)?.[1]);
}

describe("flight map", () => {
  it("draws local tiles, the dashed route, labelled ends and the plane; flying makes the route solid", async () => {
    await openFocus();
    await expect.poll(async () => (await mapFacts()).tiles).toBeGreaterThan(0);
    const planning = await mapFacts();
    expect(planning.tileSources).toHaveLength(1);
    expect(planning.tileSources[0]).toMatch(/^http:\/\/127\.0\.0\.1:\d+\/tile\.png$/);
    expect([planning.routeStroke, planning.routeDash]).toEqual(["#ffffff", "6 8"]);
    expect(planning.labels).toEqual(["CMB", "SIN"]);
    expect(planning.pins).toEqual({ open: 3, locked: 16, origin: 1, dest: 1 });
    expect(planning.plane?.loaded).toBe(true);
    expect(Math.round(rotation(planning.plane!.transform))).toBe(102);
    expect(await page.locator(".leaflet-control-attribution").innerText()).toContain("Imagery © Esri");

    await takeOff().click();
    await page.getByText("Working on").waitFor();
    await expect.poll(async () => (await mapFacts()).routeStroke).toBe("#5bd6c2");
    const flying = await mapFacts();
    expect(flying.routeDash).toBeNull();
    expect(flying.plane?.className).toBe("map-plane");

    await page.getByRole("button", { name: "Pause" }).click();
    await expect.poll(async () => (await mapFacts()).plane?.className).toBe("map-plane paused");
    expect(pageErrors).toEqual([]);
  });

  it("ignores clicks on locked pins and on any pin while flying; an open pin picks the destination", async () => {
    await openFocus();
    await expect.poll(async () => (await mapFacts()).tiles).toBeGreaterThan(0);
    const bangkok = page.getByTitle("Bangkok — unlocks at a 3-day streak");
    await bangkok.click();
    expect(await textOf(routeSummary())).toMatch(/^CMB Colombo SIN Singapore /);

    await page.getByTitle("Bengaluru", { exact: true }).click();
    await expect.poll(() => textOf(routeSummary())).toBe("CMB Colombo BLR Bengaluru 15m 710 km");
    expect(await cityButton(/Bengaluru/).getAttribute("aria-pressed")).toBe("true");
    await expect.poll(async () => (await mapFacts()).labels).toEqual(["CMB", "BLR"]);
    await page.getByRole("img", { name: "Map of the route from Colombo to Bengaluru" }).waitFor();

    await takeOff().click();
    await page.getByText("Working on").waitFor();
    await page.getByTitle("Singapore", { exact: true }).click();
    await page.waitForTimeout(300);
    expect((await mapFacts()).labels).toEqual(["CMB", "BLR"]);
    expect(await textOf(page.locator(".map-overlay"))).toMatch(/^CMB Colombo BLR Bengaluru 15m 710 km$/);
  });

  it("opens the map's credit links in a new window without a handle on the app, never in the app's own page", async () => {
    await openFocus();
    const links = page.locator(".leaflet-control-attribution a[href]");
    await links.first().waitFor();
    expect(await links.evaluateAll((all) => all.map((a) => [a.textContent?.trim(), a.getAttribute("target"), a.getAttribute("rel")]))).toEqual([
      ["Leaflet", "_blank", "noopener noreferrer"],
    ]);
    // No journey reaches other sites: the new window's load is refused.
    await context!.route((url) => url.hostname !== "127.0.0.1", (route) => route.abort());
    const appUrl = page.url();
    const [opened] = await Promise.all([context!.waitForEvent("page"), links.first().click()]);
    expect(page.url()).toBe(appUrl);
    expect(await page.getByRole("heading", { name: "Plan your flight" }).count()).toBe(1);
    expect(await opened.evaluate(() => window.opener)).toBeNull();
    await opened.close();
  });

  it("stands the destination pin at the route's end on a flight across the date line", async () => {
    await seedFlight({
      taskTitle: "Pacific",
      plannedDurationSeconds: 5400,
      originCode: "NRT",
      originName: "Tokyo",
      originLat: 35.7647,
      originLng: 140.3864,
      destinationCode: "LAX",
      destinationName: "Los Angeles",
      destinationLat: 33.9416,
      destinationLng: -118.4085,
    });
    await openFocus();
    await page.getByRole("img", { name: "Map of the route from Tokyo to Los Angeles" }).waitFor();
    await expect.poll(async () => (await mapFacts()).labels).toEqual(["NRT", "LAX"]);
    await page.waitForTimeout(600); // the fit's animation
    const gap = await page.evaluate(() => {
      const map = document.querySelector(".map-canvas")!.getBoundingClientRect();
      const path = document.querySelector<SVGPathElement>(".map-canvas .leaflet-overlay-pane path")!;
      const end = path.getPointAtLength(path.getTotalLength());
      const screen = new DOMPoint(end.x, end.y).matrixTransform(path.getScreenCTM()!);
      const pin = document.querySelector(".city-pin.dest")!.getBoundingClientRect();
      const pinX = pin.left + pin.width / 2;
      const pinY = pin.top + pin.height / 2;
      return {
        distance: Math.hypot(pinX - screen.x, pinY - screen.y),
        inside: pinX > map.left && pinX < map.right && pinY > map.top && pinY < map.bottom,
      };
    });
    expect(gap.distance).toBeLessThan(3);
    expect(gap.inside).toBe(true);
  });

  it.each([
    ["reduce", false],
    ["no-preference", true],
  ] as const)("with prefers-reduced-motion %s, fitting a new route animates: %s", async (reducedMotion, animates) => {
    await context?.close();
    ({ context, page } = await openPage(browser, { width: 1280, height: 820, reducedMotion }));
    await openFocus();
    await expect.poll(async () => (await mapFacts()).labels).toEqual(["CMB", "SIN"]);
    await page.waitForTimeout(600); // the first fit
    // Leaflet marks its map pane while a zoom animates.
    await page.evaluate(() => {
      const pane = document.querySelector(".map-canvas .leaflet-map-pane")!;
      const flags = window as unknown as { zoomAnimated: boolean };
      flags.zoomAnimated = false;
      new MutationObserver(() => {
        if (pane.classList.contains("leaflet-zoom-anim")) flags.zoomAnimated = true;
      }).observe(pane, { attributes: true, attributeFilter: ["class"] });
    });
    await page.getByTitle("Bengaluru", { exact: true }).click();
    await expect.poll(async () => (await mapFacts()).labels).toEqual(["CMB", "BLR"]);
    await page.waitForTimeout(600);
    expect(await page.evaluate(() => (window as unknown as { zoomAnimated: boolean }).zoomAnimated)).toBe(animates);
  });

  it("is removed with the page, so coming back builds it afresh", async () => {
    await openFocus();
    await expect.poll(async () => (await mapFacts()).tiles).toBeGreaterThan(0);
    await page.getByRole("link", { name: "Tasks" }).first().click();
    await page.waitForURL((url) => url.pathname === "/tasks");
    // Removal waits for a running zoom to end.
    await expect.poll(() => page.locator(".leaflet-container").count()).toBe(0);
    await page.getByRole("link", { name: "Focus" }).first().click();
    await expect.poll(async () => (await mapFacts()).labels).toEqual(["CMB", "SIN"]);
    expect(await page.locator(".leaflet-container").count()).toBe(1);
    expect(pageErrors).toEqual([]);
  });
});
